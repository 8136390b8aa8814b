/*
 * Exposes the C-style facade over HiveConnection, HiveOperation and HiveResultSet: callers open a
 * connection, create operations on it, run statements or catalog listings through an operation,
 * then read rows through a result set opened on that operation. Wide char16_t texts from the
 * caller become UTF-8 before reaching the operation. Most entry points wrap their work in guarded,
 * whose CatchPolicy decides which result code, native error and SQLSTATE each kind of exception
 * reports. Listings the server cannot or need not answer return a local result set with a fixed
 * column layout and no rows. Objects handed out are freed only by the matching close or destroy
 * function.
 */
#include "HiveClient2/hiveclient.h"

#include <thrift/Thrift.h>
#include <thrift/transport/TTransportException.h>

#include <memory>
#include <new>
#include <string>

#include "HiveClient2/HiveCatalogLayouts.h"
#include "HiveClient2/HiveClient2Exception.h"
#include "HiveClient2/HiveColumnDesc.h"
#include "HiveClient2/HiveConnection.h"
#include "HiveClient2/HiveErrorReport.h"
#include "HiveClient2/HiveOperation.h"
#include "HiveClient2/HiveResultSet.h"
#include "HiveClient2/HiveTransportFactory.h"
#include "common/Logging.h"
#include "common/Text.h"

using apache::thrift::transport::TTransportException;

namespace {

// UTF-8 of a wide text up to its first zero; a null text is the NULL marker.
std::string utf8OrMarker(const char16_t* text) {
    // A null text becomes HIVE_NULL_MARKER rather than an empty string; the length counts char16_t
    // units up to the first zero.
    if (text == nullptr) return HIVE_NULL_MARKER;
    return quintrel::toUtf8(text, std::char_traits<char16_t>::length(text));
}

// Has no null check, so every caller tests its text against nullptr before calling this.
std::string utf8(const char16_t* text) {
    return quintrel::toUtf8(text, std::char_traits<char16_t>::length(text));
}

// Failure policy of one facade function.
struct CatchPolicy {
    // Name used as the prefix of each error report and log line of the facade function.
    const char* function;
    HiveReturn transportResult;  // result of a transport failure other than a timeout
    const char* fallback;        // text of any other failure
    bool serverCodeAsNative;     // a server failure's error code goes to nativeError
    bool transportTypeAsNative;  // a transport failure's type number goes to nativeError
};

// Runs body; turns every exception into the record and a result (the standard catch).
template <typename Body>
HiveReturn guarded(const CatchPolicy& policy, _hive_err_info* err, size_t errLen, Body body) {
    // The specific handlers come before std::exception because C++ takes the first matching
    // clause; with the general clause first, server codes and timeouts would be reported as the
    // fallback text.
    try {
        return body();
    } catch (const HiveClient2Exception& e) {
        // With serverCodeAsNative false, the record gets -1 and an empty SQLSTATE instead of the
        // server's values.
        reportHiveError(policy.function, e.what(), err, errLen,
                        policy.serverCodeAsNative ? e.errorCode() : -1,
                        policy.serverCodeAsNative ? e.sqlState() : std::string());
        return HIVE_ERROR;
    } catch (const TTransportException& e) {
        reportHiveError(policy.function, e.what(), err, errLen,
                        policy.transportTypeAsNative ? static_cast<int32_t>(e.getType()) : -1, sqlStateOf(e));
        // A timeout gives HIVE_TIMEOUT whatever the policy says; for example, in a listing a
        // refused connection returns HIVE_TRANSPORT_ERROR while a timed-out one returns
        // HIVE_TIMEOUT.
        return e.getType() == TTransportException::TIMED_OUT ? HIVE_TIMEOUT : policy.transportResult;
    } catch (const std::exception& e) {
        // Only the log gets the exception's own text; the caller's record gets the policy's
        // fallback text.
        QLOG_ERROR(policy.function << ": " << e.what());
        reportHiveError(policy.function, policy.fallback, err, errLen);
        return HIVE_ERROR;
    } catch (...) {
        // Exceptions outside std::exception carry no text, so only the fallback is reported.
        reportHiveError(policy.function, policy.fallback, err, errLen);
        return HIVE_ERROR;
    }
}

// Reports the text under the function's name and returns HIVE_ERROR, so one line can both record
// and return.
HiveReturn fail(const char* function, const char* text, _hive_err_info* err, size_t errLen) {
    reportHiveError(function, text, err, errLen);
    return HIVE_ERROR;
}

// A remote result set stored in the caller's pointer before it is initialized: on an initialization error
// it stays there for the caller to close.
HiveReturn openRemoteResultSet(HiveOperation* operation, HiveResultSet** resultSet, size_t fetchSize,
                               _hive_err_info* err, size_t errLen) {
    // If this allocation throws, *resultSet is left untouched and the caller's guarded reports the
    // fallback text.
    auto* remote = new HiveRemoteResultSet(fetchSize);
    *resultSet = remote;
    return remote->initialize(operation, err, errLen);
}

// An empty result set with a fixed layout and no server call, for listings answered locally; the
// caller owns it.
HiveReturn openLocalEmpty(const char* function, const HiveColumnSpec* layout, size_t columns,
                          HiveResultSet** resultSet, _hive_err_info* err, size_t errLen) {
    // Checked before the try so a null output pointer is never written.
    if (resultSet == nullptr) return fail(function, "Resultset pointer cannot be NULL.", err, errLen);
    try {
        *resultSet = new HiveLocalEmptyResultSet(layout, columns);
    } catch (const std::exception& e) {
        // The text of a constructor failure, such as bad_alloc, is reported as it stands.
        return fail(function, e.what(), err, errLen);
    }
    return HIVE_SUCCESS;
}

}  // namespace

// ---- connection and operation objects --------------------------------------------------------------------

HiveConnection* DBOpenConnection(const HiveSettings& settings, const std::set<HiveText>& sessionSettings,
                                 _hive_err_info* err, size_t errLen) {
    // The unique_ptr frees a connection whose initialize throws; release hands it to the caller
    // only on success.
    std::unique_ptr<HiveConnection> connection;
    try {
        connection.reset(new HiveConnection(settings, sessionSettings));
        connection->initialize();
        return connection.release();
    } catch (const quintrel::tls::HandshakeError& e) {
        // The server could not be reached securely: the application sees why.
        reportHiveError("DBOpenConnection", e.what(), err, errLen);
        // Written after the report so the record ends with SQLSTATE 08001 for a failed secure
        // handshake.
        if (err != nullptr) safeStrCopy(err->sqlState, MAX_HIVE_SQLSTATE_LEN, "08001");
    } catch (const HiveClient2Exception& e) {
        reportHiveError("DBOpenConnection", e.what(), err, errLen);
    } catch (const apache::thrift::TException& e) {
        // Other Thrift failures keep the SQLSTATE that sqlStateOf derives from the exception.
        reportHiveError("DBOpenConnection", e.what(), err, errLen, -1, sqlStateOf(e));
    } catch (...) {
        reportHiveError("DBOpenConnection", "Unable to connect to Hive server.", err, errLen);
    }
    // Destroying a half-initialized connection may throw; that is swallowed so the first error
    // report stays and nullptr is returned.
    try {
        connection.reset();
    } catch (...) {
    }
    return nullptr;
}

// Takes the pointer by reference so the caller's copy is set to null after release.
HiveReturn DBCloseConnection(HiveConnection*& connection, _hive_err_info* err, size_t errLen) {
    if (connection == nullptr)
        return fail("DBCloseConnection", "Hive connection cannot be NULL.", err, errLen);
    HiveReturn result = HIVE_SUCCESS;
    try {
        // A close failure is recorded in result but does not stop the object from being deleted
        // below.
        connection->close();
    } catch (const TTransportException& e) {
        result = fail("DBCloseConnection", e.what(), err, errLen);
    } catch (...) {
        result = fail("DBCloseConnection", "close connection failure ", err, errLen);
    }
    // A session that could not be closed is lost with its transport: the object is released either way.
    try {
        delete connection;
    } catch (...) {
    }
    // Clears the caller's pointer so a repeated close fails on the null check instead of deleting
    // twice.
    connection = nullptr;
    return result;
}

// Returns nullptr with no error record both for a null connection and for a failed allocation or
// construction.
HiveOperation* DBCreateOperation(HiveConnection* connection) {
    if (connection == nullptr) return nullptr;
    try {
        return new HiveOperation(connection);
    } catch (...) {
        return nullptr;
    }
}

// A null operation counts as already destroyed and succeeds.
HiveReturn DBDestroyOperationHandler(HiveOperation* operation, _hive_err_info* err, size_t errLen) {
    if (operation == nullptr) return HIVE_SUCCESS;
    HiveReturn result = HIVE_SUCCESS;
    try {
        // The server operation is closed first; the object is deleted even when that close fails.
        operation->closeOperation();
    } catch (const TTransportException& e) {
        result = fail("DBDestroyOperationHandler", e.what(), err, errLen);
    } catch (...) {
        result = fail("DBDestroyOperationHandler", "close Client Opertion failure", err, errLen);
    }
    delete operation;
    return result;
}

void DBSetQueryTimeout(HiveOperation* operation, int seconds) {
    // Negative values are stored as 0.
    if (operation) operation->setQueryTimeout(seconds > 0 ? seconds : 0);
}

void DBSetConnectionTimeout(HiveConnection* connection, int seconds) {
    // Seconds become milliseconds for the request timeout; 30 gives 30000, while a value of
    // INT32_MAX/1000 (2147483) or more gives 0 instead of overflowing int.
    if (connection)
        connection->setRequestTimeout(seconds > 0 && seconds < INT32_MAX / 1000 ? seconds * 1000 : 0);
}

bool DBIsConnectionDead(const HiveConnection* connection) {
    // A null connection is reported as not dead.
    return connection != nullptr && connection->isDead();
}

HiveReturn DBCancel(HiveOperation* operation, _hive_err_info* err, size_t errLen) {
    // A null operation reports the same text as a failed cancel.
    if (operation == nullptr) return fail("DBCancel", "cancel Opertion failure", err, errLen);
    try {
        operation->cancel();
    } catch (const std::exception& e) {
        // Only the log keeps the exception's text; the record gets the generic message.
        QLOG_ERROR("DBCancel: " << e.what());
        return fail("DBCancel", "cancel Opertion failure", err, errLen);
    } catch (...) {
        return fail("DBCancel", "cancel Opertion failure", err, errLen);
    }
    return HIVE_SUCCESS;
}

// ---- statements ------------------------------------------------------------------------------------------

HiveReturn DBExecuteOnly(HiveOperation* operation, const char16_t* statement, _hive_err_info* err,
                         size_t errLen, int /*reserved*/, HiveResultSet** resultSet) {
    if (operation == nullptr) return fail("DBExecuteOnly", "Hive operation cannot be NULL.", err, errLen);
    if (statement == nullptr) return fail("DBExecuteOnly", "Query string cannot be NULL.", err, errLen);
    // Server failures keep their error code and SQLSTATE, and a transport failure's type number
    // goes to nativeError.
    const CatchPolicy policy{"DBExecuteOnly", HIVE_ERROR, "Unknown Hive query execution error.", true, true};
    return guarded(policy, err, errLen, [&] {
        operation->executeStatement(utf8(statement));
        // The non-schema result set is created only after the statement succeeds and only when a
        // pointer was given; the caller owns it.
        if (resultSet != nullptr) *resultSet = new HiveNonSchemaResultSet();
        return HIVE_SUCCESS;
    });
}

// Runs the statement through DBExecuteOnly, so execution errors are reported under the name
// DBExecuteOnly, not the caller's.
static HiveReturn executeWithResult(const char* function, HiveOperation* operation, const char16_t* statement,
                                    HiveResultSet** resultSet, _hive_err_info* err, size_t errLen) {
    if (operation == nullptr) return fail(function, "Hive connection cannot be NULL.", err, errLen);
    if (statement == nullptr) return fail(function, "Query string cannot be NULL.", err, errLen);
    // Any non-success, HIVE_TIMEOUT included, is returned here as HIVE_ERROR.
    if (DBExecuteOnly(operation, statement, err, errLen, 0, nullptr) != HIVE_SUCCESS) return HIVE_ERROR;
    if (resultSet == nullptr) return HIVE_SUCCESS;
    // Opening the result set reports no native codes, unlike execution.
    const CatchPolicy policy{function, HIVE_ERROR, "Unknown Hive query execution error.", false, false};
    // Fetch size 1 for statement results.
    return guarded(policy, err, errLen,
                   [&] { return openRemoteResultSet(operation, resultSet, 1, err, errLen); });
}

HiveReturn DBExecute(HiveOperation* operation, const char16_t* statement, HiveResultSet** resultSet, int, int,
                     _hive_err_info* err, size_t errLen, int) {
    // The extra int arguments are ignored; DBExecuteNoneQuery below behaves the same way.
    return executeWithResult("DBExecute", operation, statement, resultSet, err, errLen);
}

HiveReturn DBExecuteNoneQuery(HiveOperation* operation, const char16_t* statement, HiveResultSet** resultSet,
                              int, int, _hive_err_info* err, size_t errLen, int) {
    return executeWithResult("DBExecuteNoneQuery", operation, statement, resultSet, err, errLen);
}

HiveReturn DBPreCompile(HiveOperation* operation, const char16_t* statement, HiveResultSet** /*resultSet*/,
                        int parameterCount, _hive_err_info* err, size_t errLen, int) {
    const char* const function = "DBPreCompile";
    if (operation == nullptr) return fail(function, "Hive connection cannot be NULL.", err, errLen);
    if (statement == nullptr) return fail(function, "Query string cannot be NULL.", err, errLen);
    // Only zero is refused; a negative count is passed on to preCompile.
    if (parameterCount == 0) return fail(function, "parameter count cannot be zero.", err, errLen);
    // Has its own handlers: unlike guarded, nothing is logged, and a timeout returns HIVE_ERROR,
    // not HIVE_TIMEOUT.
    try {
        operation->preCompile(utf8(statement), parameterCount);
    } catch (const HiveClient2Exception& e) {
        reportHiveError(function, e.what(), err, errLen, e.errorCode(), e.sqlState());
        return HIVE_ERROR;
    } catch (const TTransportException& e) {
        reportHiveError(function, e.what(), err, errLen, -1, sqlStateOf(e));
        return HIVE_ERROR;
    } catch (...) {
        return fail(function, "Fail to pre-compile the sql.", err, errLen);
    }
    return HIVE_SUCCESS;
}

HiveReturn DBSetParameters(HiveOperation* operation, int count, const int* hiveTypes,
                           const char* const* texts, const int* directions, _hive_err_info* err,
                           size_t errLen, int) {
    const char* const function = "DBSetParameters";
    if (operation == nullptr) return fail(function, "Hive operation cannot be NULL.", err, errLen);
    // With a positive count the type and direction arrays must be present; texts is not checked,
    // and a count of zero or less passes null arrays through.
    if (count > 0 && (hiveTypes == nullptr || directions == nullptr)) {
        return fail(function, "Fail to set parameter for the pre-compiled sql.", err, errLen);
    }
    try {
        operation->setParameters(count, hiveTypes, texts, directions);
    } catch (const TTransportException& e) {
        return fail(function, e.what(), err, errLen);
    } catch (...) {
        return fail(function, "Fail to set parameter for the pre-compiled sql.", err, errLen);
    }
    return HIVE_SUCCESS;
}

int32_t DBPreCompiledParamType(HiveOperation* operation, int position) {
    // Returns -1 for a null operation.
    return operation == nullptr ? -1 : operation->preCompiledParamType(position);
}

HiveReturn startExecution(HiveOperation* operation, const char16_t* statement, int kind,
                          HiveResultSet** resultSet, int, int, _hive_err_info* err, size_t errLen, int) {
    const char* const function = "startExecution";
    if (operation == nullptr) return fail(function, "Hive connection cannot be NULL.", err, errLen);
    if (statement == nullptr) return fail(function, "Query string cannot be NULL.", err, errLen);
    // Server failures keep code and SQLSTATE; a transport failure's type number is not reported as
    // native.
    const CatchPolicy policy{function, HIVE_ERROR, "Unknown Hive query execution error.", true, false};
    return guarded(policy, err, errLen, [&] {
        operation->executePrecompiled(utf8(statement));
        if (resultSet == nullptr) return HIVE_SUCCESS;
        // Kinds 0, 1 and 3 get a remote result set on the operation; any other kind gets a
        // non-schema result set.
        if (kind == 0 || kind == 1 || kind == 3)
            return openRemoteResultSet(operation, resultSet, 1, err, errLen);
        *resultSet = new HiveNonSchemaResultSet();
        return HIVE_SUCCESS;
    });
}

HiveReturn DBGetParam(HiveOperation* operation, int position, std::string* text, bool* isNull,
                      _hive_err_info* err, size_t errLen) {
    const char* const function = "DBGetParam";
    if (operation == nullptr) return fail(function, "Hive connection cannot be NULL.", err, errLen);
    try {
        // The caller's position is one-based and the operation's is zero-based, so position 1
        // reads index 0; isNull is passed on unchecked.
        std::string value = operation->getParam(position - 1, isNull);
        // The value is fetched even when text is null and is then discarded.
        if (text != nullptr) *text = std::move(value);
    } catch (const TTransportException& e) {
        return fail(function, e.what(), err, errLen);
    } catch (...) {
        return fail(function, "Unknown Get param error.", err, errLen);
    }
    return HIVE_SUCCESS;
}

// ---- catalog calls ---------------------------------------------------------------------------------------

namespace {

// A server listing: the call, then a remote result set with the given fetch size.
template <typename Call>
HiveReturn serverListing(const char* function, const char* fallback, HiveOperation* operation,
                         HiveResultSet** resultSet, size_t fetchSize, _hive_err_info* err, size_t errLen,
                         Call call) {
    // Both checks run before any argument is converted or any call is sent.
    if (resultSet == nullptr) return fail(function, "Resultset pointer cannot be NULL.", err, errLen);
    if (operation == nullptr) return fail(function, "Hive operation cannot be NULL.", err, errLen);
    // A refused call keeps its SQLSTATE (HYC00 for procedures a server cannot list).
    const CatchPolicy policy{function, HIVE_TRANSPORT_ERROR, fallback, true, false};
    return guarded(policy, err, errLen, [&] {
        // The call runs before the result set is allocated, so a failed call leaves *resultSet
        // untouched.
        call();
        return openRemoteResultSet(operation, resultSet, fetchSize, err, errLen);
    });
}

// Table types: a comma-separated list, each piece one element (empty pieces kept); null is the one-element
// list of the NULL marker.
std::vector<std::string> tableTypeList(const char* tableTypes) {
    // Null yields one marker element, not an empty list.
    if (tableTypes == nullptr) return {HIVE_NULL_MARKER};
    std::vector<std::string> list;
    std::string text(tableTypes);
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // Splitting "TABLE,,VIEW" gives "TABLE", "" and "VIEW"; "A," gives "A" and ""; an empty
        // string gives one empty element.
        list.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // The last piece runs to the end of the text, after which the loop stops.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

const char* const kUnknownExecution = "Unknown Hive query execution error.";

}  // namespace

HiveReturn DBTables(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                    const char16_t* table, const char* tableTypes, HiveResultSet** resultSet,
                    _hive_err_info* err, size_t errLen) {
    // Table listings use fetch size 100.
    return serverListing("DBTables", kUnknownExecution, operation, resultSet, 100, err, errLen, [&] {
        operation->getTables(utf8OrMarker(catalog), utf8OrMarker(schema), utf8OrMarker(table),
                             tableTypeList(tableTypes));
    });
}

bool DBServerIsStandard(HiveOperation* operation) {
    // False when the operation or its connection is null, so callers branching on it take the
    // non-standard path.
    return operation != nullptr && operation->getConnection() != nullptr &&
           operation->getConnection()->dialect().standard();
}

HiveReturn DBTablesForm(HiveOperation* operation, int form, const char16_t* schema, HiveResultSet** resultSet,
                        _hive_err_info* err, size_t errLen) {
    // Every form is reported under the name DBTables.
    return serverListing("DBTables", kUnknownExecution, operation, resultSet, 100, err, errLen, [&] {
        if (form == HIVE_TABLES_CATALOGS) {
            operation->getCatalogs();
        } else if (form == HIVE_TABLES_SCHEMAS) {
            operation->getSchemas(utf8OrMarker(schema));
        } else {
            // Any form other than catalogs or schemas lists table types.
            operation->getTableTypes();
        }
    });
}

HiveReturn DBColumns(HiveOperation* operation, HiveDescribeType describe, int strColSize,
                     const char16_t* catalog, const char16_t* schema, const char16_t* table,
                     const char16_t* column, HiveResultSet** resultSet, _hive_err_info* err, size_t errLen) {
    // Column listings use fetch size 1.
    return serverListing("DBColumns", kUnknownExecution, operation, resultSet, 1, err, errLen, [&] {
        operation->getColumns(utf8OrMarker(catalog), utf8OrMarker(schema), utf8OrMarker(table),
                              utf8OrMarker(column), describe, strColSize);
    });
}

HiveReturn DBProcedures(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                        const char16_t* procedure, HiveResultSet** resultSet, _hive_err_info* err,
                        size_t errLen) {
    // Checked before serverListing's null checks; DBServerIsStandard gives false for a null
    // operation, which serverListing then reports.
    const bool standard = DBServerIsStandard(operation);
    return serverListing(
        "DBProcedures", "call procedure failure.", operation, resultSet, 1, err, errLen, [&] {
            // On a standard server the function listing takes the place of the procedure listing.
            if (standard) {
                operation->getFunctions(utf8OrMarker(catalog), utf8OrMarker(schema), utf8OrMarker(procedure));
            } else {
                operation->getProcedures(utf8OrMarker(catalog), utf8OrMarker(schema),
                                         utf8OrMarker(procedure));
            }
        });
}

HiveReturn DBProcedureColumns(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                              const char16_t* procedure, const char16_t* column, HiveResultSet** resultSet,
                              _hive_err_info* err, size_t errLen) {
    const char* const function = "DBProcedureColumns";
    // A null operation gives false here, so the standard branch never sees a null operation.
    if (DBServerIsStandard(operation)) {
        // The standard service lists no parameters; whether there are procedures at all is the server's
        // function listing's to tell.
        if (resultSet == nullptr) return fail(function, "Resultset pointer cannot be NULL.", err, errLen);
        const CatchPolicy policy{function, HIVE_TRANSPORT_ERROR, "call procedure columns failure.", true,
                                 false};
        const HiveReturn listed = guarded(policy, err, errLen, [&] {
            operation->getFunctions(utf8OrMarker(catalog), utf8OrMarker(schema), utf8OrMarker(procedure));
            // No rows are read from the function listing, so its server operation is closed at
            // once.
            operation->closeOperation();
            return HIVE_SUCCESS;
        });
        // On a failed listing no local result set is made and *resultSet stays untouched.
        if (listed != HIVE_SUCCESS) return listed;
        // An empty local set with the procedure-columns layout takes the place of any server rows.
        return openLocalEmpty(function, HIVE_PROCEDURE_COLUMNS_LAYOUT, HIVE_PROCEDURE_COLUMNS_COLUMNS,
                              resultSet, err, errLen);
    }
    return serverListing(function, "call procedure columns failure.", operation, resultSet, 1, err, errLen,
                         [&] {
                             operation->getProcedureColumns(utf8OrMarker(catalog), utf8OrMarker(schema),
                                                            utf8OrMarker(procedure), utf8OrMarker(column));
                         });
}

HiveReturn DBStatistics(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                        const char16_t* table, int unique, int, HiveResultSet** resultSet,
                        _hive_err_info* err, size_t errLen) {
    // The standard service has no index listing.
    if (DBServerIsStandard(operation))
        return openLocalEmpty("DBStatistics", HIVE_STATISTICS_LAYOUT, HIVE_STATISTICS_COLUMNS, resultSet, err,
                              errLen);
    // Non-standard servers are asked for the index listing.
    return serverListing("DBStatistics", "call statistics failure.", operation, resultSet, 1, err, errLen,
                         [&] {
                             // unique is narrowed to int16_t for the request.
                             operation->getStatistics(utf8OrMarker(catalog), utf8OrMarker(schema),
                                                      utf8OrMarker(table), static_cast<int16_t>(unique));
                         });
}

HiveReturn DBGetTypeInfo(HiveOperation* operation, int16_t dataType, HiveResultSet** resultSet,
                         _hive_err_info* err, size_t errLen, HiveDescribeType describe, int strColSize) {
    // Type listings use fetch size 10.
    return serverListing("DBGetTypeInfo", kUnknownExecution, operation, resultSet, 10, err, errLen,
                         [&] { operation->getTypeInfo(dataType, describe, strColSize); });
}

HiveReturn DBPrimaryKeys(HiveOperation* operation, const char16_t* catalog, const char16_t* schema,
                         const char16_t* table, HiveResultSet** resultSet, _hive_err_info* err,
                         size_t errLen) {
    // Here the check runs the other way: standard servers are asked for keys and all others get an
    // empty local set.
    if (DBServerIsStandard(operation)) {
        return serverListing("DBPrimaryKeys", kUnknownExecution, operation, resultSet, 100, err, errLen, [&] {
            operation->getPrimaryKeys(utf8OrMarker(catalog), utf8OrMarker(schema), utf8OrMarker(table));
        });
    }
    return openLocalEmpty("DBPrimaryKeys", HIVE_PRIMARY_KEYS_LAYOUT, HIVE_PRIMARY_KEYS_COLUMNS, resultSet,
                          err, errLen);
}

HiveReturn DBForeignKeys(HiveOperation* operation, const char16_t* pkCatalog, const char16_t* pkSchema,
                         const char16_t* pkTable, const char16_t* fkCatalog, const char16_t* fkSchema,
                         const char16_t* fkTable, HiveResultSet** resultSet, _hive_err_info* err,
                         size_t errLen) {
    // As with primary keys, only a standard server is asked for the cross reference.
    if (DBServerIsStandard(operation)) {
        return serverListing("DBForeignKeys", kUnknownExecution, operation, resultSet, 100, err, errLen, [&] {
            operation->getCrossReference(utf8OrMarker(pkCatalog), utf8OrMarker(pkSchema),
                                         utf8OrMarker(pkTable), utf8OrMarker(fkCatalog),
                                         utf8OrMarker(fkSchema), utf8OrMarker(fkTable));
        });
    }
    return openLocalEmpty("DBForeignKeys", HIVE_FOREIGN_KEYS_LAYOUT, HIVE_FOREIGN_KEYS_COLUMNS, resultSet,
                          err, errLen);
}

HiveReturn DBColumnPrivileges(HiveOperation*, void*, const char16_t*, const char16_t*, const char16_t*,
                              const char16_t*, HiveResultSet** resultSet, _hive_err_info* err,
                              size_t errLen) {
    // Every catalog argument is ignored and the operation may be null; the answer is an empty
    // local set.
    return openLocalEmpty("DBColumnPrivileges", HIVE_COLUMN_PRIVILEGES_LAYOUT, HIVE_COLUMN_PRIVILEGES_COLUMNS,
                          resultSet, err, errLen);
}

HiveReturn DBTablePrivileges(HiveOperation*, const char16_t*, const char16_t*, const char16_t*,
                             HiveResultSet** resultSet, _hive_err_info* err, size_t errLen) {
    // Always an empty local set; the operation and names are not used.
    return openLocalEmpty("DBTablePrivileges", HIVE_TABLE_PRIVILEGES_LAYOUT, HIVE_TABLE_PRIVILEGES_COLUMNS,
                          resultSet, err, errLen);
}

HiveReturn DBSpecialColumns(HiveOperation*, int, const char16_t*, const char16_t*, const char16_t*, int, int,
                            HiveResultSet** resultSet, _hive_err_info* err, size_t errLen) {
    // Always an empty local set; the operation, scope and names are not used.
    return openLocalEmpty("DBSpecialColumns", HIVE_SPECIAL_COLUMNS_LAYOUT, HIVE_SPECIAL_COLUMNS_COLUMNS,
                          resultSet, err, errLen);
}

// ---- result sets -----------------------------------------------------------------------------------------

namespace {

// Shared guard of the result-set calls: a null check, then guarded with no native codes, passing
// through whatever result body returns.
template <typename Body>
HiveReturn onResultSet(const char* function, HiveResultSet* resultSet, _hive_err_info* err, size_t errLen,
                       Body body) {
    if (resultSet == nullptr) return fail(function, "Hive resultset cannot be NULL.", err, errLen);
    const CatchPolicy policy{function, HIVE_ERROR, "Unknown Hive resultset error.", false, false};
    return guarded(policy, err, errLen, body);
}

}  // namespace

HiveReturn DBFetch(HiveResultSet* resultSet, _hive_err_info* err, size_t errLen, size_t maxRows,
                   size_t* rowsReady) {
    return onResultSet("DBFetch", resultSet, err, errLen,
                       [&] { return resultSet->fetch(maxRows, rowsReady, err, errLen); });
}

HiveReturn DBFetchScroll(HiveResultSet* resultSet, int orientation, int64_t /*offset*/, _hive_err_info* err,
                         size_t errLen, size_t maxRows, size_t* rowsReady) {
    // The offset is not passed on; only the orientation reaches fetchScroll.
    return onResultSet("DBFetchScroll", resultSet, err, errLen,
                       [&] { return resultSet->fetchScroll(orientation, maxRows, rowsReady, err, errLen); });
}

HiveReturn DBHasMoreResultSets(HiveOperation* operation, HiveResultSet* resultSet, bool* more,
                               _hive_err_info* err, size_t errLen) {
    const char* const function = "DBHasMoreResultSets";
    if (operation == nullptr) return fail(function, "Hive operation cannot be NULL.", err, errLen);
    if (resultSet == nullptr) return fail(function, "Hive resultset cannot be NULL.", err, errLen);
    if (more == nullptr)
        return fail(function, "Pointer to has_results (output) cannot be NULL.", err, errLen);
    const CatchPolicy policy{function, HIVE_ERROR, "Unknown Hive resultset error.", false, false};
    // Pointers are all checked before the operation is touched.
    return guarded(policy, err, errLen, [&] {
        *more = operation->nextCursor();
        // When the operation has another cursor, the same result set object is initialized again
        // on it instead of a new one being made.
        if (*more) return resultSet->initialize(operation, err, errLen);
        return HIVE_SUCCESS;
    });
}

HiveReturn DBGetColumnCount(HiveResultSet* resultSet, size_t* count, _hive_err_info* err, size_t errLen) {
    return onResultSet("DBGetColumnCount", resultSet, err, errLen,
                       [&] { return resultSet->getColumnCount(count, err, errLen); });
}

HiveReturn DBGetRowCount(HiveResultSet* resultSet, int64_t* count, _hive_err_info* err, size_t errLen) {
    return onResultSet("DBGetRowCount", resultSet, err, errLen,
                       [&] { return resultSet->getRowCount(count, err, errLen); });
}

HiveReturn DBCreateColumnDesc(HiveResultSet* resultSet, size_t index, HiveColumnDesc** desc,
                              size_t defaultStringLength, _hive_err_info* err, size_t errLen) {
    return onResultSet("DBCreateColumnDesc", resultSet, err, errLen, [&] {
        return resultSet->createColumnDesc(index, desc, defaultStringLength, err, errLen);
    });
}

HiveReturn DBCloseColumnDesc(HiveColumnDesc* desc, _hive_err_info* err, size_t errLen) {
    if (desc == nullptr)
        return fail("DBCloseColumnDesc", "Hive column descriptor cannot be NULL.", err, errLen);
    // The caller's pointer is not cleared, unlike DBCloseResultSet.
    delete desc;
    return HIVE_SUCCESS;
}

HiveReturn DBGetALLFieldsAsRawData(HiveResultSet* resultSet, size_t rowCount, size_t columnCount,
                                   HiveDataCells& data, const std::vector<size_t>& bufferLengths,
                                   HiveLengthCells& lengths, HiveNullCells& nullIndicators,
                                   HiveReturnCells& returnCodes, _hive_err_info* err, size_t errLen) {
    return onResultSet("DBGetALLFieldsAsRawData", resultSet, err, errLen, [&] {
        // Reads the cells of the rows already fetched from the result set's row sets.
        return resultSet->getRowSets().getALLFieldsAsRawData(
            rowCount, columnCount, data, bufferLengths, lengths, nullIndicators, returnCodes, err, errLen);
    });
}

HiveReturn DBGetRowView(HiveResultSet* resultSet, size_t rowCount, HiveRowView* view, _hive_err_info* err,
                        size_t errLen) {
    return onResultSet("DBGetRowView", resultSet, err, errLen,
                       [&] { return resultSet->getRowSets().rowView(rowCount, view, err, errLen); });
}

HiveReturn DBCloseResultSet(HiveResultSet*& resultSet, _hive_err_info* err, size_t errLen) {
    if (resultSet == nullptr) return fail("DBCloseResultSet", "Hive resultset cannot be NULL.", err, errLen);
    // No server call is made; the operation stays open until DBDestroyOperationHandler.
    delete resultSet;
    // Clears the caller's pointer so a second close fails on the null check instead of deleting
    // twice.
    resultSet = nullptr;
    return HIVE_SUCCESS;
}
