// Thrift messages as HTTP POSTs (Thrift's HTTP client transport) with a login header, extra headers and the
// server's session cookie: while a cookie is held it is sent instead of the login; a 401 answered to a
// cookie logs in again once.
#pragma once

#include <thrift/transport/THttpClient.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quintrel::http {

// The value of the Authorization header of a new login (empty: none); called for every login.
using Authorizer = std::function<std::string()>;

class HttpClientTransport : public apache::thrift::transport::THttpClient {
  public:
    HttpClientTransport(std::shared_ptr<apache::thrift::transport::TTransport> socket,
                        const std::string& host, const std::string& path,
                        std::map<std::string, std::string> headers, Authorizer authorizer);

    void flush() override;
    // Logins sent so far (a request that carried the Authorization header).
    int logins() const { return logins_; }

  protected:
    void parseHeader(char* header) override;
    bool parseStatusLine(char* status) override;

  private:
    void send(const std::string& body, bool withCookie);
    void discardBody();

    std::map<std::string, std::string> headers_;
    Authorizer authorizer_;
    std::map<std::string, std::string> cookies_;
    int status_ = 0;
    bool closeAfter_ = false;
    int logins_ = 0;
};

// "Basic " and the base64 of user:password.
std::string basicAuthorization(const std::string& user, const std::string& password);

}  // namespace quintrel::http
