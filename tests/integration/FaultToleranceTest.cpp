// Connections that meet real faults, through the unixODBC driver manager: host failover past hosts that
// reset, answer garbage or refuse the login; server restarts with the session restored; no statement run
// twice; login, connection and query time limits; SQLCancel from another thread; and the fault matrix (every
// server call the driver makes against every fault kind of the development server).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DevServerProcess.h"
#include "OdbcTestSupport.h"
#include "ScriptedServer.h"
#include "TestClient.h"

using namespace quintrel_test;
using quintrel::testing::DevServerProcess;
using quintrel::testing::ScriptedServer;
using Clock = std::chrono::steady_clock;

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string connectionString(const std::string& hosts, int port, const std::string& more = "") {
    // The first occurrence of a key wins: the extra keys come first.
    return more + "DRIVER={Zelmor Quintrel ODBC Driver};Host=" + hosts + ";Port=" + std::to_string(port) +
           ";Hive=x;Database=default;";
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The SQLSTATE of a handle's first diagnostic record ("" without one).
std::string stateOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        return "";
    return reinterpret_cast<char*>(state);
}

// The native error of a handle's first diagnostic record (0 without one).
SQLINTEGER nativeOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    return native;
}

// The outcome of one statement: its rows, or the SQLSTATE it failed with.
struct Outcome {
    bool ok = false;
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
    Rows rows;
    double seconds = 0;
};

// Completes an outcome with the call's result and diagnostics, and frees the statement.
Outcome finished(Outcome& out, SQLRETURN rc, SQLHSTMT stmt, Clock::time_point start) {
    out.ok = SQL_SUCCEEDED(rc);
    if (!out.ok) {
        out.state = stateOf(SQL_HANDLE_STMT, stmt);
        out.native = nativeOf(SQL_HANDLE_STMT, stmt);
        out.message = diagnostics(SQL_HANDLE_STMT, stmt);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    out.seconds = secondsSince(start);
    return out;
}

// timeoutSeconds: the statement's query time limit (0: none).
Outcome runOn(SQLHDBC dbc, const std::string& sql, SQLULEN timeoutSeconds = 0) {
    Outcome out;
    const auto start = Clock::now();
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        out.state = stateOf(SQL_HANDLE_DBC, dbc);
        return out;
    }
    if (timeoutSeconds > 0) SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)timeoutSeconds, 0);
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLSMALLINT columns = 0;
    if (SQL_SUCCEEDED(rc)) rc = SQLNumResultCols(stmt, &columns);
    while (SQL_SUCCEEDED(rc) && columns > 0) {
        rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) {
            rc = SQL_SUCCESS;
            break;
        }
        if (!SQL_SUCCEEDED(rc)) break;
        std::vector<std::string> row;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            char buffer[256];
            SQLLEN indicator = 0;
            SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
            row.push_back(indicator == SQL_NULL_DATA ? "NULL" : buffer);
        }
        out.rows.push_back(row);
    }
    return finished(out, rc, stmt, start);
}

// Arms fault rules over a protocol connection of its own that makes no call after the arming statement,
// so that a rule fires at the tested connection's call and nowhere else.
class FaultArm {
  public:
    explicit FaultArm(int port) : client_(port) { session_ = client_.openSession(); }

    void send(const std::string& rule) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            quintrel::cli::TExecuteStatementReq request;
            request.__set_sessionHandle(session_);
            request.__set_statement("set quintrel.fault=" + rule);
            request.__set_runAsync(false);
            quintrel::cli::TExecuteStatementResp reply;
            client_.rpc().ExecuteStatement(reply, request);
            if (reply.status.statusCode == quintrel::cli::TStatusCode::INVALID_HANDLE_STATUS) {
                session_ = client_.openSession();  // a "forget" fault forgot this session too
                continue;
            }
            ASSERT_LE(reply.status.statusCode, quintrel::cli::TStatusCode::SUCCESS_WITH_INFO_STATUS)
                << reply.status.errorMessage;
            return;
        }
        FAIL() << "cannot arm " << rule;
    }

  private:
    quintrel::testing::TestClient client_;
    quintrel::cli::TSessionHandle session_;
};

SQLUINTEGER connectionDead(SQLHDBC dbc) {
    SQLUINTEGER dead = 99;
    SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return dead;
}

class FaultTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { install = new PrivateOdbcInstall(/*copyDriver=*/true); }
    static void TearDownTestSuite() {
        delete install;
        install = nullptr;
    }

    // Runs statements on a connection of their own (fault rules, setup, checks).
    static Outcome control(int port, const std::string& sql) {
        OdbcConnection c;
        if (!SQL_SUCCEEDED(c.driverConnect(connectionString("127.0.0.1", port)))) {
            Outcome failed;
            failed.message = c.diag();
            return failed;
        }
        return runOn(c.dbc, sql);
    }
    static void arm(int port, const std::string& rule) { FaultArm(port).send(rule); }

    static PrivateOdbcInstall* install;
};

PrivateOdbcInstall* FaultTest::install = nullptr;

// ---- host failover ----------------------------------------------------------------------------------------

TEST_F(FaultTest, FailoverPassesAHostThatResetsAnswersGarbageRefusesOrStaysSilent) {
    const struct {
        ScriptedServer::Behaviour behaviour;
        const char* name;
    } cases[] = {{ScriptedServer::Behaviour::Reset, "reset"},
                 {ScriptedServer::Behaviour::Garbage, "garbage"},
                 {ScriptedServer::Behaviour::SaslBad, "SASL refusal"},
                 {ScriptedServer::Behaviour::Silent, "silence"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer first(c.behaviour, "127.0.0.1");
        DevServerProcess second({"--host", "127.0.0.2", "--port", std::to_string(first.port())});
        OdbcConnection connection;
        SQLSetConnectAttr(connection.dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)2, 0);
        const auto start = Clock::now();
        ASSERT_TRUE(
            SQL_SUCCEEDED(connection.driverConnect(connectionString("127.0.0.1,127.0.0.2", first.port()))))
            << connection.diag();
        EXPECT_LT(secondsSince(start), 10.0);
        EXPECT_GE(first.connections(), 1);
        const Outcome one = runOn(connection.dbc, "select 1");
        ASSERT_TRUE(one.ok) << one.message;
        EXPECT_EQ(one.rows, (Rows{{"1"}}));
        EXPECT_EQ(SQL_SUCCESS, connection.disconnect());
    }
}

TEST_F(FaultTest, LoginTimeoutEndsTheConnectOnASilentPort) {
    ScriptedServer silent(ScriptedServer::Behaviour::Silent);
    OdbcConnection connection;
    SQLSetConnectAttr(connection.dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)2, 0);
    const auto start = Clock::now();
    EXPECT_EQ(SQL_ERROR, connection.driverConnect(connectionString("127.0.0.1", silent.port())));
    const double took = secondsSince(start);
    EXPECT_EQ("HYT00", stateOf(SQL_HANDLE_DBC, connection.dbc)) << connection.diag();
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 8.0);
}

// ---- restarts: the session comes back as it was, and nothing runs twice ----------------------------------

class RestartTest : public FaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(RestartTest, SessionIsRestoredAndALostInsertReplyIsNotResent) {
    DevServerProcess server({"--sample-data"});
    // default.orders exists too, with another count: a session back in "default" would be visible.
    for (const char* setup :
         {"create table default.orders (a int)", "create table sample.restart_rows (a int)"}) {
        const Outcome created = control(server.port(), setup);
        ASSERT_TRUE(created.ok) << setup << ": " << created.message;
    }
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(connection.driverConnect(connectionString("127.0.0.1", server.port()))))
        << connection.diag();
    ASSERT_TRUE(runOn(connection.dbc, "use sample").ok);
    ASSERT_TRUE(runOn(connection.dbc, "set quintrel.note=kept").ok);
    const Outcome before = runOn(connection.dbc, "select count(*) from orders");
    ASSERT_TRUE(before.ok) << before.message;

    server.restart(GetParam());
    const Outcome after = runOn(connection.dbc, "select count(*) from orders");
    ASSERT_TRUE(after.ok) << after.message;
    EXPECT_EQ(after.rows, before.rows);
    const Outcome note = runOn(connection.dbc, "set quintrel.note");
    ASSERT_TRUE(note.ok) << note.message;
    ASSERT_EQ(note.rows.size(), 1u);
    EXPECT_NE(note.rows[0][0].find("kept"), std::string::npos) << note.rows[0][0];

    // The insert runs; its reply is lost: the driver must not run it again.
    arm(server.port(), "execdrop:ExecuteStatement");
    const Outcome insert = runOn(connection.dbc, "insert into restart_rows values (1)");
    EXPECT_FALSE(insert.ok);
    EXPECT_EQ("08S01", insert.state) << insert.message;
    EXPECT_EQ(SQL_CD_FALSE, connectionDead(connection.dbc));  // repaired for the next statement
    const Outcome count = runOn(connection.dbc, "select count(*) from restart_rows");
    ASSERT_TRUE(count.ok) << count.message;
    EXPECT_EQ(count.rows, (Rows{{"1"}}));
}

INSTANTIATE_TEST_SUITE_P(Signals, RestartTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGKILL");
                         });

// ---- lost replies: only a statement that provably changes no data runs again, and only once ------------

std::string temporaryFile() {
    char pattern[] = "/tmp/quintrel-faults.XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return pattern;
}

// Lines of the server's statement log that hold `text`.
int executionsOf(const std::string& log, const std::string& text) {
    std::ifstream in(log);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
    return count;
}

TEST_F(FaultTest, ALostReplyRunsAStatementAgainOnlyWhenItProvablyChangesNoData) {
    const std::string log = temporaryFile();
    DevServerProcess server({"--statement-log", log});
    ASSERT_TRUE(control(server.port(), "create table lost_rows (a int)").ok);
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(connection.driverConnect(connectionString("127.0.0.1", server.port()))))
        << connection.diag();

    // An apostrophe in a comment hides nothing: the insert after the select runs once.
    arm(server.port(), "execdrop:ExecuteStatement");
    const Outcome hidden =
        runOn(connection.dbc, "select 1 -- it's a comment\n; insert into lost_rows values (1)");
    if (!hidden.ok) {
        EXPECT_EQ("08S01", hidden.state) << hidden.message;
    }
    Outcome count = runOn(connection.dbc, "select count(*) from lost_rows");
    ASSERT_TRUE(count.ok) << count.message;
    EXPECT_EQ(count.rows, (Rows{{"1"}}));

    // A query whose reply is lost runs once more, on the repaired connection.
    arm(server.port(), "execdrop:ExecuteStatement");
    count = runOn(connection.dbc, "select count(*) from lost_rows -- once");
    ASSERT_TRUE(count.ok) << count.message;
    EXPECT_EQ(count.rows, (Rows{{"1"}}));
    EXPECT_EQ(2, executionsOf(log, "-- once"));

    // When the second reply is lost too, the call fails: one layer sends it again, once.
    arm(server.port(), "execdrop:ExecuteStatement:2");
    arm(server.port(), "execdrop:ExecuteStatement:1");
    const Outcome twice = runOn(connection.dbc, "select count(*) from lost_rows -- twice");
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ("08S01", twice.state) << twice.message;
    EXPECT_EQ(2, executionsOf(log, "-- twice"));
    EXPECT_TRUE(runOn(connection.dbc, "select 1").ok);
    std::remove(log.c_str());
}

// ---- replies that do not fit the result, and the server's own failures --------------------------------

TEST_F(FaultTest, AReplyThatDoesNotFitTheResultFailsAsALostLinkAndAServerErrorKeepsItsState) {
    DevServerProcess server({"--sample-data"});
    // Offsets in a reply's message: FetchResults has a 24-byte message header, then the result's field 0,
    // the status (field 1, 11 bytes), hasMoreRows (field 2), the row set (field 3: its id's low byte at 44;
    // inside it the start offset, the row list and the column list, whose id's low byte is at 66).
    // GetResultSetMetadata has a 32-byte header; the id of its schema field ends at 48. An inverted id
    // names a field the reader skips.
    const struct {
        const char* rule;
        const char* state;
        SQLINTEGER native;  // the server's error code (0: the driver's own failure)
        const char* message;
    } cases[] = {
        {"flip:FetchResults:1:44", "08S01", 0, "a reply without a row set"},
        {"flip:FetchResults:1:66", "08S01", 0, "0 columns for 2"},
        {"rowform:FetchResults", "08S01", 0, "rows in the row-based form"},
        {"flip:GetResultSetMetadata:1:48", "08S01", 0, "a reply without a schema"},
        {"error:FetchResults", "42000", 10042, "injected error at FetchResults"},
        {"error:GetResultSetMetadata", "42000", 10042, "injected error at GetResultSetMetadata"},
    };
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(
        connection.driverConnect(connectionString("127.0.0.1", server.port(), "Database=sample;"))));
    const std::string query = "select order_id, item from orders order by order_id";
    const Outcome clean = runOn(connection.dbc, query);
    ASSERT_TRUE(clean.ok) << clean.message;
    ASSERT_FALSE(clean.rows.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        arm(server.port(), c.rule);
        const Outcome broken = runOn(connection.dbc, query);
        EXPECT_FALSE(broken.ok) << broken.rows.size() << " rows";
        EXPECT_EQ(c.state, broken.state) << broken.message;
        if (c.native != 0) {
            EXPECT_EQ(c.native, broken.native) << broken.message;
        }
        EXPECT_NE(std::string::npos, broken.message.find(c.message)) << broken.message;
        // The connection is repaired for the next statement.
        const Outcome again = runOn(connection.dbc, query);
        ASSERT_TRUE(again.ok) << again.message;
        EXPECT_EQ(clean.rows, again.rows);
    }
}

// A message is not bound to a SASL frame: a reply split over two frames anywhere reads as a whole.
TEST_F(FaultTest, AReplySplitOverTwoSaslFramesReadsAsAWhole) {
    DevServerProcess server({"--sample-data"});
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(
        connection.driverConnect(connectionString("127.0.0.1", server.port(), "Database=sample;"))))
        << connection.diag();
    const std::string query = "select * from orders order by order_id";
    const Outcome clean = runOn(connection.dbc, query);
    ASSERT_TRUE(clean.ok) << clean.message;
    ASSERT_FALSE(clean.rows.empty());
    // Offsets in the message header, the status, the schema or row set, inside a value, near the end.
    for (const char* method : {"ExecuteStatement", "GetResultSetMetadata", "FetchResults"}) {
        for (const int offset : {1, 5, 30, 47, 80, 150, 301, 1000}) {
            SCOPED_TRACE(std::string(method) + " split at " + std::to_string(offset));
            arm(server.port(), std::string("split:") + method + ":1:" + std::to_string(offset));
            const Outcome split = runOn(connection.dbc, query);
            ASSERT_TRUE(split.ok) << split.message;
            EXPECT_EQ(clean.rows, split.rows);
        }
    }
}

TEST_F(FaultTest, ARestartWithoutTheDatabaseLeavesTheConnectionDead) {
    DevServerProcess server({"--sample-data"});
    ASSERT_TRUE(control(server.port(), "create database scratch").ok);
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(connection.driverConnect(connectionString("127.0.0.1", server.port()))));
    ASSERT_TRUE(runOn(connection.dbc, "use scratch").ok);
    ASSERT_TRUE(control(server.port(), "drop database scratch cascade").ok);
    server.restart(SIGTERM);
    const Outcome query = runOn(connection.dbc, "select 1");
    EXPECT_FALSE(query.ok);
    EXPECT_EQ("08S01", query.state) << query.message;
    EXPECT_EQ(SQL_CD_TRUE, connectionDead(connection.dbc));
    // A dead connection fails at once, and disconnects.
    EXPECT_EQ("08S01", runOn(connection.dbc, "select 1").state);
    EXPECT_TRUE(SQL_SUCCEEDED(connection.disconnect()));
}

TEST_F(FaultTest, AForgottenSessionIsRestoredAndAFailedCloseDoesNotLeak) {
    DevServerProcess server({"--sample-data"});
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(connection.driverConnect(connectionString("127.0.0.1", server.port()))));
    ASSERT_TRUE(runOn(connection.dbc, "use sample").ok);
    const Outcome before = runOn(connection.dbc, "select count(*) from orders");
    ASSERT_TRUE(before.ok);
    ASSERT_TRUE(control(server.port(), "set quintrel.fault=forget").ok);
    const Outcome after = runOn(connection.dbc, "select count(*) from orders");
    ASSERT_TRUE(after.ok) << after.message;
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(SQL_CD_FALSE, connectionDead(connection.dbc));

    // The close of the last result fails on the server: the next, unrelated statement does not.
    arm(server.port(), "exception:CloseOperation");
    const Outcome next = runOn(connection.dbc, "select count(*) from customers");
    EXPECT_TRUE(next.ok) << next.message;
    const Outcome third = runOn(connection.dbc, "select 2");
    EXPECT_TRUE(third.ok) << third.message;
}

// ---- time limits ------------------------------------------------------------------------------------------

TEST_F(FaultTest, ConnectionTimeoutEndsAStalledFetchAndMarksTheConnectionDead) {
    DevServerProcess server({"--sample-data"});
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(
        connection.driverConnect(connectionString("127.0.0.1", server.port(), "Database=sample;"))));
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(connection.dbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)1, 0));
    arm(server.port(), "hang:FetchResults");
    const Outcome fetch = runOn(connection.dbc, "select * from orders");
    EXPECT_FALSE(fetch.ok);
    EXPECT_EQ("HYT01", fetch.state) << fetch.message;
    EXPECT_LT(fetch.seconds, 6.0);
    EXPECT_EQ(SQL_CD_TRUE, connectionDead(connection.dbc));
}

TEST_F(FaultTest, QueryTimeoutEndsALongQueryAndASilentServer) {
    struct Case {
        const char* name;
        const char* fault;  // armed before the statement; empty: none
        const char* sql;
    };
    const Case cases[] = {
        {"a long query (the server is told to cancel it)", "", "select quintrel_sleep(60000)"},
        {"a server that stops answering the status polls", "hang:GetOperationStatus", "select 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevServerProcess server;
        OdbcConnection connection;
        ASSERT_TRUE(SQL_SUCCEEDED(connection.driverConnect(connectionString("127.0.0.1", server.port()))));
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0)));
        if (*c.fault) arm(server.port(), c.fault);
        const auto start = Clock::now();
        EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, (SQLCHAR*)c.sql, SQL_NTS));
        const double took = secondsSince(start);
        EXPECT_EQ("HYT00", stateOf(SQL_HANDLE_STMT, stmt)) << diagnostics(SQL_HANDLE_STMT, stmt);
        EXPECT_GE(took, 0.9);
        EXPECT_LT(took, 6.0);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // The connection goes on.
        EXPECT_TRUE(runOn(connection.dbc, "select 1").ok);
        EXPECT_EQ(SQL_CD_FALSE, connectionDead(connection.dbc));
    }
}

// ---- cancel -----------------------------------------------------------------------------------------------

size_t openSockets() {
    size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir)) {
        char target[256] = {0};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0)
            ++count;
    }
    ::closedir(dir);
    return count;
}

TEST_F(FaultTest, CancelFromAnotherThreadEndsAStalledFetchQuickly) {
    DevServerProcess server({"--sample-data"});
    OdbcConnection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(
        connection.driverConnect(connectionString("127.0.0.1", server.port(), "Database=sample;"))));
    size_t socketsAfterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt));
        ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)"select * from orders", SQL_NTS));
        arm(server.port(), "stall:FetchResults:1:30000");
        SQLRETURN fetched = SQL_SUCCESS;
        double fetchSeconds = 0;
        std::thread fetcher([&] {
            const auto start = Clock::now();
            fetched = SQLFetch(stmt);
            fetchSeconds = secondsSince(start);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto start = Clock::now();
        EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt));
        EXPECT_LT(secondsSince(start), 1.0);
        fetcher.join();
        EXPECT_EQ(SQL_ERROR, fetched);
        EXPECT_EQ("HY008", stateOf(SQL_HANDLE_STMT, stmt));
        EXPECT_LT(fetchSeconds, 5.0);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        arm(server.port(), "clear");
        // The connection goes on; cancels do not pile up connections.
        const Outcome next = runOn(connection.dbc, "select count(*) from orders");
        EXPECT_TRUE(next.ok) << next.message;
        if (round == 0)
            socketsAfterFirst = openSockets();
        else
            EXPECT_LE(openSockets(), socketsAfterFirst);
    }
}

// ---- read-ahead -------------------------------------------------------------------------------------------

size_t threadCount() {
    size_t count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
}

// 30,000 rows n = 0, 1, ... in order: three blocks of the driver's size.
std::string thirtyThousand(int port) {
    OdbcConnection c;
    EXPECT_TRUE(SQL_SUCCEEDED(c.driverConnect(connectionString("127.0.0.1", port)))) << c.diag();
    for (const char* sql : {"create table digits (d int)", "create table three (k int)",
                            "insert into digits values (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)",
                            "insert into three values (0),(1),(2)"}) {
        const Outcome o = runOn(c.dbc, sql);
        EXPECT_TRUE(o.ok) << sql << ": " << o.message;
    }
    return "select t.k * 10000 + a.d + 10 * b.d + 100 * c.d + 1000 * e.d as n from three t, digits a, "
           "digits b, digits c, digits e order by n";
}

// Reads a result in rowsets of 1000 until it ends or fails: the rows read, and how it ended.
struct Reading {
    SQLINTEGER rows = 0;
    bool inOrder = true;
    SQLRETURN last = SQL_SUCCESS;
    std::string state;
    std::string message;
};
Reading readAll(SQLHSTMT stmt) {
    Reading out;
    std::vector<SQLINTEGER> n(1000);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1000, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(stmt, 1, SQL_C_SLONG, n.data(), 0, nullptr);
    while ((out.last = SQLFetch(stmt)) == SQL_SUCCESS) {
        for (SQLULEN k = 0; k < fetched; ++k, ++out.rows) out.inOrder = out.inOrder && n[k] == out.rows;
    }
    if (out.last == SQL_ERROR) {
        out.state = stateOf(SQL_HANDLE_STMT, stmt);
        out.message = diagnostics(SQL_HANDLE_STMT, stmt);
    }
    return out;
}

// A fault at the fetch of the second block: with read-ahead that fetch is in flight while the first block is
// read, and its failure reaches the application on the same call, with the same diagnostics, as without.
TEST_F(FaultTest, AFailedReadAheadIsReportedOnTheFetchThatNeedsItsBlock) {
    DevServerProcess server;
    const std::string sql = thirtyThousand(server.port());
    struct Case {
        const char* fault;
        const char* state;
    };
    const Case cases[] = {{"reset", "08S01"},     {"drop", "08S01"},        {"malformed", "08S01"},
                          {"exception", "HY000"}, {"shortcolumn", "08S01"}, {"execdrop", "08S01"},
                          {"hang", "HYT01"}};
    for (const Case& c : cases) {
        Reading readings[2];
        SQLUINTEGER dead[2] = {0, 0};
        for (int ahead = 0; ahead < 2; ++ahead) {
            SCOPED_TRACE(std::string(c.fault) + (ahead ? " with read-ahead" : " on demand"));
            OdbcConnection connection;
            ASSERT_TRUE(SQL_SUCCEEDED(connection.driverConnect(
                connectionString("127.0.0.1", server.port(), "ReadAhead=" + std::to_string(ahead) + ";"))));
            SQLSetConnectAttr(connection.dbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)2, 0);
            SQLHSTMT stmt = nullptr;
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt));
            ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
            arm(server.port(), std::string(c.fault) + ":FetchResults:2");
            readings[ahead] = readAll(stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            arm(server.port(), "clear");
            dead[ahead] = connectionDead(connection.dbc);
            // A connection that is not dead goes on.
            if (dead[ahead] == SQL_CD_FALSE) {
                EXPECT_TRUE(runOn(connection.dbc, "select 1").ok);
            }
        }
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(SQL_ERROR, readings[1].last);
        EXPECT_EQ(10000, readings[1].rows);
        EXPECT_TRUE(readings[1].inOrder);
        EXPECT_EQ(c.state, readings[1].state) << readings[1].message;
        EXPECT_EQ(readings[0].rows, readings[1].rows);
        EXPECT_EQ(readings[0].state, readings[1].state);
        EXPECT_EQ(readings[0].message, readings[1].message);
        EXPECT_EQ(dead[0], dead[1]);
    }
}

// A read-ahead in flight (its reply held back by the server) when the application closes the cursor, frees
// the statement or cancels: each returns at once or after the reply, the connection goes on with the right
// rows, and no thread is left behind. A cancel ends the fetch in flight.
TEST_F(FaultTest, CloseFreeAndCancelWhileAReadAheadIsInFlight) {
    DevServerProcess server;
    const std::string sql = thirtyThousand(server.port());
    enum Action { CLOSE, FREE, CANCEL };
    struct Case {
        const char* name;
        Action action;
        int stallMs;
        // The action and the next statement together: at least the stall when they wait for the fetch in
        // flight (which shows it was sent ahead), at most a little more.
        double atLeastSeconds;
        double atMostSeconds;
    };
    const Case cases[] = {{"SQLFreeStmt(SQL_CLOSE) and a new execution", CLOSE, 2500, 1.0, 5.0},
                          {"SQLFreeHandle", FREE, 2500, 1.0, 5.0},
                          {"SQLCancel", CANCEL, 30000, 0.0, 5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdbcConnection connection;
        ASSERT_TRUE(SQL_SUCCEEDED(
            connection.driverConnect(connectionString("127.0.0.1", server.port(), "ReadAhead=1;"))));
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt));
        ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
        const size_t threadsBefore = threadCount();
        arm(server.port(), "stall:FetchResults:2:" + std::to_string(c.stallMs));
        SQLINTEGER n = -1;
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &n, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
        EXPECT_EQ(0, n);
        // The fetch of the next block reaches the server meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto start = Clock::now();
        switch (c.action) {
            case CLOSE: {
                EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
                EXPECT_LT(secondsSince(start), 1.0);
                ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
                const Reading again = readAll(stmt);
                EXPECT_EQ(SQL_NO_DATA, again.last) << again.message;
                EXPECT_EQ(30000, again.rows);
                EXPECT_TRUE(again.inOrder);
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                break;
            }
            case FREE:
                EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, stmt));
                break;
            case CANCEL:
                EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt));
                EXPECT_LT(secondsSince(start), 1.0);
                // The driver manager takes the cursor as closed by the cancel (HY010).
                EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                break;
        }
        const Outcome next = runOn(connection.dbc, "select count(*), max(n) from (" + sql + ") x");
        EXPECT_TRUE(next.ok) << next.message;
        EXPECT_EQ((Rows{{"30000", "29999"}}), next.rows);
        EXPECT_GE(secondsSince(start), c.atLeastSeconds);
        EXPECT_LT(secondsSince(start), c.atMostSeconds);
        EXPECT_LE(threadCount(), threadsBefore);
        arm(server.port(), "clear");
    }
}

// ---- the fault matrix -------------------------------------------------------------------------------------

// One workload per server call: what an application does that makes the driver send it, and a check of its
// data. A cell passes when the workload recovers with the right data, or fails cleanly with an allowed
// SQLSTATE within the time limit; afterwards the insert of the cell is on the server at most once (and
// exactly once when it reported success).
struct Workload {
    const char* method;
    std::function<Outcome(SQLHDBC, const std::string& table)> run;
};

Outcome tables(SQLHDBC dbc, int which) {
    Outcome out;
    const auto start = Clock::now();
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLRETURN rc = SQL_ERROR;
    switch (which) {
        case 0:
            // Every name absent and the type "%": the listing the server answers itself.
            rc = SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS);
            break;
        case 1:
            rc = SQLColumns(stmt, nullptr, 0, (SQLCHAR*)"sample", SQL_NTS, (SQLCHAR*)"orders", SQL_NTS,
                            nullptr, 0);
            break;
        case 2:
            rc = SQLGetTypeInfo(stmt, SQL_INTEGER);
            break;
        case 3:
            rc = SQLProcedures(stmt, nullptr, 0, (SQLCHAR*)"sample", SQL_NTS, (SQLCHAR*)"order_summary",
                               SQL_NTS);
            break;
        case 4:
            rc = SQLProcedureColumns(stmt, nullptr, 0, (SQLCHAR*)"sample", SQL_NTS, (SQLCHAR*)"order_summary",
                                     SQL_NTS, nullptr, 0);
            break;
        case 5:
            rc = SQLStatistics(stmt, nullptr, 0, (SQLCHAR*)"sample", SQL_NTS, (SQLCHAR*)"orders", SQL_NTS,
                               SQL_INDEX_ALL, SQL_QUICK);
            break;
    }
    size_t rows = 0;
    while (SQL_SUCCEEDED(rc) && (rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        if (SQL_SUCCEEDED(rc)) ++rows;
    }
    if (rc == SQL_NO_DATA) rc = SQL_SUCCESS;
    // The listing of every table grows with the tables of the matrix: only that it has rows counts.
    out.rows = {{which == 0 ? std::string(rows > 0 ? "some" : "none") : std::to_string(rows)}};
    return finished(out, rc, stmt, start);
}

Outcome prepared(SQLHDBC dbc, const std::string& table) {
    Outcome out;
    const auto start = Clock::now();
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLINTEGER value = 7;
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLPrepare(stmt, (SQLCHAR*)("insert into " + table + " values (?)").c_str(), SQL_NTS);
    if (SQL_SUCCEEDED(rc))
        rc =
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &indicator);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
    return finished(out, rc, stmt, start);
}

TEST_F(FaultTest, FaultMatrix) {
    DevServerProcess server({"--sample-data"});
    constexpr int kTimeoutSeconds = 2;
    const std::vector<Workload> workloads = {
        {"OpenSession", nullptr},
        {"ExecuteStatement",
         [](SQLHDBC dbc, const std::string& t) { return runOn(dbc, "insert into " + t + " values (7)"); }},
        // A statement with a time limit is polled; without one the server answers when it has ended.
        {"GetOperationStatus",
         [](SQLHDBC dbc, const std::string& t) {
             return runOn(dbc, "insert into " + t + " values (7)", 60);
         }},
        {"GetResultSetMetadata",
         [](SQLHDBC dbc, const std::string&) { return runOn(dbc, "select count(*) from orders"); }},
        {"FetchResults",
         [](SQLHDBC dbc, const std::string&) { return runOn(dbc, "select count(*) from orders"); }},
        {"CloseOperation",
         [](SQLHDBC dbc, const std::string& t) {
             Outcome first = runOn(dbc, "select count(*) from orders");
             Outcome second = runOn(dbc, "insert into " + t + " values (7)");
             if (!first.ok) return first;
             second.seconds += first.seconds;
             return second;
         }},
        {"GetDatabaseOrTables", [](SQLHDBC dbc, const std::string&) { return tables(dbc, 0); }},
        {"GetColumns", [](SQLHDBC dbc, const std::string&) { return tables(dbc, 1); }},
        {"GetTypeInfo", [](SQLHDBC dbc, const std::string&) { return tables(dbc, 2); }},
        {"GetProcedures", [](SQLHDBC dbc, const std::string&) { return tables(dbc, 3); }},
        {"GetProcedureColumns", [](SQLHDBC dbc, const std::string&) { return tables(dbc, 4); }},
        {"GetStatistics", [](SQLHDBC dbc, const std::string&) { return tables(dbc, 5); }},
        {"PreCompileStatement", [](SQLHDBC dbc, const std::string& t) { return prepared(dbc, t); }},
        {"ExecutePreCompiledStatement", [](SQLHDBC dbc, const std::string& t) { return prepared(dbc, t); }},
        {"CloseSession", nullptr},
    };
    const std::vector<std::string> faults = {"drop",      "reset",  "stall:1:300", "hang",    "malformed",
                                             "exception", "forget", "execdrop",    "negative"};
    // The data every workload must see when it succeeds, from a clean run.
    std::map<std::string, Rows> expected;
    {
        OdbcConnection clean;
        ASSERT_TRUE(SQL_SUCCEEDED(
            clean.driverConnect(connectionString("127.0.0.1", server.port(), "Database=sample;"))));
        ASSERT_TRUE(runOn(clean.dbc, "create table matrix_clean (a int)").ok);
        for (const Workload& w : workloads) {
            if (!w.run) continue;
            const Outcome o = w.run(clean.dbc, "matrix_clean");
            ASSERT_TRUE(o.ok) << w.method << ": " << o.message;
            expected[w.method] = o.rows;
        }
    }
    FaultArm armer(server.port());
    std::ostringstream matrix;
    matrix << std::left << std::setw(28) << "call \\ fault";
    for (const std::string& f : faults) matrix << std::setw(11) << f.substr(0, f.find(':'));
    matrix << "\n";
    int cell = 0;
    int failures = 0;
    for (const Workload& w : workloads) {
        matrix << std::setw(28) << w.method;
        for (const std::string& f : faults) {
            ++cell;
            const std::string action = f.substr(0, f.find(':'));
            const std::string rest = f.find(':') == std::string::npos ? "" : f.substr(f.find(':'));
            const std::string rule = action + ":" + w.method + rest;
            const std::string table = "matrix_" + std::to_string(cell);
            ASSERT_TRUE(control(server.port(), "create table sample." + table + " (a int)").ok);
            std::string verdict;
            std::string why;
            OdbcConnection c;
            SQLSetConnectAttr(c.dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)(intptr_t)kTimeoutSeconds, 0);
            bool reportedInsert = false;
            bool insertOk = false;
            const bool inserts = w.run && std::string(w.method).find("Statement") != std::string::npos;
            const bool closeInsert = std::string(w.method) == "CloseOperation";
            if (std::string(w.method) == "OpenSession") {
                armer.send(rule);
                const auto start = Clock::now();
                const SQLRETURN rc =
                    c.driverConnect(connectionString("127.0.0.1", server.port(), "Database=sample;"));
                const double took = secondsSince(start);
                if (SQL_SUCCEEDED(rc)) {
                    const Outcome o = runOn(c.dbc, "select count(*) from orders");
                    verdict = o.ok && o.rows == expected["FetchResults"] ? "ok" : "FAIL";
                    why = o.message;
                } else {
                    const std::string s = stateOf(SQL_HANDLE_DBC, c.dbc);
                    verdict =
                        (s == "08004" || s == "HYT00") && took < kTimeoutSeconds * 3 + 5 ? s : "FAIL:" + s;
                    why = c.diag();
                }
            } else {
                ASSERT_TRUE(SQL_SUCCEEDED(
                    c.driverConnect(connectionString("127.0.0.1", server.port(), "Database=sample;"))));
                SQLSetConnectAttr(c.dbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)(intptr_t)kTimeoutSeconds,
                                  0);
                arm(server.port(), rule);
                if (w.run) {
                    const Outcome o = w.run(c.dbc, table);
                    reportedInsert = inserts || closeInsert;
                    insertOk = o.ok;
                    if (o.ok) {
                        verdict = o.rows == expected[w.method] ? "ok" : "FAIL:data";
                    } else {
                        const bool allowed = o.state == "08S01" || o.state == "HYT01" || o.state == "HYT00" ||
                                             (action == "exception" && o.state == "HY000") ||
                                             (action == "malformed" && o.state == "HY000");
                        verdict =
                            allowed && o.seconds < kTimeoutSeconds * 2 + 5 ? o.state : "FAIL:" + o.state;
                    }
                    why = o.message;
                    const SQLUINTEGER dead = connectionDead(c.dbc);
                    const Outcome after = runOn(c.dbc, "select 5");
                    if (dead == SQL_CD_FALSE && !after.ok) {
                        verdict = "FAIL:after";
                        why = after.message;
                    }
                    if (dead == SQL_CD_TRUE && after.state != "08S01") verdict = "FAIL:dead";
                } else {
                    // CloseSession: the disconnect.
                    const Outcome o = runOn(c.dbc, "select 1");
                    const auto start = Clock::now();
                    const SQLRETURN rc = c.disconnect();
                    verdict = o.ok && SQL_SUCCEEDED(rc) && secondsSince(start) < kTimeoutSeconds * 2 + 5
                                  ? (rc == SQL_SUCCESS ? "ok" : "01000")
                                  : "FAIL";
                }
            }
            armer.send("clear");
            if (reportedInsert) {
                const Outcome count = control(server.port(), "select count(*) from sample." + table);
                ASSERT_TRUE(count.ok) << count.message;
                const std::string n = count.rows.empty() ? "?" : count.rows[0][0];
                if (n != "0" && n != "1") verdict = "FAIL:" + n + "rows";
                if (insertOk && n != "1") verdict = "FAIL:lost";
            }
            if (verdict.rfind("FAIL", 0) == 0) {
                ++failures;
                ADD_FAILURE() << w.method << " x " << action << ": " << verdict << " " << why;
            }
            matrix << std::setw(11) << verdict;
        }
        matrix << "\n";
    }
    std::cout << "\nFault matrix (ok: transparent recovery with the right data; a SQLSTATE: a clean error in "
                 "time)\n"
              << matrix.str() << std::flush;
    EXPECT_EQ(failures, 0);
}

}  // namespace
