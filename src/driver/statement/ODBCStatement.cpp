/*
 * Implements the ODBC statement handle: its attributes, preparation and execution of SQL text,
 * parameter sets, result descriptions, row counts and freeing. Every text passes through a lazily
 * built SQLProcessor. sqlPrepare either pre-compiles the text on the server (parameters, one set,
 * non-standard server) or runs a parameterless row query at once. doExecute then runs the
 * pre-compiled statement once per parameter set, or goes through runText, which substitutes values
 * into the text and runs it once or once per set. Each result is described into the IRD by
 * prepareResults. The calls share resultSet_, rowCount_, preCompiled_, alreadyExecuted_ and
 * canceled_, and report per-set outcomes through the APD's status array.
 */
#include "driver/statement/ODBCStatement.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "common/SqlLexer.h"
#include "driver/catalog/StatementMetaProvider.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/statement/ApdValueSource.h"
#include "driver/statement/StatementAttributes.h"

namespace quintrel {
namespace {

// Native error code of a server failure that means the session is gone.
constexpr int32_t kConnectionLostError = 11383;

}  // namespace

// The database name is read once here and later handed to the meta provider. A failure to read it
// is swallowed, so a statement can be built on a connection that is not connected.
ODBCStatement::ODBCStatement(ODBCConnector* connection)
    : connection_(connection),
      ard_(std::make_unique<OdbcArd>(this)),
      ird_(std::make_unique<OdbcIrd>(this)),
      apd_(std::make_unique<OdbcApd>(this)),
      ipd_(std::make_unique<OdbcIpd>(this)) {
    if (connection_) {
        try {
            connection_->getDBName(database_);
        } catch (const ODBCException&) {
            // Not connected: the provider has no database of its own.
        }
    }
}

// Built on first use from const accessors, so the members it fills must be mutable. The escape
// query holds the connection pointer, so the connection's setting is read again on every
// unifySQLFormat. Without a connection the query stays empty and escapes are always rewritten. The
// parameter source is created first because the processor keeps only a pointer to it.
SQLProcessor* ODBCStatement::processor() const {
    if (!processor_) {
        SQLProcessor::UseEscapeQuery useEscape;
        if (connection_) useEscape = [connection = connection_] { return connection->useEscape(); };
        auto* self = const_cast<ODBCStatement*>(this);
        paramSource_ = std::make_unique<ApdValueSource>(self);
        processor_ = std::make_unique<SQLProcessor>(std::make_unique<StatementMetaProvider>(self, database_),
                                                    std::move(useEscape));
        processor_->setParamSource(paramSource_.get());
    }
    return processor_.get();
}

ODBCStatement::~ODBCStatement() {
    QLOG_DEBUG("Free stmt with SQL_DROP");
    // SQL_DROP first closes the result set and unregisters the statement from its connection. The
    // server operation is destroyed last, after the processor and catalog, and its destruction
    // error is ignored.
    sqlFreeStmt(SQL_DROP);
    QLOG_DEBUG("delete SQLProcessor");
    processor_.reset();
    QLOG_DEBUG("delete Catalog");
    catalog_.reset();
    if (operation_) {
        _hive_err_info ignored{};
        DBDestroyOperationHandler(operation_, &ignored, sizeof ignored.message);
        operation_ = nullptr;
    }
}

void ODBCStatement::setMaxRows(SQLULEN maxRows) {
    // Goes through processor(), so setting or reading max rows creates the processor if it does
    // not exist yet.
    processor()->setMaxRows(maxRows);
}

SQLULEN ODBCStatement::maxRows() const {
    return static_cast<SQLULEN>(processor()->maxRows());
}

ODBCCatalog* ODBCStatement::catalog() const {
    if (!catalog_) catalog_ = std::make_unique<ODBCCatalog>(const_cast<ODBCStatement*>(this));
    return catalog_.get();
}

ODBCCursor* ODBCStatement::cursor() const {
    if (!cursor_) cursor_ = std::make_unique<ODBCCursor>(const_cast<ODBCStatement*>(this));
    return cursor_.get();
}

// Created on first use from the connection's server handle and kept until the destructor. Raises
// 08003 when the connection or its server handle is absent, and HY001 when the library returns no
// operation.
HiveOperation* ODBCStatement::operation() {
    if (!operation_) {
        HiveConnection* server = connection_ ? connection_->hiveConnection() : nullptr;
        if (!server) THROW_ODBC(MYERR_08003, u"Connection does not exist");
        operation_ = DBCreateOperation(server);
        if (!operation_) THROW_ODBC(MYERR_HY001, u"failed to create the server operation");
    }
    return operation_;
}

void ODBCStatement::raiseClientError(const ClientError& error, const WString& prefix) {
    // The raised message is the prefix followed directly by the server's error text, with no
    // separator added.
    throwClientError(error, prefix + error.text());
}

// An attribute that is absent counts as 0. For example, 30 passes as 30, while 0, a negative value
// or one at or above INT32_MAX all pass as 0.
void ODBCStatement::applyQueryTimeout(HiveOperation* op) {
    const int64_t seconds =
        attributes_.contains(SQL_ATTR_QUERY_TIMEOUT) ? attributes_[SQL_ATTR_QUERY_TIMEOUT].value() : 0;
    DBSetQueryTimeout(op, seconds > 0 && seconds < INT32_MAX ? static_cast<int>(seconds) : 0);
}

// ---- Allocation and attributes ----

SQLRETURN ODBCStatement::sqlAllocStmt() {
    return guardedCall(*this, [&]() -> SQLRETURN {
        // Attributes are reset to their defaults before anything else. Each implicit descriptor is
        // stored in its attribute even when the call then fails for lack of a connection.
        int count = 0;
        const attrRow* rows = statementAttributeRows(count);
        attributes_.initialize(rows, count);
        struct Role {
            OdbcDesc* desc;
            SQLINTEGER attribute;
            const char16_t* failure;
        };
        const Role roles[] = {
            {apd_.get(), SQL_ATTR_APP_PARAM_DESC, u"Allocate pAPD Desc Error!"},
            {ard_.get(), SQL_ATTR_APP_ROW_DESC, u"Allocate pARD Desc Error!"},
            {ipd_.get(), SQL_ATTR_IMP_PARAM_DESC, u"Allocate pIPD Desc Error!"},
            {ird_.get(), SQL_ATTR_IMP_ROW_DESC, u"Allocate pIRD Desc Error!"},
        };
        for (const Role& role : roles) attributes_[role.attribute].setPointer(role.desc);
        // Returns before registering with a connection, so a handle without one is never added to
        // any statement list.
        if (!connection_) return SQL_INVALID_HANDLE;
        QLOG_DEBUG("Statement LOGGIN");
        QLOG_DEBUG("hDbc = " << toUtf8(connection_->handleId()) << "pSTMT = " << toUtf8(handleId()));
        connection_->addStatement(this);
        // Descriptors are allocated only after registration. A failure raises HY011 with that
        // descriptor's text, and the statement stays registered.
        for (const Role& role : roles) {
            if (role.desc->allocate() != SQL_SUCCESS) THROW_ODBC(MYERR_HY011, role.failure);
        }
        QLOG_DEBUG("ALLOC STMT SQL_SUCCESS");
        return SQL_SUCCESS;
    });
}

SQLRETURN ODBCStatement::sqlSetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("Setting Statement Attribute");
        // The cursor is forward-only: another cursor type, or a scrollable cursor, becomes that, with 01S02.
        const auto number = reinterpret_cast<SQLULEN>(value);
        // The substituted value is stored first, so the warning is returned with the attribute
        // already holding what the driver supports.
        if (attribute == SQL_ATTR_CURSOR_TYPE && number != SQL_CURSOR_FORWARD_ONLY) {
            setAttribute(attribute, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), stringLength);
            return retSqlError(MYERR_01S02,
                               u"Option value changed: the cursor type is SQL_CURSOR_FORWARD_ONLY");
        }
        if (attribute == SQL_ATTR_CURSOR_SCROLLABLE && number != SQL_NONSCROLLABLE) {
            setAttribute(attribute, reinterpret_cast<SQLPOINTER>(SQL_NONSCROLLABLE), stringLength);
            return retSqlError(MYERR_01S02, u"Option value changed: the cursor is SQL_NONSCROLLABLE");
        }
        // SQL_ATTR_PARAMSET_SIZE reaches the processor's batch size through the attribute's hook.
        return setAttribute(attribute, value, stringLength);
    });
}

SQLRETURN ODBCStatement::sqlGetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                        SQLINTEGER* stringLengthPtr) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("reading statement attribute ...");
        return getAttribute(attribute, value, bufferLength, stringLengthPtr);
    });
}

SQLRETURN ODBCStatement::sqlSetStmtOption(SQLUSMALLINT option, SQLULEN value) {
    return sqlSetStmtAttr(option, reinterpret_cast<SQLPOINTER>(value), 0);
}

SQLRETURN ODBCStatement::sqlGetStmtOption(SQLUSMALLINT option, SQLPOINTER value) {
    return sqlGetStmtAttr(option, value, -3, nullptr);
}

SQLRETURN ODBCStatement::sqlParamOptions(SQLULEN rowCount, SQLULEN* rowIndexPtr) {
    return guardedCall(*this, [&] {
        // Any result other than SQL_SUCCESS, including SQL_SUCCESS_WITH_INFO, becomes an HY011
        // error naming the attribute.
        if (sqlSetStmtAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rowCount), 0) !=
            SQL_SUCCESS) {
            THROW_ODBC(MYERR_HY011, u"setStmtAttr SQL_ATTR_PARAMSET_SIZE");
        }
        if (sqlSetStmtAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, rowIndexPtr, 0) != SQL_SUCCESS) {
            THROW_ODBC(MYERR_HY011, u"setStmtAttr SQL_ATTR_PARAMS_PROCESSED_PTR");
        }
        return SQLRETURN(SQL_SUCCESS);
    });
}

// ---- Preparation and execution ----

void ODBCStatement::beginText(SQLWCHAR* text, SQLINTEGER length) {
    QLOG_DEBUG("Check if SQL is invalid");
    // A first character of zero counts as an empty text, whatever length was passed.
    if (!text || text[0] == 0) THROW_ODBC(MYERR_HY090, u"No SQL to process");
    QLOG_DEBUG("Free previous results");
    // Any negative length means the text is NUL-terminated; otherwise exactly `length` characters
    // are taken.
    WString sql = length < 0 ? fromSqlWChar(text)
                             : WString(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length));
    // A length that counts the terminator is common; a NUL inside the text would cut it short on its way
    // to the server and run another statement than the one given.
    while (!sql.empty() && sql.back() == 0) sql.pop_back();
    // Trailing NULs were stripped above, so only an inner one is found here. For example, "ab\0c"
    // with length 4 has its NUL at index 2 and is reported as position 3 of 4 characters, while
    // "abc\0" with length 4 passes as "abc".
    const size_t nul = ::quintrel::sql::findNul(sql);
    if (nul != WString::npos) {
        THROW_ODBC(MYERR_42000, u"The SQL text holds a NUL character at position " +
                                    widen(std::to_string(nul + 1)) + u" of its " +
                                    widen(std::to_string(sql.size())) + u" characters");
    }
    QLOG_DEBUG("Unify input SQL:" << toUtf8(sql));
    // unifySQLFormat either succeeds or raises, so this branch only guards against other return
    // codes.
    if (processor()->unifySQLFormat(std::move(sql)) != PARSER_SUCCESS) {
        THROW_ODBC(MYERR_42000, u"Wrong SQL Format!");
    }
    // Reset only once the new text is accepted: pre-compilation, a result produced by preparation
    // and a row count all belonged to the previous text.
    preCompiled_ = false;
    alreadyExecuted_ = false;
    rowCount_.reset();
    QLOG_DEBUG("Check if parameters are needed for this SQL");
}

SQLRETURN ODBCStatement::describeResult() {
    QLOG_DEBUG("Free pIRD");
    // The IRD is rebuilt from the current resultSet_. SQL_NO_DATA for a result without columns is
    // passed on, and some callers ignore it.
    ird_->clearRecords();
    QLOG_DEBUG("Prepare result that produced by SQL");
    return prepareResults();
}

SQLRETURN ODBCStatement::sqlExecDirect(SQLWCHAR* text, SQLINTEGER length) {
    return guardedCall(*this, [&]() -> SQLRETURN {
        // The old result and IRD are dropped before the text is parsed, so a failing text leaves
        // no stale result behind.
        releaseResultSet();
        ird_->clearRecords();
        beginText(text, length);
        // runText(false) does not mark data-at-execution records as supplied, so a pending record
        // yields SQL_NEED_DATA.
        const SQLRETURN r = runText(false);
        if (r == SQL_NEED_DATA) return r;
        // SQL_NO_DATA from runText (every set ignored) also ends here as SQL_SUCCESS. The flag
        // makes a following SQLExecute return the result already produced instead of running the
        // text again.
        alreadyExecuted_ = true;
        QLOG_DEBUG("SQL_SUCCESS");
        return SQL_SUCCESS;
    });
}

SQLRETURN ODBCStatement::sqlPrepare(SQLWCHAR* text, SQLINTEGER length) {
    return guardedCall(*this, [&]() -> SQLRETURN {
        releaseResultSet();
        ird_->clearRecords();
        beginText(text, length);
        if (processor()->hasParameters()) {
            // The standard service has no pre-compiled statements: the values go into the text.
            if (processor()->getBatchSize() == 1 && !DBServerIsStandard(operation())) {
                const WString& preCompiledText = processor()->getPreCompiledSQL();
                ClientError failure;
                if (DBPreCompile(operation(), preCompiledText.c_str(), nullptr,
                                 static_cast<int>(processor()->paramCount()), &failure,
                                 ClientError::kCapacity, 0) != HIVE_SUCCESS) {
                    // The result set is released before raising, and the error message quotes the
                    // pre-compiled text.
                    releaseResultSet();
                    throwClientError(
                        failure, u"Pre-compile " + preCompiledText + u" error as <" + failure.text() + u">");
                }
                // Sends doExecute down the per-set startExecute path instead of runText.
                preCompiled_ = true;
            }
        } else if (processor()->isRowQuery()) {
            // A query without parameters runs now, so that its result can be described before
            // SQLExecute; the first SQLExecute delivers this result. Nothing else runs before SQLExecute.
            const tParserRetCode r = prepareText();
            if (r != PARSER_SUCCESS) THROW_ODBC(MYERR_HY000, u"Unknown parser status");
            execute();
            // The row count and IRD are kept so that the first SQLExecute can return this result
            // unchanged. A statement that neither has parameters nor is a row query does not run
            // until SQLExecute.
            rowCount_ = resultRowCount();
            alreadyExecuted_ = true;
            if (resultSet_) describeResult();
        }
        QLOG_DEBUG("SQL_SUCCESS");
        return SQL_SUCCESS;
    });
}

SQLRETURN ODBCStatement::sqlExecute() {
    return guardedCall(*this, [&] { return doExecute(); });
}

SQLRETURN ODBCStatement::doExecute() {
    const _sqltype statementClass = processor()->statementClass();
    const uint64_t paramCount = processor()->paramCount();
    SQLRETURN outputs = SQL_SUCCESS;
    if (preCompiled_) {
        // REF CURSOR parameters get no application data. For example, 3 markers with one cursor
        // run once 2 records are supplied; with only 1 supplied the call returns SQL_NEED_DATA.
        if (statementClass == SQLTYPE_CALL) {
            const uint64_t cursors = processor()->refCursorParams().size();
            if (static_cast<uint64_t>(apd_->countSuppliedRecords()) + cursors < paramCount) {
                QLOG_DEBUG("some record has not been filled with data");
                return SQL_NEED_DATA;
            }
        } else {
            // For other statements, fewer APD records than markers is an error rather than a
            // request for data.
            if (static_cast<uint64_t>(apd_->recordCount()) < paramCount) {
                THROW_ODBC(MYERR_HY000, u"record count less than QuestionMarkNum");
            }
            if (apd_->nextUnsuppliedRecord()) {
                QLOG_DEBUG("some record has not been filled with data");
                return SQL_NEED_DATA;
            }
        }
        // One execution per parameter set; the first failure ends the run, and the status array tells
        // which sets reached the server.
        const SQLULEN sets = std::max<SQLULEN>(apd_->arraySize(), 1);
        // When every set is ignored, the call returns success without a result set, so no IRD is
        // described.
        if (allParamSetsIgnored(sets)) return SQL_SUCCESS;
        std::optional<SQLLEN> total;
        for (SQLULEN row = 0; row < sets; ++row) {
            if (paramSetIgnored(row)) continue;
            try {
                setSQLParameters(row);
                startExecute();
            } catch (const ODBCException&) {
                // A failure at set r marks earlier sets as succeeded and set r as failed; later
                // sets stay unused.
                reportParamSets(sets, row, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR);
                throw;
            }
            addRowCount(total, resultRowCount());
        }
        rowCount_ = total;
        setParamStatus(sets, SQL_PARAM_SUCCESS);
        // Output parameters are fetched once, after all sets. Their return code is what this call
        // returns.
        if (statementClass == SQLTYPE_CALL) outputs = fetchOutputParams();
    } else {
        if (alreadyExecuted_) {
            // Preparation ran the query: this execution delivers that result; the next one runs again.
            QLOG_DEBUG("SQL has been executed in prepare stage");
            alreadyExecuted_ = false;
            return SQL_SUCCESS;
        }
        // runText(true) treats data-at-execution records as supplied when it retries.
        const SQLRETURN r = runText(true);
        if (r == SQL_NEED_DATA) return SQL_NEED_DATA;
        // Every parameter set was ignored: nothing ran.
        if (r == SQL_NO_DATA) return SQL_SUCCESS;
    }
    // Every path that ran the statement must leave a result set. describeResult's SQL_NO_DATA for
    // a result without columns is ignored here.
    if (!resultSet_) THROW_ODBC(MYERR_HY000, u"no resultset produced in execute stage");
    describeResult();
    QLOG_DEBUG("SQL_SUCCESS");
    alreadyExecuted_ = false;
    return outputs;
}

SQLRETURN ODBCStatement::runText(bool markArraySupplied) {
    // Without parameters the text counts as one set, whatever the batch size.
    const SQLULEN sets = processor()->hasParameters() ? processor()->getBatchSize() : 1;
    // The all-ignored check runs only when no record still waits for data, so SQL_NEED_DATA takes
    // precedence.
    if (processor()->hasParameters() && !apd_->nextUnsuppliedRecord() && allParamSetsIgnored(sets)) {
        return SQL_NO_DATA;
    }
    // One text carries everything when there is a single set or the statement has a batch form.
    if (sets <= 1 || processor()->hasBatchForm()) {
        tParserRetCode r = prepareText();
        // When called from SQLExecute, pending records are marked supplied and the text is derived
        // once more. A second PARSER_NEED_DATA returns SQL_NEED_DATA.
        if (r == PARSER_NEED_DATA && markArraySupplied) {
            apd_->markRecordsSupplied();
            r = prepareText();
        }
        if (r == PARSER_NEED_DATA) {
            QLOG_DEBUG("some record has not been filled with data");
            return SQL_NEED_DATA;
        }
        if (r != PARSER_SUCCESS) THROW_ODBC(MYERR_HY000, u"no enough para yet");
        // The statuses cover the APD's array size, at least 1, and are written only for DML, whose
        // generated statement carries every set.
        const SQLULEN reported = std::max<SQLULEN>(apd_->arraySize(), 1);
        try {
            execute();
        } catch (const ODBCException&) {
            if (processor()->statementClass() == SQLTYPE_DML) setParamStatus(reported, SQL_PARAM_ERROR);
            throw;
        }
        if (processor()->statementClass() == SQLTYPE_DML) setParamStatus(reported, SQL_PARAM_SUCCESS);
        rowCount_ = resultRowCount();
    } else {
        // No statement carries every set: the text runs once per set with that set's values.
        std::optional<SQLLEN> total;
        // Ignored sets are skipped. Each remaining set gets its own text, derived by
        // prepareSQLForSet with only that set's values.
        for (SQLULEN row = 0; row < sets; ++row) {
            if (paramSetIgnored(row)) continue;
            try {
                const tParserRetCode r = processor()->prepareSQLForSet(row);
                if (r == PARSER_NEED_DATA) {
                    QLOG_DEBUG("some record has not been filled with data");
                    return SQL_NEED_DATA;
                }
                if (r != PARSER_SUCCESS) THROW_ODBC(MYERR_HY000, u"no enough para yet");
                execute();
            } catch (const ODBCException&) {
                // Same reporting as the pre-compiled loop: earlier sets succeeded, set r failed,
                // later sets unused.
                reportParamSets(sets, row, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR);
                throw;
            }
            addRowCount(total, resultRowCount());
        }
        rowCount_ = total;
        setParamStatus(sets, SQL_PARAM_SUCCESS);
    }
    if (!resultSet_) THROW_ODBC(MYERR_HY000, u"invalid result set");
    describeResult();
    return SQL_SUCCESS;
}

// Returns -1 without a result set or when the server cannot give a count.
SQLLEN ODBCStatement::resultRowCount() {
    if (!resultSet_) return -1;
    int64_t count = -1;
    ClientError error;
    if (DBGetRowCount(resultSet_, &count, &error, ClientError::kCapacity) != HIVE_SUCCESS) {
        return -1;
    }
    return static_cast<SQLLEN>(count);
}

// Returns -1 only until a known count arrives. For example, counts 3, -1, 2 give 3, then 3, then
// 5; counts -1, 4 give -1, then 4; counts 0, -1 stay 0.
void ODBCStatement::addRowCount(std::optional<SQLLEN>& total, SQLLEN count) {
    if (count < 0) {
        if (!total) total = -1;
        return;
    }
    total = (total && *total > 0 ? *total : 0) + count;
}

// The call is chosen by statement class. A query goes through DBExecute, DML through
// DBExecuteNoneQuery, and non-query and call statements through DBExecuteOnly, each filling
// resultSet_.
void ODBCStatement::execute() {
    releaseResultSet();
    const WString& sql = processor()->getFinalSQL();
    HiveOperation* op = operation();
    applyQueryTimeout(op);
    const size_t capacity = ClientError::kCapacity;
    ClientError error;
    HiveReturn result;
    switch (processor()->statementClass()) {
        case SQLTYPE_QUERY:
            QLOG_DEBUG("excute a query SQL:" << toUtf8(sql));
            result = DBExecute(op, sql.c_str(), &resultSet_, 0, 0, &error, capacity, 0);
            if (result != HIVE_SUCCESS) {
                QLOG_ERROR("failed to directly execute query SQL! as " << error.message);
            }
            break;
        case SQLTYPE_DML:
            QLOG_DEBUG("excute a non-query SQL:" << toUtf8(sql));
            result = DBExecuteNoneQuery(op, sql.c_str(), &resultSet_, 0, 0, &error, capacity, 0);
            break;
        default:
            QLOG_DEBUG("excute other SQL:" << toUtf8(sql));
            result = DBExecuteOnly(op, sql.c_str(), &error, capacity, 0, &resultSet_);
            break;
    }
    if (result == HIVE_SUCCESS) {
        // Only a successful text is passed on to the connection.
        if (connection_) connection_->noteStatement(sql);
        return;
    }
    // The cancel condition outlives the failed execution: the next fetch reports it.
    closeResultSet();
    // This native code marks the whole connection dead before the error is raised.
    if (error.nativeError == kConnectionLostError && connection_) {
        connection_->sqlSetConnectAttr(SQL_ATTR_CONNECTION_DEAD, reinterpret_cast<SQLPOINTER>(SQL_CD_TRUE),
                                       0);
    }
    raiseClientError(error);
}

// Runs the pre-compiled text, using the values that setSQLParameters bound for the current set.
// The statement class is passed as an int.
void ODBCStatement::startExecute() {
    releaseResultSet();
    const WString& sql = processor()->getPreCompiledSQL();
    QLOG_DEBUG("excute a pre-compiled SQL:" << toUtf8(sql));
    const _sqltype statementClass = processor()->statementClass();
    applyQueryTimeout(operation());
    ClientError error;
    const HiveReturn result = startExecution(operation(), sql.c_str(), static_cast<int>(statementClass),
                                             &resultSet_, 0, 0, &error, ClientError::kCapacity, 0);
    if (result != HIVE_SUCCESS) {
        // The caller reports the parameter sets: this execution carries one of them.
        if (statementClass != SQLTYPE_DML && statementClass != SQLTYPE_NONQUERY) {
            QLOG_ERROR("failed to directly execute query SQL! as " << error.message);
        }
        closeResultSet();
        raiseClientError(error);
    }
}

// Without an operation array no set is ignored. The element is copied with memcpy, so the
// application's array needs no particular alignment. `row` must lie inside that array.
bool ODBCStatement::paramSetIgnored(SQLULEN row) const {
    const auto* operations =
        static_cast<const SQLUSMALLINT*>(attributes()[SQL_ATTR_PARAM_OPERATION_PTR].pointer());
    if (!operations) return false;
    SQLUSMALLINT operation;
    std::memcpy(&operation, operations + row, sizeof operation);
    return operation == SQL_PARAM_IGNORE;
}

// Returns false without an operation array, and at the first set that is not ignored.
bool ODBCStatement::allParamSetsIgnored(SQLULEN sets) {
    if (!attributes()[SQL_ATTR_PARAM_OPERATION_PTR].pointer()) return false;
    for (SQLULEN row = 0; row < sets; ++row) {
        if (!paramSetIgnored(row)) return false;
    }
    // Nothing runs: every set is unused, none processed, no rows changed.
    releaseResultSet();
    setParamStatus(sets, SQL_PARAM_UNUSED);
    rowCount_ = 0;
    return true;
}

// Ignored sets become SQL_PARAM_UNUSED and the others get `status`. The processed count covers
// only the sets that are not ignored. For example, 4 sets with set 1 ignored and SUCCESS give
// S,U,S,S and 3 processed.
void ODBCStatement::setParamStatus(SQLULEN count, SQLUSMALLINT status) {
    SQLULEN ran = 0;
    for (SQLULEN row = 0; row < count; ++row) {
        const bool ignored = paramSetIgnored(row);
        if (!ignored) ++ran;
        apd_->setArrayStatus(static_cast<SQLINTEGER>(row),
                             static_cast<SQLSMALLINT>(ignored ? SQL_PARAM_UNUSED : status));
    }
    apd_->reportRowsProcessed(ran);
}

// For example, count 4, at 2, SUCCESS before and ERROR at, with no set ignored, gives S,S,E,U and
// 3 processed. With UNUSED before, it gives U,U,E,U and 1 processed. The set at `at` keeps
// atStatus even when ignored. With `at` ≥ count nothing is written.
void ODBCStatement::reportParamSets(SQLULEN count, SQLULEN at, SQLUSMALLINT before, SQLUSMALLINT atStatus) {
    if (at >= count) return;
    SQLULEN ran = 0;
    for (SQLULEN row = 0; row < count; ++row) {
        SQLUSMALLINT status = row < at ? before : row == at ? atStatus : SQL_PARAM_UNUSED;
        if (row != at && paramSetIgnored(row)) status = SQL_PARAM_UNUSED;
        if (row <= at && status != SQL_PARAM_UNUSED) ++ran;
        apd_->setArrayStatus(static_cast<SQLINTEGER>(row), static_cast<SQLSMALLINT>(status));
    }
    apd_->reportRowsProcessed(ran);
}

tParserRetCode ODBCStatement::prepareText() {
    try {
        return processor()->prepareSQL();
    } catch (const ODBCException&) {
        // A value that cannot be rendered stops the whole text before the server: no set was executed.
        const std::optional<uint64_t> failed = processor()->failedParamSet();
        // Only DML statuses are written, with every set except the failed one unused. The
        // exception is rethrown in every case.
        if (failed && processor()->statementClass() == SQLTYPE_DML) {
            reportParamSets(apd_->arraySize(), static_cast<SQLULEN>(*failed), SQL_PARAM_UNUSED,
                            SQL_PARAM_ERROR);
        }
        throw;
    }
}

// Buffered rows are forgotten even when there is no result set. A close failure raises 42S22 and
// leaves resultSet_ set.
void ODBCStatement::closeResultSet() {
    forgetRows();
    if (!resultSet_) return;
    ClientError error;
    if (DBCloseResultSet(resultSet_, &error, ClientError::kCapacity) != HIVE_SUCCESS) {
        THROW_ODBC(MYERR_42S22, error.text());
    }
    resultSet_ = nullptr;
}

SQLRETURN ODBCStatement::releaseResultSet() {
    // Unlike closeResultSet, this also clears the cancel flag and the stored row count.
    canceled_ = false;
    rowCount_.reset();
    QLOG_DEBUG("release pre-resultSet");
    closeResultSet();
    QLOG_DEBUG("release result set success");
    return SQL_SUCCESS;
}

// Appends one IRD record per column, so callers clear the IRD first. The column string size comes
// from the connection, or is 4096 without one.
SQLRETURN ODBCStatement::prepareResults() {
    const size_t capacity = ClientError::kCapacity;
    ClientError error;
    size_t count = 0;
    if (DBGetColumnCount(resultSet_, &count, &error, capacity) != HIVE_SUCCESS) {
        raiseClientError(error, u"Column count failed. ");
    }
    if (count == 0) {
        QLOG_WARN("No columns found");
        return SQL_NO_DATA;
    }
    const size_t strColSize = connection_ ? static_cast<size_t>(connection_->strColSize()) : 4096;
    // The one columnDesc_ is reused for each column and closed on every path, including failures,
    // before the next column or the exception.
    auto closeDesc = [&] {
        ClientError ignored;
        if (columnDesc_) DBCloseColumnDesc(columnDesc_, &ignored, capacity);
        columnDesc_ = nullptr;
    };
    for (size_t i = 0; i < count; ++i) {
        if (DBCreateColumnDesc(resultSet_, i, &columnDesc_, strColSize, &error, capacity) != HIVE_SUCCESS) {
            const WString message = error.text();
            closeDesc();
            THROW_ODBC(MYERR_HY000, u"Get column descriptor for column " + widen(std::to_string(i)) +
                                        u" failed because " + message);
        }
        try {
            auto record = std::make_unique<OdbcDescRec>(ird_.get());
            if (record->fillData(columnDesc_) != SQL_SUCCESS) {
                THROW_ODBC(MYERR_HY000, u"Fill Column descriptor failed");
            }
            ird_->pushDescRec(std::move(record));
        } catch (...) {
            closeDesc();
            throw;
        }
        closeDesc();
    }
    return SQL_SUCCESS;
}

// ---- Small queries ----

SQLRETURN ODBCStatement::sqlNumResultCols(SQLSMALLINT* countPtr) {
    return guardedCall(*this, [&] {
        // The count is read from the IRD, so it stays 0 until a result has been described.
        if (!countPtr) THROW_ODBC(MYERR_HY009, u"pnRowCount is NULL");
        *countPtr = ird_->recordCount();
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCStatement::sqlRowCount(SQLLEN* rowCountPtr) {
    return guardedCall(*this, [&]() -> SQLRETURN {
        if (!rowCountPtr) THROW_ODBC(MYERR_HY009, u"pnRowCount is NULL");
        *rowCountPtr = -1;
        // The rows the last execution changed, over all its parameter sets; -1 when the server told none.
        if (rowCount_) {
            *rowCountPtr = *rowCount_;
            return SQL_SUCCESS;
        }
        int64_t count = -1;
        ClientError error;
        const HiveReturn r = DBGetRowCount(resultSet_, &count, &error, ClientError::kCapacity);
        // A server answer of no more data becomes SQL_NO_DATA rather than an error.
        if (r == HIVE_NO_MORE_DATA) {
            QLOG_WARN("No data found");
            return SQL_NO_DATA;
        }
        if (r != HIVE_SUCCESS) THROW_ODBC(MYERR_HY000, u"SQL_ERROR: failed to get Row Count");
        *rowCountPtr = static_cast<SQLLEN>(count);
        return SQL_SUCCESS;
    });
}

SQLRETURN ODBCStatement::sqlMoreResults() {
    return guardedCall(*this, [&]() -> SQLRETURN {
        // A statement without a result has no further results either.
        if (!resultSet_) return SQL_NO_DATA;
        // The current rows are dropped before asking. When another result follows, describeResult
        // replaces the IRD with its columns.
        forgetRows();
        bool more = false;
        ClientError error;
        if (DBHasMoreResultSets(operation(), resultSet_, &more, &error, ClientError::kCapacity) !=
            HIVE_SUCCESS) {
            THROW_ODBC(MYERR_HY000, u"failed to judge if has More Results");
        }
        if (!more) return SQL_NO_DATA;
        describeResult();
        return SQL_SUCCESS;
    });
}

SQLRETURN ODBCStatement::sqlNumParams(SQLSMALLINT* countPtr) {
    return guardedCall(*this, [&] {
        if (!countPtr) THROW_ODBC(MYERR_HY009, u"pnColumnParams is NULL");
        // For example, 2 markers with 3 bound records report 3. The larger value is narrowed to
        // SQLSMALLINT.
        const uint64_t markers = processor()->paramCount();
        const uint64_t records = static_cast<uint64_t>(apd_->recordCount());
        *countPtr = static_cast<SQLSMALLINT>(std::max(markers, records));
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCStatement::sqlCancel() {
    return guardedCall(*this, [&] {
        // The flag is set even when there is no operation yet. No operation is created just to
        // cancel.
        canceled_ = true;
        // May run on another thread while a call of this statement uses the operation.
        if (operation_) {
            _hive_err_info error{};
            if (DBCancel(operation_, &error, sizeof error.message) != HIVE_SUCCESS) {
                THROW_ODBC(MYERR_HY000, fromUtf8(error.message));
            }
        }
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCStatement::sqlFreeStmt(SQLUSMALLINT option) {
    // Each option changes what it names: bindings, parameters and attributes outlive a closed cursor, so
    // that a prepared statement can run again as it was bound.
    return guardedCall(*this, [&] {
        switch (option) {
            case SQL_CLOSE:
                // Clears the IRD and result set, together with the cancel flag and row count.
                ird_->clearRecords();
                releaseResultSet();
                // A result that preparation produced is gone: the next SQLExecute runs the statement.
                alreadyExecuted_ = false;
                break;
            case SQL_DROP: {
                // The descriptors, cursor and operation live until the object is destroyed.
                closeResultSet();
                for (OdbcDesc* desc :
                     {static_cast<OdbcDesc*>(ard_.get()), static_cast<OdbcDesc*>(ipd_.get()),
                      static_cast<OdbcDesc*>(apd_.get()), static_cast<OdbcDesc*>(ird_.get())}) {
                    desc->clearRecords();
                }
                // dropped_ keeps the connection from being told twice, since the destructor issues
                // SQL_DROP again after an application's own SQL_DROP.
                if (connection_ && !dropped_) connection_->removeStatement(this);
                dropped_ = true;
                int count = 0;
                const attrRow* rows = statementAttributeRows(count);
                // Attributes return to the table defaults. Max rows is reset only in a processor
                // that already exists, so none is created here.
                attributes_.initialize(rows, count);
                if (processor_) processor_->setMaxRows(0);
                break;
            }
            case SQL_UNBIND:
                ard_->clearRecords();
                break;
            case SQL_RESET_PARAMS:
                apd_->clearRecords();
                ipd_->clearRecords();
                break;
            default:
                // Any other option raises HY000.
                THROW_ODBC(MYERR_HY000, u"Invalid nOption");
        }
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCStatement::sqlCloseCursor() {
    // Succeeds without touching the result set or the IRD; only SQL_CLOSE through sqlFreeStmt
    // releases them.
    return guardedCall(*this, [] { return SQLRETURN(SQL_SUCCESS); });
}

SQLRETURN ODBCStatement::sqlSetCursorName(SQLWCHAR* name, SQLSMALLINT length) {
    return guardedCall(*this, [&] { return cursor()->setName(name, length); });
}

SQLRETURN ODBCStatement::sqlGetCursorName(SQLWCHAR* name, SQLSMALLINT bufferLength,
                                          SQLSMALLINT* nameLengthPtr) {
    return guardedCall(*this, [&] {
        SQLRETURN rc = cursor()->copyName(name, bufferLength, nameLengthPtr);
        // A name cut short by the buffer is reported as 01004 instead of a bare
        // SQL_SUCCESS_WITH_INFO.
        return rc == SQL_SUCCESS_WITH_INFO ? retSqlError(MYERR_01004) : rc;
    });
}

}  // namespace quintrel
