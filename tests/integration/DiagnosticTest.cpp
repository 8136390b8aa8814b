// Diagnostics as applications read them through the driver manager: the server's SQLSTATE and error code, the
// driver's own failures, records on the handle the application holds, and the end of transactions over an
// environment.
#include <dlfcn.h>

#include <chrono>
#include <string>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

struct Record {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

Record firstRecord(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLCHAR message[1024] = {0};
    Record record;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(
            SQLGetDiagRec(type, handle, 1, state, &record.native, message, sizeof message, &length))) {
        record.state = reinterpret_cast<char*>(state);
        record.message = reinterpret_cast<char*>(message);
    }
    return record;
}

// "select 1" inside `levels` nested {fn ...} escapes.
std::string nested(int levels) {
    std::string sql = "select ";
    for (int i = 0; i < levels; ++i) sql += "{fn ";
    sql += "1";
    for (int i = 0; i < levels; ++i) sql += "}";
    return sql;
}

class Diagnostics : public ServerSession {};

TEST_F(Diagnostics, FailuresCarryTheServersStateAndCode) {
    struct Case {
        const char* name;
        std::string sql;
        bool prepared;  // SQLPrepare with a parameter (the pre-compiled route), then SQLExecute
        const char* state;
        SQLINTEGER native;  // 0: the driver's own record (table row + 500)
        const char* inMessage;
    } cases[] = {
        {"UnknownTable", "select * from no_such_table", false, "42S02", 10001, "no_such_table"},
        {"UnknownColumn", "select no_such_column from sample.all_types", false, "42S22", 10004,
         "no_such_column"},
        {"SyntaxError", "select from where", false, "42000", 40000, ""},
        {"UnknownDatabase", "use no_such_database", false, "42000", 10072, "no_such_database"},
        {"PreparedUnknownTable", "select * from no_such_table where id = ?", true, "42S02", 10001,
         "no_such_table"},
        {"NestedTooDeep", nested(300), false, "42000", 543, "300 levels"},
        {"NestedWithinTheLimit", nested(256), false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLRETURN rc;
        if (c.prepared) {
            rc = SQLPrepare(stmt, (SQLCHAR*)c.sql.c_str(), SQL_NTS);
            if (SQL_SUCCEEDED(rc)) {
                SQLINTEGER id = 1;
                SQLLEN indicator = 0;
                SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0,
                                 &indicator);
                rc = SQLExecute(stmt);
            }
        } else {
            rc = exec(c.sql);
        }
        if (c.state[0] == 0) {
            EXPECT_EQ(SQL_SUCCESS, rc) << diag();
        } else {
            EXPECT_EQ(SQL_ERROR, rc);
            const Record record = firstRecord(SQL_HANDLE_STMT, stmt);
            EXPECT_EQ(c.state, record.state) << record.message;
            EXPECT_EQ(c.native, record.native) << record.message;
            EXPECT_NE(std::string::npos, record.message.find(c.inMessage)) << record.message;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
    // A failure without a server's SQLSTATE stays the driver's HY000.
    EXPECT_EQ(SQL_ERROR, SQLSetStmtAttr(stmt, 999999, nullptr, 0));
    EXPECT_EQ("HY092", firstRecord(SQL_HANDLE_STMT, stmt).state);
}

// Unbalanced escapes fail in one pass, however deep: no stack overflow, no time growing with the square of
// the depth.
TEST_F(Diagnostics, DeepOrUnclosedEscapesFailAtOnce) {
    std::string open = "select ";
    for (int i = 0; i < 16000; ++i) open += "{fn ";
    const std::string unclosed = open;
    const std::string deep = nested(120000);
    for (const std::string* sql : {&unclosed, &deep}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SQL_ERROR, exec(*sql));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ("42000", firstRecord(SQL_HANDLE_STMT, stmt).state) << diag();
    }
}

// SQLAllocHandle(SQL_HANDLE_DESC) that fails has no descriptor to carry its record: the connection does.
TEST_F(Diagnostics, DescriptorAllocationReportsOnTheConnection) {
    OdbcConnection fresh;
    ASSERT_TRUE(SQL_SUCCEEDED(fresh.driverConnect(connectionString()))) << fresh.diag();
    SQLHDESC desc = nullptr;
    EXPECT_EQ(SQL_ERROR, SQLAllocHandle(SQL_HANDLE_DESC, fresh.dbc, &desc));
    EXPECT_EQ("HY009", firstRecord(SQL_HANDLE_DBC, fresh.dbc).state) << fresh.diag();
    SQLHSTMT statement = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, fresh.dbc, &statement));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, fresh.dbc, &desc)) << fresh.diag();
    SQLFreeHandle(SQL_HANDLE_DESC, desc);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

// The driver manager ends transactions of an environment one connection at a time, so the driver's own
// environment path is called directly: a connection that is not connected takes no part.
TEST_F(Diagnostics, EndTranOnTheEnvironmentSkipsUnconnectedConnections) {
    void* library = dlopen(install->driverPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    auto allocHandle =
        reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>(dlsym(library, "SQLAllocHandle"));
    auto freeHandle =
        reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>(dlsym(library, "SQLFreeHandle"));
    auto driverConnect =
        reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                       SQLSMALLINT*, SQLUSMALLINT)>(dlsym(library, "SQLDriverConnectW"));
    auto disconnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC)>(dlsym(library, "SQLDisconnect"));
    auto endTran =
        reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>(dlsym(library, "SQLEndTran"));
    ASSERT_TRUE(allocHandle && freeHandle && driverConnect && disconnect && endTran);

    SQLHENV env = nullptr;
    ASSERT_EQ(SQL_SUCCESS, allocHandle(SQL_HANDLE_ENV, nullptr, &env));
    SQLHDBC idle = nullptr, connected = nullptr;
    ASSERT_EQ(SQL_SUCCESS, allocHandle(SQL_HANDLE_DBC, env, &idle));
    ASSERT_EQ(SQL_SUCCESS, allocHandle(SQL_HANDLE_DBC, env, &connected));
    const std::string text = connectionString();
    std::u16string in(text.begin(), text.end());
    ASSERT_EQ(SQL_SUCCESS, driverConnect(connected, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS,
                                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    EXPECT_EQ(SQL_SUCCESS, endTran(SQL_HANDLE_ENV, env, SQL_COMMIT));
    EXPECT_EQ(SQL_SUCCESS, endTran(SQL_HANDLE_ENV, env, SQL_ROLLBACK));
    EXPECT_EQ(SQL_ERROR, endTran(SQL_HANDLE_ENV, env, 7));
    disconnect(connected);
    freeHandle(SQL_HANDLE_DBC, connected);
    freeHandle(SQL_HANDLE_DBC, idle);
    freeHandle(SQL_HANDLE_ENV, env);
    dlclose(library);
}

}  // namespace
}  // namespace quintrel_test
