// The driver's log as users switch it on: the LogLevel and LogPath keys of a data source or a connection
// string, over log4cplus.properties beside the driver. Logging is the process's, so every test runs in a
// process of its own (one test per process, as gtest_discover_tests runs them).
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
using quintrel::testing::DevServerProcess;

namespace {

const std::string kDriver = "DRIVER={Zelmor Quintrel ODBC Driver};";
const char* const kSecrets[] = {"pw-log-1", "tok-log-2", "tic-log-3", "anon-log-4"};

int deadPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

std::string processLog(const std::string& folder) {
    return folder + "/quintrelodbc_" + std::to_string(getpid()) + ".log";
}

// A session through a data source that asks for DEBUG into a folder: the file is named with the process
// id and holds the session's DEBUG lines but none of the secrets given in the data source or the string.
TEST(LogKeys, DataSourceLogsAtDebugIntoOneFilePerProcessWithoutSecrets) {
    PrivateOdbcInstall install(/*copyDriver=*/true);
    std::ofstream(install.directory() + "/users") << "alice:pw-log-1\n";
    DevServerProcess server({"--users-file", install.directory() + "/users"});
    const std::string folder = install.directory() + "/logs";
    install.addDataSource("Logged", {{"Host", "127.0.0.1"},
                                     {"Port", std::to_string(server.port())},
                                     {"Hive", "x"},
                                     {"Mech", "LDAP"},
                                     {"User", "alice"},
                                     {"Password", "pw-log-1"},
                                     {"AnonymousPassword", "anon-log-4"},
                                     {"LogLevel", "debug"},
                                     {"LogPath", folder}});
    {
        OdbcConnection connection;
        ASSERT_TRUE(SQL_SUCCEEDED(connection.connect("Logged"))) << connection.diag();
        SQLHSTMT statement = nullptr;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &statement));
        EXPECT_EQ(SQL_SUCCESS, SQLExecDirect(statement, (SQLCHAR*)"select 'log-me' as v", SQL_NTS));
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        connection.disconnect();
        // Secrets in a connection string on the same process's log.
        OdbcConnection other;
        other.driverConnect(kDriver + "Host=127.0.0.1;Hive=x;Port=" + std::to_string(deadPort()) +
                            ";Mech=Token;VeltraneToken=tok-log-2;CASTicket=tic-log-3;PWD={pw-log-1}");
    }
    std::string content = readFile(processLog(folder));
    EXPECT_NE(std::string::npos, content.find(" DEBUG ")) << content;
    EXPECT_NE(std::string::npos, content.find("Connecting to ")) << content;
    EXPECT_NE(std::string::npos, content.find("log-me")) << "the statement's text is logged at DEBUG";
    for (const char* secret : kSecrets) EXPECT_EQ(std::string::npos, content.find(secret)) << secret;
}

// Which level wins: the keys over the file; the file (also through the root logger alone) over the quiet
// default; errors only when nothing configures the driver's logger.
struct LevelCase {
    const char* name;
    const char* properties;  // log4cplus.properties beside the driver, "" for none; FILE is its log file
    const char* keys;        // LogLevel/LogPath keys of the connection string; FOLDER is a private folder
    const char* logName;     // "file": the properties' file; "folder": the process's file in FOLDER
    bool debugLines;         // "Connecting to" (DEBUG) is logged
    bool errorLines;         // "Failed to connect" (ERROR) is logged
};

std::ostream& operator<<(std::ostream& out, const LevelCase& c) {
    return out << c.name;
}

const char* const kFileAppender =
    "log4cplus.appender.F=log4cplus::FileAppender\n"
    "log4cplus.appender.F.File=FILE\n"
    "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
    "log4cplus.appender.F.layout.ConversionPattern=%-5p %m%n\n";

const LevelCase kLevelCases[] = {
    {"RootLoggerAloneLogsAtItsLevel", "log4cplus.rootLogger=DEBUG, F\n", "", "file", true, true},
    {"DriverLoggerOfTheFileAtError", "log4cplus.logger.ODBC.HANDLER=ERROR, F\n", "", "file", false, true},
    {"LogLevelKeyOverTheFilesLevel", "log4cplus.logger.ODBC.HANDLER=ERROR, F\n", "LogLevel=DEBUG;", "file",
     true, true},
    {"LogLevelOffSilencesTheFile", "log4cplus.rootLogger=DEBUG, F\n", "LogLevel=OFF;", "file", false, false},
    {"LogPathKeepsTheFilesLevel", "log4cplus.rootLogger=WARN\n", "LogPath=FOLDER;", "folder", false, true},
    {"NoFileLogsErrorsOnly", "", "LogPath=FOLDER;", "folder", false, true},
    {"KeysAloneLogAtTheirLevel", "", "LOGLEVEL=trace;logpath=FOLDER;", "folder", true, true},
    {"UnknownLevelIsIgnored", "", "LogLevel=LOUD;LogPath=FOLDER;", "folder", false, true},
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class LogLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLevels, DecideWhatIsWritten) {
    const LevelCase& c = GetParam();
    PrivateOdbcInstall install(/*copyDriver=*/true);
    const std::string file = install.directory() + "/driver.log";
    const std::string folder = install.directory() + "/logs";
    if (*c.properties) {
        install.writeBesideDriver("log4cplus.properties",
                                  replaced(std::string(c.properties) + kFileAppender, "FILE", file));
    }
    {
        OdbcConnection connection;
        EXPECT_EQ(SQL_ERROR, connection.driverConnect(
                                 kDriver + "Host=127.0.0.1;Hive=x;Port=" + std::to_string(deadPort()) + ";" +
                                 replaced(c.keys, "FOLDER", folder)));
    }
    std::string content = readFile(std::string(c.logName) == "file" ? file : processLog(folder));
    EXPECT_EQ(c.debugLines, content.find("Connecting to ") != std::string::npos) << content;
    EXPECT_EQ(c.errorLines, content.find("Failed to connect") != std::string::npos) << content;
}

INSTANTIATE_TEST_SUITE_P(Cases, LogLevels, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
