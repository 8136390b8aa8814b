/*
 * Gives the connection tests a private ODBC installation, a fake client library and a log capture.
 * PrivateInstall is registered as a global test environment. The first call to directory() creates
 * a temporary directory, writes odbcinst.ini naming the driver and odbc.ini with the data sources,
 * and points ODBCSYSINI and ODBCINI at it; TearDown deletes it. FakeServer installs a table of the
 * free functions below as the client facade and publishes itself in FakeServer::current. Those
 * functions read it to choose their results and to record calls, so they need a live FakeServer.
 * LogCapture adds a collecting appender to the driver's logger at DEBUG and restores the earlier
 * level when destroyed.
 */
#include "ConnectionTestSupport.h"

#include <gtest/gtest.h>
#include <log4cplus/spi/loggingevent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/Logging.h"

namespace quintrel_test {
namespace {

// Data sources the tests read; written once, before anything asks the installer.
const std::string kOdbcIni =
    std::string() +
    "[Full]\n"
    "Driver = Zelmor Quintrel ODBC Driver\n"
    "Host = dsnhost\n"
    "Hive = dsnhive\n"
    "Port = 12345\n"
    "Mech = LDAP\n"
    "User = dsnuser\n"
    "Password = dsnpw\n"
    "Krbconf = /nowhere/krb5.conf\n"
    "hive.exec.parallel = true\n"
    "zorb.cache = 1\n"
    "quintrel.trace = on\n"
    "other.key = 2\n"
    "StrColSize = 12\n"
    "\n"
    "[ZeroColumns]\n"
    "Host = h\n"
    "Hive = x\n"
    "StrColSize = 0\n"
    "\n"
    "[TextColumns]\n"
    "Host = h\n"
    "Hive = x\n"
    "StrColSize = 12abc\n"
    "\n"
    "[Plain]\n"
    "Host = h\n"
    "Hive = x\n"
    "\n"
    "[LongToken]\n"
    "Host = h\n"
    "Hive = x\n"
    "Mech = Token\n"
    "Token = " +
    std::string(900, 't') +
    "\n"
    "\n"
    "[EveryKey]\n" +
    "Driver = dr\nDatabase = db\nHost = hh\nPort = 4321\nFramed = 1\nHive = hv\nMech = LDAP\n" +
    "Use_Escape = false\nTranstype = tt\nPassword = pw\nUser = us\nFQDN = fq\nKuser = ku\nKeytab = kt\n" +
    "Token = to\nTicket = ti\nAnonymousPassword = ap\nLogLevel = DEBUG\nLogPath = /lp\n" +
    "FieldBufferSize = 99\nConnectTimeout = 7\nReadTimeout = 8\nServerDialect = HiveServer2\n" +
    "ReadAhead = 1\nFetchBlockBytes = 1048576\nStrColSize = 321\nSSL = 1\nSSLCAFile = /ca\nSSLVerifyHost = "
    "0\nSSLCertFile = /cert\n" +
    "SSLKeyFile = /key\nSSLKeyPassword = kp\nTransport = http\nHTTPPath = hp\n" + "\n" +
    "[BadMech]\n"
    "Host = h\n"
    "Hive = x\n"
    "Mech = kerberos\n";

// SetUp only forces the directory to exist before any test, so the environment variables are set
// before the driver first reads the installer.
class PrivateInstall : public ::testing::Environment {
  public:
    void SetUp() override { directory(); }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(directory(), ignored);
    }

    static const std::string& directory() {
        // A function-local static, so the directory is made and the variables set exactly once,
        // however many callers there are; mkdtemp rewrites the XXXXXX in pattern in place.
        static const std::string dir = [] {
            char pattern[] = "/tmp/quintrel-unit-connection.XXXXXX";
            if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
            std::string d = pattern;
            std::ofstream(d + "/odbcinst.ini")
                << "[Zelmor Quintrel ODBC Driver]\nDriver = " << d << "/libquintrelodbc.so\n";
            std::ofstream(d + "/odbc.ini") << kOdbcIni;
            // The last argument 1 overwrites any ODBCSYSINI or ODBCINI already in the environment.
            setenv("ODBCSYSINI", d.c_str(), 1);
            setenv("ODBCINI", (d + "/odbc.ini").c_str(), 1);
            return d;
        }();
        return dir;
    }
};

::testing::Environment* const kInstall = ::testing::AddGlobalTestEnvironment(new PrivateInstall);

// Opaque handles handed to the driver; never dereferenced.
char connectionToken;
// Only the addresses of these chars are used: they give the fake connection and operation handles
// distinct non-null values.
char operationToken;

// The settings are recorded before openError is checked, so a refused open still shows what the
// driver sent. opened counts successful opens only.
HiveConnection* fakeOpen(const HiveSettings& settings, const std::set<HiveText>& session, _hive_err_info* err,
                         size_t errLen) {
    FakeServer& s = *FakeServer::current;
    s.lastSettings = settings;
    s.lastSessionSettings = session;
    if (!s.openError.empty()) {
        safeStrCopy(err->message, errLen, s.openError);
        return nullptr;
    }
    ++s.opened;
    return reinterpret_cast<HiveConnection*>(&connectionToken);
}

// Both branches null the caller's handle. closed counts only the closes that succeed.
HiveReturn fakeClose(HiveConnection*& connection, _hive_err_info* err, size_t errLen) {
    FakeServer& s = *FakeServer::current;
    if (s.closeResult == HIVE_ERROR) {
        // As the facade does: the connection is released even when its session could not be closed.
        safeStrCopy(err->message, errLen, "close connection failure ");
        connection = nullptr;
        return HIVE_ERROR;
    }
    ++s.closed;
    connection = nullptr;
    return HIVE_SUCCESS;
}

HiveOperation* fakeCreateOperation(HiveConnection*) {
    ++FakeServer::current->operationsCreated;
    return reinterpret_cast<HiveOperation*>(&operationToken);
}

HiveReturn fakeDestroyOperation(HiveOperation*, _hive_err_info*, size_t) {
    ++FakeServer::current->operationsDestroyed;
    return HIVE_SUCCESS;
}

// The statement is recorded even when the call then fails, so tests see attempted commits,
// rollbacks and "use" statements.
HiveReturn fakeExecute(HiveOperation*, const char16_t* statement, HiveResultSet**, int, int,
                       _hive_err_info* err, size_t errLen, int) {
    FakeServer& s = *FakeServer::current;
    s.executed.push_back(statement);
    if (s.executeResult == HIVE_ERROR) safeStrCopy(err->message, errLen, "no transaction is active");
    return s.executeResult;
}

// Keeps the message of every event.
class CollectingAppender : public log4cplus::Appender {
  public:
    // log4cplus appenders call destructorImpl from their own destructor so the appender is closed
    // while the derived object still exists.
    ~CollectingAppender() override { destructorImpl(); }
    void close() override {}
    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

  protected:
    // The logger may call append from several threads, so text_ is guarded by the same mutex that
    // text() takes.
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += event.getMessage() + "\n";
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace

FakeServer* FakeServer::current = nullptr;

const std::string& installDirectory() {
    return PrivateInstall::directory();
}

// The old file is removed first because copy_file with default options fails when the target
// exists.
void installSetupLibrary(bool present) {
    std::string target = installDirectory() + "/libquintrelsetup.so";
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    if (present) std::filesystem::copy_file(QUINTREL_TEST_SETUP_LIBRARY, target);
}

// The five fakes fill the facade table in declaration order; the constructor makes this server
// current and installs the table.
FakeServer::FakeServer()
    : table_{fakeOpen, fakeClose, fakeCreateOperation, fakeDestroyOperation, fakeExecute} {
    current = this;
    quintrel::setClientFacade(&table_);
}

// The facade is detached before current is cleared, so no fake runs against a null current.
FakeServer::~FakeServer() {
    quintrel::setClientFacade(nullptr);
    current = nullptr;
}

// Logging is initialised before the logger is fetched, and its level is saved before being raised
// to DEBUG so the destructor can restore it.
LogCapture::LogCapture() : appender_(new CollectingAppender) {
    quintrel::initLoggingOnce();
    log4cplus::Logger& logger = quintrel::odbcLogger();
    previousLevel_ = logger.getLogLevel();
    logger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    logger.addAppender(appender_);
}

LogCapture::~LogCapture() {
    log4cplus::Logger& logger = quintrel::odbcLogger();
    logger.removeAppender(appender_);
    logger.setLogLevel(previousLevel_);
}

// The cast holds because appender_ only ever holds the CollectingAppender made in the constructor.
std::string LogCapture::text() const {
    return static_cast<CollectingAppender&>(*appender_).text();
}

}  // namespace quintrel_test
