/*
 * Test helpers for the client-library tests. They build settings for a loopback server, open a
 * connection with one operation, and turn result sets into rows of text. They also manage scratch
 * directories under /tmp and run a listener that hands each accepted socket to a script on one
 * background thread. ClientSession owns its connection and operation, and query and run share one
 * error buffer, so its message reflects the latest call. The SASL framing, relay and connect
 * helpers let a script speak or forward raw bytes.
 */
#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "HiveClient2/HiveConnection.h"
#include "HiveClient2/HiveResultSet.h"
#include "common/Text.h"

HiveSettings serverSettings(int port, const std::vector<std::pair<std::string, std::string>>& more) {
    HiveSettings settings;
    settings[u"Host"] = u"127.0.0.1";
    settings[u"Port"] = quintrel::widen(std::to_string(port));
    settings[u"Mech"] = u"NONE";
    settings[u"Database"] = u"default";
    // The defaults are written first, so a key in `more` equal to a default replaces it; values
    // are converted from UTF-8.
    for (const auto& p : more) settings[quintrel::widen(p.first)] = quintrel::fromUtf8(p.second);
    return settings;
}

std::vector<std::vector<std::string>> fetchAllText(HiveResultSet* resultSet, size_t block) {
    std::vector<std::vector<std::string>> rows;
    _hive_err_info err{};
    size_t columns = 0;
    // An error or a zero-column result gives empty rows without any fetch.
    if (DBGetColumnCount(resultSet, &columns, &err, kErrLen) != HIVE_SUCCESS || columns == 0) return rows;
    const auto& schema = resultSet->getSchema().columns;
    HiveDataCells data;
    HiveLengthCells lengths;
    HiveNullCells nulls;
    HiveReturnCells codes;
    // Every column gets a buffer length of 1 << 20 = 1048576 bytes, passed to each block's raw
    // fetch.
    const std::vector<size_t> bufferLengths(columns, 1 << 20);
    for (;;) {
        size_t ready = block;
        HiveReturn fetched = DBFetch(resultSet, &err, kErrLen, block, &ready);
        // HIVE_NO_MORE_DATA ends the loop normally; any other non-success fails the test and also
        // ends it, returning the rows gathered so far.
        if (fetched == HIVE_NO_MORE_DATA) break;
        EXPECT_EQ(fetched, HIVE_SUCCESS) << err.message;
        if (fetched != HIVE_SUCCESS) break;
        // The count is capped at block: for block 100 and ready 37, 37 rows are converted.
        const size_t count = std::min(block, ready);
        EXPECT_EQ(DBGetALLFieldsAsRawData(resultSet, count, columns, data, bufferLengths, lengths, nulls,
                                          codes, &err, kErrLen),
                  HIVE_SUCCESS)
            << err.message;
        for (size_t r = 0; r < count; ++r) {
            // A first-column code of HIVE_NO_MORE_DATA marks the end of valid rows in this block.
            if (codes[r][0] == HIVE_NO_MORE_DATA) break;
            std::vector<std::string> row;
            for (size_t c = 0; c < columns; ++c) {
                if (nulls[r][c]) {
                    row.push_back("NULL");
                    continue;
                }
                const char* cell = data[r][c].data();
                char text[64];
                // Fixed-width kinds are copied with memcpy into a native value of their width and
                // printed in decimal; all other kinds are taken as text.
                switch (HiveRowSets::storageKindOf(schema[c])) {
                    case HiveRowSets::STORAGE_DOUBLE: {
                        double v;
                        std::memcpy(&v, cell, 8);
                        // %g keeps six significant digits: 3.14159265 prints as 3.14159.
                        std::snprintf(text, sizeof text, "%g", v);
                        row.push_back(text);
                        break;
                    }
                    case HiveRowSets::STORAGE_BOOLEAN:
                    case HiveRowSets::STORAGE_TINYINT:
                        // Both kinds are one signed byte, so 0xFF prints as -1.
                        row.push_back(std::to_string(static_cast<int8_t>(cell[0])));
                        break;
                    case HiveRowSets::STORAGE_SMALLINT: {
                        int16_t v;
                        std::memcpy(&v, cell, 2);
                        row.push_back(std::to_string(v));
                        break;
                    }
                    case HiveRowSets::STORAGE_INT: {
                        int32_t v;
                        std::memcpy(&v, cell, 4);
                        row.push_back(std::to_string(v));
                        break;
                    }
                    case HiveRowSets::STORAGE_BIGINT: {
                        int64_t v;
                        std::memcpy(&v, cell, 8);
                        row.push_back(std::to_string(v));
                        break;
                    }
                    default:
                        // The copy uses the cell's reported byte length, so embedded zero bytes
                        // are kept.
                        row.push_back(std::string(cell, static_cast<size_t>(lengths[r][c])));
                }
            }
            rows.push_back(row);
        }
    }
    return rows;
}

// On failure operation stays null and err holds the message; open() reports this.
ClientSession::ClientSession(const HiveSettings& settings, const std::set<HiveText>& sessionSettings) {
    connection = DBOpenConnection(settings, sessionSettings, &err, kErrLen);
    if (connection) operation = DBCreateOperation(connection);
}

// A separate buffer leaves err, which a test may still read, untouched; the operation is destroyed
// before its connection.
ClientSession::~ClientSession() {
    _hive_err_info ignored{};
    if (operation) DBDestroyOperationHandler(operation, &ignored, kErrLen);
    if (connection) DBCloseConnection(connection, &ignored, kErrLen);
}

std::vector<std::vector<std::string>> ClientSession::query(const std::string& sql) {
    HiveResultSet* resultSet = nullptr;
    const std::u16string text = quintrel::fromUtf8(sql);
    std::vector<std::vector<std::string>> rows;
    HiveReturn result = DBExecute(operation, text.c_str(), &resultSet, 0, 0, &err, kErrLen, 0);
    EXPECT_EQ(result, HIVE_SUCCESS) << sql << ": " << err.message;
    // Rows are fetched only on success, but any returned result set is closed, even after a failed
    // execute.
    if (result == HIVE_SUCCESS) rows = fetchAllText(resultSet);
    if (resultSet) DBCloseResultSet(resultSet, &err, kErrLen);
    return rows;
}

HiveReturn ClientSession::run(const std::string& sql) {
    const std::u16string text = quintrel::fromUtf8(sql);
    // The return code goes back unchecked; err holds any message.
    return DBExecuteOnly(operation, text.c_str(), &err, kErrLen, 0, nullptr);
}

extern char** environ;

std::string makeTempDirectory(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern becomes the created path.
    if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void removeTree(const std::string& path) {
    // Paths not starting with /tmp/ are silently ignored.
    if (path.rfind("/tmp/", 0) != 0) return;
    const char* argv[] = {"rm", "-rf", path.c_str(), nullptr};
    pid_t pid;
    // rm is looked up on PATH and the call blocks until it exits; a failed spawn or removal is not
    // reported.
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status;
        ::waitpid(pid, &status, 0);
    }
}

void writeTextFile(const std::string& path, const std::string& text) {
    // The temporary stream truncates any existing file and closes at the end of the statement;
    // write errors are not reported.
    std::ofstream(path) << text;
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address leaves the port at 0, so bind takes a free port, which getsockname reads
    // back.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // The thread uses this, so the destructor stops and joins it before members are destroyed.
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms timeout bounds how long the loop takes to notice stopping_.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            // The script runs on this thread, so further clients wait in the backlog of 8, and the
            // destructor's join waits for the script to return.
            script_(client, stopping_);
            ::close(client);
        }
    });
}

ScriptedServer::~ScriptedServer() {
    // Setting the flag first lets the loop exit within one poll period; the listener is closed
    // only after the thread ends.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

namespace {

// Reads exactly n bytes, polling so that a stop is noticed; false at the end of the stream.
bool readExactly(int socket, char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        pollfd p{socket, POLLIN, 0};
        // Each wait allows 10 seconds; a timeout counts as the end of the stream.
        if (::poll(&p, 1, 10000) <= 0) return false;
        const ssize_t r = ::recv(socket, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

bool readSaslMessage(int socket, uint8_t& status, std::string& payload) {
    char header[5];
    if (!readExactly(socket, header, sizeof header)) return false;
    status = static_cast<uint8_t>(header[0]);
    // The length is big-endian: bytes 00 00 01 02 give 258.
    const uint32_t length = (uint32_t{static_cast<uint8_t>(header[1])} << 24) |
                            (uint32_t{static_cast<uint8_t>(header[2])} << 16) |
                            (uint32_t{static_cast<uint8_t>(header[3])} << 8) |
                            uint32_t{static_cast<uint8_t>(header[4])};
    // Lengths above 1 MiB are refused without reading the payload.
    if (length > (1u << 20)) return false;
    payload.assign(length, '\0');
    return length == 0 || readExactly(socket, &payload[0], length);
}

void writeSaslMessage(int socket, uint8_t status, const std::string& payload) {
    std::string message(5, '\0');
    message[0] = static_cast<char>(status);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    // Shifts of 24, 16, 8 and 0 store the most significant byte first: 258 becomes 00 00 01 02.
    for (int i = 0; i < 4; ++i) message[1 + i] = static_cast<char>(length >> (24 - 8 * i));
    // One send with MSG_NOSIGNAL carries header and payload, so a closed peer raises no SIGPIPE; a
    // short send goes unreported.
    message += payload;
    ::send(socket, message.data(), message.size(), MSG_NOSIGNAL);
}

void relayBytes(int a, int b, const std::atomic<bool>& stopping) {
    char buffer[65536];
    while (!stopping) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        // A timeout just rechecks stopping; only a poll error ends the relay.
        if (::poll(p, 2, 50) < 0) return;
        for (int i = 0; i < 2; ++i) {
            // Hangups and errors also reach recv, whose 0 or -1 ends the relay.
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            // A short send ends the relay.
            if (::send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
        }
    }
}

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // On failure the socket is closed and -1 returned; otherwise the caller owns the descriptor.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
