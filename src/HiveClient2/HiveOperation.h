// One server operation at a time on one connection: statements run to completion by polling, pre-compiled
// statements with typed parameters, the cursors a procedure returns, catalog listings, cancel, and the
// schema and row sets the result sets read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HiveClient2/HiveDialect.h"
#include "HiveClient2/HiveType.h"
#include "protocol/RowBlock.h"
#include "protocol/gen-cpp/TCLIService.h"

class HiveConnection;

// The text that stands for an absent name argument of a catalog call.
extern const char* const HIVE_NULL_MARKER;

class HiveOperation {
  public:
    // Which call produced the current server operation.
    enum OperationKind {
        KIND_TABLES = 0,
        KIND_COLUMNS = 1,
        KIND_STATISTICS = 4,
        KIND_STATEMENT = 5,
        KIND_PRECOMPILE = 6,
        KIND_EXECUTE_PRECOMPILED = 7,
        KIND_NONE = 8,
    };

    explicit HiveOperation(HiveConnection* connection);
    virtual ~HiveOperation();
    HiveOperation(const HiveOperation&) = delete;
    HiveOperation& operator=(const HiveOperation&) = delete;

    void closeOperation();
    // Runs sql (asynchronously on the server) and waits until it finished.
    void executeStatement(const std::string& sql);

    void preCompile(const std::string& sql, int paramCount);
    // texts[i] null: the parameter is sent without a value (SQL NULL).
    void setParameters(int count, const int* hiveTypes, const char* const* texts, const int* ioTypes);
    void makeParameter(int position, int hiveType, const char* text, int ioType);
    void executePrecompiled(const std::string& sql);
    // Text of output parameter `position` (0-based). A parameter returned without a value sets *isNull, or
    // fails when isNull is null.
    std::string getParam(int position, bool* isNull = nullptr) const;
    // The server's type (a TTypeId) of parameter `position` (0-based) of the pre-compiled statement, as
    // its pre-compile reply gave it; -1 when the reply typed it not.
    int32_t preCompiledParamType(int position) const;
    // Moves to the next cursor a pre-compiled call returned; false when there is none.
    bool nextCursor();

    void getTables(const std::string& catalog, const std::string& schema, const std::string& table,
                   const std::vector<std::string>& types);
    // The standard listings behind SQLTables' catalog, schema and table-type forms, in its layout.
    void getCatalogs();
    void getSchemas(const std::string& schema);
    void getTableTypes();
    // Under the standard dialect the listing's types are described as sqlTypeOf describes result columns
    // (STRING with stringLength as its size).
    void getColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                    const std::string& column, HiveDescribeType describe = nullptr, int64_t stringLength = 0);
    // The standard listings behind SQLPrimaryKeys, SQLForeignKeys (parent: the primary-key table) and
    // SQLProcedures (functions by a name pattern), in their ODBC layouts. getFunctions fails with HYC00 when
    // the server has no such call.
    void getPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table);
    void getCrossReference(const std::string& parentCatalog, const std::string& parentSchema,
                           const std::string& parentTable, const std::string& foreignCatalog,
                           const std::string& foreignSchema, const std::string& foreignTable);
    void getFunctions(const std::string& catalog, const std::string& schema, const std::string& function);
    void getProcedures(const std::string& catalog, const std::string& schema, const std::string& procedure);
    void getProcedureColumns(const std::string& catalog, const std::string& schema,
                             const std::string& procedure, const std::string& column);
    void getStatistics(const std::string& catalog, const std::string& schema, const std::string& table,
                       int16_t unique);
    void getTypeInfo(int16_t dataType, HiveDescribeType describe = nullptr, int64_t stringLength = 0);

    // Asks the server to cancel this operation (over the connection's cancel link, without waiting for its
    // lock) and ends the call that waits for it, if any; that call fails with HY008. Returns within about
    // a second.
    void cancel();
    // Time limit of the next statements in seconds (0: none): past it the server is told to cancel and the
    // statement fails with HYT00.
    void setQueryTimeout(int seconds) { queryTimeoutSeconds_ = seconds; }
    // Whether successful "use" and "set" statements are recorded for a session restore (the start-up
    // statements of a session are not).
    void setTracking(bool tracking) { tracking_ = tracking; }

    // Schema and rows of the current server operation (virtual so result-set tests can stand in a server).
    // Without a layout the schema is the one kept for the rows, shared.
    virtual std::shared_ptr<const quintrel::cli::TTableSchema> getResultSetMetadata();
    virtual quintrel::cli::TRowSet getResultSet(int64_t maxRows,
                                                quintrel::cli::TFetchOrientation::type orientation,
                                                bool& hasMoreRows);
  private:
    quintrel::cli::TRowSet fetchRowSet(int64_t maxRows, quintrel::cli::TFetchOrientation::type orientation,
                                       bool& hasMoreRows);

  public:
    // The same rows decoded into `block` (reused from reply to reply).
    // Whether the rows must come through getResultSet (row-based sets before V6, listings re-laid or
    // filtered here) rather than the block decoder.
    // True when the listing's values are derived by the driver's description (rows of a layout).
    bool derivesValues() const { return static_cast<bool>(deriveValues_); }
    bool needsDecodedRows() const;
    virtual void fetchBlock(int64_t maxRows, quintrel::cli::TFetchOrientation::type orientation,
                            bool& hasMoreRows, quintrel::cli::RowBlock& block);

    // Read-ahead: the next block fetched (FETCH_NEXT) on a worker thread while the caller reads the current
    // one. At most one is in flight; every other call of the operation waits for it first.
    bool readAheadEnabled() const { return readAheadEnabled_; }
    void setReadAhead(bool enabled) { readAheadEnabled_ = enabled; }
    // Sends the next fetch of maxRows rows; false when no worker could be started.
    bool startReadAhead(int64_t maxRows);
    bool readAheadInFlight() const;
    // Waits for the read-ahead and swaps its rows into `block`; raises what the fetch raised (and, after a
    // cancel, what a fetch would raise then).
    void takeReadAhead(bool& hasMoreRows, quintrel::cli::RowBlock& block);
    // Waits for a read-ahead nobody wants any more and drops its rows and its error.
    void settleReadAhead();
    // A reply that does not fit the protocol or the result: the link is closed (the next call repairs it)
    // and HiveMalformedReply raised with `text`.
    [[noreturn]] void malformedReply(const std::string& text);

    const quintrel::cli::TOperationHandle& getOperationHandle() const { return operationHandle_; }
    int getOperationKind() const { return operationKind_; }
    bool isClosed() const { return closed_; }
    const std::vector<quintrel::cli::TParam>& getParams() const { return params_; }
    HiveConnection* getConnection() const { return connection_; }

  protected:
    // For stand-ins: an operation whose current server operation is `handle`.
    void setCurrent(const quintrel::cli::TOperationHandle& handle, int kind);
    // The parameter list of a pre-compile: paramCount untyped input parameters named "1", "2", ...
    void resetParams(int paramCount);

  private:
    quintrel::cli::TSessionHandle sessionHandle() const;
    void waitForCompletion();
    // Whether the next statement runs synchronously on the server (its reply comes when it has ended).
    bool runsSynchronously() const;
    void runStatement(const std::string& sql);
    // A new call starts: the cancel of an earlier one no longer applies.
    void beginCall() {
        settleReadAhead();
        canceled_ = false;
    }
    // Rethrows the failure of a call as a cancel when the call was cancelled.
    [[noreturn]] void rethrowFailure(const std::exception& e);
    template <typename Call>
    void rpc(Call call);
    void checkPreCompile();
    template <typename Resp, typename Req>
    void catalogCall(const Req& request, void (quintrel::cli::TCLIServiceIf::*method)(Resp&, const Req&),
                     const char* function, const char* failure);

    HiveConnection* connection_;
    quintrel::cli::TOperationHandle operationHandle_;
    bool closed_ = true;
    int operationKind_ = KIND_NONE;
    std::vector<quintrel::cli::TParam> params_;
    std::shared_ptr<quintrel::cli::TPreCompileStatementResp> precompileResp_;
    std::vector<int> cursorParams_;
    size_t cursorIndex_ = 0;
    int queryTimeoutSeconds_ = 0;
    bool tracking_ = true;
    std::atomic<bool> canceled_{false};
    std::atomic<bool> inCall_{false};
    // A statement runs synchronously on the server right now (cancelled by session, having no handle yet).
    std::atomic<bool> synchronousCall_{false};
    // The current listing's ODBC layout (null: as the server sent it), its schema as sent, and the type
    // its rows are filtered to (0: all).
    const HiveLayout* layout_ = nullptr;
    // Values derived in the laid-out rows (null: none).
    std::function<void(quintrel::cli::TRowSet&)> deriveValues_;
    std::shared_ptr<const quintrel::cli::TTableSchema> wireSchema_;
    // The result layout of the pre-compiled statement, kept across its executions.
    std::shared_ptr<const quintrel::cli::TTableSchema> precompiledSchema_;
    int typeFilter_ = 0;
    // Whether the last block had rows, all of them left out by typeFilter_.
    bool filteredAway_ = false;
    struct ReadAhead;
    bool readAheadEnabled_ = false;
    std::unique_ptr<ReadAhead> readAhead_;
};
