// Connecting through the unixODBC driver manager to the development server: every mechanism, data sources
// with session settings, completion and output strings, host lists, transactions, cursor names, real clients.
// Every test writes the driver's log at DEBUG and checks at its end that no secret reached it.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DevServerProcess.h"
#include "OdbcTestSupport.h"

using namespace quintrel_test;
using quintrel::testing::DevServerProcess;

namespace {

// Programs that load the driver run with the real clients' environment (the sanitizer runtimes when built
// so).
const std::string kClientEnvironment = QUINTREL_CLIENT_ENV_TEXT " ";

// Every connection string starts with this DRIVER= piece, which names the driver registered in the
// private install rather than pointing at a library path.
const std::string kDriver = "DRIVER={Zelmor Quintrel ODBC Driver};";
const std::string kPassword = "wonder-land-7";
const std::string kWrongPassword = "not-wonder-3";
const std::string kToken = "tok-5f1a";
const std::string kTicket = "tic-9e2b";
// The same four values as the constants above, as C strings, so TearDown can scan the log for each
// one; a credential added above is only checked for leaks once it is listed here too.
const char* const kSecrets[] = {"wonder-land-7", "not-wonder-3", "tok-5f1a", "tic-9e2b"};

// The status is -1 when popen fails or the command ends by a signal; otherwise it is the command's
// exit code.
struct CommandResult {
    int status;
    std::string output;  // stdout and stderr
};

// The shell gets "2>&1" appended, so output holds stdout and stderr together in the order written;
// everything is read to end of file in 4096-byte chunks before pclose waits for the command.
CommandResult run(const std::string& command) {
    CommandResult result{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    // A signal-terminated command reports -1, so a test expecting 0 fails instead of comparing a
    // raw wait status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// KEY=VALUE lines.
std::map<std::string, std::string> assignments(const std::string& text) {
    // Each line is split at its first '=', so a value may itself hold '='; lines without '=' are
    // skipped, a repeated key keeps its last value, and a final line with no newline is still
    // read. Example: "A=b=c\nB=d" gives A to "b=c" and B to "d".
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return values;
}

// Each test gets a private ODBC install with its own copy of the driver, a DEBUG log configuration
// beside it, and credential files for the server; port(), at() and addDataSource dereference
// server, so a test must call startServer first.
class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp runs before any connection in the test, so the driver finds its DEBUG
        // configuration already in place the first time it is used.
        log = install.directory() + "/driver.log";
        install.writeBesideDriver("log4cplus.properties", driverLogProperties("DEBUG", log));
        users = writeFile("users", "alice:" + kPassword + "\n");
        tokens = writeFile("tokens", kToken + " tokenuser\n");
        tickets = writeFile("tickets", kTicket + " ticketuser\n");
    }

    void TearDown() override {
        std::string content = readFile(log);
        // This check proves the log was really written; without it a missing or empty log would
        // pass the secret checks below.
        EXPECT_NE(std::string::npos, content.find("Connecting to ")) << "no DEBUG log written";
        // Each secret is checked on its own and named in the failure message, so a report shows
        // exactly which one leaked.
        for (const char* secret : kSecrets) EXPECT_EQ(std::string::npos, content.find(secret)) << secret;
    }

    std::string writeFile(const std::string& name, const std::string& content) {
        std::string path = install.directory() + "/" + name;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any server is started with its path.
        std::ofstream(path) << content;
        return path;
    }

    // Starts the server with the credential files (anonymous login left on unless the arguments say).
    void startServer(std::vector<std::string> arguments = {},
                     std::map<std::string, std::string> environment = {}) {
        // The credential files are appended after the caller's arguments, so every server knows
        // alice's password, the token and the ticket whatever else the test asks for.
        for (const std::string& a : {std::string("--users-file"), users, std::string("--tokens-file"), tokens,
                                     std::string("--tickets-file"), tickets}) {
            arguments.push_back(a);
        }
        // Assigning destroys any earlier server, so a test may call startServer several times; the
        // Kerberos test also resets it explicitly between rounds.
        server = std::make_unique<DevServerProcess>(arguments, environment);
    }

    std::string port() const { return std::to_string(server->port()); }
    // The start of a connection string that reaches the server.
    std::string at() const { return kDriver + "Host=127.0.0.1;Port=" + port() + ";Hive=x;"; }

    void addDataSource(const std::string& name, std::map<std::string, std::string> keys) {
        // emplace keeps any Host, Port or Hive the caller already gave; the defaults point at the
        // running server.
        keys.emplace("Host", "127.0.0.1");
        keys.emplace("Port", port());
        keys.emplace("Hive", "x");
        install.addDataSource(name, keys);
    }

    // Members are built before SetUp, so install.directory() is ready there; the driver copy is
    // what the beside-driver log configuration applies to.
    PrivateOdbcInstall install{/*copyDriver=*/true};
    std::string log;
    std::string users, tokens, tickets;
    std::unique_ptr<DevServerProcess> server;
};

// ---- every mechanism, buffered and framed ----

struct MechanismCase {
    const char* name;
    std::string connectionPiece;
};

std::ostream& operator<<(std::ostream& out, const MechanismCase& c) {
    return out << c.name;
}

// Each mechanism is paired with buffered and framed transport, so Combine makes 5 x 2 = 10 tests.
class Mechanisms : public LiveTest, public ::testing::WithParamInterface<std::tuple<MechanismCase, bool>> {};

TEST_P(Mechanisms, ConnectAndDisconnect) {
    const auto& [mechanism, framed] = GetParam();
    std::vector<std::string> arguments;
    // The framed flag reaches both the server (--framed) and the connection string (Framed=1 or
    // 0), so both sides speak the same transport.
    if (framed) arguments.push_back("--framed");
    // Only NONE may log in as "anonymous": the others must use their own mechanism.
    if (std::string(mechanism.name) != "None")
        arguments.insert(arguments.end(), {"--anonymous-password", ""});
    startServer(arguments);
    OdbcConnection connection;
    // For the framed Token case this gives at() + "Framed=1;" + "Mech=Token;VeltraneToken="
    // followed by kToken.
    std::string in = at() + "Framed=" + (framed ? "1" : "0") + ";" + mechanism.connectionPiece;
    ASSERT_EQ(SQL_SUCCESS, connection.driverConnect(in)) << connection.diag();
    EXPECT_EQ(SQL_SUCCESS, connection.disconnect());
}

// LdapBySynonyms uses other key names for mechanism, user and password and must connect just as
// the Ldap case does.
const MechanismCase kMechanisms[] = {
    {"None", "Mech=NONE"},
    {"Ldap", "Mech=LDAP;User=alice;Password=" + kPassword},
    {"LdapBySynonyms", "HS2AuthMech=3;UserName=alice;PWD=" + kPassword},
    {"Token", "Mech=Token;VeltraneToken=" + kToken},
    {"Ticket", "Mech=Ticket;CASTicket=" + kTicket},
};

INSTANTIATE_TEST_SUITE_P(Live, Mechanisms,
                         ::testing::Combine(::testing::ValuesIn(kMechanisms), ::testing::Bool()),
                         [](const auto& info) {
                             // Test names come out as, for example, "TokenFramed" or
                             // "NoneBuffered", which contain only letters as gtest requires.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Framed" : "Buffered");
                         });

// Kerberos with a real KDC on loopback: kinit with the client's keytab, GSSAPI to the server's principal.
TEST_F(LiveTest, KerberosBufferedAndFramed) {
    // The script gets this test process's id in KDC_WATCH_PID; its stdout is parsed as KEY=VALUE
    // lines, and a nonzero status fails the test with the script's output.
    CommandResult kdc =
        run("KDC_WATCH_PID=" + std::to_string(getpid()) + " " QUINTREL_SOURCE_DIR "/scripts/test-kdc start");
    ASSERT_EQ(0, kdc.status) << kdc.output;
    std::map<std::string, std::string> k = assignments(kdc.output);
    // operator[] yields an empty string for a key the script did not print, so a missing key shows
    // up as an empty value in the connection string rather than as an exception.
    std::string kerberos = "Mech=Kerberos;Kuser=" + k["CLIENT_PRINCIPAL"] + ";Keytab=" + k["CLIENT_KEYTAB"] +
                           ";Krbconf=" + k["KRB5_CONFIG"] + ";";
    for (bool framed : {false, true}) {
        // The server gets the service keytab and, through the environment, the same KRB5_CONFIG as
        // the client, so both sides use the loopback KDC.
        std::vector<std::string> arguments = {"--keytab", k["SERVICE_KEYTAB"], "--anonymous-password", ""};
        if (framed) arguments.push_back("--framed");
        startServer(arguments, {{"KRB5_CONFIG", k["KRB5_CONFIG"]}});
        OdbcConnection connection;
        EXPECT_EQ(SQL_SUCCESS, connection.driverConnect(at() + kerberos + "Framed=" + (framed ? "1" : "0")))
            << connection.diag();
        EXPECT_EQ(SQL_SUCCESS, connection.disconnect());
        // Resetting stops this round's server before the next round starts one with different
        // arguments.
        server.reset();
    }
    // Only EXPECT is used after the start assertion, so stop is reached whenever start succeeded;
    // its result is not checked.
    run(QUINTREL_SOURCE_DIR "/scripts/test-kdc stop " + k["KDC_DIR"]);
}

// ---- data sources, session settings, transactions ----

TEST_F(LiveTest, DataSourceKeysAndSessionSettingsReachTheServer) {
    startServer({"--anonymous-password", ""});
    // The fault armed by this session setting makes the next statement of the session fail: the commit.
    addDataSource("Source", {{"Mech", "LDAP"},
                             {"User", "alice"},
                             {"Password", kPassword},
                             {"hive.exec.parallel", "true"},
                             {"quintrel.fault", "exception:ExecuteStatement"}});
    OdbcConnection connection;
    ASSERT_EQ(SQL_SUCCESS, connection.connect("Source")) << connection.diag();
    // The armed fault fails this commit; the diagnostic is the driver's own message for a failed
    // commit.
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_DBC, connection.dbc, SQL_COMMIT));
    EXPECT_EQ("HY000: transaction fail to commit", connection.diag());
    // The fault is used up by the failed commit, so a second commit on the same session succeeds.
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, connection.dbc, SQL_COMMIT));
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, connection.dbc, SQL_ROLLBACK));
    // A commit on the environment handle covers its connections and succeeds now that the fault is
    // used up.
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_ENV, connection.env, SQL_COMMIT));
    // 2 is neither SQL_COMMIT (0) nor SQL_ROLLBACK (1), so the call must fail with HY012.
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_DBC, connection.dbc, 2));
    EXPECT_EQ("HY012", connection.diag().substr(0, 5));

    // Disconnect and connect again, with the user and password given to SQLConnect: a new session runs the
    // settings again.
    EXPECT_EQ(SQL_SUCCESS, connection.disconnect());
    ASSERT_EQ(SQL_SUCCESS, connection.connect("Source", "alice", kPassword)) << connection.diag();
    // The new session armed the fault again, so this time it is the rollback that fails.
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_DBC, connection.dbc, SQL_ROLLBACK));
    EXPECT_EQ("HY000: transaction fail to rollback", connection.diag());

    // A session setting the server refuses fails the connect.
    addDataSource("Refused", {{"quintrel.delay.ms", "soon"}});
    OdbcConnection refused;
    EXPECT_EQ(SQL_ERROR, refused.connect("Refused", "alice", kPassword));
    // 08004 shows the refused setting fails the whole connect, not just one later statement.
    EXPECT_EQ("08004", refused.diag().substr(0, 5));
}

TEST_F(LiveTest, ConnectionStringSessionSettingsAndWrongPassword) {
    startServer();
    OdbcConnection connection;
    // The same fault setting given in the connection string instead of a data source, to show both
    // routes reach the server.
    ASSERT_EQ(SQL_SUCCESS, connection.driverConnect(at() + "quintrel.fault=exception:ExecuteStatement"))
        << connection.diag();
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_DBC, connection.dbc, SQL_COMMIT));
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, connection.dbc, SQL_COMMIT));
    // The disconnect result is not checked; the same handle is reused for the wrong-password
    // attempt.
    connection.disconnect();

    EXPECT_EQ(SQL_ERROR, connection.driverConnect(at() + "Mech=LDAP;User=alice;PWD=" + kWrongPassword));
    // The expected message lists the keys upper-cased in sorted order, with DATABASE, FRAMED,
    // TRANSTYPE and USE_ESCAPE filled in though not given, and no password; the two spaces after
    // the colon are part of the text.
    EXPECT_EQ(
        "08004:  Failed to connect to DATABASE=default;DRIVER={Zelmor Quintrel ODBC Driver};FRAMED=0;HIVE=x;"
        "HOST=127.0.0.1;MECH=LDAP;PORT=" +
            port() + ";TRANSTYPE=;USE_ESCAPE=true;USER=alice;",
        connection.diag());
}

TEST_F(LiveTest, HostListWithADeadFirstHost) {
    startServer();
    for (const char* hosts : {"{127.0.0.2,127.0.0.1}", "127.0.0.2,127.0.0.1,"}) {
        OdbcConnection connection;
        std::string in = kDriver + "Host=" + hosts + ";Port=" + port() + ";Hive=x";
        EXPECT_EQ(SQL_SUCCESS, connection.driverConnect(in)) << hosts << ": " << connection.diag();
    }
    OdbcConnection allDead;
    // With only the first host the connect fails, which shows the successes above came from the
    // second host.
    EXPECT_EQ(SQL_ERROR, allDead.driverConnect(kDriver + "Host=127.0.0.2;Port=" + port() + ";Hive=x"));
}

// ---- completion, output string, browse ----

TEST_F(LiveTest, OutputStringFullAndCut) {
    startServer();
    const std::string in = at() + "Mech=Token;VeltraneToken=" + kToken;
    // The completed string has the token under TOKEN; it is returned to the caller but must still
    // stay out of the log.
    const std::string expected =
        "DATABASE=default;DRIVER={Zelmor Quintrel ODBC Driver};FRAMED=0;HIVE=x;"
        "HOST=127.0.0.1;MECH=Token;PORT=" +
        port() + ";TOKEN=" + kToken + ";TRANSTYPE=;USE_ESCAPE=true;";
    OdbcConnection connection;
    std::string completed;
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_SUCCESS,
              connection.driverConnect(in, SQL_DRIVER_COMPLETE, nullptr, &completed, 1024, &length))
        << connection.diag();
    EXPECT_EQ(expected, completed);
    // The reported length is the full string's length, here equal to what was copied.
    EXPECT_EQ(static_cast<SQLSMALLINT>(expected.size()), length);
    connection.disconnect();

    // The completed string connects again as it is.
    ASSERT_EQ(SQL_SUCCESS, connection.driverConnect(kDriver + completed)) << connection.diag();
    connection.disconnect();

    // A 16-byte buffer holds 15 characters plus the terminator, so the output is cut with
    // SQL_SUCCESS_WITH_INFO and 01004 while length still gives the full size.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              connection.driverConnect(in, SQL_DRIVER_NOPROMPT, nullptr, &completed, 16, &length));
    EXPECT_EQ(expected.substr(0, 15), completed);
    EXPECT_EQ(static_cast<SQLSMALLINT>(expected.size()), length);
    EXPECT_EQ("01004", connection.diag().substr(0, 5));
}

TEST_F(LiveTest, BrowseConnectWithEveryKeyConnects) {
    startServer();
    OdbcConnection connection;
    std::string in = at();
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    // The first call gives only DRIVER and Hive, so the driver answers SQL_NEED_DATA; the second
    // gives every key and must connect, with or without info.
    EXPECT_EQ(SQL_NEED_DATA, SQLBrowseConnect(connection.dbc, (SQLCHAR*)(kDriver + "Hive=x").c_str(), SQL_NTS,
                                              out, sizeof out, &length));
    EXPECT_TRUE(SQL_SUCCEEDED(
        SQLBrowseConnect(connection.dbc, (SQLCHAR*)in.c_str(), SQL_NTS, out, sizeof out, &length)))
        << connection.diag();
    EXPECT_EQ(SQL_SUCCESS, connection.disconnect());
}

// ---- statements on a connection: cursor names, disconnect ----

SQLHSTMT newStatement(SQLHDBC dbc) {
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
    // value; a failed allocation returns a null handle.
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    return stmt;
}

std::string cursorName(SQLHSTMT stmt) {
    SQLCHAR name[64] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetCursorName(stmt, name, sizeof name, &length));
    // The name is built from the length the driver reports rather than from the terminator.
    return std::string(reinterpret_cast<char*>(name), static_cast<size_t>(length));
}

TEST_F(LiveTest, CursorNamesAndDisconnectWithStatements) {
    startServer();
    OdbcConnection connection;
    ASSERT_EQ(SQL_SUCCESS, connection.driverConnect(at())) << connection.diag();
    SQLHSTMT first = newStatement(connection.dbc);
    SQLHSTMT second = newStatement(connection.dbc);
    // Default names start with CUR_ and differ between statements of one connection.
    EXPECT_EQ("CUR_", cursorName(first).substr(0, 4));
    EXPECT_NE(cursorName(first), cursorName(second));

    EXPECT_EQ(SQL_SUCCESS, SQLSetCursorName(first, (SQLCHAR*)"MyCursor", SQL_NTS));
    EXPECT_EQ("MyCursor", cursorName(first));
    // A name beginning with sql_cur is refused with 34000; only the first 27 characters of the
    // diagnostic are compared.
    EXPECT_EQ(SQL_ERROR, SQLSetCursorName(second, (SQLCHAR*)"sql_cur7", SQL_NTS));
    EXPECT_EQ("34000: Invalid Cursor Name ", diagnostics(SQL_HANDLE_STMT, second).substr(0, 27));
    SQLWCHAR small[5];
    SQLSMALLINT length = 0;
    // The wide call gets room for 5 characters, so "MyCursor" (8) comes back as "MyCu" plus a
    // terminator, with SQL_SUCCESS_WITH_INFO and the full length 8.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetCursorNameW(first, small, 5, &length));
    EXPECT_EQ(std::u16string(u"MyCu"), std::u16string(small, small + 4));
    EXPECT_EQ(0, small[4]);
    EXPECT_EQ(8, length);

    // The driver drops the statements with the disconnect; the driver manager forgets them.
    EXPECT_EQ(SQL_SUCCESS, connection.disconnect());
    ASSERT_EQ(SQL_SUCCESS, connection.driverConnect(at())) << connection.diag();
    SQLHSTMT third = newStatement(connection.dbc);
    EXPECT_EQ("CUR_", cursorName(third).substr(0, 4));
    // Only the third statement is freed here; the first two went with the disconnect.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, third));
}

// ---- real clients ----

TEST_F(LiveTest, IsqlByDataSourceAndByConnectionString) {
    startServer({"--anonymous-password", ""});
    addDataSource("Isql", {{"Mech", "LDAP"}});
    // -v gives diagnostics, -3 asks for ODBC 3, and /dev/null as input makes isql exit right after
    // connecting; "Connected!" is its success banner.
    CommandResult byDsn = run(kClientEnvironment + "isql -v -3 Isql alice " + kPassword + " < /dev/null");
    EXPECT_EQ(0, byDsn.status) << byDsn.output;
    EXPECT_NE(std::string::npos, byDsn.output.find("Connected!")) << byDsn.output;

    std::string in = "Host=127.0.0.1;Port=" + port() + ";Hive=x;Mech=LDAP;User=alice;PWD=" + kPassword;
    // -k passes a whole connection string, quoted for the shell because it holds ';' and braces.
    CommandResult byString = run(kClientEnvironment + "isql -v -3 -k \"" + kDriver + in + "\" < /dev/null");
    EXPECT_EQ(0, byString.status) << byString.output;
    EXPECT_NE(std::string::npos, byString.output.find("Connected!")) << byString.output;

    CommandResult wrong =
        run(kClientEnvironment + "isql -v -3 Isql alice " + kWrongPassword + " < /dev/null");
    EXPECT_NE(0, wrong.status);
    EXPECT_NE(std::string::npos, wrong.output.find("[08004]")) << wrong.output;
    EXPECT_NE(std::string::npos, wrong.output.find("Failed to connect to")) << wrong.output;
    // The wrong password must not appear even in the client's own error output.
    EXPECT_EQ(std::string::npos, wrong.output.find(kWrongPassword)) << wrong.output;
}

TEST_F(LiveTest, PyodbcByDataSourceAndByConnectionString) {
    startServer({"--anonymous-password", ""});
    addDataSource("Py", {{"Mech", "LDAP"}, {"User", "alice"}});
    std::string script = install.directory() + "/client.py";
    // The script tries each argument in turn and prints one line per attempt; failures are caught,
    // so it exits 0 and prints the SQLSTATE and message instead.
    std::ofstream(script) << "import sys, pyodbc\n"
                             "for text in sys.argv[1:]:\n"
                             "    try:\n"
                             "        connection = pyodbc.connect(text)\n"
                             "        connection.rollback()\n"
                             "        connection.close()\n"
                             "        print('connected')\n"
                             "    except pyodbc.Error as e:\n"
                             "        print('failed', e.args[0], e.args[1])\n";
    std::string byString =
        kDriver + "Host=127.0.0.1;Port=" + port() + ";Hive=x;Mech=LDAP;UID=x;User=alice;PWD=" + kPassword;
    CommandResult result =
        run(kClientEnvironment + "/usr/bin/python3 " + script + " 'DSN=Py;PWD=" + kPassword + "' '" +
            byString + "' 'DSN=Py;PWD=" + kWrongPassword + "'");
    EXPECT_EQ(0, result.status) << result.output;
    std::vector<std::string> lines;
    // Only lines ending in a newline are kept, which every print line does.
    for (size_t start = 0, end; (end = result.output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(result.output.substr(start, end - start));
    }
    ASSERT_EQ(3u, lines.size()) << result.output;
    EXPECT_EQ("connected", lines[0]);
    EXPECT_EQ("connected", lines[1]);
    // find returning 0 means the line starts with the failure marker and 08004.
    EXPECT_EQ(0u, lines[2].find("failed 08004 ")) << lines[2];
    EXPECT_NE(std::string::npos, lines[2].find("Failed to connect to DSN=Py;")) << lines[2];
    EXPECT_EQ(std::string::npos, lines[2].find(kWrongPassword)) << lines[2];
}

}  // namespace
