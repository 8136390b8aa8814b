// The connection's transport below the Thrift protocol: the socket (plain or TLS, checked against the host
// being tried) and the keys that choose it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "HiveClient2/hiveclient.h"
#include "protocol/HttpClientTransport.h"
#include "protocol/TlsSocket.h"

namespace HiveSettingKeys {
extern const char16_t* const SSL_ENABLE;  // "SSL"
extern const char16_t* const SSL_CA_FILE;
extern const char16_t* const SSL_VERIFY_HOST;
extern const char16_t* const SSL_CERT_FILE;
extern const char16_t* const SSL_KEY_FILE;
extern const char16_t* const SSL_KEY_PASSWORD;
extern const char16_t* const TRANSPORT;
extern const char16_t* const HTTP_PATH;
// Prefix of the keys "HTTPHeader.<name>" whose values are sent as extra HTTP headers.
extern const char16_t* const HTTP_HEADER_PREFIX;
}  // namespace HiveSettingKeys

struct HiveTransportSettings {
    bool ssl = false;
    quintrel::tls::ClientOptions tls;
    bool http = false;  // Transport=http; else the binary socket transport
    std::string httpPath = "cliservice";
    std::map<std::string, std::string> httpHeaders;

    static HiveTransportSettings fromSettings(const HiveSettings& settings);
};

// A socket to host:port, not yet open: TLS when the settings ask for it (raises tls::HandshakeError when
// its files cannot be loaded).
std::shared_ptr<apache::thrift::transport::TSocket> makeHiveSocket(const HiveTransportSettings& settings,
                                                                   const std::string& host, int port);

// The HTTP transport over socket to the settings' path on host, with their extra headers.
std::shared_ptr<quintrel::http::HttpClientTransport> makeHttpTransport(
    const HiveTransportSettings& settings, std::shared_ptr<apache::thrift::transport::TSocket> socket,
    const std::string& host, quintrel::http::Authorizer authorizer,
    quintrel::http::ReplyCheck replyCheck = quintrel::http::ReplyCheck());

// Opens socket (running the TLS handshake at once), then transport over it unless it is the HTTP transport
// (which opens nothing of its own). A failed TLS handshake is raised as tls::HandshakeError naming the host
// and the reason; other failures pass unchanged.
void openHiveTransport(apache::thrift::transport::TTransport& transport,
                       apache::thrift::transport::TSocket& socket, const std::string& host, int port,
                       bool http);
