/*
 * Serves Thrift over HTTP. Parsing each request's status line and headers fills per-request
 * fields. nextRequest checks the path, an optional required header, then a session cookie or an
 * Authorization login, answering 404, 403 or 401 itself and reading the next request on the same
 * connection. HttpLogins is shared across connections and maps cookie values to users with an
 * expiry. flush wraps the Thrift reply in a 200 response that carries a new cookie or Negotiate
 * token once.
 */
#include "Http.h"

#include <openssl/evp.h>
#include <strings.h>
#include <thrift/transport/TTransportException.h>

#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "protocol/Spnego.h"

namespace quintrel::devserver {
namespace {

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

// Cuts leading spaces and tabs, and trailing ones together with CR and LF; an all-blank text gives
// "".
std::string trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// EVP_DecodeBlock yields 3 bytes per 4 characters, padding included, so each trailing '=' is
// subtracted: "YQ==" gives 3, less 2, one byte. Bad-length input gives "", which has no colon and
// fails a Basic login.
std::string base64Decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::string();
    std::vector<unsigned char> out(text.size());
    const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::string();
    size_t size = static_cast<size_t>(length);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;  // padding decodes to zeros
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// Builds 32 hex digits from one shared random_device; the lock serialises its use across
// connections.
std::string randomHex() {
    static std::random_device device;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) out += digits[device() % 16];
    return out;
}

}  // namespace

HttpLogins::HttpLogins(int cookieLifetimeMs, std::string logFile)
    : lifetimeMs_(cookieLifetimeMs), logFile_(std::move(logFile)) {}

std::string HttpLogins::login(const std::string& user, const std::string& kind, uint64_t connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a lifetime of 0 or less no cookie is made, yet the login is still logged with an empty
    // value.
    const std::string value = lifetimeMs_ > 0 ? randomHex() : std::string();
    if (!logFile_.empty()) {
        std::ofstream(logFile_, std::ios::app)
            << "login " << kind << " " << user << " " << connection << " " << value << "\n";
    }
    if (value.empty()) return value;
    cookies_[value] = {user, std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs_)};
    return value;
}

std::string HttpLogins::userOf(const std::string& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = cookies_.find(cookie);
    if (found == cookies_.end()) return std::string();
    // An expired cookie is erased when looked up and reads as unknown.
    if (std::chrono::steady_clock::now() >= found->second.expires) {
        cookies_.erase(found);
        return std::string();
    }
    return found->second.user;
}

HttpServerTransport::HttpServerTransport(std::shared_ptr<TTransport> socket, std::string path,
                                         std::string requiredHeader, const Credentials& credentials,
                                         HttpLogins& logins, uint64_t connection)
    : THttpServer(std::move(socket)),
      path_(std::move(path)),
      requiredHeader_(std::move(requiredHeader)),
      credentials_(credentials),
      logins_(logins),
      connection_(connection) {
    // "cliservice" becomes "/cliservice", so it compares equal to the request target.
    if (path_.empty() || path_.front() != '/') path_ = "/" + path_;
}

bool HttpServerTransport::parseStatusLine(char* status) {
    // "POST /path HTTP/1.1": the path is kept, the rest is Thrift's.
    const char* space = std::strchr(status, ' ');
    // Cleared first, so a status line without a space leaves an empty path, which fails the path
    // check, instead of the previous request's path.
    requestPath_.clear();
    if (space != nullptr) {
        const char* end = std::strchr(space + 1, ' ');
        requestPath_ = end ? std::string(space + 1, end) : std::string(space + 1);
    }
    return THttpServer::parseStatusLine(status);
}

void HttpServerTransport::parseHeader(char* header) {
    THttpServer::parseHeader(header);
    const char* colon = std::strchr(header, ':');
    if (colon == nullptr) return;
    const std::string name(header, static_cast<size_t>(colon - header));
    // The required header's name matches in any case, but its value must match exactly after
    // trimming: "X-Key: abc" accepts "x-key:  abc".
    const size_t requiredColon = requiredHeader_.find(':');
    if (requiredColon != std::string::npos &&
        strcasecmp(name.c_str(), requiredHeader_.substr(0, requiredColon).c_str()) == 0 &&
        trim(colon + 1) == trim(requiredHeader_.substr(requiredColon + 1))) {
        requiredHeaderSeen_ = true;
    }
    if (strcasecmp(name.c_str(), "Authorization") == 0) authorization_ = trim(colon + 1);
    if (strcasecmp(name.c_str(), "Cookie") == 0) cookie_ = trim(colon + 1);
}

std::string HttpServerTransport::loginUser(std::string& kind) {
    const size_t space = authorization_.find(' ');
    if (space == std::string::npos) return std::string();
    const std::string scheme = authorization_.substr(0, space);
    const std::string value = trim(authorization_.substr(space + 1));
    if (strcasecmp(scheme.c_str(), "Basic") == 0) {
        const std::string plain = base64Decode(value);
        // Splits at the first colon, so the password may contain colons.
        const size_t colon = plain.find(':');
        if (colon == std::string::npos) return std::string();
        auto found = credentials_.users.find(plain.substr(0, colon));
        if (found == credentials_.users.end() || found->second != plain.substr(colon + 1))
            return std::string();
        kind = "basic";
        // Returns the stored user name; kind is set only on success here.
        return found->first;
    }
    if (strcasecmp(scheme.c_str(), "Bearer") == 0) {
        auto found = credentials_.tokens.find(value);
        if (found == credentials_.tokens.end()) return std::string();
        kind = "bearer";
        return found->second;
    }
    // Negotiate is tried only with GSSAPI enabled; acceptToken gives the user and fills
    // replyToken_ for flush to send.
    if (strcasecmp(scheme.c_str(), "Negotiate") == 0 && credentials_.gssapi) {
        kind = "negotiate";
        return quintrel::spnego::acceptToken(value, &replyToken_);
    }
    return std::string();
}

bool HttpServerTransport::nextRequest(std::string& user) {
    for (;;) {
        // Clears per-request state before the headers are read, so a previous request's login,
        // cookie or token does not carry over.
        authorization_.clear();
        cookie_.clear();
        newCookie_.clear();
        replyToken_.clear();
        requiredHeaderSeen_ = false;
        try {
            THttpTransport::readHeaders();  // THttpServer declares its own but has none
        } catch (const TTransportException&) {
            return false;  // the client has gone between requests
        }
        // After a rejection the loop reads the next request on the same connection.
        if (requestPath_ != path_) {
            answer("404 Not Found", "");
            continue;
        }
        if (!requiredHeader_.empty() && !requiredHeaderSeen_) {
            answer("403 Forbidden", "");
            continue;
        }
        // The session cookie stands for the login while it lives.
        std::string cookie;
        // The value runs from after "quintrel_session=" to the next ';', or to the end when find
        // gives npos and substr clips.
        size_t at = cookie_.find(std::string(kCookieName) + "=");
        if (at != std::string::npos) {
            at += std::strlen(kCookieName) + 1;
            cookie = cookie_.substr(at, cookie_.find(';', at) - at);
        }
        // A live cookie is checked first, so its holder needs no Authorization header; only a
        // fresh login gets a new cookie.
        user = cookie.empty() ? std::string() : logins_.userOf(cookie);
        if (!user.empty()) return true;
        std::string kind;
        user = loginUser(kind);
        if (!user.empty()) {
            newCookie_ = logins_.login(user, kind, connection_);
            return true;
        }
        answer("401 Unauthorized",
               "WWW-Authenticate: Basic realm=\"quintrel\"\r\nWWW-Authenticate: Bearer\r\n"
               "WWW-Authenticate: Negotiate\r\n");
    }
}

void HttpServerTransport::answer(const std::string& status, const std::string& extraHeaders) {
    // Reads and discards the rejected request's body, so the next read starts at the next
    // request's headers, which readHeaders_ makes it parse.
    if (contentLength_ > 0) readContent(contentLength_);
    readBuffer_.resetBuffer();
    readHeaders_ = true;
    const std::string response =
        "HTTP/1.1 " + status + "\r\n" + extraHeaders + "Content-Length: 0\r\nConnection: Keep-Alive\r\n\r\n";
    transport_->write(reinterpret_cast<const uint8_t*>(response.data()),
                      static_cast<uint32_t>(response.size()));
    transport_->flush();
}

// The body length comes from the buffered Thrift message. The cookie and token are sent with this
// reply only, then cleared, and readHeaders_ makes the next read parse a new request.
void HttpServerTransport::flush() {
    resetConsumedMessageSize();
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    writeBuffer_.getBuffer(&buffer, &length);
    std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\nContent-Length: " + std::to_string(length) +
        "\r\nConnection: Keep-Alive\r\n";
    if (!newCookie_.empty()) {
        header += "Set-Cookie: " + std::string(kCookieName) + "=" + newCookie_ + "; Path=/; HttpOnly\r\n";
        newCookie_.clear();
    }
    if (!replyToken_.empty()) {
        header += "WWW-Authenticate: Negotiate " + replyToken_ + "\r\n";
        replyToken_.clear();
    }
    header += "\r\n";
    transport_->write(reinterpret_cast<const uint8_t*>(header.data()), static_cast<uint32_t>(header.size()));
    transport_->write(buffer, length);
    transport_->flush();
    writeBuffer_.resetBuffer();
    readHeaders_ = true;
}

}  // namespace quintrel::devserver
