// The connection handle against a stand-in client library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <fstream>
#include <functional>

#include "ConnectionTestSupport.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

using namespace quintrel;
using namespace quintrel_test;

namespace {

// Casts away const because the ODBC entry points take non-const SQLWCHAR*. The pointer is valid
// only while text lives, so temporaries work only within one full expression.
SQLWCHAR* w(const std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str()));
}

// Any non-null window handle; the prompting paths distinguish only null from non-null.
SQLHWND const kWindow = reinterpret_cast<SQLHWND>(0x1);

// Reads the current diagnostic record of a handle, converted to UTF-8 for comparison.
std::string stateOf(const OdbcObject& object) {
    return toUtf8(object.error().record().sqlstate);
}
std::string messageOf(const OdbcObject& object) {
    return toUtf8(object.error().record().message);
}

// An environment with one allocated connection; the stand-in server outlives both.
class ConnectorTest : public ::testing::Test {
  protected:
    // server is the first member, so the facade is installed before the environment and connection
    // exist and removed after them.
    ConnectorTest() {
        env.sqlAllocEnv();
        dbc = new ODBCConnector(&env);
        EXPECT_EQ(SQL_SUCCESS, dbc->sqlAllocConnect());
    }

    SQLRETURN driverConnect(const std::u16string& in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                            SQLHWND window = nullptr) {
        return dbc->sqlDriverConnect(window, w(in), SQL_NTS, nullptr, 0, nullptr, completion);
    }

    FakeServer server;
    ODBCEnv env;
    ODBCConnector* dbc = nullptr;
};

// One refused call: the SQLSTATE and message expected on the connection; a null message means the
// state table's own text.
struct FailureCase {
    const char* name;
    std::function<SQLRETURN(ODBCConnector&)> call;
    const char* state;
    const char* message;
};

// Lets gtest print a case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class ConnectFailures : public ConnectorTest, public ::testing::WithParamInterface<FailureCase> {};

// The setup library is removed first, so the prompt case cannot find it. Every case must fail
// before the fake server is opened.
TEST_P(ConnectFailures, ReportTheRecordAndStayUnconnected) {
    const FailureCase& c = GetParam();
    installSetupLibrary(false);
    EXPECT_EQ(SQL_ERROR, c.call(*dbc));
    EXPECT_EQ(c.state, stateOf(*dbc));
    // No message in the case: the table's own text of the state.
    std::string expected = c.message ? c.message : toUtf8(sqlStateTable[MYERR_28000].message);
    EXPECT_EQ(expected, messageOf(*dbc));
    EXPECT_FALSE(dbc->connected());
    EXPECT_EQ(0, server.opened);
}

const FailureCase kFailures[] = {
    {"ConnectWithoutDsn", [](ODBCConnector& c) { return c.sqlConnect(nullptr, 0, nullptr, 0, nullptr, 0); },
     "HY000", "Invaild DSN"},
    {"DriverConnectWithoutString",
     [](ODBCConnector& c) { return c.sqlDriverConnect(nullptr, nullptr, 0, nullptr, 0, nullptr, 0); },
     "HY000", "Bad argument"},
    {"BrowseWithoutString",
     [](ODBCConnector& c) { return c.sqlBrowseConnect(nullptr, 0, nullptr, 0, nullptr); }, "HY000",
     "Bad argument"},
    {"MissingHost",
     [](ODBCConnector& c) {
         // There is no Host in the string and no data source to supply one.
         return c.sqlDriverConnect(nullptr, w(u"Hive=x"), SQL_NTS, nullptr, 0, nullptr, 0);
     },
     "HY000", "General driver defined error"},
    {"MissingHostThroughDataSource",
     [](ODBCConnector& c) { return c.sqlConnect(w(u"NoSuchSource"), SQL_NTS, nullptr, 0, nullptr, 0); },
     "HY000", "General driver defined error"},
    {"LdapWithoutPassword",
     [](ODBCConnector& c) {
         // UID is given but no password, so the LDAP check refuses with 28000 before any open.
         return c.sqlDriverConnect(nullptr, w(u"Host=h;Hive=x;HS2AuthMech=3;UID=u"), SQL_NTS, nullptr, 0,
                                   nullptr, 0);
     },
     "28000", nullptr},
    {"UnknownMechanism",
     [](ODBCConnector& c) {
         return c.sqlDriverConnect(nullptr, w(u"Host=h;Hive=x;Mech=kerberos"), SQL_NTS, nullptr, 0, nullptr,
                                   0);
     },
     "HY000", "Not supported mechanism type!"},
    {"UnknownMechanismInDataSource",
     [](ODBCConnector& c) { return c.sqlConnect(w(u"BadMech"), SQL_NTS, nullptr, 0, nullptr, 0); }, "HY000",
     "Not supported mechanism type!"},
    {"PromptWithoutSetupLibrary",
     [](ODBCConnector& c) {
         // A window and SQL_DRIVER_PROMPT want a prompt, but no setup library is installed.
         return c.sqlDriverConnect(kWindow, w(u"Host=h;Hive=x"), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_PROMPT);
     },
     "HY000", "Fail to initialize the DriverPrompt function"},
};

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Connector, ConnectFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectorTest, LdapDataSourceWithUserButNoPasswordIsAnAuthorizationError) {
    // Mech=LDAP comes from the connection's data source; SQLConnectW adds the user only.
    EXPECT_EQ(SQL_ERROR, dbc->sqlDriverConnect(nullptr, w(u"DSN=Plain;Mech=LDAP;UID=x;User=bob"), SQL_NTS,
                                               nullptr, 0, nullptr, 0));
    // Plain supplies only Host and Hive; mechanism and users come from the string, and no password
    // is anywhere, hence 28000.
    EXPECT_EQ("28000", stateOf(*dbc));
}

// The refusal message lists every setting, sorted by key, with defaults filled in
// (DATABASE=default, PORT=10000, FRAMED=0), and omits PWD and the token. The output buffer,
// written earlier, keeps them.
TEST_F(ConnectorTest, ServerRefusalGives08004WithTheStringWithoutSecrets) {
    server.openError = "Peer indicated failure: Error validating the login";
    SQLWCHAR out[512];
    SQLSMALLINT length = 0;
    std::u16string in = u"Host=h;Hive=x;Mech=LDAP;UID=u;User=u;PWD=hunter2;VeltraneToken=tk9";
    EXPECT_EQ(SQL_ERROR, dbc->sqlDriverConnect(nullptr, w(in), SQL_NTS, out, 512, &length, 0));
    EXPECT_EQ("08004", stateOf(*dbc));
    EXPECT_EQ(
        " Failed to connect to DATABASE=default;DRIVER={Zelmor Quintrel ODBC Driver};FRAMED=0;HIVE=x;HOST=h;"
        "MECH=LDAP;PORT=10000;TRANSTYPE=;USE_ESCAPE=true;USER=u;",
        messageOf(*dbc));
    // The completed string went out before the server was asked, secrets included.
    std::string written = toUtf8(fromSqlWChar(out));
    EXPECT_NE(std::string::npos, written.find("PASSWORD=hunter2;")) << written;
    EXPECT_NE(std::string::npos, written.find("TOKEN=tk9;")) << written;
    // The returned length equals the characters written, because 512 was room enough.
    EXPECT_EQ(static_cast<SQLSMALLINT>(sqlWCharLength(out)), length);
    EXPECT_FALSE(dbc->connected());
    // A new attempt parses again and may succeed.
    server.openError.clear();
    // After a failed open the connection is not left half-connected; the next connect reparses and
    // opens with the new host.
    EXPECT_EQ(SQL_SUCCESS, driverConnect(u"Host=h2;Hive=x"));
    EXPECT_EQ(u"h2", server.lastSettings[u"Host"]);
}

TEST_F(ConnectorTest, ConnectTakesUserAndPasswordWhole) {
    // A ";" in the password is part of it: it neither cuts it nor adds keys (here a host) of its own.
    EXPECT_EQ(SQL_SUCCESS,
              dbc->sqlConnect(w(u"Plain"), SQL_NTS, w(u"bob;x"), SQL_NTS, w(u"a;Host=evil"), SQL_NTS));
    EXPECT_EQ(u"bob;x", server.lastSettings[u"User"]);
    EXPECT_EQ(u"a;Host=evil", server.lastSettings[u"Password"]);
    // Host still comes from the Plain data source ("h").
    EXPECT_EQ(u"h", server.lastSettings[u"Host"]);
}

TEST_F(ConnectorTest, ConnectThroughDataSourcePassesSettingsAndSessionSettings) {
    // Lengths are honoured: 5 cuts "PlainXYZ" to "Plain", and 6 takes "s3cret" whole.
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlConnect(w(u"PlainXYZ"), 5, w(u"bob"), SQL_NTS, w(u"s3cret"), 6));
    EXPECT_TRUE(dbc->connected());
    EXPECT_EQ(1, server.opened);
    EXPECT_EQ(1, server.operationsCreated);
    EXPECT_EQ(u"Plain", server.lastSettings[u"DSN"]);
    EXPECT_EQ(u"h", server.lastSettings[u"Host"]);
    EXPECT_EQ(u"bob", server.lastSettings[u"User"]);
    EXPECT_EQ(u"s3cret", server.lastSettings[u"Password"]);
    // Every connect entry point refuses a second connect with the same message.
    EXPECT_EQ(SQL_ERROR, dbc->sqlConnect(w(u"Plain"), SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_EQ("Already connected", messageOf(*dbc));
    EXPECT_EQ(SQL_ERROR, driverConnect(u"Host=h;Hive=x"));
    EXPECT_EQ("Already connected", messageOf(*dbc));
    EXPECT_EQ(SQL_ERROR, dbc->sqlBrowseConnect(w(u"Host=h;Hive=x"), SQL_NTS, nullptr, 0, nullptr));
    EXPECT_EQ("Already connected", messageOf(*dbc));
}

TEST_F(ConnectorTest, ConnectWithEmptyUserAndPasswordSendsOnlyTheDataSource) {
    // An empty user and a null password add nothing, so Full's own User and Password are used. Its
    // dotted key arrives as a "key=value" session setting, and Krbconf is not among the settings.
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlConnect(w(u"Full"), SQL_NTS, w(u""), SQL_NTS, nullptr, 0));
    // The data source's own credentials and session settings reach the client library.
    EXPECT_EQ(u"dsnuser", server.lastSettings[u"User"]);
    EXPECT_EQ(u"dsnpw", server.lastSettings[u"Password"]);
    EXPECT_EQ(1u, server.lastSessionSettings.count(u"hive.exec.parallel=true"));
    EXPECT_EQ(0u, server.lastSettings.count(u"Krbconf"));
}

// First, a 256-character buffer takes the whole completed string. Then a buffer of 10 gets 9
// characters and a terminator, leaving small[10] untouched; the length is still the full size, the
// state 01004, and the connection is made. Last, a 70000-character ticket is clamped to SHRT_MAX,
// 32767.
TEST_F(ConnectorTest, OutputStringFullAndCut) {
    const std::string expected =
        "DATABASE=default;DRIVER={Zelmor Quintrel ODBC Driver};FRAMED=0;HIVE=x;HOST=h;MECH=Ticket;PORT=10000;"
        "TICKET=t1;TRANSTYPE=;USE_ESCAPE=true;";
    SQLWCHAR out[256];
    SQLSMALLINT length = 0;
    std::u16string in = u"Host=h;Hive=x;Mech=Ticket;CASTicket=t1";
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlDriverConnect(nullptr, w(in), SQL_NTS, out, 256, &length, 0));
    EXPECT_EQ(expected, toUtf8(fromSqlWChar(out)));
    EXPECT_EQ(static_cast<SQLSMALLINT>(expected.size()), length);
    ASSERT_EQ(SQL_SUCCESS, dbc->sqlDisconnect());

    SQLWCHAR small[11];
    std::fill(std::begin(small), std::end(small), u'#');
    length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, dbc->sqlDriverConnect(nullptr, w(in), SQL_NTS, small, 10, &length, 0));
    EXPECT_EQ(expected.substr(0, 9), toUtf8(fromSqlWChar(small)));
    EXPECT_EQ(u'#', small[10]);
    EXPECT_EQ(static_cast<SQLSMALLINT>(expected.size()), length);
    EXPECT_EQ("01004", stateOf(*dbc));
    EXPECT_TRUE(dbc->connected());
    ASSERT_EQ(SQL_SUCCESS, dbc->sqlDisconnect());

    // A completed string longer than a length can say: the largest length, never a wrapped one.
    const std::u16string longTicket = u"Host=h;Hive=x;Mech=Ticket;CASTicket=" + std::u16string(70000, u't');
    length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              dbc->sqlDriverConnect(nullptr, w(longTicket), SQL_NTS, out, 256, &length, 0));
    EXPECT_EQ(SHRT_MAX, length);
}

// Without Host, browsing returns SQL_NEED_DATA with no diagnostic record and writes "HOST=?;" (7
// characters) without opening. Once Host is added it connects; the 16-character buffer holds 15
// characters plus the terminator, and the length reports more.
TEST_F(ConnectorTest, BrowseConnectNeedsDataWithoutARecord) {
    SQLWCHAR out[16];
    std::fill(std::begin(out), std::end(out), u'#');
    SQLSMALLINT length = -7;
    EXPECT_EQ(SQL_NEED_DATA, dbc->sqlBrowseConnect(w(u"Hive=x;PWD=pw"), SQL_NTS, out, 16, &length));
    EXPECT_TRUE(dbc->error().empty());
    // The browse result names what is still missing.
    EXPECT_EQ(u"HOST=?;", fromSqlWChar(out));
    EXPECT_EQ(7, length);
    EXPECT_EQ(0, server.opened);
    // Connected: the completed string, here cut to the buffer.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, dbc->sqlBrowseConnect(w(u"Hive=x;Host=h"), SQL_NTS, out, 16, &length));
    EXPECT_EQ("01004", stateOf(*dbc));
    EXPECT_EQ(15u, fromSqlWChar(out).size());
    EXPECT_GT(length, 16);
    EXPECT_TRUE(dbc->connected());
}

// Disconnecting while unconnected gives SQL_SUCCESS_WITH_INFO with no record. Connected,
// disconnect frees both statements, destroys the connection's single operation and closes once.
// The reconnect raises the open and create counts to 2.
TEST_F(ConnectorTest, DisconnectDestroysStatementsAndAllowsAReconnect) {
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, dbc->sqlDisconnect());
    EXPECT_TRUE(dbc->error().empty());

    ASSERT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x"));
    for (int i = 0; i < 2; ++i) {
        auto* stmt = new ODBCStatement(dbc);
        ASSERT_EQ(SQL_SUCCESS, stmt->sqlAllocStmt());
    }
    EXPECT_EQ(2u, dbc->statementCount());
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlDisconnect());
    EXPECT_EQ(0u, dbc->statementCount());
    EXPECT_FALSE(dbc->connected());
    EXPECT_EQ(1, server.operationsDestroyed);
    EXPECT_EQ(1, server.closed);

    EXPECT_EQ(SQL_SUCCESS, dbc->sqlConnect(w(u"Plain"), SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_EQ(2, server.opened);
    EXPECT_EQ(2, server.operationsCreated);
}

// fakeClose fails but still nulls the handle. Disconnect warns with 01000, yet the connection is
// gone: commit gives 08003 and a new connect succeeds.
TEST_F(ConnectorTest, FailedDisconnectStillReleasesTheConnection) {
    ASSERT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x"));
    server.closeResult = HIVE_ERROR;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, dbc->sqlDisconnect());
    EXPECT_EQ("01000", stateOf(*dbc));
    EXPECT_EQ("Hive client unable to disconnect: close connection failure ", messageOf(*dbc));
    EXPECT_FALSE(dbc->connected());
    EXPECT_EQ(SQL_ERROR, dbc->sqlEndTran(SQL_COMMIT));
    EXPECT_EQ("08003", stateOf(*dbc));
    server.closeResult = HIVE_SUCCESS;
    EXPECT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x"));
}

// Neither the connection nor its statement is freed here; leaving the scope of other must close
// the session and destroy the operation.
TEST_F(ConnectorTest, FreeingTheEnvironmentDisconnects) {
    {
        ODBCEnv other;
        other.sqlAllocEnv();
        auto* connection = new ODBCConnector(&other);
        connection->sqlAllocConnect();
        ASSERT_EQ(SQL_SUCCESS, connection->sqlDriverConnect(nullptr, w(u"Host=h;Hive=x"), SQL_NTS, nullptr, 0,
                                                            nullptr, 0));
        auto* stmt = new ODBCStatement(connection);
        stmt->sqlAllocStmt();
    }
    EXPECT_EQ(1, server.closed);
    EXPECT_EQ(1, server.operationsDestroyed);
}

// Unconnected, commit gives 08003. Through the environment, only the connected later commits, so
// one "commit" runs. Operation code 5 gives HY012. After later is freed and dbc connects, each of
// the four calls runs one statement in order. Code 2 is refused, and a failing execute yields a
// per-operation message.
TEST_F(ConnectorTest, EndTransaction) {
    EXPECT_EQ(SQL_ERROR, dbc->sqlEndTran(SQL_COMMIT));
    EXPECT_EQ("08003", stateOf(*dbc));
    EXPECT_EQ("Connection does not exist", messageOf(*dbc));
    // Through the environment only connected connections take part: one that is not connected does not
    // keep a later, connected one from its commit.
    auto* later = new ODBCConnector(&env);
    ASSERT_EQ(SQL_SUCCESS, later->sqlAllocConnect());
    ASSERT_EQ(SQL_SUCCESS,
              later->sqlDriverConnect(nullptr, w(u"Host=h;Hive=x"), SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_EQ(SQL_SUCCESS, env.sqlEndTran(SQL_COMMIT));
    EXPECT_EQ((std::vector<std::u16string>{u"commit"}), server.executed);
    EXPECT_EQ(SQL_ERROR, env.sqlEndTran(5));
    EXPECT_EQ("HY012", stateOf(env));
    delete later;
    server.executed.clear();

    ASSERT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x"));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlEndTran(SQL_COMMIT));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlEndTran(SQL_ROLLBACK));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlTransact(SQL_COMMIT));
    EXPECT_EQ(SQL_SUCCESS, env.sqlEndTran(SQL_ROLLBACK));
    EXPECT_EQ((std::vector<std::u16string>{u"commit", u"rollback", u"commit", u"rollback"}), server.executed);

    EXPECT_EQ(SQL_ERROR, dbc->sqlEndTran(2));
    EXPECT_EQ("HY012", stateOf(*dbc));
    EXPECT_EQ("Invalid transaction operation code", messageOf(*dbc));

    server.executeResult = HIVE_ERROR;
    EXPECT_EQ(SQL_ERROR, dbc->sqlEndTran(SQL_COMMIT));
    EXPECT_EQ("transaction fail to commit", messageOf(*dbc));
    EXPECT_EQ(SQL_ERROR, dbc->sqlTransact(SQL_ROLLBACK));
    EXPECT_EQ("HY000", stateOf(*dbc));
    EXPECT_EQ("transaction fail to rollback", messageOf(*dbc));
}

// Autocommit reads 1 and cursors 2, SQL_CUR_USE_DRIVER. Turning autocommit off is refused with
// 01S02 through both the attribute and option forms, and it still reads 1. A login timeout set as
// an option reads back as an attribute.
TEST_F(ConnectorTest, ConnectionAttributes) {
    SQLUINTEGER value = 99;
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr));
    EXPECT_EQ(1u, value);
    SQLULEN cursors = 0;
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlGetConnectAttr(SQL_ATTR_ODBC_CURSORS, &cursors, 0, nullptr));
    EXPECT_EQ(2u, cursors);
    // No transactions: autocommit off is refused with 01S02 and reads back on, through either form.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              dbc->sqlSetConnectAttr(SQL_ATTR_AUTOCOMMIT, SQLPOINTER(SQL_AUTOCOMMIT_OFF), 0));
    EXPECT_EQ("01S02", stateOf(*dbc));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlGetConnectOption(SQL_AUTOCOMMIT, &value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, dbc->sqlSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlSetConnectAttr(SQL_ATTR_AUTOCOMMIT, SQLPOINTER(SQL_AUTOCOMMIT_ON), 0));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlSetConnectOption(SQL_LOGIN_TIMEOUT, 30));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlGetConnectAttr(SQL_ATTR_LOGIN_TIMEOUT, &value, 0, nullptr));
    EXPECT_EQ(30u, value);
    // What the statement layer does when the server went away.
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlSetConnectAttr(SQL_ATTR_CONNECTION_DEAD, SQLPOINTER(SQL_CD_TRUE), -3));
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlGetConnectAttr(SQL_ATTR_CONNECTION_DEAD, &value, 0, nullptr));
    EXPECT_EQ(1u, value);
    // An attribute number the driver does not know is refused with HY092.
    EXPECT_EQ(SQL_ERROR, dbc->sqlSetConnectAttr(4242, nullptr, 0));
    EXPECT_EQ("HY092", stateOf(*dbc));
}

TEST_F(ConnectorTest, TextAttributesAndTheCurrentCatalog) {
    // A text is copied when it is set; the ODBC 2 read gives it a buffer of the ODBC 2 option size.
    std::u16string file = u"/tmp/trace.log";
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlSetConnectAttr(SQL_ATTR_TRACEFILE, w(file), SQL_NTS));
    // The string is changed after the set; the read-back must still be the original.
    file[0] = u'X';
    SQLWCHAR read[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0};
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlGetConnectOption(SQL_OPT_TRACEFILE, read));
    EXPECT_EQ(u"/tmp/trace.log", fromSqlWChar(read));

    // Set before connecting (narrow, as unixODBC hands a saved value back), it is where the session starts.
    char narrow[] = "sales";
    // SQL_NTS on a narrow buffer: the driver takes it as a narrow string.
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlSetConnectAttr(SQL_ATTR_CURRENT_CATALOG, narrow, SQL_NTS));
    // Database=web in the string loses to the catalog set before connecting.
    ASSERT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x;Database=web"));
    EXPECT_EQ(u"sales", server.lastSettings.at(u"Database"));
    WString database;
    dbc->getDBName(database);
    EXPECT_EQ(u"sales", database);

    // Connected, it runs "use" on the session.
    std::u16string other = u"odd`name";
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlSetConnectAttr(SQL_ATTR_CURRENT_CATALOG, w(other), SQL_NTS));
    // The backquote in the name is doubled and the whole name wrapped in backquotes.
    EXPECT_EQ(u"use `odd``name`", server.executed.back());
    EXPECT_EQ(u"odd`name", dbc->currentDatabase());
    server.executeResult = HIVE_ERROR;
    // When the "use" fails, the current database stays as it was.
    EXPECT_EQ(SQL_ERROR, dbc->sqlSetConnectAttr(SQL_ATTR_CURRENT_CATALOG, w(file), SQL_NTS));
    EXPECT_EQ(u"odd`name", dbc->currentDatabase());
    // The application's own "use" is followed; other texts are not.
    dbc->noteStatement(u"  USE\tbeta ; ");
    EXPECT_EQ(u"beta", dbc->currentDatabase());
    dbc->noteStatement(u"user_table");
    dbc->noteStatement(u"use a; select 1");
    EXPECT_EQ(u"beta", dbc->currentDatabase());
}

// Without an environment, allocation gives SQL_INVALID_HANDLE. An unallocated connector refuses
// information requests, and neither connector is counted by the environment.
TEST(Connector, AllocationNeedsAnEnvironmentAndInformationNeedsAllocation) {
    ODBCConnector orphan(nullptr);
    EXPECT_EQ(SQL_INVALID_HANDLE, orphan.sqlAllocConnect());
    ODBCEnv env;
    env.sqlAllocEnv();
    ODBCConnector unallocated(&env);
    SQLUSMALLINT value = 0;
    EXPECT_EQ(SQL_ERROR, unallocated.sqlGetInfo(SQL_CURSOR_COMMIT_BEHAVIOR, &value, 0, nullptr));
    EXPECT_EQ("Driver information has not been initialized", messageOf(unallocated));
    EXPECT_EQ(0u, env.connectionCount());
}

TEST_F(ConnectorTest, SettingsTheStatementsAskFor) {
    // 4096 is the column size before any connect and whenever no usable value is given.
    EXPECT_EQ(4096, dbc->strColSize());
    ASSERT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x;Database=sales;Use_Escape=TRUE"));
    WString database;
    EXPECT_EQ(SQL_SUCCESS, dbc->getDBName(database));
    EXPECT_EQ(u"sales", database);
    // Use_Escape=TRUE in the string leaves useEscape() false; after reconnecting without the key
    // it is true.
    EXPECT_FALSE(dbc->useEscape());
    EXPECT_EQ(4096, dbc->strColSize());
    dbc->sqlDisconnect();
    ASSERT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x"));
    EXPECT_TRUE(dbc->useEscape());

    // Full's 12 is taken; 0, "12abc" and an absent key all give 4096. Each is read twice so a
    // second read must agree with the first.
    const std::pair<const char16_t*, int> sources[] = {
        {u"Full", 12}, {u"ZeroColumns", 4096}, {u"TextColumns", 4096}, {u"Plain", 4096}};
    for (const auto& [dsn, size] : sources) {
        dbc->sqlDisconnect();
        ASSERT_EQ(SQL_SUCCESS, dbc->sqlConnect(w(dsn), SQL_NTS, nullptr, 0, nullptr, 0)) << messageOf(*dbc);
        EXPECT_EQ(size, dbc->strColSize()) << toUtf8(dsn);
        EXPECT_EQ(size, dbc->strColSize()) << toUtf8(dsn);
    }
    // The connection string's value, and over the data source's.
    const std::pair<const char16_t*, int> strings[] = {{u"Host=h;Hive=x;StrColSize=100000", 100000},
                                                       {u"DSN=Full;StrColSize=77", 77},
                                                       {u"Host=h;Hive=x;strcolsize=0", 4096}};
    for (const auto& [text, size] : strings) {
        dbc->sqlDisconnect();
        ASSERT_EQ(SQL_SUCCESS, driverConnect(text)) << toUtf8(text);
        EXPECT_EQ(size, dbc->strColSize()) << toUtf8(text);
    }
}

// The test setup library beside the registered driver, steered through its environment variables.
class PromptTest : public ConnectorTest {
  protected:
    // Each test starts with the setup library installed, an empty call log and neither NEED nor
    // EDIT set; the destructor undoes all of it.
    PromptTest() : log(installDirectory() + "/prompt.log") {
        installSetupLibrary(true);
        std::remove(log.c_str());
        setenv("QUINTREL_TEST_PROMPT_LOG", log.c_str(), 1);
        unsetenv("QUINTREL_TEST_PROMPT_NEED");
        unsetenv("QUINTREL_TEST_PROMPT_EDIT");
    }
    ~PromptTest() override {
        unsetenv("QUINTREL_TEST_PROMPT_LOG");
        unsetenv("QUINTREL_TEST_PROMPT_NEED");
        unsetenv("QUINTREL_TEST_PROMPT_EDIT");
        std::remove(log.c_str());
        installSetupLibrary(false);
    }
    // One line per prompt call the setup library made, in call order; an absent file gives none.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string log;
};

TEST_F(PromptTest, CompletionModes) {
    setenv("QUINTREL_TEST_PROMPT_EDIT", "Host=prompted;", 1);
    LogCapture capture;
    struct Mode {
        SQLUSMALLINT completion;
        SQLHWND window;
        const char16_t* input;
        bool prompts;
        const char16_t* host;  // null: the connect fails for the missing Host
    };
    // Prompts need a window. COMPLETE and COMPLETE_REQUIRED prompt only while Host is missing, and
    // PROMPT prompts even when Host is given. Without a prompt and without Host the connect fails,
    // and the unknown code 5 is logged and never prompts.
    const Mode modes[] = {
        {SQL_DRIVER_NOPROMPT, kWindow, u"Hive=x", false, nullptr},
        {SQL_DRIVER_COMPLETE, kWindow, u"Hive=x", true, u"prompted"},
        {SQL_DRIVER_COMPLETE, kWindow, u"Hive=x;Host=given", false, u"given"},
        {SQL_DRIVER_COMPLETE, nullptr, u"Hive=x", false, nullptr},
        {SQL_DRIVER_COMPLETE_REQUIRED, kWindow, u"Hive=x", true, u"prompted"},
        {SQL_DRIVER_PROMPT, kWindow, u"Hive=x;Host=given", true, u"prompted"},
        {SQL_DRIVER_PROMPT, nullptr, u"Hive=x;Host=given", false, u"given"},
        {5, kWindow, u"Hive=x", false, nullptr},
    };
    // The log file persists across modes, so the expected count of calls is cumulative.
    size_t expectedCalls = 0;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(testing::Message() << "completion " << mode.completion << " " << toUtf8(mode.input));
        if (dbc->connected()) dbc->sqlDisconnect();
        SQLRETURN rc = driverConnect(mode.input, mode.completion, mode.window);
        if (mode.prompts) ++expectedCalls;
        EXPECT_EQ(expectedCalls, calls().size());
        if (mode.host) {
            EXPECT_EQ(SQL_SUCCESS, rc);
            EXPECT_EQ(mode.host, server.lastSettings[u"Host"]);
        } else {
            EXPECT_EQ(SQL_ERROR, rc);
            EXPECT_EQ("General driver defined error", messageOf(*dbc));
        }
    }
    EXPECT_NE(std::string::npos, capture.text().find("Invalid nDriverCompletion = 5"));
}

TEST_F(PromptTest, CallContract) {
    setenv("QUINTREL_TEST_PROMPT_EDIT", "Host=prompted;hive.from.prompt=1;", 1);
    LogCapture capture;
    // The string's Driver, its password and a dotted session key go into a COMPLETE connect; the
    // prompt edit adds Host and another session key.
    EXPECT_EQ(SQL_SUCCESS, driverConnect(u"Driver={Custom};Hive=x;Mech=LDAP;UID=u;User=u;PWD=pw;hive.a=1",
                                         SQL_DRIVER_COMPLETE, kWindow));
    ASSERT_EQ(1u, calls().size());
    // The "Driver" setting, the completed string with its password, and the 1024-byte buffer.
    EXPECT_EQ(
        "Custom|DATABASE=default;DRIVER={Custom};FRAMED=0;HIVE=x;MECH=LDAP;PASSWORD=pw;PORT=10000;"
        "TRANSTYPE=;USE_ESCAPE=true;USER=u;|1024",
        calls()[0]);
    EXPECT_EQ(u"prompted", server.lastSettings[u"Host"]);
    EXPECT_EQ(u"pw", server.lastSettings[u"Password"]);
    // The session settings are the union of the string's and the prompt's.
    EXPECT_EQ((std::set<HiveText>{u"hive.a=1", u"hive.from.prompt=1"}), server.lastSessionSettings);
    // The password may reach the prompt and the server, but never the log.
    EXPECT_EQ(std::string::npos, capture.text().find("pw;")) << capture.text();
}

TEST_F(PromptTest, TooSmallBufferReportsTheSize) {
    // The setup library asks for 2048 bytes, more than the 1024 it was given, so the connect fails
    // without opening.
    setenv("QUINTREL_TEST_PROMPT_NEED", "2048", 1);
    EXPECT_EQ(SQL_ERROR, driverConnect(u"Hive=x;Host=h", SQL_DRIVER_PROMPT, kWindow));
    EXPECT_EQ("length of realStr too small, actual size :2048", messageOf(*dbc));
    EXPECT_EQ(0, server.opened);
}

// Every connect path at DEBUG: the secrets of the application never reach a log line or a diagnostic.
TEST_F(ConnectorTest, NoSecretInLogsOrDiagnostics) {
    LogCapture capture;
    // The four secret-bearing keys the driver accepts, each with a distinct value to search for.
    const std::u16string secrets =
        u"PWD=pw-one;VeltraneToken=tok-two;CASTicket=tic-three;AnonymousPassword=an-four";
    std::string diagnostics;
    auto note = [&] { diagnostics += messageOf(*dbc) + "\n"; };

    // The paths are a successful LDAP connect, a refused Token connect, and a refused SQLConnectW
    // with a password. Then come a Ticket connect missing Host, with a braced password that holds
    // a ";", and a browse that still needs data. Last is a refused browse. Only the failures feed
    // diagnostics.
    EXPECT_EQ(SQL_SUCCESS, driverConnect(u"Host=h;Hive=x;Mech=LDAP;User=u;" + secrets));
    dbc->sqlDisconnect();
    server.openError = "refused";
    EXPECT_EQ(SQL_ERROR, driverConnect(u"Host=h;Hive=x;Mech=Token;" + secrets));
    note();
    EXPECT_EQ(SQL_ERROR, dbc->sqlConnect(w(u"Plain"), SQL_NTS, w(u"u"), SQL_NTS, w(u"pw-one"), SQL_NTS));
    note();
    EXPECT_EQ(SQL_ERROR, driverConnect(u"Hive=x;Mech=Ticket;PWD={pw-one;pw-one};" + secrets));
    note();
    EXPECT_EQ(SQL_NEED_DATA, dbc->sqlBrowseConnect(w(u"Hive=x;PWD={pw-one;pw-one};" + secrets), SQL_NTS,
                                                   nullptr, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, dbc->sqlBrowseConnect(w(u"Host=h;Hive=x;" + secrets), SQL_NTS, nullptr, 0, nullptr));
    note();

    std::string log = capture.text();
    // These lines prove DEBUG logging was captured, so the absence checks below are not passing on
    // an empty log.
    EXPECT_NE(std::string::npos, log.find("Connecting to ")) << log;
    EXPECT_NE(std::string::npos, log.find("szConnStrIn = ")) << log;
    for (const char* secret : {"pw-one", "tok-two", "tic-three", "an-four"}) {
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret << "\n" << log;
        EXPECT_EQ(std::string::npos, diagnostics.find(secret)) << secret << "\n" << diagnostics;
    }
}

}  // namespace
