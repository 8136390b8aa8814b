#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "DevServerProcess.h"
#include "HiveClient2/HiveConnection.h"
#include "HiveClient2/HiveOperation.h"
#include "HiveClient2/HiveResultSet.h"
#include "HiveClient2/HiveType.h"
#include "ServerTestSupport.h"
#include "common/Text.h"

namespace {

using DevServer = quintrel::testing::DevServerProcess;
using Rows = std::vector<std::vector<std::string>>;

// The driver finds its SASL plug-ins beside its registered library: register one in private ini files
// whose "Plugins" directory is the system's plug-in directory.
class PluginEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = makeTempDirectory("clientlib-odbc");
        writeTextFile(dir_ + "/odbcinst.ini",
                      "[Zelmor Quintrel ODBC Driver]\nDriver=" + dir_ + "/libquintrelodbc.so\n");
        writeTextFile(dir_ + "/odbc.ini", "");
        ASSERT_EQ(::symlink(QUINTREL_TEST_SASL_PLUGIN_DIR, (dir_ + "/Plugins").c_str()), 0);
        ::setenv("ODBCSYSINI", dir_.c_str(), 1);
        ::setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    }
    void TearDown() override { removeTree(dir_); }

  private:
    std::string dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

// Credential files shared by the authentication tests.
class Credentials {
  public:
    Credentials() : dir_(makeTempDirectory("clientlib-auth")) {
        writeTextFile(users(), "bob:s3cret%pw\n");
        writeTextFile(tickets(), "ticket-42\n");
        writeTextFile(tokens(), "token-7 carol\n");
    }
    ~Credentials() { removeTree(dir_); }
    std::string users() const { return dir_ + "/users"; }
    std::string tickets() const { return dir_ + "/tickets"; }
    std::string tokens() const { return dir_ + "/tokens"; }

  private:
    std::string dir_;
};

// ---- authentication, buffered and framed ------------------------------------------------------------------

class MechanismTest : public ::testing::TestWithParam<bool> {
  protected:
    static std::vector<std::string> serverOptions(const Credentials& files, bool framed) {
        std::vector<std::string> options = {"--users-file",  files.users(),   "--tickets-file",
                                            files.tickets(), "--tokens-file", files.tokens()};
        if (framed) options.push_back("--framed");
        return options;
    }
    std::pair<std::string, std::string> framed() const { return {"Framed", GetParam() ? "1" : "0"}; }
};

TEST_P(MechanismTest, EveryMechanismLogsInAndWrongCredentialsDoNot) {
    Credentials files;
    DevServer server(serverOptions(files, GetParam()));
    const int port = server.port();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        bool succeeds;
    };
    const Case cases[] = {
        {"none", {{"Mech", "NONE"}, {"User", "ignored"}}, true},
        {"ldap", {{"Mech", "LDAP"}, {"User", "bob"}, {"Password", "s3cret%pw"}}, true},
        {"ldap wrong password", {{"Mech", "LDAP"}, {"User", "bob"}, {"Password", "wrong"}}, false},
        {"token", {{"Mech", "Token"}, {"Token", "token-7"}}, true},
        {"wrong token", {{"Mech", "Token"}, {"Token", "token-8"}}, false},
        {"ticket", {{"Mech", "Ticket"}, {"Ticket", "ticket-42"}}, true},
        {"wrong ticket", {{"Mech", "Ticket"}, {"Ticket", "ticket-43"}}, false},
    };
    for (const Case& c : cases) {
        auto settings = c.settings;
        settings.push_back(framed());
        ClientSession session(serverSettings(port, settings));
        EXPECT_EQ(session.open(), c.succeeds) << c.name << ": " << session.err.message;
        if (session.open()) {
            EXPECT_EQ(session.query("select 1 + 1"), (Rows{{"2"}})) << c.name;
        } else {
            EXPECT_STREQ(session.err.message, "Unable to connect to Hive server.") << c.name;
            // No secret reaches the error text.
            for (const char* secret : {"s3cret", "wrong", "token-8", "ticket-43"}) {
                EXPECT_EQ(std::string(session.err.message).find(secret), std::string::npos);
            }
        }
    }
}

TEST_P(MechanismTest, TicketUserNamesTheHostThatAnswered) {
    Credentials files;
    DevServer server(serverOptions(files, GetParam()));
    // 127.0.0.2 is loopback too, but nothing listens there: the second host answers.
    const std::string hosts = "127.0.0.2,127.0.0.1";
    ClientSession session(serverSettings(
        server.port(), {{"Host", hosts}, {"Mech", "Ticket"}, {"Ticket", "ticket-42"}, framed()}));
    ASSERT_TRUE(session.open()) << session.err.message;
    EXPECT_EQ(session.connection->getCurrentHost(), "127.0.0.1");
    EXPECT_EQ(session.connection->getUser(), "hive://127.0.0.1:" + std::to_string(server.port()));
}

INSTANTIATE_TEST_SUITE_P(Transports, MechanismTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Framed" : "Buffered";
                         });

TEST(AnonymousLoginTest, PasswordComesFromTheSetting) {
    DevServer server({"--anonymous-password", "guest-pw"});
    {
        ClientSession byDefault(serverSettings(server.port()));
        EXPECT_FALSE(byDefault.open());
    }
    ClientSession configured(serverSettings(server.port(), {{"AnonymousPassword", "guest-pw"}}));
    EXPECT_TRUE(configured.open()) << configured.err.message;
}

// ---- host lists
// ---------------------------------------------------------------------------------------------

TEST(FailoverTest, DeadHostsAreSkippedInOrder) {
    DevServer server;
    for (const char* hosts :
         {"127.0.0.2,127.0.0.1", "{127.0.0.2,127.0.0.1}", "127.0.0.1,", "{127.0.0.2,,127.0.0.1,}"}) {
        ClientSession session(serverSettings(server.port(), {{"Host", hosts}}));
        ASSERT_TRUE(session.open()) << hosts << ": " << session.err.message;
        EXPECT_EQ(session.connection->getCurrentHost(), "127.0.0.1") << hosts;
    }
    ClientSession none(serverSettings(server.port(), {{"Host", "127.0.0.2,127.0.0.3"}}));
    EXPECT_FALSE(none.open());
    EXPECT_STREQ(none.err.message, "Unable to connect to Hive server.");
}

// ---- session start-up
// ---------------------------------------------------------------------------------------

TEST(SessionStartTest, DatabaseTransactionTypeAndSettingsReachTheServer) {
    DevServer server({"--sample-data"});
    // Sorted, the later setting of the same key wins: "quintrel.k=2" is run after "quintrel.k=1".
    ClientSession session(serverSettings(server.port(), {{"Database", "sample"}, {"Transtype", "ordinary"}}),
                          {u"quintrel.k=2", u"quintrel.k=1", u"quintrel.other=x y"});
    ASSERT_TRUE(session.open()) << session.err.message;
    EXPECT_EQ(session.query("select count(*) from orders").size(), 1u);  // no database prefix needed
    EXPECT_EQ(session.query("set transaction.type"), (Rows{{"transaction.type=ordinary"}}));
    EXPECT_EQ(session.query("set quintrel.k"), (Rows{{"quintrel.k=2"}}));
    EXPECT_EQ(session.query("set quintrel.other"), (Rows{{"quintrel.other=x y"}}));

    ClientSession missing(serverSettings(server.port(), {{"Database", "nosuchdb"}}));
    EXPECT_FALSE(missing.open());
    EXPECT_NE(std::string(missing.err.message).find("nosuchdb"), std::string::npos) << missing.err.message;

    // The database is sent as an identifier: text in the setting never becomes SQL of the "use" statement.
    for (const char* injected : {"sample -- rest", "sample/* rest */", "sample` set `x"}) {
        ClientSession wrong(serverSettings(server.port(), {{"Database", injected}}));
        EXPECT_FALSE(wrong.open()) << injected;
    }
}

// ---- statements
// ---------------------------------------------------------------------------------------------

TEST(StatementTest, ServerErrorsCarryTheirMessageAndCode) {
    DevServer server;
    ClientSession session(serverSettings(server.port()));
    ASSERT_TRUE(session.open()) << session.err.message;
    HiveResultSet* resultSet = nullptr;
    EXPECT_EQ(DBExecute(session.operation, u"select * from no_such_table", &resultSet, 0, 0, &session.err,
                        kErrLen, 0),
              HIVE_ERROR);
    EXPECT_EQ(resultSet, nullptr);
    EXPECT_NE(std::string(session.err.message).find("no_such_table"), std::string::npos)
        << session.err.message;
    EXPECT_EQ(session.err.nativeError, 10001);
    // The operation stays usable.
    EXPECT_EQ(session.query("select 'ok'"), (Rows{{"ok"}}));
}

TEST(StatementTest, DelayedStatementIsPolledToCompletionAndCancelEndsIt) {
    DevServer server;
    ClientSession session(serverSettings(server.port()));
    ASSERT_TRUE(session.open()) << session.err.message;
    ASSERT_EQ(session.run("set quintrel.delay.ms=400"), HIVE_SUCCESS) << session.err.message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.query("select 7"), (Rows{{"7"}}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    ASSERT_EQ(session.run("set quintrel.delay.ms=20000"), HIVE_SUCCESS) << session.err.message;
    _hive_err_info cancelErr{};
    HiveReturn cancelResult = HIVE_ERROR;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancelResult = DBCancel(session.operation, &cancelErr, kErrLen);
    });
    const auto cancelStart = std::chrono::steady_clock::now();
    EXPECT_EQ(session.run("select 8"), HIVE_ERROR);
    canceller.join();
    EXPECT_STREQ(session.err.message, "Operation canceled");
    EXPECT_STREQ(session.err.sqlState, "HY008");
    EXPECT_EQ(cancelResult, HIVE_SUCCESS) << cancelErr.message;
    EXPECT_LT(std::chrono::steady_clock::now() - cancelStart, std::chrono::seconds(10));
}

TEST(StatementTest, RowCountAndCatalogListings) {
    DevServer server({"--sample-data"});
    ClientSession session(serverSettings(server.port(), {{"Database", "sample"}}));
    ASSERT_TRUE(session.open()) << session.err.message;
    ASSERT_EQ(session.run("create table t (a INT, b STRING)"), HIVE_SUCCESS) << session.err.message;
    HiveResultSet* resultSet = nullptr;
    ASSERT_EQ(DBExecute(session.operation, u"insert into t values (1, 'x'), (2, 'y')", &resultSet, 0, 0,
                        &session.err, kErrLen, 0),
              HIVE_SUCCESS)
        << session.err.message;
    int64_t count = -1;
    EXPECT_EQ(DBGetRowCount(resultSet, &count, &session.err, kErrLen), HIVE_SUCCESS);
    EXPECT_EQ(count, 2);
    DBCloseResultSet(resultSet, &session.err, kErrLen);

    ASSERT_EQ(DBColumns(session.operation, nullptr, 4096, u"IDENTIFIER_KW_NULL", u"sample", u"t",
                        u"IDENTIFIER_KW_NULL", &resultSet, &session.err, kErrLen),
              HIVE_SUCCESS)
        << session.err.message;
    const Rows columns = fetchAllText(resultSet, 1);
    DBCloseResultSet(resultSet, &session.err, kErrLen);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0][0], "QUINTREL");
    EXPECT_EQ(columns[1][3], "b");
    EXPECT_EQ(columns[1][5], "STRING");
    EXPECT_EQ(columns[1][6], "4096");

    ASSERT_EQ(DBTables(session.operation, u"IDENTIFIER_KW_NULL", u"sample", u"t", "TABLE", &resultSet,
                       &session.err, kErrLen),
              HIVE_SUCCESS)
        << session.err.message;
    const Rows tables = fetchAllText(resultSet);
    DBCloseResultSet(resultSet, &session.err, kErrLen);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0][0], "QUINTREL");
    EXPECT_EQ(tables[0][2], "t");
}

// ---- pre-compiled statements
// --------------------------------------------------------------------------------

TEST(PreCompiledTest, TypedParametersOutputValuesAndTwoCursors) {
    DevServer server({"--sample-data"});
    ClientSession session(serverSettings(server.port(), {{"Database", "sample"}}));
    ASSERT_TRUE(session.open()) << session.err.message;
    ASSERT_EQ(
        session.run("create procedure twice (IN n INT, IN s STRING, OUT doubled INT, OUT shout STRING, "
                    "OUT first_cursor REF CURSOR, OUT second_cursor REF CURSOR) AS BEGIN "
                    "SET doubled = :n * 2; SET shout = upper(:s); "
                    "OPEN first_cursor FOR SELECT :n AS n, :s AS s; "
                    "OPEN second_cursor FOR SELECT item FROM orders WHERE quantity > :n ORDER BY item; END"),
        HIVE_SUCCESS)
        << session.err.message;

    ASSERT_EQ(DBPreCompile(session.operation, u"call twice(?, ?, ?, ?, ?, ?)", nullptr, 6, &session.err,
                           kErrLen, 0),
              HIVE_SUCCESS)
        << session.err.message;
    const int types[] = {HT_INT, HT_STRING, HT_INT, HT_STRING, HT_CURSOR, HT_CURSOR};
    const char* const texts[] = {"1", "'it''s'", nullptr, nullptr, nullptr, nullptr};
    const int directions[] = {1, 1, 4, 4, 4, 4};
    ASSERT_EQ(DBSetParameters(session.operation, 6, types, texts, directions, &session.err, kErrLen, 0),
              HIVE_SUCCESS)
        << session.err.message;
    HiveResultSet* resultSet = nullptr;
    ASSERT_EQ(startExecution(session.operation, u"call twice(?, ?, ?, ?, ?, ?)", 3, &resultSet, 0, 0,
                             &session.err, kErrLen, 0),
              HIVE_SUCCESS)
        << session.err.message;

    std::string value;
    ASSERT_EQ(DBGetParam(session.operation, 3, &value, nullptr, &session.err, kErrLen), HIVE_SUCCESS)
        << session.err.message;
    EXPECT_EQ(value, "2");
    ASSERT_EQ(DBGetParam(session.operation, 4, &value, nullptr, &session.err, kErrLen), HIVE_SUCCESS);
    EXPECT_EQ(value, "IT''S");
    EXPECT_EQ(DBGetParam(session.operation, 1, &value, nullptr, &session.err, kErrLen), HIVE_ERROR);
    EXPECT_STREQ(session.err.message, "Not an output type param!");

    EXPECT_EQ(fetchAllText(resultSet), (Rows{{"1", "it''s"}}));
    bool more = false;
    ASSERT_EQ(DBHasMoreResultSets(session.operation, resultSet, &more, &session.err, kErrLen), HIVE_SUCCESS)
        << session.err.message;
    ASSERT_TRUE(more);
    const Rows items = fetchAllText(resultSet);
    EXPECT_FALSE(items.empty());
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
    EXPECT_NE(std::find(items.begin(), items.end(), std::vector<std::string>{"notebook"}), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), std::vector<std::string>{"stapler"}), items.end());
    ASSERT_EQ(DBHasMoreResultSets(session.operation, resultSet, &more, &session.err, kErrLen), HIVE_SUCCESS);
    EXPECT_FALSE(more);
    DBCloseResultSet(resultSet, &session.err, kErrLen);
}

// ---- lost connections and timeouts
// --------------------------------------------------------------------------

std::string sessionGuid(HiveConnection* connection) {
    return connection->getSession()->sessionHandle.sessionId.guid;
}

// Arms a fault rule from a session of its own (a "set" of the tested session would be replayed on repair).
void armFault(int port, const std::string& rule) {
    ClientSession control(serverSettings(port));
    ASSERT_TRUE(control.open()) << control.err.message;
    ASSERT_EQ(control.run("set quintrel.fault=" + rule), HIVE_SUCCESS) << control.err.message;
}

TEST(ReconnectTest, ConnectionDroppedDuringGetColumnsIsRepaired) {
    DevServer server({"--sample-data"});
    ClientSession session(serverSettings(server.port(), {{"Database", "sample"}}));
    ASSERT_TRUE(session.open()) << session.err.message;
    const std::string before = sessionGuid(session.connection);
    armFault(server.port(), "drop:GetColumns:1");
    HiveResultSet* resultSet = nullptr;
    ASSERT_EQ(DBColumns(session.operation, nullptr, 4096, u"IDENTIFIER_KW_NULL", u"sample", u"orders",
                        u"IDENTIFIER_KW_NULL", &resultSet, &session.err, kErrLen),
              HIVE_SUCCESS)
        << session.err.message;
    EXPECT_EQ(fetchAllText(resultSet).size(), 6u);
    DBCloseResultSet(resultSet, &session.err, kErrLen);
    EXPECT_NE(sessionGuid(session.connection), before);                  // a new session on a new connection
    EXPECT_EQ(session.query("select count(*) from orders").size(), 1u);  // "use sample" again
}

TEST(ReconnectTest, LiveServerErrorIsReportedWithoutReconnecting) {
    DevServer server({"--sample-data"});
    ClientSession session(serverSettings(server.port(), {{"Database", "sample"}}));
    ASSERT_TRUE(session.open()) << session.err.message;
    const std::string before = sessionGuid(session.connection);
    armFault(server.port(), "exception:GetColumns:1");
    HiveResultSet* resultSet = nullptr;
    EXPECT_EQ(DBColumns(session.operation, nullptr, 4096, u"IDENTIFIER_KW_NULL", u"sample", u"orders",
                        u"IDENTIFIER_KW_NULL", &resultSet, &session.err, kErrLen),
              HIVE_ERROR);
    // An exception answer is an error of that call, with the server's text.
    EXPECT_STREQ(session.err.message, "The server refused the call: injected fault at GetColumns");
    if (resultSet) DBCloseResultSet(resultSet, &session.err, kErrLen);
    EXPECT_EQ(sessionGuid(session.connection), before);
    // The failure did not disable the repair of the next call.
    armFault(server.port(), "drop:GetColumns:1");
    ASSERT_EQ(DBColumns(session.operation, nullptr, 4096, u"IDENTIFIER_KW_NULL", u"sample", u"orders",
                        u"IDENTIFIER_KW_NULL", &resultSet, &session.err, kErrLen),
              HIVE_SUCCESS)
        << session.err.message;
    DBCloseResultSet(resultSet, &session.err, kErrLen);
}

TEST(ReconnectTest, ConnectionDroppedDuringFetchIsReportedAndRepairedForTheNextCall) {
    DevServer server({"--sample-data"});
    ClientSession session(serverSettings(server.port(), {{"Database", "sample"}}));
    ASSERT_TRUE(session.open()) << session.err.message;
    const std::string before = sessionGuid(session.connection);
    HiveResultSet* resultSet = nullptr;
    ASSERT_EQ(
        DBExecute(session.operation, u"select * from orders", &resultSet, 0, 0, &session.err, kErrLen, 0),
        HIVE_SUCCESS)
        << session.err.message;
    armFault(server.port(), "drop:FetchResults:1");
    size_t ready = 10;
    // The rows of the lost operation are gone with it: the fetch fails as a lost link.
    EXPECT_EQ(DBFetch(resultSet, &session.err, kErrLen, 1, &ready), HIVE_ERROR);
    EXPECT_STREQ(session.err.sqlState, "08S01");
    EXPECT_NE(sessionGuid(session.connection), before);
    EXPECT_FALSE(DBIsConnectionDead(session.connection));
    DBCloseResultSet(resultSet, &session.err, kErrLen);
    // The repaired session is back in "sample".
    EXPECT_EQ(session.query("select count(*) from orders").size(), 1u);
}

// A connection whose socket gives up waiting after half a second.
struct ImpatientConnection {
    explicit ImpatientConnection(int port) : connection(new HiveConnection(serverSettings(port), {})) {
        connection->setSocketTimeouts(2000, 500);
        connection->initialize();
        operation = DBCreateOperation(connection);
    }
    ~ImpatientConnection() {
        _hive_err_info ignored{};
        DBDestroyOperationHandler(operation, &ignored, kErrLen);
        delete connection;
    }
    HiveConnection* connection;
    HiveOperation* operation;
    _hive_err_info err{};
};

TEST(TimeoutTest, TimedOutTransportGivesResultFive) {
    {
        DevServer server(
            {"--fault", "stall:GetDatabaseOrTables:1:2500", "--fault", "stall:GetDatabaseOrTables:2:2500"});
        ImpatientConnection client(server.port());
        HiveResultSet* resultSet = nullptr;
        EXPECT_EQ(DBTables(client.operation, u"IDENTIFIER_KW_NULL", u"default", u"IDENTIFIER_KW_NULL",
                           "TABLE", &resultSet, &client.err, kErrLen),
                  HIVE_TIMEOUT)
            << client.err.message;
        if (resultSet) DBCloseResultSet(resultSet, &client.err, kErrLen);
    }
    {
        DevServer server({"--fault", "stall:ExecuteStatement:1:2500", "--fault",
                          "stall:ExecuteStatement:2:2500", "--fault", "stall:ExecuteStatement:3:2500"});
        ImpatientConnection client(server.port());
        EXPECT_EQ(DBExecuteOnly(client.operation, u"select 1", &client.err, kErrLen, 0, nullptr),
                  HIVE_TIMEOUT);
        EXPECT_EQ(client.err.nativeError, 2);  // TIMED_OUT
    }
}

}  // namespace
