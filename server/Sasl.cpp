/*
 * Implements the server side of SASL negotiation on a Thrift socket and the framed transport that
 * follows it. negotiate reads START, picks a Mechanism by name (only if its credentials are
 * configured), then passes each client payload to the mechanism's step until it completes, rejects
 * or breaks, and answers each step with OK, COMPLETE, BAD or ERROR. The mechanisms check secrets
 * against the maps that Credentials loads from text files, while GSSAPI hands the exchange to
 * libsasl2, which initializeGssapi must prepare first. After login, read and write carry the
 * Thrift bytes as frames of a 4-byte length and a payload, buffered in both directions.
 */
#include "Sasl.h"

#include <sasl/sasl.h>
#include <thrift/transport/TTransportException.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quintrel::devserver {
namespace {

using apache::thrift::transport::TTransportException;

// Caps the payload of one negotiation message, so a declared length cannot make receive allocate
// more than 1 MiB. Data frames have their own, larger cap in kMaxFrame.
constexpr uint32_t kMaxNegotiationPayload = 1024 * 1024;
// Every rejected() step carries this same text, so an unknown user gets the same reply as a wrong
// password or a bad message.
const char* const kLoginFailed = "Error validating the login";

// Every byte pair is XORed and ORed into diff, with no early exit at the first mismatch. For
// example, "ab" against "ac" leaves diff at 0x01 and returns false. Strings of different lengths
// fail at once.
bool sameSecret(const std::string& a, const std::string& b) {
    // Constant time for equal lengths.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Returns the lines that matter: a trailing CR is cut so CRLF files read the same, and blank lines
// and lines whose first non-blank character is '#' are dropped. Kept lines keep their leading
// whitespace. A file that cannot be opened raises std::runtime_error.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        lines.push_back(line);
    }
    return lines;
}

// The result of one mechanism step. Continue sends payload to the client as a challenge, and
// Complete ends the login with user set and payload as the final server data. Rejected is answered
// with BAD and Broken with ERROR, and both end the connection.
struct Step {
    enum class Outcome { Continue, Complete, Rejected, Broken } outcome;
    std::string payload;  // challenge, or failure message
    std::string user;
};

// Holds the state of one login. negotiate calls step with each client payload, starting with the
// message that follows START.
class Mechanism {
  public:
    virtual ~Mechanism() = default;
    virtual Step step(const std::string& response) = 0;
};

Step rejected() {
    return {Step::Outcome::Rejected, kLoginFailed, {}};
}
Step complete(const std::string& user, std::string payload = {}) {
    return {Step::Outcome::Complete, std::move(payload), user};
}

// RFC 4616: [authzid] NUL authcid NUL passwd.
class PlainMechanism : public Mechanism {
  public:
    explicit PlainMechanism(const Credentials& c) : credentials_(c) {}
    Step step(const std::string& response) override {
        // Exactly two NULs are needed: with fewer, second stays npos, and a third NUL after the
        // second also rejects. For example, "\0anna\0pw" gives authz "", user "anna" and password
        // "pw".
        const size_t first = response.find('\0');
        const size_t second = first == std::string::npos ? first : response.find('\0', first + 1);
        if (second == std::string::npos || response.find('\0', second + 1) != std::string::npos)
            return rejected();
        const std::string authz = response.substr(0, first);
        const std::string user = response.substr(first + 1, second - first - 1);
        const std::string password = response.substr(second + 1);
        const auto it = credentials_.users.find(user);
        // The password is compared only for a known user. An authorization id must be empty or
        // equal to the user, so one user cannot act as another.
        if (it == credentials_.users.end() || !sameSecret(it->second, password)) return rejected();
        if (!authz.empty() && authz != user) return rejected();
        return complete(user);
    }

  private:
    const Credentials& credentials_;
};

// CAS: the user name "hive://host:port" (this server's port) and a ticket from the tickets file.
class CasMechanism : public Mechanism {
  public:
    explicit CasMechanism(const Credentials& c) : credentials_(c) {}
    Step step(const std::string& response) override {
        // The user name runs up to the first NUL and the ticket is everything after it, so a
        // ticket may itself contain NULs.
        const size_t zero = response.find('\0');
        if (zero == std::string::npos) return rejected();
        const std::string name = response.substr(0, zero);
        const std::string ticket = response.substr(zero + 1);
        const std::string suffix = ":" + std::to_string(credentials_.port);
        // The name must start with the seven-character scheme prefix, have at least one character
        // between that prefix and the suffix, and end with ":<port>" of this server. With port
        // 10000, a name with a host before ":10000" passes, a name of only prefix and ":10000"
        // fails the size test, and ":10001" fails the comparison.
        if (name.rfind("hive://", 0) != 0 || name.size() <= 7 + suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return rejected();
        // Tickets are scanned rather than looked up so that every comparison goes through
        // sameSecret. The user comes from the matching ticket, not from the name the client sent.
        for (const auto& [known, user] : credentials_.tickets) {
            if (sameSecret(known, ticket)) return complete(user);
        }
        return rejected();
    }

  private:
    const Credentials& credentials_;
};

class TokenMechanism : public Mechanism {
  public:
    explicit TokenMechanism(const Credentials& c) : credentials_(c) {}
    Step step(const std::string& response) override {
        // The whole response is the token. Each known token is compared in turn, and an empty
        // response never matches.
        for (const auto& [known, user] : credentials_.tokens) {
            if (!response.empty() && sameSecret(known, response)) return complete(user);
        }
        return rejected();
    }

  private:
    const Credentials& credentials_;
};

// Wraps one libsasl2 server connection. If creating it fails, the error text is kept and reported
// as Broken at the first step instead of being thrown from the constructor.
class GssapiMechanism : public Mechanism {
  public:
    explicit GssapiMechanism(const std::string& host) {
        const int rc = sasl_server_new("hive", host.c_str(), nullptr, nullptr, nullptr, nullptr, 0, &conn_);
        if (rc != SASL_OK) {
            broken_ = std::string("GSSAPI unavailable: ") + sasl_errstring(rc, nullptr, nullptr);
            return;
        }
        // No security layer: payloads travel unwrapped.
        sasl_security_properties_t properties{};
        properties.min_ssf = 0;
        properties.max_ssf = 0;
        properties.maxbufsize = 65536;
        sasl_setprop(conn_, SASL_SEC_PROPS, &properties);
    }
    ~GssapiMechanism() override {
        if (conn_ != nullptr) sasl_dispose(&conn_);
    }
    Step step(const std::string& response) override {
        if (conn_ == nullptr) return {Step::Outcome::Broken, broken_, {}};
        const char* out = nullptr;
        unsigned outLength = 0;
        // An empty response is passed as a null pointer with a length of zero.
        const char* in = response.empty() ? nullptr : response.data();
        const auto inLength = static_cast<unsigned>(response.size());
        // The first call starts the GSSAPI exchange and every later call continues it.
        const int rc = started_ ? sasl_server_step(conn_, in, inLength, &out, &outLength)
                                : sasl_server_start(conn_, "GSSAPI", in, inLength, &out, &outLength);
        started_ = true;
        // libsasl2 may return output with both CONTINUE and OK. With OK it becomes the payload of
        // the COMPLETE message.
        const std::string payload = out != nullptr ? std::string(out, outLength) : std::string();
        if (rc == SASL_CONTINUE) return {Step::Outcome::Continue, payload, {}};
        if (rc != SASL_OK) return rejected();
        const void* name = nullptr;
        // The authenticated name comes from libsasl2, not from anything the client typed. Without
        // it the login is rejected.
        if (sasl_getprop(conn_, SASL_USERNAME, &name) != SASL_OK || name == nullptr) return rejected();
        return complete(static_cast<const char*>(name), payload);
    }

  private:
    sasl_conn_t* conn_ = nullptr;
    bool started_ = false;
    std::string broken_;
};

// Reads a 32-bit value with the most significant byte first, the order used by both the
// negotiation header and the data frames; putBigEndian writes it back in the same order.
uint32_t bigEndian(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void putBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// initializeGssapi sets this on every call, and saslLog reads it, so libsasl2 messages reach
// stderr only in verbose mode.
bool gVerbose = false;

int saslLog(void*, int level, const char* message) {
    if (gVerbose && message != nullptr)
        std::cerr << "quintrel-devserver: sasl(" << level << "): " << message << "\n";
    return SASL_OK;
}

// These four functions give libsasl2 locks backed by std::mutex, so its shared state is guarded
// while connections on several threads negotiate.
void* mutexAlloc() {
    return new std::mutex;
}
int mutexLock(void* m) {
    static_cast<std::mutex*>(m)->lock();
    return SASL_OK;
}
int mutexUnlock(void* m) {
    static_cast<std::mutex*>(m)->unlock();
    return SASL_OK;
}
void mutexFree(void* m) {
    delete static_cast<std::mutex*>(m);
}

}  // namespace

// Only the first colon splits a line, so a password may contain colons and spaces. A line starting
// with a colon raises an error, and a repeated user keeps its last password.
void Credentials::loadUsers(const std::string& path) {
    for (const std::string& line : readLines(path)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            throw std::runtime_error(path + ": lines must read user:password");
        users[line.substr(0, colon)] = line.substr(colon + 1);
    }
}

// Each line is a secret, optionally followed by whitespace and a user that runs to the last
// non-blank character. Without a user, defaultUser is stored. For example, "abc123  anna" maps
// abc123 to anna. begin is never npos because readLines drops blank lines, and a repeated secret
// keeps its last user.
void Credentials::loadSecrets(const std::string& path, std::map<std::string, std::string>& into,
                              const char* defaultUser) {
    for (const std::string& line : readLines(path)) {
        const size_t begin = line.find_first_not_of(" \t");
        const size_t end = line.find_first_of(" \t", begin);
        const std::string secret =
            line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        std::string user = defaultUser;
        if (end != std::string::npos) {
            const size_t userBegin = line.find_first_not_of(" \t", end);
            if (userBegin != std::string::npos) {
                const size_t userEnd = line.find_last_not_of(" \t");
                user = line.substr(userBegin, userEnd - userBegin + 1);
            }
        }
        into[secret] = user;
    }
}

// Only the first call sets up libsasl2. Later calls only update the verbose flag and, if that
// first setup failed, raise its stored error again.
void initializeGssapi(bool verbose) {
    static std::once_flag once;
    static int result = SASL_OK;
    gVerbose = verbose;
    std::call_once(once, [] {
        sasl_set_mutex(&mutexAlloc, &mutexLock, &mutexUnlock, &mutexFree);
        // The table is static so that it outlives the lambda that registers it. The double cast
        // turns the log function into the generic callback pointer type.
        static sasl_callback_t callbacks[] = {
            {SASL_CB_LOG, reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(&saslLog)), nullptr},
            {SASL_CB_LIST_END, nullptr, nullptr},
        };
        result = sasl_server_init(callbacks, "quintrel-devserver");
    });
    if (result != SASL_OK)
        throw std::runtime_error(std::string("libsasl2 initialisation failed: ") +
                                 sasl_errstring(result, nullptr, nullptr));
}

// The write buffer starts with four zero bytes kept free for the frame length that flush fills in.
SaslServerTransport::SaslServerTransport(std::shared_ptr<apache::thrift::transport::TTransport> socket)
    : socket_(std::move(socket)), writeBuffer_(4, '\0') {}

SaslServerTransport::Message SaslServerTransport::receive() {
    uint8_t header[5];
    socket_->readAll(header, 5);
    // Only statuses 1 through 5 are valid. Any other value is answered with ERROR before the
    // exception ends the connection.
    if (header[0] < 1 || header[0] > 5) {
        send(SaslStatus::Error, "invalid sasl status");
        throw TTransportException(TTransportException::CORRUPTED_DATA, "invalid sasl status");
    }
    const uint32_t length = bigEndian(header + 1);
    // The length is checked before the payload string is allocated.
    if (length > kMaxNegotiationPayload) {
        send(SaslStatus::Error, "negotiation message too long");
        throw TTransportException(TTransportException::CORRUPTED_DATA, "negotiation message too long");
    }
    Message m{static_cast<SaslStatus>(header[0]), std::string(length, '\0')};
    if (length > 0) socket_->readAll(reinterpret_cast<uint8_t*>(m.payload.data()), length);
    // A client's BAD or ERROR ends the exchange here, so callers of receive only ever see START,
    // OK or COMPLETE.
    if (m.status == SaslStatus::Bad || m.status == SaslStatus::Error)
        throw TTransportException("sasl peer indicated failure: " + m.payload);
    return m;
}

void SaslServerTransport::send(SaslStatus status, const std::string& payload) {
    std::string bytes(5, '\0');
    bytes[0] = static_cast<char>(status);
    putBigEndian(reinterpret_cast<uint8_t*>(&bytes[1]), static_cast<uint32_t>(payload.size()));
    bytes += payload;
    socket_->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    socket_->flush();
}

std::string SaslServerTransport::negotiate(const Credentials& credentials) {
    const Message start = receive();
    // The START payload is taken whole as the mechanism name.
    if (start.status != SaslStatus::Start) {
        send(SaslStatus::Error, "expected START");
        throw TTransportException("sasl: expected START");
    }
    const std::string mechanismName = start.payload;
    std::unique_ptr<Mechanism> mechanism;
    // PLAIN is always offered, even with no users, in which case every login is rejected. CAS, the
    // token mechanism and GSSAPI are offered only when configured, and an unconfigured one gets
    // the same BAD reply as an unknown name.
    if (mechanismName == "PLAIN") {
        mechanism = std::make_unique<PlainMechanism>(credentials);
    } else if (mechanismName == "CAS" && !credentials.tickets.empty()) {
        mechanism = std::make_unique<CasMechanism>(credentials);
    } else if (mechanismName == "VELTRANE_TOKEN" && !credentials.tokens.empty()) {
        mechanism = std::make_unique<TokenMechanism>(credentials);
    } else if (mechanismName == "GSSAPI" && credentials.gssapi) {
        mechanism = std::make_unique<GssapiMechanism>(credentials.gssapiHost);
    } else {
        send(SaslStatus::Bad, "Unsupported mechanism type " + mechanismName);
        throw TTransportException("sasl: unsupported mechanism " + mechanismName);
    }
    // The client's first response follows START. Both OK and COMPLETE are accepted as carriers of
    // a response.
    Message message = receive();
    for (;;) {
        if (message.status != SaslStatus::Ok && message.status != SaslStatus::Complete) {
            send(SaslStatus::Error, "expected OK or COMPLETE");
            throw TTransportException("sasl: expected OK or COMPLETE");
        }
        const Step step = mechanism->step(message.payload);
        switch (step.outcome) {
            case Step::Outcome::Complete:
                send(SaslStatus::Complete, step.payload);
                return step.user;
            case Step::Outcome::Rejected:
                send(SaslStatus::Bad, step.payload);
                throw TTransportException("sasl: " + mechanismName + " login rejected");
            case Step::Outcome::Broken:
                send(SaslStatus::Error, step.payload);
                throw TTransportException("sasl: " + step.payload);
            case Step::Outcome::Continue:
                send(SaslStatus::Ok, step.payload);
                break;
        }
        // Only Continue reaches this point; every other outcome has returned or thrown.
        message = receive();
    }
}

uint32_t SaslServerTransport::read(uint8_t* buffer, uint32_t length) {
    // Zero-length frames are skipped until a frame with bytes is buffered. Each call returns at
    // most what is left of the current frame, so Thrift may need several reads for one message.
    while (readPos_ >= readBuffer_.size()) {
        uint8_t header[4];
        socket_->readAll(header, 4);
        const uint32_t size = bigEndian(header);
        // The declared size is checked before resizing, so a header cannot force an allocation
        // larger than 100 MiB.
        if (size > kMaxFrame) {
            throw TTransportException(TTransportException::CORRUPTED_DATA,
                                      "frame of " + std::to_string(size) + " bytes refused");
        }
        readBuffer_.resize(size);
        readPos_ = 0;
        if (size > 0) socket_->readAll(reinterpret_cast<uint8_t*>(readBuffer_.data()), size);
    }
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(readBuffer_.size() - readPos_));
    std::memcpy(buffer, readBuffer_.data() + readPos_, n);
    readPos_ += n;
    return n;
}

// Bytes are only collected here; nothing reaches the socket until flush frames them.
void SaslServerTransport::write(const uint8_t* buffer, uint32_t length) {
    writeBuffer_.append(reinterpret_cast<const char*>(buffer), length);
}

void SaslServerTransport::flush() {
    // Each flush sends exactly one frame, including an empty frame of length 0 when nothing was
    // written.
    const auto size = static_cast<uint32_t>(writeBuffer_.size() - 4);
    putBigEndian(reinterpret_cast<uint8_t*>(writeBuffer_.data()), size);
    socket_->write(reinterpret_cast<const uint8_t*>(writeBuffer_.data()),
                   static_cast<uint32_t>(writeBuffer_.size()));
    socket_->flush();
    // A buffer that a large reply grew past 16 MiB is freed by swapping in a fresh string. Smaller
    // buffers keep their capacity for the next reply.
    if (writeBuffer_.capacity() > 16u * 1024u * 1024u) {
        std::string(4, '\0').swap(writeBuffer_);
    } else {
        writeBuffer_.assign(4, '\0');
    }
}

// This skips the write buffer. Bytes already collected by write stay there and go out with the
// next flush.
void SaslServerTransport::writeRaw(const std::string& bytes) {
    socket_->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    socket_->flush();
}

}  // namespace quintrel::devserver
