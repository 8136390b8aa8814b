// Kerberos through SPNEGO for HTTP logins: the client's "Negotiate" token and the server's acceptance,
// with Debian's GSSAPI library.
#pragma once

#include <string>

namespace quintrel::spnego {

// "Negotiate <base64 token>" for the service principal service@host, from the credential cache ccache
// ("FILE:/path"; empty: the default cache). Raises std::runtime_error with GSSAPI's reason.
std::string clientAuthorization(const std::string& service, const std::string& host,
                                const std::string& ccache);

// Accepts a base64 token with the default keytab (KRB5_KTNAME); returns the client's principal without its
// realm, or "" when the token is refused.
std::string acceptToken(const std::string& base64Token);

}  // namespace quintrel::spnego
