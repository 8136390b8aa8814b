/*
 * Carries each flushed Thrift message as one HTTP POST and reads its reply under limits. The
 * socket is wrapped in a ReplyBudget that THttpClient reads through. send() gives it a head
 * allowance and the exchange deadline before THttpClient reads the head, then adds the body
 * allowance. parseStatusLine and parseHeader hook that head reading to check the status, header
 * count and Content-Length, and to record cookies, WWW-Authenticate and Connection: close, which
 * the next send() or flush()'s reply check act on. flush() reads a 200 body whole, or drops any
 * other body and retries once with a login after a 401 to a cookie.
 */
#include "protocol/HttpClientTransport.h"

#include <openssl/evp.h>
#include <strings.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "protocol/SaslException.h"

namespace quintrel::http {
namespace {

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

// Strips leading blanks and tabs, and trailing blanks, tabs, CR and LF, so "  42\r\n" gives "42";
// text of only blanks or tabs gives an empty string.
std::string trim(std::string text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// True only for a non-empty HTTP token: letters, digits and the listed punctuation, so a name
// holding a colon, blank or CR such as "X-A:b" is refused.
bool isToken(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && std::strchr("!#$%&'*+-.^_`|~", c) == nullptr) return false;
    }
    return true;
}

// No CR, LF, NUL or other control character (a tab is allowed in a header value).
bool isPrintable(const std::string& text, bool tabAllowed) {
    for (unsigned char c : text) {
        if ((c < 0x20 && !(tabAllowed && c == '\t')) || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

// The socket as the HTTP layer reads it: no more bytes than the reply may still have, and no read after the
// exchange's deadline (each read waits only for what is left of it).
class ReplyBudget : public apache::thrift::transport::TVirtualTransport<ReplyBudget> {
  public:
    // The socket is also kept as a TSocket when it is one, so read() can shorten its receive
    // timeout; for any other transport the deadline is only checked before each read.
    explicit ReplyBudget(std::shared_ptr<TTransport> inner)
        : inner_(std::move(inner)),
          socket_(std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(inner_)) {}

    // A new exchange: `bytes` for the reply's head, and a deadline `limitMs` from now (0: none).
    void begin(uint64_t bytes, int limitMs) {
        left_ = bytes;
        limited_ = limitMs > 0;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    }
    // Adds to what is left rather than replacing it, so head bytes not used by the head also count
    // toward the body.
    void allow(uint64_t bytes) { left_ += bytes; }

    uint32_t read(uint8_t* buffer, uint32_t length) {
        // Reads are clamped to left_ below, so this fires only on a read after the allowance is
        // spent, that is a reply longer than its limits.
        if (left_ == 0) {
            throw TTransportException(TTransportException::CORRUPTED_DATA,
                                      "HTTP reply larger than the driver accepts (a head of at most " +
                                          std::to_string(kMaxReplyHeadBytes) + " bytes, a body of at most " +
                                          std::to_string(kMaxReplyBodyBytes) + ")");
        }
        if (limited_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline_ - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) throw TTransportException(TTransportException::TIMED_OUT, "HTTP reply timed out");
            // The receive timeout becomes the time left, capped to int, so a blocked read ends by
            // the deadline; with 1200 ms left the socket waits at most 1200 ms.
            if (socket_) socket_->setRecvTimeout(static_cast<int>(std::min<long long>(left, INT32_MAX)));
        }
        // Never asks for more than remains, so one large read cannot overrun the allowance.
        const uint32_t n = inner_->read(buffer, static_cast<uint32_t>(std::min<uint64_t>(length, left_)));
        left_ -= n;
        return n;
    }
    void write(const uint8_t* buffer, uint32_t length) { inner_->write(buffer, length); }
    void flush() override { inner_->flush(); }
    void open() override { inner_->open(); }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool peek() override { return inner_->peek(); }

  private:
    std::shared_ptr<TTransport> inner_;
    std::shared_ptr<apache::thrift::transport::TSocket> socket_;
    // Before the first begin(), reads are allowed one head's worth.
    uint64_t left_ = kMaxReplyHeadBytes;
    bool limited_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

std::string basicAuthorization(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    // Room for 4 characters per started group of 3 bytes plus the NUL that EVP_EncodeBlock writes:
    // "u:pw" (4 bytes) needs 8 characters, 9 bytes. The returned length leaves the NUL out of the
    // result.
    std::vector<unsigned char> encoded(4 * ((plain.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                                       static_cast<int>(plain.size()));
    return "Basic " + std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(length));
}

HttpClientTransport::HttpClientTransport(std::shared_ptr<TTransport> socket, const std::string& host,
                                         const std::string& path, std::map<std::string, std::string> headers,
                                         Authorizer authorizer, ReplyCheck replyCheck)
    : THttpClient(std::make_shared<ReplyBudget>(std::move(socket)), host, path),
      headers_(std::move(headers)),
      authorizer_(std::move(authorizer)),
      replyCheck_(std::move(replyCheck)) {
    // transport_ is THttpClient's copy of the ReplyBudget made above, so the cast recovers that
    // same object.
    budget_ = std::static_pointer_cast<ReplyBudget>(transport_);
    // Nothing may end a line of the request early.
    if (!isPrintable(path, false) || path.find(' ') != std::string::npos) {
        throw TTransportException(TTransportException::BAD_ARGS,
                                  "Invalid HTTPPath: blanks or control characters");
    }
    // Names must be tokens and values free of control characters other than tab, so no header can
    // end its line early or add another.
    for (const auto& [name, value] : headers_) {
        if (!isToken(name) || !isPrintable(value, true)) {
            throw TTransportException(
                TTransportException::BAD_ARGS,
                "Invalid HTTPHeader." + name + ": not a header name, or a value with control characters");
        }
    }
}

void HttpClientTransport::send(const std::string& body, bool withCookie) {
    // The fixed headers come first, then the configured ones, then the cookie or the login; the
    // blank line added below ends the head.
    std::string request = "POST " + path_ + " HTTP/1.1\r\nHost: " + host_ +
                          "\r\nContent-Type: application/x-thrift\r\nAccept: application/x-thrift\r\n"
                          "User-Agent: QuintrelODBC\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : headers_) request += name + ": " + value + "\r\n";
    // Cleared for each exchange so a login flag or WWW-Authenticate from an earlier reply never
    // reaches this reply's check.
    loginSent_ = false;
    wwwAuthenticate_.clear();
    if (withCookie) {
        std::string cookie;
        // Joined in the map's name order as "a=1; b=2".
        for (const auto& [name, value] : cookies_)
            cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
        request += "Cookie: " + cookie + "\r\n";
    } else if (authorizer_) {
        const std::string authorization = authorizer_();
        if (!authorization.empty()) {
            request += "Authorization: " + authorization + "\r\n";
            // Counted only when the authorizer returns a non-empty value, the case where the
            // header is actually sent.
            ++logins_;
            loginSent_ = true;
        }
    }
    request += "\r\n";
    // Reopening drops whatever THttpClient had buffered from the old connection, hence the reset
    // of its buffer positions.
    if (closeAfter_) {
        // The server closed the previous exchange's connection.
        transport_->close();
        transport_->open();
        httpPos_ = httpBufLen_ = 0;
        closeAfter_ = false;
    }
    transport_->write(reinterpret_cast<const uint8_t*>(request.data()),
                      static_cast<uint32_t>(request.size()));
    transport_->write(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
    transport_->flush();
    status_ = 0;
    // The deadline starts here and covers the head and the body read later by readWholeBody or
    // discardBody; the body allowance is added only once the head is complete.
    budget_->begin(kMaxReplyHeadBytes, exchangeLimitMs_);
    readHeaders();
    budget_->allow(kMaxReplyBodyBytes);
}

// Fills readBuffer_, from which THttpClient's read() serves, with Content-Length bytes (checked in
// parseHeader) or all chunks; setting readHeaders_ marks the body as finished, so a further need
// for data starts from a new head.
void HttpClientTransport::readWholeBody() {
    readBuffer_.resetBuffer();
    if (!chunked_) {
        readContent(contentLength_);
        readHeaders_ = true;
        return;
    }
    // Each chunk size is checked before its bytes are read: hex digits only, within what the body may still
    // hold.
    uint64_t total = 0;
    for (;;) {
        std::string size = readLine();
        // Chunk extensions after ';' are dropped: "1a;x=y" gives "1a", a chunk of 26 bytes.
        size = trim(size.substr(0, size.find(';')));
        // At most 8 hex digits keeps the size within uint32_t for the cast below, and the running
        // total is tested against the body limit before each chunk is read.
        if (size.empty() || size.size() > 8 ||
            size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            total + std::stoull(size, nullptr, 16) > kMaxReplyBodyBytes) {
            throw TTransportException(TTransportException::CORRUPTED_DATA,
                                      "HTTP reply with an invalid chunk size: " + size.substr(0, 32));
        }
        const uint32_t chunk = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
        if (chunk == 0) break;
        total += chunk;
        readContent(chunk);
        readLine();  // the CRLF after the chunk
    }
    // The trailer lines after the last chunk are consumed so the connection stands at the start of
    // the next reply.
    readChunkedFooters();
    chunkedDone_ = true;
    readHeaders_ = true;
}

// Reads and drops a non-200 reply's body so the connection stays at a reply boundary for the retry
// or the next request.
void HttpClientTransport::discardBody() {
    readWholeBody();
    readBuffer_.resetBuffer();
    readHeaders_ = true;
}

void HttpClientTransport::flush() {
    resetConsumedMessageSize();
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    writeBuffer_.getBuffer(&buffer, &length);
    // Copied out because send() may run twice for one message, first with the cookie, then with
    // the login.
    const std::string body(reinterpret_cast<const char*>(buffer), length);
    writeBuffer_.resetBuffer();
    bool withCookie = !cookies_.empty();
    for (;;) {
        send(body, withCookie);
        if (status_ == 200) {
            // The body is read whole here and served by read(); a login's reply must prove the server where
            // the login asks it.
            readWholeBody();
            // Only a reply to a request that carried Authorization is checked; the body is already
            // read, and a failed check surfaces as ServerNotAuthenticated.
            if (loginSent_ && replyCheck_) {
                try {
                    replyCheck_(wwwAuthenticate_);
                } catch (const std::runtime_error& e) {
                    throw sasl::ServerNotAuthenticated(e.what());
                }
            }
            return;
        }
        discardBody();
        // withCookie is false after the retry, so a second 401 is final and the loop runs at most
        // twice.
        if (status_ == 401 && withCookie) {
            // The session cookie expired: one new login.
            cookies_.clear();
            withCookie = false;
            continue;
        }
        if (status_ == 401)
            throw TTransportException(TTransportException::UNKNOWN, "HTTP 401: login refused");
        throw TTransportException(TTransportException::UNKNOWN, "HTTP status " + std::to_string(status_));
    }
}

// The code is whatever atoi reads after the first blank, so a line without digits there gives 0
// and ends as "HTTP status 0" in flush(). Returning false for 100 makes THttpClient read another
// status line, and headerLines_ restarts for each head.
bool HttpClientTransport::parseStatusLine(char* status) {
    // "HTTP/1.1 200 OK"
    const char* code = std::strchr(status, ' ');
    if (code == nullptr)
        throw TTransportException(TTransportException::CORRUPTED_DATA, "bad HTTP status line");
    status_ = std::atoi(code + 1);
    headerLines_ = 0;
    return status_ != 100;
}

void HttpClientTransport::parseHeader(char* header) {
    if (++headerLines_ > kMaxReplyHeaders) {
        throw TTransportException(
            TTransportException::CORRUPTED_DATA,
            "HTTP reply with more than " + std::to_string(kMaxReplyHeaders) + " headers");
    }
    const char* colon = std::strchr(header, ':');
    // Only a name written as "Content-Length" directly followed by a colon, in any case, is
    // checked here.
    if (colon != nullptr && strncasecmp(header, "Content-Length:", 15) == 0) {
        // Digits only, within the body limit (Thrift would read "-1" as 4 GiB).
        const std::string length = trim(colon + 1);
        // At most 12 digits keeps stoull from overflowing before the comparison with the limit.
        if (length.empty() || length.size() > 12 ||
            length.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(length) > kMaxReplyBodyBytes) {
            throw TTransportException(TTransportException::CORRUPTED_DATA,
                                      "HTTP reply with an invalid Content-Length: " + length.substr(0, 32));
        }
    }
    // THttpClient still parses every line itself, which is where the length and chunked encoding
    // are learnt.
    THttpClient::parseHeader(header);
    if (colon == nullptr) return;
    const std::string name(header, static_cast<size_t>(colon - header));
    const std::string value = trim(colon + 1);
    if (strcasecmp(name.c_str(), "Set-Cookie") == 0) {
        // Only the name=value before the first ';' is used: "sid=abc; Path=/" stores sid as abc,
        // "sid=; Max-Age=0" removes sid, and a pair without '=' is ignored.
        const std::string pair = value.substr(0, value.find(';'));
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) return;
        const std::string cookieName = trim(pair.substr(0, equals));
        const std::string cookieValue = trim(pair.substr(equals + 1));
        if (cookieValue.empty()) {
            cookies_.erase(cookieName);
        } else {
            cookies_[cookieName] = cookieValue;
        }
    } else if (strcasecmp(name.c_str(), "WWW-Authenticate") == 0) {
        // The last WWW-Authenticate header of the reply wins.
        wwwAuthenticate_ = value;
    } else if (strcasecmp(name.c_str(), "Connection") == 0 && strcasecmp(value.c_str(), "close") == 0) {
        // Acted on by the next send(), which reopens the connection before writing.
        closeAfter_ = true;
    }
}

}  // namespace quintrel::http
