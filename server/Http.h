// The HTTP endpoint: Thrift's HTTP server transport, one Thrift message per POST to the configured path,
// with logins (Basic against the users, Bearer against the tokens) and a session cookie that stands for
// the login until its lifetime ends.
#pragma once

#include <thrift/transport/THttpServer.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Sasl.h"

namespace quintrel::devserver {

// Session cookies of every connection, and the count of logins (also appended to a file when one is set).
class HttpLogins {
  public:
    HttpLogins(int cookieLifetimeMs, std::string logFile);
    // Counts a login of user by kind ("basic", "bearer", "negotiate") on a connection; returns a new cookie
    // value, or "" without cookies.
    std::string login(const std::string& user, const std::string& kind, uint64_t connection);
    // The user of a cookie that has not expired, or "".
    std::string userOf(const std::string& cookie);

  private:
    struct Cookie {
        std::string user;
        std::chrono::steady_clock::time_point expires;
    };
    std::mutex mutex_;
    int lifetimeMs_;
    std::string logFile_;
    std::map<std::string, Cookie> cookies_;
};

class HttpServerTransport : public apache::thrift::transport::THttpServer {
  public:
    // requiredHeader: "Name: value" that every request must carry, or empty.
    HttpServerTransport(std::shared_ptr<apache::thrift::transport::TTransport> socket, std::string path,
                        std::string requiredHeader, const Credentials& credentials, HttpLogins& logins,
                        uint64_t connection);
    // Reads requests until one may be served: returns its user. Requests to another path are answered 404,
    // those without a valid cookie or login 401. False when the client has gone.
    bool nextRequest(std::string& user);
    void flush() override;

    static constexpr const char* kCookieName = "quintrel_session";

  protected:
    void parseHeader(char* header) override;
    bool parseStatusLine(char* status) override;

  private:
    void answer(const std::string& status, const std::string& extraHeaders);
    std::string loginUser(std::string& kind);

    std::string path_;
    std::string requiredHeader_;
    bool requiredHeaderSeen_ = false;
    const Credentials& credentials_;
    HttpLogins& logins_;
    uint64_t connection_;
    std::string requestPath_, authorization_, cookie_, newCookie_;
    // The Kerberos reply token that proves this server, sent with the reply to the login.
    std::string replyToken_;
};

}  // namespace quintrel::devserver
