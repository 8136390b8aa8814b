// A failure the server reported for a request (its message and error code), as opposed to a transport
// failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

class HiveClient2Exception : public std::runtime_error {
  public:
    explicit HiveClient2Exception(const std::string& message, int32_t errorCode = -1,
                                  std::string sqlState = std::string())
        : std::runtime_error(message), errorCode_(errorCode), sqlState_(std::move(sqlState)) {}

    int32_t errorCode() const { return errorCode_; }
    // The SQLSTATE the server named; empty when it named none.
    const std::string& sqlState() const { return sqlState_; }

  private:
    int32_t errorCode_;
    std::string sqlState_;
};

// A call the server does not know (an UNKNOWN_METHOD answer): an error of that call, with HY000.
class HiveUnknownMethod : public HiveClient2Exception {
  public:
    explicit HiveUnknownMethod(const std::string& message) : HiveClient2Exception(message, -1, "HY000") {}
};

// A reply that does not keep to the protocol (a row set whose columns disagree with each other or with the
// schema, a length or count the bytes cannot hold). The connection's stream can no longer be trusted.
class HiveMalformedReply : public std::runtime_error {
  public:
    explicit HiveMalformedReply(const std::string& message) : std::runtime_error(message) {}
};
