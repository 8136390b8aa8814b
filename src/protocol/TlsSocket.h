// TLS over Thrift's OpenSSL socket: the client side checks the server's chain against the given CA file (or
// the system's store) and, optionally, that the certificate names the host being tried; TLS 1.2 at least.
#pragma once

#include <thrift/transport/TSSLSocket.h>

#include <memory>
#include <string>

namespace quintrel::tls {

struct ClientOptions {
    std::string caFile;       // PEM file of trusted CAs; empty: the system's store
    std::string certFile;     // client certificate (mutual TLS), PEM
    std::string keyFile;      // its private key, PEM
    std::string keyPassword;  // passphrase of an encrypted key
    bool verifyHost = true;
};

struct ServerOptions {
    std::string certFile;
    std::string keyFile;
    std::string clientCaFile;  // non-empty: clients must present a certificate signed by one of these
};

// A handshake that failed: the certificate check's reason, or OpenSSL's error.
class HandshakeError : public apache::thrift::transport::TTransportException {
  public:
    explicit HandshakeError(const std::string& message)
        : TTransportException(TTransportException::INTERNAL_ERROR, message) {}
};

class SocketFactory;

class TlsSocket : public apache::thrift::transport::TSSLSocket {
  public:
    TlsSocket(std::shared_ptr<SocketFactory> factory, const std::string& host, int port);
    // The certificate check's failure after a handshake, empty when it passed or did not run.
    std::string verifyFailure() const;
    // Runs the handshake now (else the first read or write does).
    void handshake();

    // OpenSSL writes to the socket without MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in the
    // application, so every call that may write holds SIGPIPE back on the calling thread.
    uint32_t read(uint8_t* buf, uint32_t len) override;
    void write(const uint8_t* buf, uint32_t len) override;
    uint32_t write_partial(const uint8_t* buf, uint32_t len) override;
    void flush() override;
    void close() override;
    ~TlsSocket() override;
    // Connected, but the handshake did not complete.
    bool handshakeFailed();

  private:
    // OpenSSL stays initialised while a socket of the factory lives.
    std::shared_ptr<SocketFactory> factory_;
};

class SocketFactory : public apache::thrift::transport::TSSLSocketFactory,
                      public std::enable_shared_from_this<SocketFactory> {
  public:
    // A client factory for one host: the name check (when asked for) is against that host.
    // Raises HandshakeError when a file cannot be loaded.
    static std::shared_ptr<SocketFactory> forClient(const ClientOptions& options, const std::string& host);
    static std::shared_ptr<SocketFactory> forServer(const ServerOptions& options);

    std::shared_ptr<TlsSocket> connectTo(const std::string& host, int port);
    std::shared_ptr<apache::thrift::transport::SSLContext> context() const { return ctx_; }

  protected:
    void getPassword(std::string& password, int size) override;

  private:
    SocketFactory();
    std::string keyPassword_;
};

// The text of a failed client handshake on socket (a TlsSocket or not) that raised error.
std::string handshakeFailure(const apache::thrift::transport::TSocket* socket, const std::exception& error);

}  // namespace quintrel::tls
