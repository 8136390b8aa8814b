// A small server that misbehaves on purpose, for failover and timeout tests: it listens on a loopback
// address and treats every connection the same scripted way.
//
//   quintrel::testing::ScriptedServer first(ScriptedServer::Behaviour::Garbage);
//   Host=127.0.0.1,127.0.0.2;Port=first.port()   (the healthy server listens on 127.0.0.2, same port)
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quintrel::testing {

class ScriptedServer {
  public:
    enum class Behaviour {
        Reset,    // accept, then reset the connection (RST)
        Silent,   // accept and read, never answer
        Garbage,  // complete the SASL PLAIN login, then answer every request with bytes that are no message
        SaslBad,  // refuse the SASL login with BAD
    };

    // Listens on address:port (0 picks a free port).
    explicit ScriptedServer(Behaviour behaviour, const std::string& address = "127.0.0.1", int port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    // Connections accepted so far.
    int connections() const { return connections_.load(); }

  private:
    void run();
    void serve(int fd);

    Behaviour behaviour_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace quintrel::testing
