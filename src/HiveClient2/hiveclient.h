// The client facade: the ODBC layer's whole view of the server. One function per server action; each
// checks its pointers, converts wide text to UTF-8, catches every exception and reports a HiveReturn with
// the caller's error record filled on failure. No exception crosses this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HiveClient2/HiveErrorInfo.h"
#include "HiveClient2/HiveType.h"

class HiveConnection;
class HiveOperation;
class HiveResultSet;
class HiveColumnDesc;
namespace quintrel {
namespace cli {
class RowBlock;
}
}  // namespace quintrel

using HiveText = std::u16string;
using HiveSettings = std::map<HiveText, HiveText>;

// Bulk-read cells, indexed [row][column] and owned by the caller; grown by the read, reused across reads.
using HiveDataCells = std::vector<std::vector<std::vector<char>>>;
using HiveLengthCells = std::vector<std::vector<int64_t>>;
using HiveNullCells = std::vector<std::vector<int32_t>>;
using HiveReturnCells = std::vector<std::vector<HiveReturn>>;

// The rows a fetch delivered, read in place: rows first, first + 1, ... of the block, where column c holds
// counts[c] values (a row beyond has no data). Valid until the result set fetches again or closes.
struct HiveRowView {
    const quintrel::cli::RowBlock* block = nullptr;
    size_t first = 0;
    const std::vector<size_t>* counts = nullptr;
};

// Connection and operation objects.
HiveConnection* DBOpenConnection(const HiveSettings& settings, const std::set<HiveText>& sessionSettings,
                                 _hive_err_info* err, size_t errLen);
HiveReturn DBCloseConnection(HiveConnection*& connection, _hive_err_info* err, size_t errLen);
HiveOperation* DBCreateOperation(HiveConnection* connection);
HiveReturn DBDestroyOperationHandler(HiveOperation* operation, _hive_err_info* err, size_t errLen);
// Asks the server to cancel the operation's statement and ends the call waiting for it (which then fails
// with HY008); returns within about a second.
HiveReturn DBCancel(HiveOperation* operation, _hive_err_info* err, size_t errLen);
// SQL_ATTR_QUERY_TIMEOUT of the operation's next statements, in seconds (0: none).
void DBSetQueryTimeout(HiveOperation* operation, int seconds);
// SQL_ATTR_CONNECTION_TIMEOUT: the limit of every request and its reply, in seconds (0: none).
void DBSetConnectionTimeout(HiveConnection* connection, int seconds);
// True once the connection was lost and could not be restored.
bool DBIsConnectionDead(const HiveConnection* connection);

// Statements. Statement texts are wide and NUL-terminated.
HiveReturn DBExecuteOnly(HiveOperation* operation, const char16_t* statement, _hive_err_info* err,
                         size_t errLen, int reserved, HiveResultSet** resultSet);
HiveReturn DBExecute(HiveOperation* operation, const char16_t* statement, HiveResultSet** resultSet,
                     int reserved1, int reserved2, _hive_err_info* err, size_t errLen, int reserved3);
HiveReturn DBExecuteNoneQuery(HiveOperation* operation, const char16_t* statement, HiveResultSet** resultSet,
                              int reserved1, int reserved2, _hive_err_info* err, size_t errLen,
                              int reserved3);
HiveReturn DBPreCompile(HiveOperation* operation, const char16_t* statement, HiveResultSet** resultSet,
                        int parameterCount, _hive_err_info* err, size_t errLen, int reserved);
// texts[i] null: the parameter has no value (SQL NULL).
HiveReturn DBSetParameters(HiveOperation* operation, int count, const int* hiveTypes,
                           const char* const* texts, const int* directions, _hive_err_info* err,
                           size_t errLen, int reserved);
// kind: 0 query, 1 DML, 2 other statement, 3 call.
// The server's type (a TTypeId) of marker `position` (0-based) of the statement pre-compiled last on the
// operation; -1 when the server typed it not.
int32_t DBPreCompiledParamType(HiveOperation* operation, int position);
HiveReturn startExecution(HiveOperation* operation, const char16_t* statement, int kind,
                          HiveResultSet** resultSet, int reserved1, int reserved2, _hive_err_info* err,
                          size_t errLen, int reserved3);
// The returned value of an output parameter (1-based position); isNull may be null.
HiveReturn DBGetParam(HiveOperation* operation, int position, std::string* text, bool* isNull,
                      _hive_err_info* err, size_t errLen);

// Whether the operation's server speaks only the standard service (ServerDialect=HiveServer2): no
// pre-compiled statements, no procedures, no system views.
bool DBServerIsStandard(HiveOperation* operation);

// The standard listings behind SQLTables' catalog, schema (schema: a pattern or the NULL marker) and
// table-type forms, in SQLTables' layout.
enum HiveTablesForm { HIVE_TABLES_CATALOGS = 0, HIVE_TABLES_SCHEMAS = 1, HIVE_TABLES_TYPES = 2 };
HiveReturn DBTablesForm(HiveOperation* operation, int form, const char16_t* schema, HiveResultSet** resultSet,
                        _hive_err_info* err, size_t errLen);

// Catalog calls. Name arguments are wide, NUL-terminated; the NULL marker stands for an absent name.
// DBTables' tableTypes is the type list joined with commas (each piece one element, empty pieces kept); a
// null pointer is the one-element list holding the NULL marker.
HiveReturn DBTables(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                    const char16_t* table, const char* tableTypes, HiveResultSet** resultSet,
                    _hive_err_info* err, size_t errLen);
// typeMapping and strColSize describe the listed types under the standard dialect as the driver describes
// result columns.
HiveReturn DBColumns(HiveOperation* operation, HiveDescribeType describe, int strColSize,
                     const char16_t* catalog, const char16_t* schema, const char16_t* table,
                     const char16_t* column, HiveResultSet** resultSet, _hive_err_info* err, size_t errLen);
// Under the standard dialect: the server's functions as procedures (HYC00 when it lists none); procedure
// columns and statistics as results without rows (procedure columns: HYC00 likewise).
HiveReturn DBProcedures(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                        const char16_t* procedure, HiveResultSet** resultSet, _hive_err_info* err,
                        size_t errLen);
HiveReturn DBProcedureColumns(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                              const char16_t* procedure, const char16_t* column, HiveResultSet** resultSet,
                              _hive_err_info* err, size_t errLen);
HiveReturn DBStatistics(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                        const char16_t* table, int unique, int reserved, HiveResultSet** resultSet,
                        _hive_err_info* err, size_t errLen);
// With `describe`, each type's sizes and codes as the driver describes its columns (STRING: strColSize).
HiveReturn DBGetTypeInfo(HiveOperation* operation, int16_t dataType, HiveResultSet** resultSet,
                         _hive_err_info* err, size_t errLen, HiveDescribeType describe = nullptr,
                         int strColSize = 0);
// Under the standard dialect: the server's key listings; otherwise results without rows.
HiveReturn DBPrimaryKeys(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                         const char16_t* table, HiveResultSet** resultSet, _hive_err_info* err,
                         size_t errLen);
HiveReturn DBForeignKeys(HiveOperation* operation, const char16_t* pkCatalog, const char16_t* pkSchema,
                         const char16_t* pkTable, const char16_t* fkCatalog, const char16_t* fkSchema,
                         const char16_t* fkTable, HiveResultSet** resultSet, _hive_err_info* err,
                         size_t errLen);
HiveReturn DBColumnPrivileges(HiveOperation* operation, void* typeMapping, const char16_t* catalog,
                              const char16_t* schema, const char16_t* table, const char16_t* column,
                              HiveResultSet** resultSet, _hive_err_info* err, size_t errLen);
HiveReturn DBTablePrivileges(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                             const char16_t* table, HiveResultSet** resultSet, _hive_err_info* err,
                             size_t errLen);
HiveReturn DBSpecialColumns(HiveOperation* operation, int identifierType, const char16_t* catalog,
                            const char16_t* schema, const char16_t* table, int scope, int nullable,
                            HiveResultSet** resultSet, _hive_err_info* err, size_t errLen);

// Result sets.
HiveReturn DBFetch(HiveResultSet* resultSet, _hive_err_info* err, size_t errLen, size_t maxRows,
                   size_t* rowsReady);
HiveReturn DBFetchScroll(HiveResultSet* resultSet, int orientation, int64_t offset, _hive_err_info* err,
                         size_t errLen, size_t maxRows, size_t* rowsReady);
HiveReturn DBHasMoreResultSets(HiveOperation* operation, HiveResultSet* resultSet, bool* more,
                               _hive_err_info* err, size_t errLen);
HiveReturn DBGetColumnCount(HiveResultSet* resultSet, size_t* count, _hive_err_info* err, size_t errLen);
HiveReturn DBGetRowCount(HiveResultSet* resultSet, int64_t* count, _hive_err_info* err, size_t errLen);
HiveReturn DBCreateColumnDesc(HiveResultSet* resultSet, size_t index, HiveColumnDesc** desc,
                              size_t defaultStringLength, _hive_err_info* err, size_t errLen);
HiveReturn DBCloseColumnDesc(HiveColumnDesc* desc, _hive_err_info* err, size_t errLen);
// Copies the rowCount rows just delivered by the last fetch, columns 0..columnCount-1, into the cells.
HiveReturn DBGetALLFieldsAsRawData(HiveResultSet* resultSet, size_t rowCount, size_t columnCount,
                                   HiveDataCells& data, const std::vector<size_t>& bufferLengths,
                                   HiveLengthCells& lengths, HiveNullCells& nullIndicators,
                                   HiveReturnCells& returnCodes, _hive_err_info* err, size_t errLen);
// The rowCount rows just delivered by the last fetch, in place.
HiveReturn DBGetRowView(HiveResultSet* resultSet, size_t rowCount, HiveRowView* view, _hive_err_info* err,
                        size_t errLen);
HiveReturn DBCloseResultSet(HiveResultSet*& resultSet, _hive_err_info* err, size_t errLen);
