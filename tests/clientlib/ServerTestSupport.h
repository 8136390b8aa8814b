// Helpers of the client-library tests against the development server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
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

// A hostile server on a free 127.0.0.1 port: each accepted connection is handed to `script` (on a thread
// of its own, one connection at a time) with the connected socket; stops with the object.
class ScriptedServer {
  public:
    using Script = std::function<void(int socket, const std::atomic<bool>& stopping)>;
    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    int port() const { return port_; }
    int connections() const { return connections_; }

  private:
    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// SASL negotiation messages (status byte, big-endian length, payload) on a raw socket; false at the end of
// the stream.
bool readSaslMessage(int socket, uint8_t& status, std::string& payload);
void writeSaslMessage(int socket, uint8_t status, const std::string& payload);
// Copies bytes both ways until either side closes or stopping is set.
void relayBytes(int a, int b, const std::atomic<bool>& stopping);
// A socket connected to 127.0.0.1:port.
int connectLoopback(int port);
