// The server side of the SASL layer: the negotiation (1-byte status, 4-byte big-endian length, payload)
// with the mechanisms PLAIN, CAS, VELTRANE_TOKEN and GSSAPI, then data frames (4-byte big-endian length,
// payload) carrying the Thrift bytes. No security layer is negotiated.
#pragma once

#include <thrift/transport/TVirtualTransport.h>

#include <map>
#include <memory>
#include <string>

namespace quintrel::devserver {

enum class SaslStatus : uint8_t { Start = 1, Ok = 2, Bad = 3, Error = 4, Complete = 5 };

// Who may log in, read from the authentication files.
struct Credentials {
    std::map<std::string, std::string> users;    // PLAIN: user -> password
    std::map<std::string, std::string> tickets;  // CAS: ticket -> user
    std::map<std::string, std::string> tokens;   // VELTRANE_TOKEN: token -> user
    bool gssapi = false;
    std::string gssapiHost = "localhost";
    int port = 0;  // the listening port; CAS user names must name it

    // Loads "user:password" lines; '#' starts a comment line. Raises std::runtime_error.
    void loadUsers(const std::string& path);
    // Loads "secret [user]" lines into tickets or tokens.
    static void loadSecrets(const std::string& path, std::map<std::string, std::string>& into,
                            const char* defaultUser);
};

// Prepares libsasl2 for GSSAPI; call once before serving when the mechanism is enabled.
void initializeGssapi(bool verbose);

class SaslServerTransport : public apache::thrift::transport::TVirtualTransport<SaslServerTransport> {
  public:
    explicit SaslServerTransport(std::shared_ptr<apache::thrift::transport::TTransport> socket);

    // Runs the negotiation and returns the authenticated user. A failed login is answered with BAD (or ERROR
    // for a broken exchange) and raises apache::thrift::transport::TTransportException.
    std::string negotiate(const Credentials& credentials);

    bool isOpen() const { return socket_->isOpen(); }
    bool peek() { return readPos_ < readBuffer_.size() || socket_->peek(); }
    void open() { socket_->open(); }
    void close() { socket_->close(); }
    uint32_t read(uint8_t* buffer, uint32_t length);
    void write(const uint8_t* buffer, uint32_t length);
    void flush();

    // Sends bytes as they stand, outside any frame (fault injection).
    void writeRaw(const std::string& bytes);

    // Thrift's own limit of a message.
    static constexpr uint32_t kMaxFrame = 100u * 1024u * 1024u;

  private:
    struct Message {
        SaslStatus status;
        std::string payload;
    };
    Message receive();
    void send(SaslStatus status, const std::string& payload);

    std::shared_ptr<apache::thrift::transport::TTransport> socket_;
    std::string readBuffer_;
    size_t readPos_ = 0;
    std::string writeBuffer_;
};

}  // namespace quintrel::devserver
