// A failure that the application sees with its own SQLSTATE rather than as a server error: the link to the
// server was lost, a time limit expired, or the statement was cancelled. It is a transport exception, so
// every path that handles transport failures handles it too.
#pragma once

#include <thrift/transport/TTransportException.h>

#include <string>

namespace HiveSqlState {
constexpr const char* LINK_FAILURE = "08S01";        // link lost; outcome unknown; connection dead
constexpr const char* TIMEOUT = "HYT00";             // login or query time limit
constexpr const char* CONNECTION_TIMEOUT = "HYT01";  // a request went unanswered
constexpr const char* CANCELED = "HY008";
}  // namespace HiveSqlState

class HiveLinkFailure : public apache::thrift::transport::TTransportException {
  public:
    HiveLinkFailure(const char* sqlState, const std::string& message,
                    TTransportExceptionType type = TTransportException::UNKNOWN)
        : TTransportException(type, message), sqlState_(sqlState) {}

    const char* sqlState() const { return sqlState_; }

  private:
    const char* sqlState_;
};
