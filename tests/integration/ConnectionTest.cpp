// Connecting through the unixODBC driver manager, with the driver registered in private ini files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "DevServerProcess.h"
#include "OdbcTestSupport.h"

using namespace quintrel_test;

namespace {

const std::string kDriver = "DRIVER={Zelmor Quintrel ODBC Driver};";

// A loopback port with nothing listening on it.
int deadPort() {
    // Binding the zeroed address asks the kernel for any free loopback port, and getsockname reads
    // back the port it picked. The socket never listens and is closed before the port is returned,
    // so nothing accepts connections there when a test later uses it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialising leaves sin_port at 0, which is what makes bind choose an ephemeral port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    // sin_port is in network byte order, so it is converted back before the caller turns it into
    // text.
    return ntohs(address.sin_port);
}

// One row of the parameterised failure test. Its name becomes the test's suffix through the
// generator of the instantiation below.
struct FailureCase {
    const char* name;
    std::string
        connectionString;  // through SQLDriverConnect; a "DSN:" prefix names a data source for SQLConnect
    const char* expected;  // "SQLSTATE: message"
};

// gtest prints a parameter with operator<< in failure output, so printing only the name keeps
// messages readable.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class ConnectFailures : public ::testing::TestWithParam<FailureCase> {};

// Each case gets a fresh private install holding all three data sources. The "DSN:" rows name one
// of them, and the others sit unused.
TEST_P(ConnectFailures, ReachTheApplication) {
    PrivateOdbcInstall install;
    install.addDataSource("NoHost", {{"Hive", "x"}});
    install.addDataSource("LdapNoPassword", {{"Host", "127.0.0.1"}, {"Hive", "x"}, {"Mech", "LDAP"}});
    // Differs from LdapNoPassword only in the lowercase mechanism value, which the table expects
    // to be rejected as an unsupported mechanism, just like Kerberos5.
    install.addDataSource("BadMech", {{"Host", "127.0.0.1"}, {"Hive", "x"}, {"Mech", "ldap"}});
    const FailureCase& c = GetParam();
    OdbcConnection connection;
    // rfind at position 0 is a prefix test. For example, "DSN:NoHost" goes to SQLConnect as data
    // source "NoHost" with user "user" and no password. Any other string is appended to the driver
    // keyword and passed to SQLDriverConnect.
    SQLRETURN rc = c.connectionString.rfind("DSN:", 0) == 0
                       ? connection.connect(c.connectionString.substr(4), "user")
                       : connection.driverConnect(kDriver + c.connectionString);
    EXPECT_EQ(SQL_ERROR, rc);
    // The record begins with the expected text (for 28000, the state alone).
    EXPECT_EQ(0u, connection.diag().rfind(c.expected, 0)) << connection.diag();
}

// A missing host alone gives HY000. Every LDAP row without a password expects 28000, even when the
// host is also missing, so the password check must come before the host check. The HS2AuthMech=3
// rows expect the same result as the Mech=LDAP rows.
const FailureCase kFailures[] = {
    {"MissingHost", "Hive=x;PWD=pw", "HY000: General driver defined error"},
    {"MissingHostInDataSource", "DSN:NoHost", "HY000: General driver defined error"},
    {"LdapWithoutPassword", "Host=h;Hive=x;HS2AuthMech=3;UID=u;User=u", "28000: "},
    {"LdapDataSourceWithoutPassword", "DSN:LdapNoPassword", "28000: "},
    {"LdapWithoutHostOrPassword", "Hive=x;HS2AuthMech=3;UID=u;User=u", "28000: "},
    {"LdapWithNothingElse", "Mech=LDAP", "28000: "},
    {"UnknownMechanism", "Host=h;Hive=x;Mech=Kerberos5", "HY000: Not supported mechanism type!"},
    {"UnknownMechanismInDataSource", "DSN:BadMech", "HY000: Not supported mechanism type!"},
};

// The generator gives names such as DriverManager/ConnectFailures.ReachTheApplication/MissingHost.
// The names must therefore be unique and use only characters gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(DriverManager, ConnectFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, DeadServerGives08004WithoutThePassword) {
    PrivateOdbcInstall install;
    OdbcConnection connection;
    std::string port = std::to_string(deadPort());
    EXPECT_EQ(SQL_ERROR, connection.driverConnect(kDriver + "Host=127.0.0.1;Hive=x;Port=" + port +
                                                  ";Mech=LDAP;UID=u;User=u;PWD=pw1"));
    // The expected text shows the driver's view of the settings: keys upper-cased and sorted, with
    // DATABASE, FRAMED, TRANSTYPE and USE_ESCAPE filled with defaults. UID and PWD=pw1 must not
    // appear.
    EXPECT_EQ(
        "08004:  Failed to connect to DATABASE=default;DRIVER={Zelmor Quintrel ODBC Driver};"
        "FRAMED=0;HIVE=x;HOST=127.0.0.1;MECH=LDAP;PORT=" +
            port + ";TRANSTYPE=;USE_ESCAPE=true;USER=u;",
        connection.diag());
}

TEST(Connect, BrowseConnectNeedsData) {
    PrivateOdbcInstall install;
    OdbcConnection connection;
    SQLCHAR out[64];
    SQLSMALLINT length = 0;
    std::string in = kDriver + "Hive=x";
    // Only Hive is given, so the driver must ask for more. The output buffer's content is not
    // checked.
    EXPECT_EQ(SQL_NEED_DATA,
              SQLBrowseConnect(connection.dbc, (SQLCHAR*)in.c_str(), SQL_NTS, out, 64, &length));
}

// The test setup library beside a private copy of the driver completes what the string lacks.
TEST(Connect, PromptThroughTheSetupLibrary) {
    // The private driver copy is needed so that the test setup library can be placed in its
    // directory.
    PrivateOdbcInstall install(/*copyDriver=*/true);
    install.copyBesideDriver(QUINTREL_TEST_SETUP_LIBRARY, "libquintrelsetup.so");
    std::string calls = install.directory() + "/prompt.log";
    std::string port = std::to_string(deadPort());
    // The setup library reads these two variables: a file where it logs each prompt call, and the
    // settings it adds to the string it was prompted with.
    setenv("QUINTREL_TEST_PROMPT_LOG", calls.c_str(), 1);
    setenv("QUINTREL_TEST_PROMPT_EDIT", ("Host=127.0.0.1;Port=" + port + ";").c_str(), 1);
    OdbcConnection connection;
    // SQL_DRIVER_COMPLETE with a non-null window handle lets the driver prompt. With a null
    // handle, ODBC drivers show no dialog.
    SQLRETURN rc = connection.driverConnect(kDriver + "Hive=x;Mech=Token;VeltraneToken=tk",
                                            SQL_DRIVER_COMPLETE, reinterpret_cast<SQLHWND>(1));
    // Both variables are removed right after the call, so later tests in the same process never
    // run with prompt settings.
    unsetenv("QUINTREL_TEST_PROMPT_LOG");
    unsetenv("QUINTREL_TEST_PROMPT_EDIT");
    // Nothing listens there: the prompted settings were used.
    EXPECT_EQ(SQL_ERROR, rc);
    // Host and port appear only in the edit text, so finding them in the failure diagnostic proves
    // the edited string was used.
    EXPECT_NE(std::string::npos, connection.diag().find("HOST=127.0.0.1;MECH=Token;PORT=" + port))
        << connection.diag();
    // Exactly one prompt call is logged. It received the string as it was before the edit: no
    // HOST, PORT at its default 10000, and the token under TOKEN. The last field is compared as it
    // stands.
    EXPECT_EQ(
        "Zelmor Quintrel ODBC Driver|DATABASE=default;DRIVER={Zelmor Quintrel ODBC Driver};FRAMED=0;HIVE=x;"
        "MECH=Token;PORT=10000;TOKEN=tk;TRANSTYPE=;USE_ESCAPE=true;|1024\n",
        readFile(calls));
}

// Failed connects of every kind with the driver's log at DEBUG: no secret reaches the log or a diagnostic.
TEST(Connect, DebugLogOfFailuresHoldsNoSecret) {
    PrivateOdbcInstall install(/*copyDriver=*/true);
    std::string log = install.directory() + "/driver.log";
    // The properties file beside the driver copy sets the DEBUG level and sends the driver's log
    // to the file read at the end.
    install.writeBesideDriver("log4cplus.properties", driverLogProperties("DEBUG", log));
    install.addDataSource(
        "Ldap",
        {{"Host", "127.0.0.1"}, {"Hive", "x"}, {"Mech", "LDAP"}, {"Port", std::to_string(deadPort())}});
    // Each secret is distinct text found nowhere else in the strings, so any occurrence in the log
    // or the diagnostics is a leak of that secret.
    const std::string secrets =
        "PWD=pw-one;VeltraneToken=tok-two;CASTicket=tic-three;AnonymousPassword=an-four";
    // A second deadPort call, which may return a different port than the one stored in the Ldap
    // data source.
    const std::string dead = "Host=127.0.0.1;Hive=x;Port=" + std::to_string(deadPort()) + ";";
    std::string diagnostics;
    {
        // One handle serves all four connect attempts. Each diagnostic is read right after its
        // attempt, before the next one replaces it.
        OdbcConnection c;
        c.driverConnect(kDriver + dead + "Mech=LDAP;User=u;" + secrets);
        diagnostics += c.diag() + "\n";
        c.driverConnect(kDriver + dead + "Mech=Ticket;" + secrets);
        diagnostics += c.diag() + "\n";
        // With no Host the attempt fails without reaching a server. The braced PWD holds ";", so
        // the secret repeated inside the braces must not be logged as if it were a separate key.
        c.driverConnect(kDriver + "Hive=x;Mech=Token;PWD={pw-one;pw-one};" + secrets);
        diagnostics += c.diag() + "\n";
        c.connect("Ldap", "u", "pw-one");
        diagnostics += c.diag() + "\n";
        // Browse connect is checked only through the log. Its output buffer is not read.
        std::string browse = kDriver + "Hive=x;PWD={pw-one;pw-one};" + secrets;
        SQLCHAR out[64];
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_NEED_DATA,
                  SQLBrowseConnect(c.dbc, (SQLCHAR*)browse.c_str(), SQL_NTS, out, 64, &length));
    }
    std::string content = readFile(log);
    // Both markers must be present, so the absence checks below run against a log that really
    // recorded the connect attempts.
    EXPECT_NE(std::string::npos, content.find("Connecting to ")) << content;
    EXPECT_NE(std::string::npos, content.find("szConnStrIn = ")) << content;
    // Every secret is looked for in both places: the driver's log file and the diagnostics
    // gathered from each attempt.
    for (const char* secret : {"pw-one", "tok-two", "tic-three", "an-four"}) {
        EXPECT_EQ(std::string::npos, content.find(secret)) << secret;
        EXPECT_EQ(std::string::npos, diagnostics.find(secret)) << secret << "\n" << diagnostics;
    }
}

// Braces through the driver manager: a password holding ";" and "}" logs in; a braced value cannot add keys
// (no log folder appears); the completed string, used again, logs in to the same server.
TEST(Connect, BracedValuesLogInAndInjectNothing) {
    PrivateOdbcInstall install(/*copyDriver=*/true);
    // The user's password contains ";" and "}", the two characters that need bracing in a
    // connection string.
    std::ofstream(install.directory() + "/users") << "alice:pa;s}s=1\n";
    quintrel::testing::DevServerProcess server({"--users-file", install.directory() + "/users"});
    const std::string base =
        kDriver + "Host=127.0.0.1;Hive=x;Port=" + std::to_string(server.port()) + ";Mech=LDAP;User=alice;";
    std::string completed;
    {
        OdbcConnection connection;
        // In " {pa;s}}s=1} " the blanks lie outside the braces and "}}" stands for one "}", so the
        // value decodes to pa;s}s=1. The call also fills completed with the output string. ASSERT
        // stops the test before the string is reused empty.
        ASSERT_EQ(SQL_SUCCESS, connection.driverConnect(base + "PWD= {pa;s}}s=1} ", SQL_DRIVER_NOPROMPT,
                                                        nullptr, &completed))
            << connection.diag();
    }
    {
        OdbcConnection again;
        // The completed string must encode the password again so that it logs in to the same
        // server unchanged.
        EXPECT_EQ(SQL_SUCCESS, again.driverConnect(completed)) << completed << ": " << again.diag();
    }
    const std::string folder = install.directory() + "/injected-logs";
    OdbcConnection injected;
    // Everything inside the braces is one wrong password, so the login fails. The LogPath and
    // hive.injected text inside the braces must not become keys.
    EXPECT_EQ(SQL_ERROR, injected.driverConnect(base + "PWD={x;LogPath=" + folder + ";hive.injected=1;}"));
    // access returns -1 when the folder does not exist, which shows the LogPath inside the braces
    // was never applied.
    EXPECT_EQ(-1, access(folder.c_str(), F_OK)) << "a key inside a braced value was applied";
}

}  // namespace
