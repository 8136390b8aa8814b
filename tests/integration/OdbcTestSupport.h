// Private ODBC installations for tests: ini files in a temporary directory, never /etc.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <string>
#include <vector>

namespace quintrel_test {

// The driver's section name in odbcinst.ini.
extern const char* const kDriverSection;

// A temporary directory holding odbcinst.ini (the driver registered under its section) and odbc.ini;
// ODBCSYSINI and ODBCINI point at it for the life of the object.
class PrivateOdbcInstall {
  public:
    // copyDriver: register a private copy of the driver inside the directory, so that files placed beside
    // it (log4cplus.properties, attribute.conf) belong to this installation alone; its "Plugins" directory
    // then points at the system's SASL plug-ins, so that it can authenticate.
    explicit PrivateOdbcInstall(bool copyDriver = false);
    ~PrivateOdbcInstall();

    void addDataSource(const std::string& name, const std::map<std::string, std::string>& keys);
    void writeBesideDriver(const std::string& fileName, const std::string& content) const;
    void copyBesideDriver(const std::string& source, const std::string& fileName) const;
    const std::string& directory() const { return dir_; }
    const std::string& driverPath() const { return driverPath_; }

  private:
    void writeOdbcIni() const;

    std::string dir_;
    std::string driverPath_;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> dataSources_;
};

// "SQLSTATE: message" of every diagnostic record of a handle (through the driver manager).
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The SQLSTATE of a handle's first diagnostic record, or "none".
std::string firstState(SQLSMALLINT type, SQLHANDLE handle);

std::string readFile(const std::string& path);

// An ODBC 3 environment with one connection, allocated through the driver manager; disconnected and freed
// with the object.
class OdbcConnection {
  public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    SQLRETURN connect(const std::string& dsn, const std::string& user = "", const std::string& password = "");
    // SQLDriverConnect; `completed` receives the output string, `length` its full length.
    SQLRETURN driverConnect(const std::string& in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                            SQLHWND window = nullptr, std::string* completed = nullptr,
                            SQLSMALLINT outMax = 1024, SQLSMALLINT* length = nullptr);
    SQLRETURN disconnect() { return SQLDisconnect(dbc); }
    // Diagnostics of the connection, as diagnostics() writes them, without the driver manager's "[unixODBC]"
    // in front of the driver's messages.
    std::string diag() const;

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
};

// The log4cplus configuration that writes the driver's log at `level` into `file`.
std::string driverLogProperties(const std::string& level, const std::string& file);

// The built driver library (from the build system).
std::string builtDriverPath();

}  // namespace quintrel_test
