#include "protocol/HttpClientTransport.h"

#include <openssl/evp.h>
#include <strings.h>
#include <thrift/transport/TTransportException.h>

#include <cstring>
#include <vector>

namespace quintrel::http {
namespace {

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

std::string trim(std::string text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

}  // namespace

std::string basicAuthorization(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    std::vector<unsigned char> encoded(4 * ((plain.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                                       static_cast<int>(plain.size()));
    return "Basic " + std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(length));
}

HttpClientTransport::HttpClientTransport(std::shared_ptr<TTransport> socket, const std::string& host,
                                         const std::string& path, std::map<std::string, std::string> headers,
                                         Authorizer authorizer)
    : THttpClient(std::move(socket), host, path),
      headers_(std::move(headers)),
      authorizer_(std::move(authorizer)) {}

void HttpClientTransport::send(const std::string& body, bool withCookie) {
    std::string request = "POST " + path_ + " HTTP/1.1\r\nHost: " + host_ +
                          "\r\nContent-Type: application/x-thrift\r\nAccept: application/x-thrift\r\n"
                          "User-Agent: QuintrelODBC\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : headers_) request += name + ": " + value + "\r\n";
    if (withCookie) {
        std::string cookie;
        for (const auto& [name, value] : cookies_)
            cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
        request += "Cookie: " + cookie + "\r\n";
    } else if (authorizer_) {
        const std::string authorization = authorizer_();
        if (!authorization.empty()) {
            request += "Authorization: " + authorization + "\r\n";
            ++logins_;
        }
    }
    request += "\r\n";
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
    readHeaders();
}

void HttpClientTransport::discardBody() {
    if (chunked_) {
        while (!chunkedDone_ && readChunked() > 0) {
        }
    } else if (contentLength_ > 0) {
        readContent(contentLength_);
    }
    readBuffer_.resetBuffer();
    readHeaders_ = true;
}

void HttpClientTransport::flush() {
    resetConsumedMessageSize();
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    writeBuffer_.getBuffer(&buffer, &length);
    const std::string body(reinterpret_cast<const char*>(buffer), length);
    writeBuffer_.resetBuffer();
    bool withCookie = !cookies_.empty();
    for (;;) {
        send(body, withCookie);
        if (status_ == 200) return;  // the body is read by read()
        discardBody();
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

bool HttpClientTransport::parseStatusLine(char* status) {
    // "HTTP/1.1 200 OK"
    const char* code = std::strchr(status, ' ');
    if (code == nullptr)
        throw TTransportException(TTransportException::CORRUPTED_DATA, "bad HTTP status line");
    status_ = std::atoi(code + 1);
    return status_ != 100;
}

void HttpClientTransport::parseHeader(char* header) {
    THttpClient::parseHeader(header);
    const char* colon = std::strchr(header, ':');
    if (colon == nullptr) return;
    const std::string name(header, static_cast<size_t>(colon - header));
    const std::string value = trim(colon + 1);
    if (strcasecmp(name.c_str(), "Set-Cookie") == 0) {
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
    } else if (strcasecmp(name.c_str(), "Connection") == 0 && strcasecmp(value.c_str(), "close") == 0) {
        closeAfter_ = true;
    }
}

}  // namespace quintrel::http
