/*
 * Connects a Thrift TCLIService client to a server over a hand-written SASL layer. TestClient
 * stacks TSocket, SaslClientTransport, an optional TFramedTransport and TBinaryProtocol, and its
 * constructor completes the SASL handshake before any call is made. After the handshake,
 * SaslClientTransport buffers writes, sends each flush as one frame with a four-byte big-endian
 * length, and serves reads frame by frame. The helpers expect a session first, then start and wait
 * (or run), fetchAll to turn columnar blocks into text rows through columnText and isNull, and
 * finally close.
 */
#include "TestClient.h"

#include <sasl/sasl.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace quintrel::testing {
namespace {

using apache::thrift::transport::TTransportException;

// Appends v most significant byte first; for example, 258 becomes 00 00 01 02.
void putBigEndian(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

uint32_t bigEndian(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// call_once runs sasl_client_init once per process, across all clients; if it throws, the flag
// stays unset and the next call tries again.
void initClientSasl() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sasl_client_init(nullptr) != SASL_OK) throw std::runtime_error("sasl_client_init failed");
    });
}

// %g keeps six significant digits and switches to exponent form for very large or very small
// values: 3.14159265 gives 3.14159, and 1e20 gives 1e+20.
std::string formatDouble(double d) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", d);
    return buffer;
}

}  // namespace

// Tests bit row % 8 of byte row / 8, least significant bit first, so row 10 tests bit 2 of byte 1.
// Rows past the end of the bitmap count as not null, so an empty bitmap means no nulls.
bool isNull(const std::string& nulls, size_t row) {
    const size_t byte = row / 8;
    return byte < nulls.size() && (static_cast<unsigned char>(nulls[byte]) >> (row % 8) & 1) != 0;
}

std::vector<std::string> columnText(const cli::TColumn& c) {
    std::vector<std::string> out;
    // add renders each value through text, or writes NULL where the row's bit is set in the
    // column's null bitmap.
    auto add = [&out](const auto& values, const std::string& nulls, auto text) {
        for (size_t i = 0; i < values.size(); ++i) out.push_back(isNull(nulls, i) ? "NULL" : text(values[i]));
    };
    // Each typed member of the column is checked in turn, and the member that is set supplies the
    // values.
    if (c.__isset.boolVal)
        add(c.boolVal.values, c.boolVal.nulls, [](bool v) { return std::string(v ? "true" : "false"); });
    if (c.__isset.byteVal) add(c.byteVal.values, c.byteVal.nulls, [](int8_t v) { return std::to_string(v); });
    if (c.__isset.i16Val) add(c.i16Val.values, c.i16Val.nulls, [](int16_t v) { return std::to_string(v); });
    if (c.__isset.i32Val) add(c.i32Val.values, c.i32Val.nulls, [](int32_t v) { return std::to_string(v); });
    if (c.__isset.i64Val) add(c.i64Val.values, c.i64Val.nulls, [](int64_t v) { return std::to_string(v); });
    if (c.__isset.doubleVal) add(c.doubleVal.values, c.doubleVal.nulls, formatDouble);
    if (c.__isset.stringVal)
        add(c.stringVal.values, c.stringVal.nulls, [](const std::string& v) { return v; });
    if (c.__isset.binaryVal) {
        // Each byte becomes two lowercase hex digits after 0x, so bytes 01 AB give 0x01ab; b holds
        // the two digits and the terminator.
        add(c.binaryVal.values, c.binaryVal.nulls, [](const std::string& v) {
            std::string hex;
            char b[3];
            for (unsigned char ch : v) {
                std::snprintf(b, sizeof b, "%02x", ch);
                hex += b;
            }
            return "0x" + hex;
        });
    }
    return out;
}

// ---- SaslClientTransport ----

SaslClientTransport::SaslClientTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket,
                                         ClientOptions options)
    : socket_(std::move(socket)), options_(std::move(options)) {}

// A SASL connection exists only after gssapiStep has run, so other mechanisms leave nothing to
// dispose.
SaslClientTransport::~SaslClientTransport() {
    if (sasl_ != nullptr) {
        auto* conn = static_cast<sasl_conn_t*>(sasl_);
        sasl_dispose(&conn);
    }
}

// Writes one negotiation message: a status byte, a four-byte big-endian payload length, then the
// payload. It does not flush, so callers flush once a turn's messages are written.
void SaslClientTransport::send(int status, const std::string& payload) {
    std::string bytes(1, static_cast<char>(status));
    putBigEndian(bytes, static_cast<uint32_t>(payload.size()));
    bytes += payload;
    socket_->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

std::pair<int, std::string> SaslClientTransport::receive() {
    uint8_t header[5];
    socket_->readAll(header, 5);
    std::string payload(bigEndian(header + 1), '\0');
    if (!payload.empty())
        socket_->readAll(reinterpret_cast<uint8_t*>(payload.data()), static_cast<uint32_t>(payload.size()));
    // Statuses 3 and 4 end the login with SaslRefused, which carries the server's payload as its
    // message; any other status is returned to open.
    if (header[0] == 3 || header[0] == 4) throw SaslRefused(header[0], payload);
    return {header[0], payload};
}

std::string SaslClientTransport::gssapiStep(const std::string& challenge, bool& complete) {
    auto* conn = static_cast<sasl_conn_t*>(sasl_);
    const char* out = nullptr;
    unsigned outLength = 0;
    int rc = SASL_FAIL;
    // The first call creates the libsasl2 connection for service hive on gssapiHost and starts
    // GSSAPI; each later call passes the server's challenge to sasl_client_step.
    if (conn == nullptr) {
        initClientSasl();
        if (sasl_client_new("hive", options_.gssapiHost.c_str(), nullptr, nullptr, nullptr, 0, &conn) !=
            SASL_OK)
            throw std::runtime_error("sasl_client_new failed");
        // The connection is stored before the start below, so the destructor disposes of it even
        // if the start fails.
        sasl_ = conn;
        sasl_security_properties_t properties{};
        // max_ssf 0 asks for no integrity or privacy layer, so frames after the login pass through
        // read and flush as plain bytes.
        properties.max_ssf = 0;
        properties.maxbufsize = 65536;
        sasl_setprop(conn, SASL_SEC_PROPS, &properties);
        const char* chosen = nullptr;
        rc = sasl_client_start(conn, "GSSAPI", nullptr, &out, &outLength, &chosen);
    } else {
        rc = sasl_client_step(conn, challenge.data(), static_cast<unsigned>(challenge.size()), nullptr, &out,
                              &outLength);
    }
    if (rc != SASL_OK && rc != SASL_CONTINUE)
        throw std::runtime_error(std::string("GSSAPI: ") + sasl_errdetail(conn));
    // SASL_CONTINUE means more rounds follow; SASL_OK means this output is the last token.
    complete = rc == SASL_OK;
    // A step that produces no token leaves out null, and an empty payload is sent.
    return out != nullptr ? std::string(out, outLength) : std::string();
}

void SaslClientTransport::open() {
    socket_->open();
    const std::string& mechanism = options_.mechanism;
    bool complete = false;
    std::string initial;
    if (mechanism == "PLAIN") {
        // The PLAIN response is an empty authorization id, NUL, user, NUL, password; user u with
        // password p gives NUL u NUL p. Nothing more is needed, so complete is set at once.
        initial = std::string(1, '\0') + options_.user + std::string(1, '\0') + options_.password;
        complete = true;
    } else if (mechanism == "CAS") {
        // The CAS response is the user, NUL, then the password, with no leading NUL.
        initial = options_.user + std::string(1, '\0') + options_.password;
    } else if (mechanism == "VELTRANE_TOKEN") {
        initial = options_.password;
    } else if (mechanism == "GSSAPI") {
        initial = gssapiStep("", complete);
    } else {
        // Any other mechanism name sends the password as its initial response.
        initial = options_.password;
    }
    // Status 1 names the mechanism and status 2 carries the initial response; both messages go out
    // in one flush.
    send(1, mechanism);
    send(2, initial);
    socket_->flush();
    for (;;) {
        const auto [status, payload] = receive();
        // Status 5 ends the handshake. Apart from the refusals thrown in receive, any status other
        // than 2 is a protocol error.
        if (status == 5) return;
        if (status != 2) throw TTransportException("unexpected SASL status " + std::to_string(status));
        std::string response;
        if (mechanism == "GSSAPI") {
            // Once GSSAPI is complete, any further challenge is answered with an empty payload.
            response = complete ? std::string() : gssapiStep(payload, complete);
        } else {
            // Other mechanisms answer each further challenge by sending the initial response
            // again.
            response = initial;
        }
        // The reply carries status 5 once the client side is complete, and 2 otherwise to ask for
        // another round.
        send(complete ? 5 : 2, response);
        socket_->flush();
    }
}

uint32_t SaslClientTransport::read(uint8_t* buffer, uint32_t length) {
    // A new frame is read only when the current one is used up; a zero-length frame keeps the loop
    // going to the next frame.
    while (readPos_ >= readBuffer_.size()) {
        uint8_t header[4];
        socket_->readAll(header, 4);
        const uint32_t size = bigEndian(header);
        // Lengths above 512 MiB are refused before the buffer is allocated.
        if (size > 512u * 1024u * 1024u)
            throw TTransportException("frame too large: " + std::to_string(size));
        readBuffer_.assign(size, '\0');
        readPos_ = 0;
        if (size > 0) socket_->readAll(reinterpret_cast<uint8_t*>(readBuffer_.data()), size);
    }
    // Returns at most what is left of the current frame: asking for 100 bytes with 40 left returns
    // 40, and the rest comes from the next call.
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(readBuffer_.size() - readPos_));
    std::memcpy(buffer, readBuffer_.data() + readPos_, n);
    readPos_ += n;
    return n;
}

void SaslClientTransport::flush() {
    std::string frame;
    // The whole write buffer becomes one frame, so 10 written bytes go out as 00 00 00 0a followed
    // by those bytes; a flush with nothing written sends a zero length.
    putBigEndian(frame, static_cast<uint32_t>(writeBuffer_.size()));
    frame += writeBuffer_;
    writeBuffer_.clear();
    socket_->write(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()));
    socket_->flush();
}

// ---- TestClient ----

TestClient::TestClient(int port, ClientOptions options) {
    auto socket = std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", port);
    // The same timeout bounds the SASL handshake and every later call.
    socket->setRecvTimeout(options.timeoutMs);
    socket->setSendTimeout(options.timeoutMs);
    // framed is read before options is moved into the transport.
    const bool framed = options.framed;
    sasl_ = std::make_shared<SaslClientTransport>(socket, std::move(options));
    // The handshake runs here, so a refused login raises from the constructor.
    sasl_->open();
    transport_ = sasl_;
    // When framed is set, each Thrift message gets its own length prefix inside the SASL frame.
    if (framed) transport_ = std::make_shared<apache::thrift::transport::TFramedTransport>(sasl_);
    client_ = std::make_shared<cli::TCLIServiceClient>(
        std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport_));
}

cli::TSessionHandle TestClient::openSession() {
    cli::TOpenSessionReq req;
    cli::TOpenSessionResp resp;
    // Sends a request with every field left at its default.
    client_->OpenSession(resp, req);
    if (resp.status.statusCode != cli::TStatusCode::SUCCESS_STATUS)
        throw std::runtime_error("OpenSession: " + resp.status.errorMessage);
    return resp.sessionHandle;
}

void TestClient::closeSession(const cli::TSessionHandle& session) {
    cli::TCloseSessionReq req;
    req.sessionHandle = session;
    cli::TCloseSessionResp resp;
    // The reply's status is not checked.
    client_->CloseSession(resp, req);
}

cli::TOperationHandle TestClient::start(const cli::TSessionHandle& session, const std::string& sql) {
    cli::TExecuteStatementReq req;
    req.sessionHandle = session;
    req.statement = sql;
    // runAsync makes the server reply before the statement finishes, and wait then polls for the
    // end.
    req.__set_runAsync(true);
    cli::TExecuteStatementResp resp;
    client_->ExecuteStatement(resp, req);
    if (resp.status.statusCode != cli::TStatusCode::SUCCESS_STATUS)
        throw std::runtime_error("ExecuteStatement: " + resp.status.errorMessage);
    return resp.operationHandle;
}

cli::TOperationState::type TestClient::wait(const cli::TOperationHandle& op) {
    cli::TGetOperationStatusReq req;
    req.operationHandle = op;
    for (;;) {
        // lastStatus is reset before each call so no field from an earlier reply is left behind.
        lastStatus = cli::TGetOperationStatusResp();
        client_->GetOperationStatus(lastStatus, req);
        if (lastStatus.status.statusCode != cli::TStatusCode::SUCCESS_STATUS)
            throw std::runtime_error("GetOperationStatus: " + lastStatus.status.errorMessage);
        const auto state = lastStatus.operationState;
        // Polls with no pause between calls. Any state other than these three, such as
        // FINISHED_STATE, is returned.
        if (state != cli::TOperationState::PENDING_STATE && state != cli::TOperationState::RUNNING_STATE &&
            state != cli::TOperationState::INITIALIZED_STATE)
            return state;
    }
}

cli::TOperationHandle TestClient::run(const cli::TSessionHandle& session, const std::string& sql) {
    const cli::TOperationHandle op = start(session, sql);
    const auto state = wait(op);
    if (state != cli::TOperationState::FINISHED_STATE) {
        // The state is printed as its number; the message comes from the last status reply that
        // wait left.
        throw std::runtime_error("statement ended in state " + std::to_string(state) + ": " +
                                 lastStatus.errorMessage);
    }
    return op;
}

std::vector<std::vector<std::string>> TestClient::fetchAll(const cli::TOperationHandle& op,
                                                           int64_t blockSize) {
    std::vector<std::vector<std::string>> rows;
    cli::TFetchResultsReq req;
    req.operationHandle = op;
    req.maxRows = blockSize;
    // The first request reads from the start of the result; later requests ask for the next block.
    req.orientation = cli::TFetchOrientation::FETCH_FIRST;
    for (;;) {
        cli::TFetchResultsResp resp;
        client_->FetchResults(resp, req);
        if (resp.status.statusCode != cli::TStatusCode::SUCCESS_STATUS)
            throw std::runtime_error("FetchResults: " + resp.status.errorMessage);
        std::vector<std::vector<std::string>> columns;
        size_t count = 0;
        for (const cli::TColumn& c : resp.results.columns) {
            columns.push_back(columnText(c));
            // A block has as many rows as its longest column; a shorter column gives ? for its
            // missing rows.
            count = std::max(count, columns.back().size());
        }
        for (size_t r = 0; r < count; ++r) {
            std::vector<std::string> row;
            for (const auto& c : columns) row.push_back(r < c.size() ? c[r] : "?");
            rows.push_back(std::move(row));
        }
        // Stops on an empty block, or when hasMoreRows is false. For 2500 rows at 1000 per block,
        // the blocks are 1000, 1000 and 500, ending there if the server clears hasMoreRows or else
        // after one more empty block.
        if (count == 0 || !resp.hasMoreRows) break;
        req.orientation = cli::TFetchOrientation::FETCH_NEXT;
    }
    return rows;
}

std::vector<std::vector<std::string>> TestClient::query(const cli::TSessionHandle& session,
                                                        const std::string& sql) {
    const cli::TOperationHandle op = run(session, sql);
    std::vector<std::vector<std::string>> rows;
    // Statements without a result set skip fetching; close follows in both cases.
    if (op.hasResultSet) rows = fetchAll(op);
    close(op);
    return rows;
}

void TestClient::close(const cli::TOperationHandle& op) {
    cli::TCloseOperationReq req;
    req.operationHandle = op;
    cli::TCloseOperationResp resp;
    // The reply's status is not checked.
    client_->CloseOperation(resp, req);
}

}  // namespace quintrel::testing
