#include "OdbcTestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quintrel_test {

const char* const kDriverSection = "Zelmor Quintrel ODBC Driver";

std::string builtDriverPath() { return QUINTREL_DRIVER_PATH; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

PrivateOdbcInstall::PrivateOdbcInstall(bool copyDriver) {
    char pattern[] = "/tmp/quintrel-odbc-test.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    driverPath_ = builtDriverPath();
    if (copyDriver) {
        std::string copy = dir_ + "/libquintrelodbc.so";
        std::filesystem::copy_file(driverPath_, copy);
        driverPath_ = copy;
    }
    std::ofstream(dir_ + "/odbcinst.ini") << "[" << kDriverSection << "]\nDescription = Quintrel ODBC driver\n"
                                          << "Driver = " << driverPath_ << "\n";
    writeOdbcIni();
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
}

PrivateOdbcInstall::~PrivateOdbcInstall() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void PrivateOdbcInstall::addDataSource(const std::string& name, const std::map<std::string, std::string>& keys) {
    dataSources_.emplace_back(name, keys);
    writeOdbcIni();
}

void PrivateOdbcInstall::writeOdbcIni() const {
    std::ofstream ini(dir_ + "/odbc.ini");
    for (const auto& [name, keys] : dataSources_) {
        ini << "[" << name << "]\nDriver = " << kDriverSection << "\n";
        for (const auto& [key, value] : keys) ini << key << " = " << value << "\n";
        ini << "\n";
    }
}

void PrivateOdbcInstall::writeBesideDriver(const std::string& fileName, const std::string& content) const {
    std::string dir = std::filesystem::path(driverPath_).parent_path();
    std::ofstream(dir + "/" + fileName) << content;
}

std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string out;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {0};
        SQLCHAR message[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc)) break;
        if (!out.empty()) out += "\n";
        out += std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(message);
    }
    return out;
}

}  // namespace quintrel_test
