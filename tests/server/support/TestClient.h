// A small TCLIService client for the server's tests: its own SASL client framing (PLAIN, CAS,
// VELTRANE_TOKEN built in; GSSAPI through libsasl2) over the generated Thrift client.
#pragma once

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TVirtualTransport.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/gen-cpp/TCLIService.h"

namespace quintrel::testing {

namespace cli = quintrel::cli;

struct ClientOptions {
    std::string mechanism = "PLAIN";
    std::string user = "anonymous";      // PLAIN user, CAS user name
    std::string password = "nobodyset";  // PLAIN password, CAS ticket, token
    std::string gssapiHost = "localhost";
    bool framed = false;
    int timeoutMs = 30000;
};

// Raised when the server refused the login; status is the SASL status byte it sent (3 BAD, 4 ERROR).
struct SaslRefused : std::runtime_error {
    SaslRefused(int s, const std::string& message) : std::runtime_error(message), status(s) {}
    int status;
};

class SaslClientTransport : public apache::thrift::transport::TVirtualTransport<SaslClientTransport> {
  public:
    SaslClientTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket, ClientOptions options);
    ~SaslClientTransport() override;
    void open();
    bool isOpen() const { return socket_->isOpen(); }
    void close() { socket_->close(); }
    uint32_t read(uint8_t* buffer, uint32_t length);
    void write(const uint8_t* buffer, uint32_t length) {
        writeBuffer_.append(reinterpret_cast<const char*>(buffer), length);
    }
    void flush();
    apache::thrift::transport::TSocket& socket() { return *socket_; }

  private:
    void send(int status, const std::string& payload);
    std::pair<int, std::string> receive();
    std::string gssapiStep(const std::string& challenge, bool& complete);

    std::shared_ptr<apache::thrift::transport::TSocket> socket_;
    ClientOptions options_;
    std::string readBuffer_;
    size_t readPos_ = 0;
    std::string writeBuffer_;
    void* sasl_ = nullptr;  // sasl_conn_t* for GSSAPI
};

// One connection: SASL, then TCLIService calls. Helpers run statements to completion and read results as
// text.
class TestClient {
  public:
    explicit TestClient(int port, ClientOptions options = {});
    cli::TCLIServiceClient& rpc() { return *client_; }
    SaslClientTransport& sasl() { return *sasl_; }

    cli::TSessionHandle openSession();
    void closeSession(const cli::TSessionHandle& session);

    // ExecuteStatement with runAsync, then GetOperationStatus until a final state; returns that state and
    // leaves the reply of the last status call in lastStatus.
    cli::TOperationHandle start(const cli::TSessionHandle& session, const std::string& sql);
    cli::TOperationState::type wait(const cli::TOperationHandle& op);
    // start + wait; raises std::runtime_error with the server's message unless it finished.
    cli::TOperationHandle run(const cli::TSessionHandle& session, const std::string& sql);
    // Every row of the result, each value as text ("NULL" for null), fetched in blocks of blockSize.
    std::vector<std::vector<std::string>> fetchAll(const cli::TOperationHandle& op, int64_t blockSize = 1000);
    // run + fetchAll + CloseOperation.
    std::vector<std::vector<std::string>> query(const cli::TSessionHandle& session, const std::string& sql);
    void close(const cli::TOperationHandle& op);

    cli::TGetOperationStatusResp lastStatus;

  private:
    std::shared_ptr<SaslClientTransport> sasl_;
    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    std::shared_ptr<cli::TCLIServiceClient> client_;
};

// Values of one column of a row set as text ("NULL" for null).
std::vector<std::string> columnText(const cli::TColumn& column);
bool isNull(const std::string& nulls, size_t row);

}  // namespace quintrel::testing
