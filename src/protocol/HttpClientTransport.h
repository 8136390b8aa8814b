// Thrift messages as HTTP POSTs (Thrift's HTTP client transport) with a login header, extra headers and the
// server's session cookie: while a cookie is held it is sent instead of the login; a 401 answered to a
// cookie logs in again once.
#pragma once

#include <thrift/transport/THttpClient.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "protocol/WireLimits.h"

namespace quintrel::http {

// Most header lines of one reply, most bytes of its status line and headers together, most bytes of its body.
constexpr int kMaxReplyHeaders = 100;
constexpr uint32_t kMaxReplyHeadBytes = 64 * 1024;
constexpr uint64_t kMaxReplyBodyBytes = cli::kMaxFrameBytes;

class ReplyBudget;

// The value of the Authorization header of a new login (empty: none); called for every login.
using Authorizer = std::function<std::string()>;
// Called with the "WWW-Authenticate" value (empty when there is none) of a 200 reply to a login; raises
// std::runtime_error when the reply does not prove the server.
using ReplyCheck = std::function<void(const std::string& wwwAuthenticate)>;

// A reply is bounded: its head by kMaxReplyHeadBytes and kMaxReplyHeaders, its body (Content-Length or the
// chunks together) by kMaxReplyBodyBytes, the whole exchange by the exchange limit. A 200 reply's body is
// read whole before the protocol reads it, so that counts it claims are checked against the bytes received.
class HttpClientTransport : public apache::thrift::transport::THttpClient, public cli::FrameBytesSource {
  public:
    HttpClientTransport(std::shared_ptr<apache::thrift::transport::TTransport> socket,
                        const std::string& host, const std::string& path,
                        std::map<std::string, std::string> headers, Authorizer authorizer,
                        ReplyCheck replyCheck = ReplyCheck());

    void flush() override;
    // Time for one request and its whole reply, headers and body (0: none).
    void setExchangeLimit(int milliseconds) { exchangeLimitMs_ = milliseconds; }
    uint64_t unreadFrameBytes() const override { return readBuffer_.available_read(); }
    // Logins sent so far (a request that carried the Authorization header).
    int logins() const { return logins_; }

  protected:
    void parseHeader(char* header) override;
    bool parseStatusLine(char* status) override;

  private:
    void send(const std::string& body, bool withCookie);
    void discardBody();
    void readWholeBody();

    std::shared_ptr<ReplyBudget> budget_;
    int exchangeLimitMs_ = 0;
    int headerLines_ = 0;
    std::map<std::string, std::string> headers_;
    Authorizer authorizer_;
    ReplyCheck replyCheck_;
    bool loginSent_ = false;       // the request just sent carried the Authorization header
    std::string wwwAuthenticate_;  // of the reply being read
    std::map<std::string, std::string> cookies_;
    int status_ = 0;
    bool closeAfter_ = false;
    int logins_ = 0;
};

// "Basic " and the base64 of user:password.
std::string basicAuthorization(const std::string& user, const std::string& password);

}  // namespace quintrel::http
