// The driver registered in private ini files and loaded by the unixODBC driver manager.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "OdbcTestSupport.h"

using namespace quintrel_test;

namespace {

// Allocates an ODBC 3 environment and a connection through the driver manager.
struct DmConnection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    DmConnection() {
        EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
        EXPECT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    }
    ~DmConnection() {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLRETURN connect(const std::string& dsn) {
        return SQLConnect(dbc, (SQLCHAR*)dsn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0);
    }
};

std::string logProperties(const std::string& level, const std::string& file) {
    return "log4cplus.logger.ODBC.HANDLER=" + level +
           ", file\n"
           "log4cplus.appender.file=log4cplus::FileAppender\n"
           "log4cplus.appender.file.File=" +
           file +
           "\n"
           "log4cplus.appender.file.Append=true\n"
           "log4cplus.appender.file.layout=log4cplus::PatternLayout\n"
           "log4cplus.appender.file.layout.ConversionPattern=%-5p %m%n\n";
}

TEST(DriverManager, LoadsTheDriverFromItsPrivateRegistration) {
    PrivateOdbcInstall install;
    install.addDataSource("Quintrel", {{"HOST", "127.0.0.1"}});
    DmConnection c;
    c.connect("Quintrel");
    // Whatever the connect gives, it comes from our driver, not from a failed load.
    std::string diag = diagnostics(SQL_HANDLE_DBC, c.dbc);
    EXPECT_EQ(std::string::npos, diag.find("IM002")) << diag;
    EXPECT_EQ(std::string::npos, diag.find("IM003")) << diag;
}

// Each case runs in a process of its own (the driver manager keeps what it read of the registration).
void expectLogLines(const std::string& level, bool debugLines) {
    PrivateOdbcInstall install(/*copyDriver=*/true);
    std::string log = install.directory() + "/driver.log";
    install.writeBesideDriver("log4cplus.properties", logProperties(level, log));
    install.addDataSource("Quintrel", {{"HOST", "127.0.0.1"}});
    {
        DmConnection c;
        c.connect("Quintrel");
    }
    std::string content = readFile(log);
    EXPECT_EQ(debugLines, content.find("DEBUG Env address = ") != std::string::npos) << level << ":\n"
                                                                                     << content;
    EXPECT_EQ(debugLines, content.find("INFO  Fun: SQLAllocHandle") != std::string::npos) << level;
}

TEST(DriverManager, LogConfigurationAtDebugWritesDebugLines) {
    expectLogLines("DEBUG", true);
}

TEST(DriverManager, LogConfigurationAtErrorWritesNoDebugLines) {
    expectLogLines("ERROR", false);
}

}  // namespace
