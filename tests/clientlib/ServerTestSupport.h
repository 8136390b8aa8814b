// Helpers of the client-library tests against the development server.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "HiveClient2/hiveclient.h"

// Settings for a server on 127.0.0.1:port, with further canonical keys.
HiveSettings serverSettings(int port, const std::vector<std::pair<std::string, std::string>>& more = {});

// Rows of a result set as text (numbers in decimal, NULL as "NULL"), fetched in blocks of `block` rows.
std::vector<std::vector<std::string>> fetchAllText(HiveResultSet* resultSet, size_t block = 100);

// An open connection with one operation, closed at the end of the scope.
struct ClientSession {
    explicit ClientSession(const HiveSettings& settings, const std::set<HiveText>& sessionSettings = {});
    ~ClientSession();
    bool open() const { return connection != nullptr; }
    // Runs sql and returns its rows as text; fails the test on an error.
    std::vector<std::vector<std::string>> query(const std::string& sql);
    // Runs sql without a result set; returns the facade's result.
    HiveReturn run(const std::string& sql);

    HiveConnection* connection = nullptr;
    HiveOperation* operation = nullptr;
    _hive_err_info err{};
};

const size_t kErrLen = sizeof(_hive_err_info::message);

// A fresh private directory under /tmp for a test's files, and its removal.
std::string makeTempDirectory(const std::string& prefix);
void removeTree(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);
