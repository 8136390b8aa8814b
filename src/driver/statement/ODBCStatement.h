// The statement handle: preparation and execution of SQL text, parameters and data at execution, the one
// result set it holds, and fetching into the application's buffers.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "HiveClient2/hiveclient.h"
#include "driver/catalog/ODBCCatalog.h"
#include "driver/connection/ODBCCursor.h"
#include "driver/descriptors/ODBCTypeTranslator.h"
#include "driver/descriptors/OdbcDesc.h"
#include "driver/handles/HandleRegistry.h"
#include "driver/handles/OdbcObject.h"
#include "driver/sql/SQLProcessor.h"
#include "protocol/RowBlock.h"

namespace quintrel {

class ODBCConnector;
class ApdValueSource;

class ODBCStatement : public OdbcObject {
  public:
    explicit ODBCStatement(ODBCConnector* connection);
    ~ODBCStatement() override;

    SQLRETURN sqlAllocStmt();
    SQLRETURN sqlExecDirect(SQLWCHAR* text, SQLINTEGER length);
    SQLRETURN sqlPrepare(SQLWCHAR* text, SQLINTEGER length);
    SQLRETURN sqlExecute();
    SQLRETURN sqlNumResultCols(SQLSMALLINT* countPtr);
    SQLRETURN sqlRowCount(SQLLEN* rowCountPtr);
    SQLRETURN sqlMoreResults();
    SQLRETURN sqlNumParams(SQLSMALLINT* countPtr);
    SQLRETURN sqlCancel();
    SQLRETURN sqlFreeStmt(SQLUSMALLINT option);
    SQLRETURN sqlCloseCursor();
    SQLRETURN sqlSetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
    SQLRETURN sqlGetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                             SQLINTEGER* stringLengthPtr);
    SQLRETURN sqlSetStmtOption(SQLUSMALLINT option, SQLULEN value);
    SQLRETURN sqlGetStmtOption(SQLUSMALLINT option, SQLPOINTER value);
    SQLRETURN sqlParamOptions(SQLULEN rowCount, SQLULEN* rowIndexPtr);
    SQLRETURN sqlParamData(SQLPOINTER* valuePtr);
    // Describes marker `parameter` of the current text, bound or not.
    SQLRETURN sqlDescribeParam(SQLUSMALLINT parameter, SQLSMALLINT* dataTypePtr, SQLULEN* parameterSizePtr,
                               SQLSMALLINT* decimalDigitsPtr, SQLSMALLINT* nullablePtr);
    SQLRETURN sqlPutData(SQLPOINTER data, SQLLEN length);
    SQLRETURN sqlFetch();
    SQLRETURN sqlFetchScroll(SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN sqlExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCountPtr,
                               SQLUSMALLINT* rowStatusArray);
    SQLRETURN sqlGetData(SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER target, SQLLEN bufferLength,
                         SQLLEN* indicatorPtr);
    SQLRETURN sqlSetCursorName(SQLWCHAR* name, SQLSMALLINT length);
    SQLRETURN sqlGetCursorName(SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr);
    SQLRETURN sqlBulkOperations(SQLUSMALLINT operation);
    SQLRETURN sqlSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lockType);

    // ---- Execution (raise ODBCException on failure) ----
    // Runs the final SQL text directly, by the statement's class.
    void execute();
    // Runs the pre-compiled statement with the parameters set last.
    void startExecute();
    // Closes the result set and clears the cancel condition (a new execution starts).
    SQLRETURN releaseResultSet();
    // Fills the IRD from the result set's columns; SQL_NO_DATA when the result has none.
    SQLRETURN prepareResults();
    // Writes the outcome of a DML execution for `count` parameter sets.
    void setParamStatus(SQLULEN count, SQLUSMALLINT status);
    // Writes the outcome of a run that ended at parameter set `at` of `count`: `before` for the sets
    // before it, `atStatus` for it, SQL_PARAM_UNUSED after it; at + 1 sets processed.
    void reportParamSets(SQLULEN count, SQLULEN at, SQLUSMALLINT before, SQLUSMALLINT atStatus);
    // Sends the values of parameter set `row` as typed parameters.
    SQLRETURN setSQLParameters(SQLULEN row);
    // Reads the output parameters of a procedure call back into their buffers; SQL_SUCCESS_WITH_INFO when
    // a value was cut to its buffer.
    SQLRETURN fetchOutputParams();
    // Output parameter at 0-based procedure position `position` into an APD record; 1 when truncated.
    SQLRETURN getSQLParam(int position, OdbcDescRec* record);

    // ---- Bulk operations ----
    // Capacity, in wide characters with the terminator, of a result column name a bulk operation takes.
    static constexpr size_t MAX_COLUMN_NAME_LEN = 64;
    // The IRD's column names in column order; raises when one is too long or there is none.
    std::vector<WString> getColumnNames() const;
    // The insert (SQL_ADD) or delete (SQL_DELETE_BY_BOOKMARK) of one row of `tableName` with one "?" per
    // column; raises for any other operation.
    static WString genBulkSql(SQLUSMALLINT operation, const WString& tableName,
                              const std::vector<WString>& columnNames);

    // Parameter type code sent with a typed parameter bound with C type `cType`.
    static int parameterTypeCode(SQLSMALLINT cType);

    ODBCConnector* connection() const { return connection_; }
    OdbcArd* ard() const { return ard_.get(); }
    OdbcIrd* ird() const { return ird_.get(); }
    OdbcApd* apd() const { return apd_.get(); }
    OdbcIpd* ipd() const { return ipd_.get(); }
    // Whether SQL_ATTR_PARAM_OPERATION_PTR marks parameter set `row` (0-based) SQL_PARAM_IGNORE.
    bool paramSetIgnored(SQLULEN row) const;
    // True (after marking every set unused) when all `sets` parameter sets are ignored: nothing runs.
    bool allParamSetsIgnored(SQLULEN sets);
    // Made by the first use.
    ODBCCatalog* catalog() const;
    ODBCCursor* cursor() const;
    // Made by the first use.
    SQLProcessor* processor() const;
    // The server operation, created on first use; raises when the connection has no server session.
    HiveOperation* operation();
    // The slot of the current result set (catalog functions fill it).
    HiveResultSet** resultSetSlot() { return &resultSet_; }
    HiveResultSet* resultSet() const { return resultSet_; }
    bool canceled() const { return canceled_.load(); }
    bool preCompiled() const { return preCompiled_; }
    bool alreadyExecuted() const { return alreadyExecuted_; }
    // SQL_ATTR_MAX_ROWS as the SQL processor applies it.
    void setMaxRows(SQLULEN maxRows);
    SQLULEN maxRows() const;

  private:
    // Where the application wants one column: the ARD's binding at the time of the fetch.
    struct ColumnBinding {
        SQLSMALLINT targetType = 0;
        SQLSMALLINT sourceType = 0;
        SQLSMALLINT defaultTarget = 0;  // what SQL_C_DEFAULT reads the column as
        char* data = nullptr;           // element of row 0 before the bind offset; null when unbound
        char* length = nullptr;         // SQL_DESC_OCTET_LENGTH_PTR of row 0 before the bind offset
        char* indicator = nullptr;      // SQL_DESC_INDICATOR_PTR of row 0 (often the same element)
        SQLLEN dataStep = 0;            // bytes from one row's element to the next
        SQLLEN indicatorStep = 0;
        SQLLEN octetLength = 0;
        int precision = 0;  // SQL_C_NUMERIC targets
        int scale = 0;
        SQLSMALLINT sqlType = 0;  // the column's concise SQL type
        // The last pair of C types this column converted between, checked once as supported.
        SQLSMALLINT checkedSource = 0;
        SQLSMALLINT checkedTarget = 0;
    };

    SQLRETURN doExecute();
    // Runs the current text directly with the values bound now: one text for every parameter set where
    // a batch form exists, else once per set. SQL_NEED_DATA while a parameter waits for its data, SQL_NO_DATA
    // when every parameter set is ignored (nothing ran);
    // `markArraySupplied` first takes the records of the later sets as supplied.
    SQLRETURN runText(bool markArraySupplied);
    // The row count the current result reports; -1 when it has none.
    SQLLEN resultRowCount();
    // Adds one execution's row count to a total over parameter sets (-1 while no execution gave a count).
    static void addRowCount(std::optional<SQLLEN>& total, SQLLEN count);
    // The processor's prepareSQL; a parameter set that could not be rendered is marked in the status array.
    tParserRetCode prepareText();
    SQLRETURN describeResult();
    // Closes the result set without touching the cancel condition.
    void closeResultSet();
    // Raises the failure a client-library call recorded, its text after `prefix`.
    [[noreturn]] static void raiseClientError(const ClientError& error, const WString& prefix = WString());
    // SQL_ATTR_QUERY_TIMEOUT for the operation's next statement.
    void applyQueryTimeout(HiveOperation* op);
    void beginText(SQLWCHAR* text, SQLINTEGER length);

    // What fetching keeps between calls, made by the first fetch (an idle statement has none).
    struct FetchState {
        std::vector<ColumnBinding> bindings;
        // Rows of the rowset: the first `pinnedUsed` are copies of rows of blocks a later block of the same
        // rowset replaced; the rest are read in place in `lastView` from its first row on.
        std::vector<quintrel::cli::RowBlock> pinnedRows;
        std::vector<std::vector<size_t>> pinnedCounts;
        size_t pinnedUsed = 0;
        HiveRowView lastView;
        size_t blockRows = 0;   // rows of the first block that belong to the rowset (0: no rowset)
        size_t rowsetRows = 0;  // rows the rowset holds
        size_t position = 0;    // the row of the rowset SQLGetData reads (SQLSetPos positions it)
        std::vector<SQLSMALLINT> rowCodes;
        std::vector<SQLLEN> readOffsets;  // per column, row 0
        std::vector<char> columnsRead;    // per column: read by SQLGetData since the last fetch
        SQLLEN fieldLimit = 0;            // the connection's FieldBufferSize, taken with the bindings
        SQLLEN bindOffset = 0;            // SQL_ATTR_ROW_BIND_OFFSET_PTR's value at the current fetch
        uint64_t bindingsGeneration = 0;  // OdbcAttribute::generation() when bindings were taken
        int rowErrorId = -1;              // the first failure of a row of the current rowset
        int warningId = -1;               // the first warning of a value of the current rowset or call
        WString rowErrorText;
        ODBCTypeTranslator translator;
    };
    // The target of this statement's bulk operations: the table and result columns of the last query a
    // bulk operation described; made by the first bulk operation.
    struct BulkTarget {
        WString table;
        std::vector<WString> columns;
    };
    FetchState& fetchState();

    SQLRETURN fetchRowset(bool scroll, SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN fetchNRows(SQLULEN rowsetSize, SQLSMALLINT columnCount, bool scroll, SQLSMALLINT orientation,
                         SQLLEN offset);
    void preFetchAttr(SQLSMALLINT columnCount);
    // Converts the rows of a block into rowset positions first, first + 1, ...; returns the row codes.
    SQLRETURN fetchOneRow(FetchState& state, const HiveRowView& rows, size_t blockRow, SQLULEN rowsetRow);
    // Where one value goes: the C type, the buffer, and the length and indicator elements (either null).
    struct CellTarget {
        SQLSMALLINT type = 0;
        void* data = nullptr;
        SQLLEN bufferLength = 0;
        SQLLEN* length = nullptr;
        SQLLEN* indicator = nullptr;
        int precision = 0;  // SQL_C_NUMERIC
        int scale = 0;
    };
    // Converts value `row` (a row of the view's block) of a column. `limit`: most bytes of a text or binary
    // value converted (0: all); a longer value is reported cut. A warning is SQL_SUCCESS_WITH_INFO with its
    // SQLSTATE in state.warningId (the first one kept).
    static SQLRETURN getSQLData(FetchState& state, const HiveRowView& rows, size_t row, size_t column,
                                CellTarget target, SQLLEN& readOffset, SQLLEN limit);
    // No rowset is current (SQLGetData finds no row).
    void forgetRows();
    // Row `rowsetRow` of the current rowset: the view that holds it and its row there.
    static std::pair<HiveRowView, size_t> rowOfRowset(const FetchState& state, size_t rowsetRow);
    // Keeps a copy of row `row` of a block that is about to be replaced.
    static void pinRow(FetchState& state, const HiveRowView& view, size_t row);
    // SQLSetPos(SQL_REFRESH): the bound buffers of rowset row `rowsetRow` (0-based) converted again.
    SQLRETURN refreshRow(size_t rowsetRow);
    // A failed fetch: 08S01 for a reply that broke the protocol, else HY000 with the client's text.
    [[noreturn]] static void raiseFetchError(const ClientError& error);

    ODBCConnector* connection_;
    std::unique_ptr<OdbcArd> ard_;
    std::unique_ptr<OdbcIrd> ird_;
    std::unique_ptr<OdbcApd> apd_;
    std::unique_ptr<OdbcIpd> ipd_;
    mutable std::unique_ptr<ODBCCatalog> catalog_;
    mutable std::unique_ptr<ODBCCursor> cursor_;
    mutable std::unique_ptr<ApdValueSource> paramSource_;
    mutable std::unique_ptr<SQLProcessor> processor_;
    // The connection's database when the statement was allocated: the metadata provider's default.
    WString database_;
    HiveOperation* operation_ = nullptr;
    HiveResultSet* resultSet_ = nullptr;
    HiveColumnDesc* columnDesc_ = nullptr;
    // Rows changed by the last execution over all its parameter sets; -1 when the server gave no count.
    std::optional<SQLLEN> rowCount_;
    bool alreadyExecuted_ = false;
    bool preCompiled_ = false;
    bool dropped_ = false;
    std::atomic<bool> canceled_{false};
    // Length/indicator of parameters given SQL_NULL_DATA through SQLPutData.
    SQLLEN nullIndicator_ = SQL_NULL_DATA;
    std::unique_ptr<FetchState> fetch_;
    std::unique_ptr<BulkTarget> bulk_;
    HandleRegistration registration_{this, HandleKind::Stmt};
};

}  // namespace quintrel
