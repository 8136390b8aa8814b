/*
 * Runs one development server process per suite, plus one private ODBC installation shared by the
 * whole process, and gives each test a fresh connection with one statement handle. SetUpTestSuite
 * (or startRecordingSuite) must start the server before SetUp runs. SetUp then connects through
 * the driver manager, and TearDown and TearDownTestSuite free resources in reverse order. The
 * static server, install and statementLog are shared by every test of a suite. The helpers run SQL
 * on the test's stmt and return rows as text.
 */
#include "ServerSession.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quintrel_test {

// Null until startSuite runs. SetUp fails every test while either pointer is null.
quintrel::testing::DevServerProcess* ServerSession::server = nullptr;
PrivateOdbcInstall* ServerSession::install = nullptr;

// Empty unless the suite records statements; takeStatementLog and TearDownTestSuite test for that.
std::string ServerSession::statementLog;

void ServerSession::SetUpTestSuite() {
    startSuite({});
}

void ServerSession::startSuite(const std::vector<std::string>& arguments) {
    // --sample-data always comes first, followed by the suite's own arguments.
    std::vector<std::string> all{"--sample-data"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // Owned through a raw pointer and deleted in TearDownTestSuite.
    server = new quintrel::testing::DevServerProcess(all);
    // A private copy of the driver finds the system's SASL plug-ins in its "Plugins" directory. One
    // installation serves every suite of the process: the driver manager caches what it read from
    // odbcinst.ini for a while, so a driver path of an earlier suite's removed directory could be used.
    static PrivateOdbcInstall shared(/*copyDriver=*/true);
    // install points at a function-local static, so it is never deleted; TearDownTestSuite only
    // clears the pointer.
    install = &shared;
}

void ServerSession::startRecordingSuite() {
    char pattern[] = "/tmp/quintrel-statements.XXXXXX";
    // mkstemp creates the file under a unique name. Its descriptor is closed at once because only
    // the path is handed to the server.
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    statementLog = pattern;
    startSuite({"--statement-log", statementLog});
}

std::vector<std::string> ServerSession::takeStatementLog() {
    std::vector<std::string> lines;
    if (statementLog.empty()) return lines;
    // The whole log is read in one call and then split into lines.
    std::istringstream in(readFile(statementLog));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next call returns only newer lines.
    std::ofstream(statementLog, std::ios::trunc);
    return lines;
}

void ServerSession::TearDownTestSuite() {
    // The log file is removed before the name is cleared.
    if (!statementLog.empty()) std::remove(statementLog.c_str());
    statementLog.clear();
    install = nullptr;
    delete server;
    server = nullptr;
}

std::string ServerSession::connectionString() {
    // The port comes from the suite's server process, so each suite connects to its own server.
    return "DRIVER={Zelmor Quintrel ODBC Driver};Host=127.0.0.1;Port=" + std::to_string(server->port()) +
           ";Hive=x;Database=default";
}

void ServerSession::SetUp() {
    // A suite whose server did not start fails every test (rather than skipping them).
    ASSERT_TRUE(server && install);
    connection = std::make_unique<OdbcConnection>();
    // SQL_SUCCEEDED accepts a connection that returns success with information.
    ASSERT_TRUE(SQL_SUCCEEDED(connection->driverConnect(connectionString()))) << connection->diag();
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &stmt));
}

// keys come first, e.g. "A=1;" followed by "DRIVER=...".
void ServerSession::reconnect(const std::string& keys) {
    // The old statement is freed before the assignment below drops the connection it belongs to.
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    connection = std::make_unique<OdbcConnection>();
    ASSERT_TRUE(SQL_SUCCEEDED(connection->driverConnect(keys + connectionString()))) << connection->diag();
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &stmt));
}

void ServerSession::TearDown() {
    // The statement is freed before its connection is reset.
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    connection.reset();
}

std::string ServerSession::table(const std::string& suffix) const {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // For suite ProcedureCall, test CallWithoutCursors and suffix "" this yields
    // "t_ProcedureCall_CallWithoutCursors".
    std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name() + suffix;
    for (char& c : name) {
        // The cast is needed because isalnum of a negative char value is undefined.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

SQLRETURN ServerSession::exec(SQLHSTMT statement, const std::string& sql) {
    return SQLExecDirect(statement, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.c_str())),
                         SQL_NTS);
}

void ServerSession::run(const std::string& sql) {
    SQLRETURN rc = exec(sql);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << "\n" << diag();
    // Closing the cursor leaves stmt ready for the test's next statement.
    SQLFreeStmt(stmt, SQL_CLOSE);
}

Rows ServerSession::fetchText() {
    Rows rows;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &columns));
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag();
        // A fetch error is recorded and ends the row loop.
        if (!SQL_SUCCEEDED(rc)) break;
        std::vector<std::string> row;
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            // SQLGetData reports a value longer than 4095 bytes as success with information, which
            // SQL_SUCCEEDED accepts.
            char buffer[4096];
            SQLLEN indicator = 0;
            rc = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag();
            // A NULL value is shown as the text "NULL".
            row.push_back(indicator == SQL_NULL_DATA ? "NULL" : std::string(buffer));
        }
        rows.push_back(row);
    }
    return rows;
}

// stmt is swapped for a second handle, so that exec, fetchText and diag act on that handle while
// the test's statement and its cursor stay untouched. stmt is restored before the second handle is
// freed.
Rows ServerSession::query(const std::string& sql) {
    SQLHSTMT other = nullptr;
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &other));
    SQLHSTMT saved = stmt;
    stmt = other;
    Rows rows;
    SQLRETURN rc = exec(sql);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << "\n" << diag();
    if (SQL_SUCCEEDED(rc)) rows = fetchText();
    stmt = saved;
    SQLFreeHandle(SQL_HANDLE_STMT, other);
    return rows;
}

void ServerSession::setAttr(SQLINTEGER attribute, SQLULEN value) {
    // Integer attributes are passed in the pointer argument, as ODBC requires.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0)) << diag();
}

void ServerSession::setPointer(SQLINTEGER attribute, void* value) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, attribute, value, 0)) << diag();
}

}  // namespace quintrel_test
