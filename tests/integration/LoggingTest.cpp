// The driver's log as users switch it on: the LogLevel and LogPath keys of a data source or a connection
// string, over log4cplus.properties beside the driver. Logging is the process's, so every test runs in a
// process of its own (one test per process, as gtest_discover_tests runs them).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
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

namespace {

// The log file is private: created 0600 whatever the umask, and never opened through a name planted
// before it (a link elsewhere, a second name of another file, something that is no file): such a name is
// refused with a warning on the connect, and nothing is written through it.
TEST(LogKeys, LogFileIsPrivateAndPlantedNamesAreRefused) {
    PrivateOdbcInstall install(/*copyDriver=*/true);
    DevServerProcess server;
    const std::string folder = install.directory() + "/logs";
    const std::string target = install.directory() + "/victim";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    std::ofstream(target) << "victim\n";
    const std::string keys =
        kDriver + "Host=127.0.0.1;Hive=x;Port=" + std::to_string(server.port()) + ";LogLevel=DEBUG;LogPath=";
    const struct {
        const char* name;
        std::function<void(const std::string&)> plant;
        const char* reason;
    } planted[] = {
        {"symbolic link", [&](const std::string& at) { ASSERT_EQ(0, symlink(target.c_str(), at.c_str())); },
         "symbolic link"},
        {"hard link", [&](const std::string& at) { ASSERT_EQ(0, link(target.c_str(), at.c_str())); },
         "hard links"},
        {"directory", [&](const std::string& at) { ASSERT_EQ(0, mkdir(at.c_str(), 0700)); }, ""},
        {"another user's file",
         [&](const std::string& at) {
             std::ofstream(at) << "theirs\n";
             ASSERT_EQ(0, chown(at.c_str(), 65534, 65534));
         },
         "another user"},
    };
    int round = 0;
    for (const auto& p : planted) {
        if (std::string(p.name) == "another user's file" && geteuid() != 0) continue;  // needs chown
        // One folder per case: the process keeps its log where it first opened one.
        const std::string caseFolder = folder + "/" + std::to_string(round++);
        ASSERT_EQ(0, mkdir(caseFolder.c_str(), 0700));
        p.plant(processLog(caseFolder));
        OdbcConnection connection;
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, connection.driverConnect(keys + caseFolder)) << p.name;
        EXPECT_NE(std::string::npos, connection.diag().find("LogPath refused")) << connection.diag();
        EXPECT_NE(std::string::npos, connection.diag().find(p.reason)) << connection.diag();
        EXPECT_EQ("victim\n", readFile(target)) << p.name;
    }
    const mode_t previous = umask(0);
    const std::string fresh = folder + "/fresh";
    {
        OdbcConnection connection;
        EXPECT_EQ(SQL_SUCCESS, connection.driverConnect(keys + fresh)) << connection.diag();
    }
    umask(previous);
    struct stat info {};
    ASSERT_EQ(0, lstat(processLog(fresh).c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    EXPECT_NE(std::string::npos, readFile(processLog(fresh)).find("Connecting to "));
}

}  // namespace
