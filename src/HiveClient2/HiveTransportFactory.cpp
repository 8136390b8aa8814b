/*
 * Reads the connection settings into a HiveTransportSettings, builds the socket (plain or TLS)
 * and, for Transport=http, an HTTP transport over it, then opens them in order. fromSettings
 * converts each UTF-16 setting value to UTF-8 and fills in defaults. makeHiveSocket and
 * makeHttpTransport only build objects. openHiveTransport connects the socket, runs the TLS
 * handshake at once, and opens the outer transport only for the binary transport. TLS failures at
 * either step are rethrown as tls::HandshakeError carrying host and port.
 */
#include "HiveClient2/HiveTransportFactory.h"

#include <thrift/transport/TSocket.h>

#include "common/Text.h"

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace HiveSettingKeys {
const char16_t* const SSL_ENABLE = u"SSL";
const char16_t* const SSL_CA_FILE = u"SSLCAFile";
const char16_t* const SSL_VERIFY_HOST = u"SSLVerifyHost";
const char16_t* const SSL_CERT_FILE = u"SSLCertFile";
const char16_t* const SSL_KEY_FILE = u"SSLKeyFile";
const char16_t* const SSL_KEY_PASSWORD = u"SSLKeyPassword";
const char16_t* const TRANSPORT = u"Transport";
const char16_t* const HTTP_PATH = u"HTTPPath";
const char16_t* const HTTP_HEADER_PREFIX = u"HTTPHeader.";
}  // namespace HiveSettingKeys

namespace {

// The length comes from c_str(), so conversion stops at the first NUL: a value with an embedded
// NUL is cut there.
std::string utf8(const HiveText& text) {
    return quintrel::toUtf8(text.c_str(), std::char_traits<char16_t>::length(text.c_str()));
}

// A missing key and a key set to an empty value both give an empty string; callers cannot tell
// them apart.
std::string valueOf(const HiveSettings& settings, const char16_t* key) {
    auto found = settings.find(key);
    return found == settings.end() ? std::string() : utf8(found->second);
}

// Works byte by byte; the unsigned char cast keeps bytes above 127 from reaching tolower as
// negative values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Case-insensitive, so "TRUE" and "Yes" count; anything else, the empty string included, is false.
bool isTrue(const std::string& text) {
    const std::string value = lower(text);
    return value == "1" || value == "true" || value == "yes";
}

}  // namespace

HiveTransportSettings HiveTransportSettings::fromSettings(const HiveSettings& settings) {
    using namespace HiveSettingKeys;
    HiveTransportSettings out;
    out.ssl = isTrue(valueOf(settings, SSL_ENABLE));
    out.tls.caFile = valueOf(settings, SSL_CA_FILE);
    out.tls.certFile = valueOf(settings, SSL_CERT_FILE);
    out.tls.keyFile = valueOf(settings, SSL_KEY_FILE);
    out.tls.keyPassword = valueOf(settings, SSL_KEY_PASSWORD);
    const std::string verifyHost = valueOf(settings, SSL_VERIFY_HOST);
    // Verification stays on when the key is absent or empty, and is off for any other value isTrue
    // rejects: "0", "no" and "off" all disable it.
    out.tls.verifyHost = verifyHost.empty() || isTrue(verifyHost);
    out.http = lower(valueOf(settings, TRANSPORT)) == "http";
    const std::string path = valueOf(settings, HTTP_PATH);
    // An empty HTTPPath keeps the default "cliservice".
    if (!path.empty()) out.httpPath = path;
    const HiveText prefix = HTTP_HEADER_PREFIX;
    // Keys are kept in order, so the keys beginning with the prefix form one run starting at
    // lower_bound(prefix). rfind(prefix, 0) == 0 tests "starts with" and stops the loop at the
    // first key past that run. For example, HTTPHeader.X-Trace=abc becomes header X-Trace: abc.
    for (auto it = settings.lower_bound(prefix); it != settings.end() && it->first.rfind(prefix, 0) == 0;
         ++it) {
        const std::string name = utf8(it->first.substr(prefix.size()));
        // A bare "HTTPHeader." key yields an empty name and is skipped.
        if (!name.empty()) out.httpHeaders[name] = utf8(it->second);
    }
    return out;
}

std::shared_ptr<TSocket> makeHiveSocket(const HiveTransportSettings& settings, const std::string& host,
                                        int port) {
    if (!settings.ssl) return std::make_shared<TSocket>(host, port);
    return quintrel::tls::SocketFactory::forClient(settings.tls, host)->connectTo(host, port);
}

std::shared_ptr<quintrel::http::HttpClientTransport> makeHttpTransport(
    const HiveTransportSettings& settings, std::shared_ptr<TSocket> socket, const std::string& host,
    quintrel::http::Authorizer authorizer, quintrel::http::ReplyCheck replyCheck) {
    std::string path = settings.httpPath;
    // Adds a missing leading slash: "cliservice" becomes "/cliservice", and an empty path becomes
    // "/".
    if (path.empty() || path.front() != '/') path = "/" + path;
    return std::make_shared<quintrel::http::HttpClientTransport>(
        std::move(socket), host, path, settings.httpHeaders, std::move(authorizer), std::move(replyCheck));
}

void openHiveTransport(TTransport& transport, TSocket& socket, const std::string& host, int port, bool http) {
    // Null for a plain socket, which skips the handshake and its error translation.
    auto* tls = dynamic_cast<quintrel::tls::TlsSocket*>(&socket);
    try {
        socket.open();
        if (tls != nullptr) tls->handshake();
    } catch (const TTransportException& e) {
        // Only a failed handshake is rewritten; connect errors and any error on a plain socket
        // propagate unchanged.
        if (tls == nullptr || !tls->handshakeFailed()) throw;
        throw quintrel::tls::HandshakeError("TLS handshake with " + host + ":" + std::to_string(port) +
                                            " failed: " + quintrel::tls::handshakeFailure(tls, e));
    }
    if (http) return;
    try {
        transport.open();
    } catch (const apache::thrift::transport::TSSLException& e) {
        // Under TLS 1.3 a refused client certificate shows at the first read.
        throw quintrel::tls::HandshakeError("TLS with " + host + ":" + std::to_string(port) +
                                            " failed: " + e.what());
    }
}
