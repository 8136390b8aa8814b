// The exported ODBC functions. Each is a thin frame around one method of a handle object.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <iostream>

#include "common/Logging.h"
#include "driver/catalog/ODBCCatalog.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/descriptors/OdbcDesc.h"
#include "driver/entry/EntryFrame.h"
#include "driver/handles/HandleRegistry.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

using namespace quintrel;

namespace {

// The driver's own live handle of each kind behind h, or null: a null, freed or foreign handle (another
// library's, such as the driver manager's cursor library) is never dereferenced.
ODBCEnv* asEnv(SQLHANDLE h) {
    // Liveness is checked against the registry before the cast. The static_cast only reinterprets
    // the opaque handle once it is known to be the driver's own object of this kind.
    return isLiveHandle(h, HandleKind::Env) ? static_cast<ODBCEnv*>(h) : nullptr;
}
// The same check for connection handles: an environment or statement handle passed as a connection
// yields null, not a mistyped pointer.
ODBCConnector* asDbc(SQLHANDLE h) {
    return isLiveHandle(h, HandleKind::Dbc) ? static_cast<ODBCConnector*>(h) : nullptr;
}
// Every statement export goes through this check via onStmt, so a freed statement handle reaches
// no ODBCStatement method.
ODBCStatement* asStmt(SQLHANDLE h) {
    return isLiveHandle(h, HandleKind::Stmt) ? static_cast<ODBCStatement*>(h) : nullptr;
}
// Descriptor handles include both the statement's own descriptors and the ones made by
// SQLAllocHandle; isExplicit tells them apart later in freeHandle.
OdbcDesc* asDesc(SQLHANDLE h) {
    return isLiveHandle(h, HandleKind::Desc) ? static_cast<OdbcDesc*>(h) : nullptr;
}

// The diagnostic-carrying object behind a handle of type 1 to 4.
OdbcObject* asObject(SQLSMALLINT type, SQLHANDLE h) {
    // The handle type selects which registry kind is checked. The same pointer passed with the
    // wrong type gives null here, because isLiveHandle also matches the kind.
    switch (type) {
        case SQL_HANDLE_ENV:
            return asEnv(h);
        case SQL_HANDLE_DBC:
            return asDbc(h);
        case SQL_HANDLE_STMT:
            return asStmt(h);
        case SQL_HANDLE_DESC:
            return asDesc(h);
        // Any type outside 1 to 4 gives null. Callers such as SQLGetDiagRecW therefore answer
        // SQL_INVALID_HANDLE for a bad type, while freeHandle tests the range first and answers
        // SQL_ERROR.
        default:
            return nullptr;
    }
}

// Logging set-up of the allocation exports; false when the logging library could not start.
bool prepareAllocation() {
    // If the logging library fails to start, the allocation exports return SQL_ERROR before any
    // handle is made or any output pointer is written.
    if (!initLoggingOnce()) return false;
    // Configuration is applied on every allocation call that reaches here, not only on the call
    // that started logging.
    configureLogging();
    return true;
}

// Runs a method of the handle, SQL_INVALID_HANDLE when h is not a live handle of that kind.
template <typename Method>
SQLRETURN onStmt(SQLHSTMT h, Method&& method) {
    // The method's own return code passes through unchanged. Only a dead or mistyped handle is
    // turned into SQL_INVALID_HANDLE here.
    ODBCStatement* statement = asStmt(h);
    // Both arms are SQLRETURN, so the lambda's deduced return type stays consistent whatever the
    // method returns.
    return statement ? method(statement) : SQLRETURN(SQL_INVALID_HANDLE);
}
template <typename Method>
SQLRETURN onDbc(SQLHDBC h, Method&& method) {
    ODBCConnector* connection = asDbc(h);
    return connection ? method(connection) : SQLRETURN(SQL_INVALID_HANDLE);
}
template <typename Method>
SQLRETURN onEnv(SQLHENV h, Method&& method) {
    ODBCEnv* environment = asEnv(h);
    return environment ? method(environment) : SQLRETURN(SQL_INVALID_HANDLE);
}
template <typename Method>
SQLRETURN onDesc(SQLHDESC h, Method&& method) {
    OdbcDesc* descriptor = asDesc(h);
    return descriptor ? method(descriptor) : SQLRETURN(SQL_INVALID_HANDLE);
}

// The statement's descriptors carry out SQLBindCol, SQLDescribeColW and the like and post their records on
// themselves; the application reads diagnostics from the statement, so a record goes there.
SQLRETURN onStatementOf(ODBCStatement* statement, const OdbcObject& descriptor, SQLRETURN rc) {
    // Only SQL_ERROR and SQL_SUCCESS_WITH_INFO move the descriptor's record to the statement.
    // SQL_SUCCESS and SQL_NO_DATA leave the statement's diagnostics as they are.
    if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) statement->takeRecord(descriptor);
    return rc;
}

// Shared by SQLAllocHandle and SQLAllocEnv, so both paths build and check the environment the same
// way.
SQLRETURN allocEnv(SQLHANDLE* output) {
    // A null output pointer is rejected before anything is allocated, so nothing can leak when
    // there is nowhere to put the handle.
    if (!output) return SQL_INVALID_HANDLE;
    auto* env = new ODBCEnv();
    // Any result other than SQL_SUCCESS counts as failure, including SQL_SUCCESS_WITH_INFO. The
    // half-made environment is then destroyed, and the caller's output is left untouched.
    if (env->sqlAllocEnv() != SQL_SUCCESS) {
        delete env;
        return SQL_ERROR;
    }
    *output = env;
    // The output handle is written only after sqlAllocEnv has succeeded, so a failed allocation
    // never hands out a pointer.
    return SQL_SUCCESS;
}

// The environment is checked first, so a bad environment gives SQL_INVALID_HANDLE even when the
// output pointer is also null.
SQLRETURN allocConnect(SQLHANDLE envHandle, SQLHANDLE* output) {
    ODBCEnv* env = asEnv(envHandle);
    if (!env) return SQL_INVALID_HANDLE;
    // A null output also answers SQL_INVALID_HANDLE, but it is logged so it can be told apart from
    // a dead environment.
    if (!output) {
        QLOG_ERROR("phDbc is NULL");
        return SQL_INVALID_HANDLE;
    }
    // The connection is built against the validated environment pointer, not the raw handle.
    auto* dbc = new ODBCConnector(env);
    SQLRETURN rc = dbc->sqlAllocConnect();
    // Unlike allocEnv, the connection's own return code is handed back rather than replaced by
    // SQL_ERROR, and any non-success deletes the object.
    if (rc != SQL_SUCCESS) {
        QLOG_ERROR("Allocate CONN ERROR!");
        delete dbc;
        return rc;
    }
    *output = dbc;
    return SQL_SUCCESS;
}

// Same shape as allocConnect: validate the parent, construct, run the object's own allocation
// step, and publish the handle only on SQL_SUCCESS.
SQLRETURN allocStmt(SQLHANDLE dbcHandle, SQLHANDLE* output) {
    ODBCConnector* dbc = asDbc(dbcHandle);
    // A dead connection and a null output pointer are both answered with SQL_INVALID_HANDLE, with
    // nothing logged.
    if (!dbc || !output) return SQL_INVALID_HANDLE;
    auto* stmt = new ODBCStatement(dbc);
    SQLRETURN rc = stmt->sqlAllocStmt();
    if (rc != SQL_SUCCESS) {
        delete stmt;
        return rc;
    }
    *output = stmt;
    return SQL_SUCCESS;
}

SQLRETURN allocDesc(SQLHANDLE dbc, SQLHANDLE* output) {
    // A failure is reported on the connection: no descriptor handle is handed out to read it from.
    ODBCConnector* connection = asDbc(dbc);
    if (!connection || !output) return SQL_INVALID_HANDLE;
    // A descriptor is tied to a statement, so with no statement on the connection the request
    // fails with HY009 on the connection.
    if (!connection->firstStatement()) {
        return connection->retSqlError(
            MYERR_HY009,
            u"Invalid use of null pointer: a descriptor needs a statement allocated on the connection");
    }
    // The new descriptor is always bound to the connection's first statement, whichever statement
    // the application later uses it with.
    auto* desc = new OdbcDesc(connection, connection->firstStatement());
    // Any result other than SQL_SUCCESS from allocate is treated as failure.
    if (desc->allocate() != SQL_SUCCESS) {
        // The descriptor's message is copied out before the delete on the next line, because the
        // record is read through desc and would not outlive it.
        const WString message(desc->error().record().message);
        delete desc;
        return connection->retSqlError(MYERR_HY000, u"Cannot allocate a descriptor: " + message);
    }
    *output = desc;
    return SQL_SUCCESS;
}

SQLRETURN freeHandle(SQLSMALLINT type, SQLHANDLE h) {
    // The type is range-checked before the handle is looked at, so a bad type answers SQL_ERROR
    // even for a handle that is otherwise live.
    if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) return SQL_ERROR;
    OdbcObject* object = asObject(type, h);
    // A null, freed or mistyped handle reaches no delete; it answers SQL_INVALID_HANDLE.
    if (!object) return SQL_INVALID_HANDLE;
    // A statement's own descriptors go with the statement.
    if (type == SQL_HANDLE_DESC && !asDesc(h)->isExplicit()) return object->retSqlError(MYERR_HY017);
    // The object is destroyed through its OdbcObject pointer, whatever its kind; HY017 above keeps
    // a statement's implicit descriptors out of this path.
    delete object;
    return SQL_SUCCESS;
}

}  // namespace

extern "C" {

// The four handle types are told apart inside one frame, so all allocation kinds share the same
// logging and catch-all.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    // Logging is prepared before the type check, so even the early error path below can log.
    if (!prepareAllocation()) return SQL_ERROR;
    // An out-of-range type gets the opening lines logged by hand and SQL_ERROR, bypassing
    // entryFrame, so no end line or parameter dump appears for it.
    if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) {
        QLOG_DEBUG("=========================");
        QLOG_INFO("Fun: SQLAllocHandle");
        return SQL_ERROR;
    }
    // Runs only when DEBUG is enabled; entryFrame decides whether it runs before the call, after
    // it, or both.
    auto dump = [&](ParamDump& d) {
        d("nHandleType", type)("nInputHandle", input)("pnOutputHandle", output);
    };
    return entryFrame("SQLAllocHandle", FRAME_PLAIN, dump, [&]() -> SQLRETURN {
        switch (type) {
            case SQL_HANDLE_ENV:
                return allocEnv(output);
            case SQL_HANDLE_DBC:
                return allocConnect(input, output);
            case SQL_HANDLE_STMT:
                return allocStmt(input, output);
            // After the range check above, default can only be SQL_HANDLE_DESC, where the input
            // handle is the connection.
            default:
                return allocDesc(input, output);
        }
    });
}

// ODBC 2 entry point. It logs its end line at DEBUG rather than INFO, and otherwise follows the
// same path as SQLAllocHandle with SQL_HANDLE_ENV.
SQLRETURN SQL_API SQLAllocEnv(SQLHENV* output) {
    if (!prepareAllocation()) return SQL_ERROR;
    auto dump = [&](ParamDump& d) { d("phDrvEnv", output); };
    return entryFrame("SQLAllocEnv", FRAME_END_AT_DEBUG, dump, [&] { return allocEnv(output); });
}

// Unlike SQLAllocHandle, this path does not call prepareAllocation, so it relies on an earlier
// environment allocation having set up logging.
SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* output) {
    auto dump = [&](ParamDump& d) { d("hDrvEnv", env)("phDrvDbc", output); };
    return entryFrame("SQLAllocConnect", FRAME_PLAIN, dump, [&] { return allocConnect(env, output); });
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* output) {
    auto dump = [&](ParamDump& d) { d("hDrvDbc", dbc)("phDrvStmt", output); };
    return entryFrame("SQLAllocStmt", FRAME_PLAIN, dump, [&] { return allocStmt(dbc, output); });
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
    return entryFrame("SQLFreeHandle", [&]() -> SQLRETURN {
        // A null handle is answered before the type is checked, so SQLFreeHandle with a null
        // handle and a bad type gives SQL_INVALID_HANDLE, not SQL_ERROR.
        if (!h) return SQL_INVALID_HANDLE;
        return freeHandle(type, h);
    });
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) {
    return entryFrame("SQLFreeEnv", [&]() -> SQLRETURN {
        // The ODBC 2 free calls fix the handle type and share freeHandle, including its registry
        // check.
        return env ? freeHandle(SQL_HANDLE_ENV, env) : SQL_INVALID_HANDLE;
    });
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) {
    return entryFrame("SQLFreeConnect", [&]() -> SQLRETURN {
        return dbc ? freeHandle(SQL_HANDLE_DBC, dbc) : SQL_INVALID_HANDLE;
    });
}

// The option (close, unbind, reset parameters, and so on) is interpreted entirely by the
// statement; here it is only logged and forwarded.
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("nOption", option); };
    return entryFrame("SQLFreeStmt", FRAME_PLAIN, dump,
                      [&] { return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlFreeStmt(option); }); });
}

// ---- Environment ----

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    // Environment attributes are forwarded as they are; a dead environment handle answers
    // SQL_INVALID_HANDLE before the attribute is looked at.
    return entryFrame("SQLSetEnvAttr", [&]() -> SQLRETURN {
        return onEnv(env, [&](ODBCEnv* e) { return e->sqlSetEnvAttr(attribute, value, length); });
    });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                SQLINTEGER* lengthPtr) {
    return entryFrame("SQLGetEnvAttr", [&]() -> SQLRETURN {
        return onEnv(env,
                     [&](ODBCEnv* e) { return e->sqlGetEnvAttr(attribute, value, bufferLength, lengthPtr); });
    });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
    auto dump = [&](ParamDump& d) { d("nHandleType", type)("nHandle", h); };
    return entryFrame("SQLEndTran", FRAME_PLAIN, dump, [&]() -> SQLRETURN {
        // Only environment and connection handles end transactions. The environment version
        // receives the completion type alone.
        if (type == SQL_HANDLE_ENV) return onEnv(h, [&](ODBCEnv* e) { return e->sqlEndTran(completion); });
        if (type == SQL_HANDLE_DBC)
            return onDbc(h, [&](ODBCConnector* c) { return c->sqlEndTran(completion); });
        // For any other handle type, a non-null handle is an error and a null one is an invalid
        // handle; the handle is not checked against the registry here.
        return h ? SQLRETURN(SQL_ERROR) : SQLRETURN(SQL_INVALID_HANDLE);
    });
}

SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
    return entryFrame("SQLTransact", [&]() -> SQLRETURN {
        // A non-null environment takes precedence, and the connection argument is then ignored.
        // Only with a null environment is the connection used, and if both are null onDbc answers
        // SQL_INVALID_HANDLE.
        if (env)
            return onEnv(env,
                         [&](ODBCEnv* e) { return e->sqlEndTran(static_cast<SQLSMALLINT>(completion)); });
        // The connection path keeps the unsigned completion type, while the environment path casts
        // it to SQLSMALLINT for sqlEndTran.
        return onDbc(dbc, [&](ODBCConnector* c) { return c->sqlTransact(completion); });
    });
}

// ---- Diagnostics ----

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLWCHAR* sqlState,
                                 SQLINTEGER* nativePtr, SQLWCHAR* message, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* lengthPtr) {
    // bufferLength bytes of the message buffer are zeroed before the frame and before the handle
    // check, so the buffer is cleared even when SQL_INVALID_HANDLE follows.
    zeroFill(message, bufferLength);
    // Dumped with pointee, the native error shows the caller's prior value before the call and the
    // value written by it afterwards, or the null text when no pointer was given.
    auto dump = [&](ParamDump& d) {
        d("nHandleType", type)("hHandle", h)("nRecordNumber", record)("pnNativeError", pointee(nativePtr));
    };
    return entryFrame("SQLGetDiagRecW", FRAME_PLAIN, dump, [&]() -> SQLRETURN {
        // Diagnostics are read from whatever object the handle names. Records from statement
        // descriptors are there only because onStatementOf moved them onto the statement.
        OdbcObject* object = asObject(type, h);
        if (!object) return SQL_INVALID_HANDLE;
        return object->sqlGetDiagRec(record, sqlState, nativePtr, message, bufferLength, lengthPtr);
    });
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLSMALLINT identifier,
                                   SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr) {
    return entryFrame("SQLGetDiagFieldW", [&]() -> SQLRETURN {
        OdbcObject* object = asObject(type, h);
        if (!object) return SQL_INVALID_HANDLE;
        return object->sqlGetDiagField(record, identifier, info, bufferLength, lengthPtr);
    });
}

SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState,
                            SQLINTEGER* nativePtr, SQLWCHAR* message, SQLSMALLINT bufferLength,
                            SQLSMALLINT* lengthPtr) {
    return entryFrame("SQLErrorW", [&]() -> SQLRETURN {
        // The first non-null handle wins, in the order environment, connection, statement. A dead
        // handle of that kind gives SQL_INVALID_HANDLE even if a later argument is live.
        OdbcObject* object = env    ? asObject(SQL_HANDLE_ENV, env)
                             : dbc  ? asObject(SQL_HANDLE_DBC, dbc)
                             : stmt ? asObject(SQL_HANDLE_STMT, stmt)
                                    : nullptr;
        if (!object) return SQL_INVALID_HANDLE;
        return object->sqlError(sqlState, nativePtr, message, bufferLength, lengthPtr);
    });
}

// ---- Connection ----

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                              SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    // All connection logic, including how the name and password lengths are read, lives in
    // sqlConnect; the frame only checks the handle and catches exceptions.
    return entryFrame("SQLConnectW", [&] {
        return onDbc(dbc, [&](ODBCConnector* c) {
            return c->sqlConnect(dsn, dsnLength, user, userLength, password, passwordLength);
        });
    });
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                    SQLWCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr,
                                    SQLUSMALLINT completion) {
    // outMax bytes of the output buffer are zeroed before the handle is checked.
    zeroFill(out, outMax);
    auto dump = [&](ParamDump& d) {
        d("hDrvDbc", dbc)("hWnd", window)("nConnStrIn", inLength)("cbConnStrOutMax", outMax)(
            "pnConnStrOut", pointee(outLengthPtr))("nDriverCompletion", completion);
    };
    // FRAME_CATCH_AS_END makes an escaped exception log an "End Fun:" line at ERROR; the result is
    // still turned into SQL_ERROR.
    return entryFrame("SQLDriverConnectW", FRAME_CATCH_AS_END, dump, [&] {
        return onDbc(dbc, [&](ODBCConnector* c) {
            return c->sqlDriverConnect(window, in, inLength, out, outMax, outLengthPtr, completion);
        });
    });
}

SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC dbc, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr) {
    // Like SQLDriverConnectW, the output buffer is cleared by its byte count before the frame
    // runs.
    zeroFill(out, outMax);
    // The handle itself is not part of this dump, only the lengths and the output length's value.
    auto dump = [&](ParamDump& d) {
        d("cbConnStrIn", inLength)("cbConnStrOutMax", outMax)("pcbConnStrOut", pointee(outLengthPtr));
    };
    return entryFrame("SQLBrowseConnectW", FRAME_PLAIN, dump, [&] {
        return onDbc(dbc, [&](ODBCConnector* c) {
            return c->sqlBrowseConnect(in, inLength, out, outMax, outLengthPtr);
        });
    });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    return entryFrame("SQLDisconnect",
                      [&] { return onDbc(dbc, [&](ODBCConnector* c) { return c->sqlDisconnect(); }); });
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    // The dumper passed in is ignored. A separate unindented ParamDump writes the attribute and
    // value, still only when DEBUG is enabled.
    auto dump = [&](ParamDump&) {
        ParamDump flat("");
        flat("Attribute", attribute)("ValuePtr", value);
    };
    return entryFrame("SQLSetConnectAttrW", FRAME_PLAIN, dump, [&] {
        return onDbc(dbc, [&](ODBCConnector* c) { return c->sqlSetConnectAttr(attribute, value, length); });
    });
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return entryFrame("SQLGetConnectAttrW", [&] {
        return onDbc(dbc, [&](ODBCConnector* c) {
            return c->sqlGetConnectAttr(attribute, value, bufferLength, lengthPtr);
        });
    });
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
    return entryFrame("SQLSetConnectOptionW", [&] {
        return onDbc(dbc, [&](ODBCConnector* c) { return c->sqlSetConnectOption(option, value); });
    });
}

SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
    return entryFrame("SQLGetConnectOptionW", [&] {
        return onDbc(dbc, [&](ODBCConnector* c) { return c->sqlGetConnectOption(option, value); });
    });
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                              SQLSMALLINT* lengthPtr) {
    auto dump = [&](ParamDump& d) {
        d("hDrvDbc", dbc)("nInfoType", infoType)("pInfoValue", value)("nInfoValueMax", bufferLength)(
            "pnLength", pointee(lengthPtr));
    };
    return entryFrame("SQLGetInfoW", FRAME_PLAIN, dump, [&] {
        return onDbc(
            dbc, [&](ODBCConnector* c) { return c->sqlGetInfo(infoType, value, bufferLength, lengthPtr); });
    });
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                SQLINTEGER outMax, SQLINTEGER* outLengthPtr) {
    zeroFill(out, outMax);
    auto dump = [&](ParamDump& d) {
        d("hDrvDbc", dbc)("cbSqlStrIn", inLength)("cbSqlStrMax", outMax)("pcbSqlStr", outLengthPtr);
    };
    return entryFrame("SQLNativeSqlW", FRAME_PLAIN, dump, [&]() -> SQLRETURN {
        // Unlike the other connection exports, the work is done here rather than in an
        // ODBCConnector method. The text comes back unchanged.
        ODBCConnector* connection = asDbc(dbc);
        if (!connection) return SQL_INVALID_HANDLE;
        // A null input text is posted as HY009 on the connection.
        if (!in) return connection->retSqlError(MYERR_HY009);
        // Both arms pass inLength unchanged; the conversion itself handles SQL_NTS.
        WString text = fromSqlWChar(in, inLength == SQL_NTS ? SQL_NTS : inLength);
        // The full length of the text is reported even when it will not fit, so a caller can size
        // its buffer from a first call.
        if (outLengthPtr) *outLengthPtr = static_cast<SQLINTEGER>(text.size());
        // With no output buffer, only the length is returned, with SQL_SUCCESS.
        if (!out) return SQL_SUCCESS;
        // A zero or negative outMax becomes capacity 0. Then even an empty text meets the test
        // below, since 0 >= 0, and truncation is posted.
        size_t capacity = outMax > 0 ? static_cast<size_t>(outMax) : 0;
        copyToSqlWChar(text, out, capacity);
        // Equal length counts as truncated: a 10-unit text with outMax 10 posts 01004, while
        // outMax 11 returns SQL_SUCCESS.
        if (text.size() >= capacity) return connection->retSqlError(MYERR_01004);
        return SQL_SUCCESS;
    });
}

// ---- Statement ----

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    // Execution, preparation and result handling are all statement methods; these exports differ
    // only in which parameters they dump.
    return entryFrame("SQLExecDirectW", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlExecDirect(text, length); });
    });
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("nSqlStrLength", length); };
    return entryFrame("SQLPrepareW", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlPrepare(text, length); });
    });
}

// No parameter dump: only the opening and end lines are logged around sqlExecute.
SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
    return entryFrame("SQLExecute",
                      [&] { return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlExecute(); }); });
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* countPtr) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("pnColumnCount", pointee(countPtr)); };
    return entryFrame("SQLNumResultCols", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlNumResultCols(countPtr); });
    });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* countPtr) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("pnParamCount", pointee(countPtr)); };
    return entryFrame("SQLNumParams", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlNumParams(countPtr); });
    });
}

// The row-count pointer goes to the statement without any null check here.
SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* rowCountPtr) {
    return entryFrame("SQLRowCount", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlRowCount(rowCountPtr); });
    });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt); };
    return entryFrame("SQLMoreResults", FRAME_PLAIN, dump,
                      [&] { return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlMoreResults(); }); });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
    return entryFrame("SQLCancel",
                      [&] { return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlCancel(); }); });
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    return entryFrame("SQLCloseCursor",
                      [&] { return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlCloseCursor(); }); });
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    auto dump = [&](ParamDump& d) {
        d("hDrvStmt", stmt)("Attribute", attribute)("Value", value)("StringLength", length);
    };
    return entryFrame("SQLSetStmtAttrW", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlSetStmtAttr(attribute, value, length); });
    });
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    auto dump = [&](ParamDump& d) {
        d("hDrvStmt", stmt)("Attribute", attribute)("Value", value)("BufferLength", bufferLength)(
            "StringLength", pointee(lengthPtr));
    };
    return entryFrame("SQLGetStmtAttrW", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            return s->sqlGetStmtAttr(attribute, value, bufferLength, lengthPtr);
        });
    });
}

// The dump logs a constant 0 under StringLength, since this ODBC 2 call has no length argument.
SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("fOption", option)("StringLength", 0); };
    return entryFrame("SQLSetStmtOption", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlSetStmtOption(option, value); });
    });
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("fOption", option)("pvParam", value); };
    return entryFrame("SQLGetStmtOption", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlGetStmtOption(option, value); });
    });
}

SQLRETURN SQL_API SQLParamOptions(SQLHSTMT stmt, SQLULEN rowCount, SQLULEN* rowIndexPtr) {
    // The row-index pointer is dumped by value, so the log shows the index before the call and the
    // one the statement wrote after it.
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("nRow", rowCount)("pnRow", pointee(rowIndexPtr)); };
    return entryFrame("SQLParamOptions", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlParamOptions(rowCount, rowIndexPtr); });
    });
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* valuePtr) {
    auto dump = [&](ParamDump& d) { d("hDrvStmt", stmt)("pValue", valuePtr); };
    return entryFrame("SQLParamData", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlParamData(valuePtr); });
    });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
    return entryFrame("SQLPutData", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlPutData(data, length); });
    });
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length) {
    return entryFrame("SQLSetCursorNameW", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlSetCursorName(name, length); });
    });
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* lengthPtr) {
    return entryFrame("SQLGetCursorNameW", [&] {
        return onStmt(stmt,
                      [&](ODBCStatement* s) { return s->sqlGetCursorName(name, bufferLength, lengthPtr); });
    });
}

SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT stmt, SQLSMALLINT operation) {
    return entryFrame("SQLBulkOperations", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            // SQLBulkOperations takes a signed operation, but the statement method takes an
            // unsigned one, hence the cast.
            return s->sqlBulkOperations(static_cast<SQLUSMALLINT>(operation));
        });
    });
}

// Row number, operation and lock type go to the statement unchanged.
SQLRETURN SQL_API SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lockType) {
    return entryFrame("SQLSetPos", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlSetPos(row, operation, lockType); });
    });
}

// Runs outside entryFrame, so there is no exception guard, no end line and no dump. The three
// arguments are never read.
SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT stmt, SQLUSMALLINT, SQLLEN, SQLUSMALLINT) {
    QLOG_DEBUG("=========================");
    QLOG_INFO("Fun: SQLSetScrollOptions");
    // Any live statement gets SQL_SUCCESS whatever options were asked for; anything else gets
    // SQL_INVALID_HANDLE.
    return asStmt(stmt) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

// ---- Fetch ----

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    // Fetch, scrolling fetch and SQLGetData all run on the statement's current result; the exports
    // add only the handle check and the frame.
    return entryFrame("SQLFetch",
                      [&] { return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlFetch(); }); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    return entryFrame("SQLFetchScroll", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) { return s->sqlFetchScroll(orientation, offset); });
    });
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* rowCountPtr, SQLUSMALLINT* rowStatusArray) {
    return entryFrame("SQLExtendedFetch", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            return s->sqlExtendedFetch(orientation, offset, rowCountPtr, rowStatusArray);
        });
    });
}

// Unlike SQLBindCol, SQLGetData goes to the statement itself rather than a descriptor, so its
// diagnostics are posted there directly.
SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER target,
                             SQLLEN bufferLength, SQLLEN* indicatorPtr) {
    return entryFrame("SQLGetData", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            return s->sqlGetData(column, targetType, target, bufferLength, indicatorPtr);
        });
    });
}

// ---- Descriptors, binding and describing ----

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER target,
                             SQLLEN bufferLength, SQLLEN* indicatorPtr) {
    // The indicator is logged on its own line through pointerText, not through the dumper, so it
    // carries no indent.
    auto dump = [&](ParamDump& d) {
        d("hDrvStmt", stmt)("nCol", column)("nTargetType", targetType)("pTargetValue", target)(
            "nTargetValueMax", bufferLength);
        QLOG_DEBUG("pnLengthOrIndicator is : " << pointerText(indicatorPtr));
    };
    return entryFrame("SQLBindCol", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            // Binding goes into the application row descriptor. Any error or warning it posts is
            // moved to the statement, where the application will look for it.
            return onStatementOf(
                s, *s->ard(),
                s->ard()->sqlBindColumn(column, targetType, target, bufferLength, indicatorPtr));
        });
    });
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType,
                                   SQLSMALLINT valueType, SQLSMALLINT parameterType, SQLULEN columnSize,
                                   SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                                   SQLLEN* indicatorPtr) {
    // The indicator is dumped as a raw address, not through pointee, so the dump never
    // dereferences it.
    auto dump = [&](ParamDump& d) {
        d("hDrvStmt", stmt)("nParameterNumber", parameter)("nIOType", ioType)("nBufferType", valueType)(
            "nParamType", parameterType)("nParamLength", columnSize)("nScale", decimalDigits)("pData", value)(
            "nBufferLength", bufferLength)("pnLengthOrIndicator", indicatorPtr);
    };
    // The indicator is only an address here: with a binding offset it may be an offset, not a pointer.
    return entryFrame("SQLBindParameter", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            return onStatementOf(
                s, *s->apd(),
                s->apd()->sqlBindParameter(parameter, ioType, valueType, parameterType, columnSize,
                                           decimalDigits, value, bufferLength, indicatorPtr));
        });
    });
}

SQLRETURN SQL_API SQLSetParam(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT valueType,
                              SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                              SQLPOINTER value, SQLLEN* indicatorPtr) {
    return entryFrame("SQLSetParam", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            // SQLSetParam has no direction or buffer-length arguments, so it binds an input
            // parameter with buffer length -1 on the application parameter descriptor.
            return onStatementOf(
                s, *s->apd(),
                s->apd()->sqlBindParameter(parameter, SQL_PARAM_INPUT, valueType, parameterType, columnSize,
                                           decimalDigits, value, -1, indicatorPtr));
        });
    });
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                                  SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr,
                                  SQLSMALLINT* dataTypePtr, SQLULEN* columnSizePtr,
                                  SQLSMALLINT* decimalDigitsPtr, SQLSMALLINT* nullablePtr) {
    return entryFrame("SQLDescribeColW", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            // Column descriptions come from the implementation row descriptor. Their diagnostics
            // are moved to the statement like those from binding.
            return onStatementOf(
                s, *s->ird(),
                s->ird()->sqlDescribeCol(column, name, bufferLength, nameLengthPtr, dataTypePtr,
                                         columnSizePtr, decimalDigitsPtr, nullablePtr));
        });
    });
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                   SQLPOINTER charAttribute, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr,
                                   SQLLEN* numericAttribute) {
    // charAttribute is cleared by its byte count before the frame.
    zeroFill(charAttribute, bufferLength);
    auto dump = [&](ParamDump& d) {
        d("hDrvStmt", stmt)("nCol", column)("nFieldIdentifier", field)("nValueLengthMax", bufferLength);
    };
    // No opening line is logged, and parameters are dumped only after the call; the end line is
    // still logged.
    return entryFrame("SQLColAttributeW", FRAME_NO_OPENING | FRAME_DUMP_AFTER_ONLY, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            return onStatementOf(s, *s->ird(),
                                 s->ird()->sqlGetColAttribute(column, field, charAttribute, bufferLength,
                                                              lengthPtr, numericAttribute));
        });
    });
}

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT descType,
                                    SQLPOINTER desc, SQLSMALLINT descMax, SQLSMALLINT* descLengthPtr,
                                    SQLLEN* numericPtr) {
    zeroFill(desc, descMax);
    auto dump = [&](ParamDump& d) {
        d("hDrvStmt", stmt)("nCol", column)("nDescType", descType)("nDescMax", descMax)(
            "pcbDesc", pointee(descLengthPtr))("pfDesc", numericPtr);
    };
    return entryFrame("SQLColAttributesW", FRAME_PLAIN, dump, [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            // The ODBC 2 descType values go to the same sqlGetColAttribute as SQLColAttributeW's
            // field identifiers, with no mapping between them here.
            return onStatementOf(
                s, *s->ird(),
                s->ird()->sqlGetColAttribute(column, descType, desc, descMax, descLengthPtr, numericPtr));
        });
    });
}

// Parameter descriptions are answered by the statement itself, not through onStatementOf.
SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT* dataTypePtr,
                                   SQLULEN* parameterSizePtr, SQLSMALLINT* decimalDigitsPtr,
                                   SQLSMALLINT* nullablePtr) {
    return entryFrame("SQLDescribeParam", [&] {
        return onStmt(stmt, [&](ODBCStatement* s) {
            return s->sqlDescribeParam(parameter, dataTypePtr, parameterSizePtr, decimalDigitsPtr,
                                       nullablePtr);
        });
    });
}

// Descriptor exports take the descriptor handle directly. No record is moved to a statement, so
// diagnostics stay on the descriptor passed in.
SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return entryFrame("SQLGetDescFieldW", [&]() -> SQLRETURN {
        return onDesc(desc, [&](OdbcDesc* d) {
            return d->sqlGetDescField(record, field, value, bufferLength, lengthPtr);
        });
    });
}

SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER bufferLength) {
    return entryFrame("SQLSetDescFieldW", [&]() -> SQLRETURN {
        return onDesc(desc,
                      [&](OdbcDesc* d) { return d->sqlSetDescField(record, field, value, bufferLength); });
    });
}

SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT record, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* lengthPtr, SQLSMALLINT* typePtr, SQLSMALLINT* subTypePtr,
                                 SQLLEN* octetLengthPtr, SQLSMALLINT* precisionPtr, SQLSMALLINT* scalePtr,
                                 SQLSMALLINT* nullablePtr) {
    return entryFrame("SQLGetDescRecW", [&]() -> SQLRETURN {
        return onDesc(desc, [&](OdbcDesc* d) {
            return d->sqlGetDescRec(record, name, bufferLength, lengthPtr, typePtr, subTypePtr,
                                    octetLengthPtr, precisionPtr, scalePtr, nullablePtr);
        });
    });
}

SQLRETURN SQL_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                                SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                SQLLEN* stringLengthPtr, SQLLEN* indicatorPtr) {
    return entryFrame("SQLSetDescRec", [&]() -> SQLRETURN {
        return onDesc(desc, [&](OdbcDesc* d) {
            return d->sqlSetDescRec(record, type, subType, length, precision, scale, data, stringLengthPtr,
                                    indicatorPtr);
        });
    });
}

// Both handles must be live descriptors, either a statement's implicit ones or explicitly
// allocated ones.
SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
    return entryFrame("SQLCopyDesc", [&]() -> SQLRETURN {
        OdbcDesc* from = asDesc(source);
        OdbcDesc* to = asDesc(target);
        // If either handle is dead, the call answers SQL_INVALID_HANDLE and nothing is copied.
        if (!from || !to) return SQL_INVALID_HANDLE;
        // Copying a descriptor onto itself is skipped and reported as success. Every copy that
        // runs also returns SQL_SUCCESS, since copyFrom's outcome is not checked here.
        if (from != to) to->copyFrom(*from);
        return SQL_SUCCESS;
    });
}

// ---- Catalog ----

#define QUINTREL_CATALOG_EXPORT(exportName, method, params, args)                                     \
    SQLRETURN SQL_API exportName params {                                                             \
        return entryFrame(#exportName, [&] {                                                          \
            return onStmt(stmt, [&](ODBCStatement* owner) { return owner->catalog()->method args; }); \
        });                                                                                           \
    }

// The macro body refers to the statement parameter as stmt, so each parameter list must name it
// that way. The args list is forwarded to the statement's catalog object as given.
QUINTREL_CATALOG_EXPORT(SQLTablesW, sqlTables,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                         SQLSMALLINT tl, SQLWCHAR* y, SQLSMALLINT yl),
                        (c, cl, s, sl, t, tl, y, yl))
QUINTREL_CATALOG_EXPORT(SQLColumnsW, sqlColumns,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                         SQLSMALLINT tl, SQLWCHAR* n, SQLSMALLINT nl),
                        (c, cl, s, sl, t, tl, n, nl))
QUINTREL_CATALOG_EXPORT(SQLColumnPrivilegesW, sqlColumnPrivileges,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                         SQLSMALLINT tl, SQLWCHAR* n, SQLSMALLINT nl),
                        (c, cl, s, sl, t, tl, n, nl))
QUINTREL_CATALOG_EXPORT(SQLForeignKeysW, sqlForeignKeys,
                        (SQLHSTMT stmt, SQLWCHAR* pc, SQLSMALLINT pcl, SQLWCHAR* ps, SQLSMALLINT psl,
                         SQLWCHAR* pt, SQLSMALLINT ptl, SQLWCHAR* fc, SQLSMALLINT fcl, SQLWCHAR* fs,
                         SQLSMALLINT fsl, SQLWCHAR* ft, SQLSMALLINT ftl),
                        (pc, pcl, ps, psl, pt, ptl, fc, fcl, fs, fsl, ft, ftl))
QUINTREL_CATALOG_EXPORT(SQLPrimaryKeysW, sqlPrimaryKeys,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                         SQLSMALLINT tl),
                        (c, cl, s, sl, t, tl))
QUINTREL_CATALOG_EXPORT(SQLProcedureColumnsW, sqlProcedureColumns,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* p,
                         SQLSMALLINT pl, SQLWCHAR* n, SQLSMALLINT nl),
                        (c, cl, s, sl, p, pl, n, nl))
QUINTREL_CATALOG_EXPORT(SQLProceduresW, sqlProcedures,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* p,
                         SQLSMALLINT pl),
                        (c, cl, s, sl, p, pl))
QUINTREL_CATALOG_EXPORT(SQLStatisticsW, sqlStatistics,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                         SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT reserved),
                        (c, cl, s, sl, t, tl, unique, reserved))
QUINTREL_CATALOG_EXPORT(SQLTablePrivilegesW, sqlTablePrivileges,
                        (SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                         SQLSMALLINT tl),
                        (c, cl, s, sl, t, tl))
QUINTREL_CATALOG_EXPORT(SQLGetTypeInfoW, sqlGetTypeInfo, (SQLHSTMT stmt, SQLSMALLINT dataType), (dataType))

#undef QUINTREL_CATALOG_EXPORT

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT, SQLWCHAR* catalog,
                                     SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                                     SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT) {
    // The identifier type, scope and nullable arguments are unnamed and are not passed on; only
    // the catalog, schema and table names reach sqlSpecialColumns.
    return entryFrame("SQLSpecialColumnsW", [&]() -> SQLRETURN {
        if (!stmt) return SQL_ERROR;  // a null statement is an error here, not an invalid handle
        // A non-null handle that is not a live statement still goes through onStmt and answers
        // SQL_INVALID_HANDLE.
        return onStmt(stmt, [&](ODBCStatement* s) {
            return s->catalog()->sqlSpecialColumns(catalog, catalogLength, schema, schemaLength, table,
                                                   tableLength);
        });
    });
}

}  // extern "C"
