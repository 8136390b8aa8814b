// Kerberos through SPNEGO for HTTP logins: the client's "Negotiate" token and the server's acceptance,
// with Debian's GSSAPI library.
#pragma once

#include <memory>
#include <string>

namespace quintrel::spnego {

// One side of an HTTP Kerberos login with mutual authentication, for the service principal service@host
// from the credential cache ccache ("FILE:/path"; empty: the default cache).
class ClientLogin {
  public:
    ClientLogin(std::string service, std::string host, std::string ccache);
    ~ClientLogin();
    ClientLogin(const ClientLogin&) = delete;
    ClientLogin& operator=(const ClientLogin&) = delete;

    // "Negotiate <base64 token>" of a new login that asks the server to prove itself. Raises
    // std::runtime_error with GSSAPI's reason.
    std::string authorization();
    // Checks the server's "WWW-Authenticate" value on the reply that accepted the last login: it must carry
    // the token that completes the login and proves the server. Raises std::runtime_error otherwise.
    void verifyReply(const std::string& wwwAuthenticate);

  private:
    struct Context;
    std::string service_;
    std::string host_;
    std::string ccache_;
    std::unique_ptr<Context> context_;
};

// Accepts a base64 token with the default keytab (KRB5_KTNAME); returns the client's principal without its
// realm, or "" when the token is refused. replyToken (when given) receives the base64 token that proves
// the server to the client (empty when there is none).
std::string acceptToken(const std::string& base64Token, std::string* replyToken = nullptr);

}  // namespace quintrel::spnego
