/*
 * One acceptor thread polls the listening socket and starts a thread for each accepted connection.
 * That thread acts out the chosen behaviour and then closes its socket. The acceptor, the
 * connection threads and the destructor share the client and thread lists under mutex_, and all of
 * them check stopping_. The destructor first ends the acceptor, then shuts down the connections
 * still open so blocked reads return, and joins every thread.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace quintrel::testing {
namespace {

// Loops because recv may return fewer bytes than asked. Returns false on an error, or when the
// peer closes (recv returns 0) before length bytes have arrived.
bool readExactly(int fd, void* buffer, size_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t n = ::recv(fd, out, length, 0);
        if (n <= 0) return false;
        out += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Reads four bytes most significant first; for example, bytes 00 00 01 02 give 258.
uint32_t bigEndian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One SASL negotiation message: status byte, length, payload.
bool readSaslMessage(int fd, uint8_t& status) {
    // The payload is read only to consume it; a length field of 5 means five more bytes are read
    // and dropped.
    uint8_t header[5];
    if (!readExactly(fd, header, sizeof header)) return false;
    status = header[0];
    std::string payload(bigEndian(header + 1), '\0');
    return payload.empty() || readExactly(fd, payload.data(), payload.size());
}

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, and
        // the loop then gives up silently.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

ScriptedServer::ScriptedServer(Behaviour behaviour, const std::string& address, int port)
    : behaviour_(behaviour) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a test listen again on a port that was just released.
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("scripted server: cannot listen on " + address);
    }
    socklen_t length = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    // With port 0 the kernel picks the port; getsockname reads it back into port_ before the
    // acceptor thread starts.
    port_ = ntohs(bound.sin_port);
    acceptor_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    // The acceptor sees stopping_ within its 200 ms poll timeout at most.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    // The acceptor is joined before threads_ is walked, so no thread can be added while the others
    // are joined.
    acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shutting down each open client wakes any thread blocked in recv; entries already set to
        // -1 belong to connections that have closed.
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : threads_) t.join();
    ::close(listenFd_);
}

void ScriptedServer::run() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 200 ms timeout rechecks stopping_ even when no connection arrives.
        if (::poll(&p, 1, 200) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedServer::serve(int fd) {
    switch (behaviour_) {
        case Behaviour::Reset: {
            // Linger on with a zero timeout makes the close at the end of serve send a reset
            // instead of a normal shutdown.
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            break;
        }
        case Behaviour::Silent: {
            char buffer[4096];
            // Reads and discards data until the peer closes, an error occurs, or the destructor's
            // shutdown ends recv.
            while (!stopping_ && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            break;
        }
        case Behaviour::SaslBad: {
            uint8_t status = 0;
            // Waits for the client's START and initial OK messages, then answers with status 3
            // (BAD), length 4 and the payload nope.
            if (readSaslMessage(fd, status) && readSaslMessage(fd, status)) {
                sendAll(fd, std::string("\x03\x00\x00\x00\x04"
                                        "nope",
                                        9));
            }
            break;
        }
        case Behaviour::Garbage: {
            // PLAIN: START with the mechanism, OK with the initial response; then COMPLETE.
            uint8_t status = 0;
            if (!readSaslMessage(fd, status) || !readSaslMessage(fd, status)) break;
            // Status 5 with an empty payload ends the login.
            sendAll(fd, std::string("\x05\x00\x00\x00\x00", 5));
            for (;;) {
                uint8_t header[4];
                if (!readExactly(fd, header, sizeof header)) break;
                std::string frame(bigEndian(header), '\0');
                if (!frame.empty() && !readExactly(fd, frame.data(), frame.size())) break;
                // Each length-prefixed frame read is answered with a frame whose length is 16 and
                // whose payload is 16 bytes of 0xff.
                sendAll(fd, std::string("\x00\x00\x00\x10", 4) + std::string(16, '\xff'));
            }
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Marking the fd -1 before close keeps the destructor from shutting down a descriptor
        // number the system may have handed out again.
        for (int& c : clients_) {
            if (c == fd) c = -1;
        }
    }
    ::close(fd);
}

}  // namespace quintrel::testing
