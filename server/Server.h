// The listening socket and the connections: SASL negotiation, then Thrift calls until the client leaves, one
// thread per connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Service.h"
#include "protocol/TlsSocket.h"

namespace quintrel::devserver {

class HttpLogins;

class Server {
  public:
    explicit Server(ServerState& state);
    ~Server();

    // Binds the listening socket (port 0 picks a free one); raises std::runtime_error.
    void listen();
    int port() const { return port_; }
    // Accepts connections until stop(); then closes them all and waits for their threads.
    void run();
    // Safe from any thread; a signal handler may write a byte to wakeFd() instead.
    void stop();
    int wakeFd() const { return wakePipe_[1]; }

  private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void serve(Connection& connection, uint64_t id);
    void serveSasl(const std::shared_ptr<apache::thrift::transport::TTransport>& socket, uint64_t id, int fd);
    void serveHttp(const std::shared_ptr<apache::thrift::transport::TTransport>& socket, uint64_t id, int fd);
    void reapFinished();
    bool watchedProcessGone() const;

    ServerState& state_;
    std::shared_ptr<quintrel::tls::SocketFactory> tls_;
    std::unique_ptr<HttpLogins>
        httpLogins_;  // set when the server speaks HTTP  // set when the server speaks TLS
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::mutex connectionsMutex_;
    std::list<Connection> connections_;
    uint64_t nextConnection_ = 1;
};

}  // namespace quintrel::devserver
