/*
 * Gives the integration tests private ODBC installations and thin ODBC helpers. PrivateOdbcInstall
 * makes a temporary directory and writes odbcinst.ini there, registering the built driver or, with
 * copyDriver, a copy inside the directory. It rewrites odbc.ini from its data-source list, points
 * ODBCSYSINI and ODBCINI at the directory, and removes the directory when destroyed.
 * OdbcConnection allocates an environment, sets ODBC 3, then allocates a connection, and frees
 * them in reverse order. diagnostics and firstState turn SQLGetDiagRec records into text.
 */
#include "OdbcTestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quintrel_test {

// The odbcinst.ini section header, also written as each data source's Driver value, which links
// the two files.
const char* const kDriverSection = "Zelmor Quintrel ODBC Driver";

std::string builtDriverPath() {
    // A macro supplied by the build.
    return QUINTREL_DRIVER_PATH;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

PrivateOdbcInstall::PrivateOdbcInstall(bool copyDriver) {
    // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the created directory's path.
    char pattern[] = "/tmp/quintrel-odbc-test.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    driverPath_ = builtDriverPath();
    if (copyDriver) {
        std::string copy = dir_ + "/libquintrelodbc.so";
        std::filesystem::copy_file(driverPath_, copy);
        // A "Plugins" link beside the copied library, pointing at the SASL plug-in directory.
        std::filesystem::create_directory_symlink(QUINTREL_SASL_PLUGIN_DIR, dir_ + "/Plugins");
        driverPath_ = copy;
    }
    std::ofstream(dir_ + "/odbcinst.ini")
        << "[" << kDriverSection << "]\nDescription = Quintrel ODBC driver\n"
        << "Driver = " << driverPath_ << "\n";
    writeOdbcIni();
    // The environment variables are overwritten, and they are set only after both ini files exist.
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
}

PrivateOdbcInstall::~PrivateOdbcInstall() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void PrivateOdbcInstall::addDataSource(const std::string& name,
                                       const std::map<std::string, std::string>& keys) {
    // Appends, so adding a name twice writes two sections with that name; the whole file is then
    // rewritten.
    dataSources_.emplace_back(name, keys);
    writeOdbcIni();
}

void PrivateOdbcInstall::writeOdbcIni() const {
    // Truncates the file on each call; with no data sources, odbc.ini is empty.
    std::ofstream ini(dir_ + "/odbc.ini");
    for (const auto& [name, keys] : dataSources_) {
        ini << "[" << name << "]\nDriver = " << kDriverSection << "\n";
        for (const auto& [key, value] : keys) ini << key << " = " << value << "\n";
        ini << "\n";
    }
}

void PrivateOdbcInstall::writeBesideDriver(const std::string& fileName, const std::string& content) const {
    // The directory of driverPath_: the temporary directory with copyDriver, otherwise the built
    // driver's own directory.
    std::string dir = std::filesystem::path(driverPath_).parent_path();
    std::ofstream(dir + "/" + fileName) << content;
}

void PrivateOdbcInstall::copyBesideDriver(const std::string& source, const std::string& fileName) const {
    std::filesystem::path target = std::filesystem::path(driverPath_).parent_path() / fileName;
    // Overwrites an existing file of that name.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
}

OdbcConnection::OdbcConnection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version is set before the connection handle is allocated, as ODBC requires.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
}

OdbcConnection::~OdbcConnection() {
    // Results are ignored, so a connection that was never opened is freed just the same.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

SQLRETURN OdbcConnection::connect(const std::string& dsn, const std::string& user,
                                  const std::string& password) {
    auto text = [](const std::string& s) {
        return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(s.c_str()));
    };
    // Empty user or password is passed as a null pointer rather than "".
    return SQLConnect(dbc, text(dsn), SQL_NTS, user.empty() ? nullptr : text(user), SQL_NTS,
                      password.empty() ? nullptr : text(password), SQL_NTS);
}

SQLRETURN OdbcConnection::driverConnect(const std::string& in, SQLUSMALLINT completion, SQLHWND window,
                                        std::string* completed, SQLSMALLINT outMax, SQLSMALLINT* length) {
    // outMax+1 zeroed bytes, at least 2, keep the output NUL-terminated. With outMax 0 the buffer
    // has 2 bytes while the driver is told 0.
    std::vector<SQLCHAR> out(static_cast<size_t>(outMax > 0 ? outMax : 1) + 1, 0);
    SQLSMALLINT outLength = 0;
    SQLRETURN rc =
        SQLDriverConnect(dbc, window, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(in.c_str())),
                         SQL_NTS, out.data(), outMax, &outLength, completion);
    // Read up to the first NUL, so a truncated output gives only what fitted; `length` carries the
    // full length.
    if (completed) *completed = reinterpret_cast<const char*>(out.data());
    if (length) *length = outLength;
    return rc;
}

std::string OdbcConnection::diag() const {
    // The driver manager puts "[unixODBC]" before driver messages on some paths and not on others.
    std::string text = diagnostics(SQL_HANDLE_DBC, dbc);
    const std::string prefix = "[unixODBC]";
    // Erases only the prefix and keeps ": ", turning "08001: [unixODBC]msg" into "08001: msg". The
    // search resumes at the same position.
    for (size_t at = text.find(": " + prefix); at != std::string::npos; at = text.find(": " + prefix, at)) {
        text.erase(at + 2, prefix.size());
    }
    return text;
}

std::string driverLogProperties(const std::string& level, const std::string& file) {
    return "log4cplus.logger.ODBC.HANDLER=" + level + ", file\n" +
           "log4cplus.appender.file=log4cplus::FileAppender\n" + "log4cplus.appender.file.File=" + file +
           "\n" + "log4cplus.appender.file.Append=true\n" +
           "log4cplus.appender.file.layout=log4cplus::PatternLayout\n" +
           "log4cplus.appender.file.layout.ConversionPattern=%-5p %m%n\n";
}
std::string firstState(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    // Only the SQLSTATE is kept; the message buffer is discarded.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
        return "none";
    }
    return reinterpret_cast<char*>(state);
}

std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string out;
    // Reads records from 1 upward until SQLGetDiagRec stops succeeding past the last one. Messages
    // longer than the 1024-byte buffer are cut.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {0};
        SQLCHAR message[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc)) break;
        if (!out.empty()) out += "\n";
        out += std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(message);
    }
    return out;
}

}  // namespace quintrel_test
