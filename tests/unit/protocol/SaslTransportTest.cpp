// The SASL transport against a scripted peer on a socket pair, with the real libsasl2 PLAIN plug-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/SaslException.h"
#include "protocol/TSasl.h"
#include "protocol/TSaslTransport.h"
#include "protocol/WireLimits.h"
#include "protocol/gen-cpp/TCLIService.h"

using namespace quintrel::sasl;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

namespace {

const std::string kPluginDir = QUINTREL_TEST_SASL_PLUGIN_DIR;

// Builds one negotiation message: a status byte, then the payload length as four big-endian bytes,
// then the payload. For example, status 1 with "PLAIN" gives 01 00 00 00 05 followed by the five
// letters, ten bytes in all.
std::string saslMessage(uint8_t status, const std::string& payload) {
    uint32_t length = static_cast<uint32_t>(payload.size());
    std::string bytes(1, static_cast<char>(status));
    // Shifts of 24, 16, 8 and 0 put the most significant byte first; the char cast keeps only the
    // low eight bits of each shift.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>(length >> shift));
    }
    return bytes + payload;
}

// Builds the four-byte big-endian length that starts each data frame; 8 becomes 00 00 00 08, and
// 0x80000000 becomes 80 00 00 00.
std::string frameHeader(uint32_t length) {
    return std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                       static_cast<char>(length >> 8), static_cast<char>(length)};
}

// Builds a data frame as used after negotiation: unlike saslMessage it has no status byte, only
// the length and the payload.
std::string frame(const std::string& payload) {
    return frameHeader(static_cast<uint32_t>(payload.size())) + payload;
}

// The client's socket as a Thrift transport, and the peer's end driven by the test. The peer writes its
// whole script before the client runs, so no thread is needed.
class Peer {
  public:
    // fds[0] becomes the client's TSocket and fds[1] stays with the test as the peer's end;
    // whatever one end writes, the other reads.
    Peer() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        socket = std::make_shared<TSocket>(fds[0]);
        // Thrift takes this receive timeout in milliseconds, so a client read that waits for bytes
        // that never come fails after ten seconds instead of hanging the run.
        socket->setRecvTimeout(10000);
        fd_ = fds[1];
    }
    // Closes only the peer's end; the client's descriptor is left to the TSocket.
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void sends(const std::string& bytes) {
        // The whole script goes out in one write, which must report every byte as written, so the
        // client later finds it all queued.
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd_, bytes.data(), bytes.size()));
    }
    // Half-closes the peer's end: after the script, client reads see end of stream and fail with
    // "No more data to read." rather than waiting out the timeout, while the client can still
    // write.
    void closes() { ::shutdown(fd_, SHUT_WR); }

    // Everything the client has sent so far.
    std::string received() {
        std::string bytes;
        char chunk[4096];
        while (true) {
            // MSG_DONTWAIT makes recv return -1 at once when nothing is queued and 0 after the
            // client closes; either ends the loop. Each call therefore drains only what has
            // arrived so far, and the next call sees only newer bytes.
            ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    std::shared_ptr<TSocket> socket;

  private:
    int fd_ = -1;
};

std::shared_ptr<SaslCallbacks> callbacks(const std::string& user, const std::string& password) {
    return std::make_shared<SaslCallbacks>(user, password, kPluginDir);
}

// Empty property map; the mechanisms refuse any non-empty one, as the test below shows.
const std::map<std::string, std::string> kNoProperties;

// Default mechanism for tests whose negotiation content does not matter; its response is the user
// and the password joined by a NUL, 10 + 1 + 6 = 17 bytes.
std::shared_ptr<TSasl> casMechanism() {
    return std::make_shared<TCasSaslClient>("CAS", "", "hive", "", kNoProperties,
                                            callbacks("hive://bob", "ticket"));
}

// readAll keeps reading across frames until length bytes have arrived, or throws; the string is
// sized first so it can take them in place.
std::string readExactly(TSaslClientTransport& transport, uint32_t length) {
    std::string bytes(length, '\0');
    transport.readAll(reinterpret_cast<uint8_t*>(&bytes[0]), length);
    return bytes;
}

// Only entries with a value are listed: AUTHNAME needs a user and PASS needs a password, while
// GETPATH, LOG and the terminator are expected in every case, in this order.
TEST(SaslCallbackList, EntriesInOrder) {
    struct Case {
        std::string user;
        std::string password;
        std::vector<unsigned long> ids;
    };
    const Case cases[] = {
        {"alice", "secret", {SASL_CB_AUTHNAME, SASL_CB_PASS, SASL_CB_GETPATH, SASL_CB_LOG, SASL_CB_LIST_END}},
        {"alice", "", {SASL_CB_AUTHNAME, SASL_CB_GETPATH, SASL_CB_LOG, SASL_CB_LIST_END}},
        {"", "", {SASL_CB_GETPATH, SASL_CB_LOG, SASL_CB_LIST_END}},
    };
    for (const auto& testCase : cases) {
        SaslCallbacks callbacks(testCase.user, testCase.password, "/plugins");
        std::vector<unsigned long> ids;
        // The terminator is pushed before the loop stops, so each expected list ends with
        // SASL_CB_LIST_END.
        for (const sasl_callback_t* entry = callbacks.list();; ++entry) {
            ids.push_back(entry->id);
            if (entry->id == SASL_CB_LIST_END) {
                break;
            }
        }
        // Only the password's size is printed on failure, not the password.
        EXPECT_EQ(testCase.ids, ids) << testCase.user << "/" << testCase.password.size();
    }
}

TEST(SaslCallbackList, AnswersOfTheCallbacks) {
    // Eleven bytes with printf directives and an embedded NUL: the expected record below checks
    // that the secret keeps its full length and is not treated as a format or as a C string.
    const std::string password("p%s%%w\0rd%n", 11);
    SaslCallbacks callbacks("alice", password, "/plugins");
    const sasl_callback_t* list = callbacks.list();
    // Each entry stores a generic procedure pointer; it is cast through void(*)() to the signature
    // its id calls for. Indexes 0, 1 and 2 are the AUTHNAME, PASS and GETPATH entries of the order
    // checked above.
    auto simple = reinterpret_cast<sasl_getsimple_t*>(reinterpret_cast<void (*)()>(list[0].proc));
    auto secret = reinterpret_cast<sasl_getsecret_t*>(reinterpret_cast<void (*)()>(list[1].proc));
    auto path = reinterpret_cast<sasl_getpath_t*>(reinterpret_cast<void (*)()>(list[2].proc));

    const char* text = nullptr;
    unsigned length = 99;
    // The same simple callback answers both USER and AUTHNAME with the user name and its length,
    // 5.
    for (int id : {SASL_CB_USER, SASL_CB_AUTHNAME}) {
        ASSERT_EQ(SASL_OK, simple(list[0].context, id, &text, &length));
        EXPECT_STREQ("alice", text);
        EXPECT_EQ(5u, length);
    }
    // LANGUAGE is answered with success but no text and length 0, while an id it does not serve or
    // a null result pointer gives SASL_BADPARAM.
    ASSERT_EQ(SASL_OK, simple(list[0].context, SASL_CB_LANGUAGE, &text, &length));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(0u, length);
    EXPECT_EQ(SASL_BADPARAM, simple(list[0].context, SASL_CB_PASS, &text, &length));
    EXPECT_EQ(SASL_BADPARAM, simple(list[0].context, SASL_CB_USER, nullptr, &length));

    sasl_secret_t* record = nullptr;
    // The secret callback ignores the null connection argument and fills a record whose len covers
    // all 11 bytes, NUL included.
    ASSERT_EQ(SASL_OK, secret(nullptr, list[1].context, SASL_CB_PASS, &record));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(password, std::string(reinterpret_cast<const char*>(record->data), record->len));
    EXPECT_EQ(SASL_BADPARAM, secret(nullptr, list[1].context, SASL_CB_USER, &record));
    EXPECT_EQ(SASL_BADPARAM, secret(nullptr, list[1].context, SASL_CB_PASS, nullptr));
    // The record is not read again after releaseSaslSecret.
    releaseSaslSecret();

    const char* directory = nullptr;
    // The path callback hands back the plugin directory given to the constructor.
    ASSERT_EQ(SASL_OK, path(list[2].context, &directory));
    EXPECT_STREQ("/plugins", directory);
}

// libsasl2's messages go to the sink the driver installs (its log), never to the application's standard
// output; those that may carry a password go nowhere.
std::vector<std::pair<int, std::string>> sunk;
// Copies each message into a std::string, so the recorded text does not depend on the caller's
// pointer staying valid.
void recordSaslMessage(int level, const char* message) {
    sunk.emplace_back(level, message);
}

TEST(SaslCallbackList, LogMessagesGoToTheSinkNotToStandardOutput) {
    SaslCallbacks callbacks("", "", "/plugins");
    const sasl_callback_t* entry = callbacks.list();
    while (entry->id != SASL_CB_LOG) ++entry;
    // The LOG entry is found by id rather than by position, since its index depends on which user
    // and password entries are present.
    auto log = reinterpret_cast<sasl_log_t*>(reinterpret_cast<void (*)()>(entry->proc));
    // The sink is installed before the list is cleared so every message of this test is recorded,
    // and it is removed at the end so later tests add nothing to it.
    setSaslLogSink(&recordSaslMessage);
    sunk.clear();
    ::fflush(stdout);
    // Standard output is saved and then pointed at a fresh temporary file (mkstemp replaces the
    // XXXXXX), so anything the log callback printed would show up as bytes in that file.
    const int saved = ::dup(1);
    char path[] = "/tmp/quintrel-sasl-stdout.XXXXXX";
    const int capture = ::mkstemp(path);
    ::dup2(capture, 1);
    EXPECT_EQ(SASL_OK, log(entry->context, SASL_LOG_ERR, "GSSAPI Error: one"));
    EXPECT_EQ(SASL_OK, log(entry->context, SASL_LOG_NOTE, "two"));
    // A message at SASL_LOG_PASS level still returns SASL_OK but must reach neither the sink nor
    // standard output; a null message is refused with SASL_BADPARAM.
    EXPECT_EQ(SASL_OK, log(entry->context, SASL_LOG_PASS, "password three"));
    EXPECT_EQ(SASL_BADPARAM, log(entry->context, SASL_LOG_ERR, nullptr));
    ::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // Seeking to the end gives the file's size, which is the number of bytes written to standard
    // output while it was redirected.
    const off_t printed = ::lseek(capture, 0, SEEK_END);
    ::close(capture);
    ::unlink(path);
    setSaslLogSink(nullptr);
    EXPECT_EQ(0, printed) << "libsasl2's messages reached standard output";
    // Only the ERR and NOTE messages reach the sink, at their levels and in call order.
    const std::vector<std::pair<int, std::string>> expected = {{SASL_LOG_ERR, "GSSAPI Error: one"},
                                                               {SASL_LOG_NOTE, "two"}};
    EXPECT_EQ(expected, sunk);
}

TEST(SaslClient, PropertiesAreRefusedAsTransportError) {
    const std::map<std::string, std::string> properties = {{"a", "b"}};
    try {
        TSaslClient("PLAIN", "", "hive", "", properties, callbacks("u", "p"));
        FAIL() << "no exception";
    } catch (const SaslServerImplException& error) {
        EXPECT_STREQ("Properties not yet supported", error.what());
    }
    // The same refusal also matches TTransportException, so callers see it as a transport error.
    EXPECT_THROW(TSaslClient("PLAIN", "", "hive", "", properties, callbacks("u", "p")), TTransportException);
}

TEST(SaslTransport, PlainCompletesAtStartAndReadsOneMoreMessage) {
    const std::string password = "pa%s%%wo%nrd";
    auto mechanism =
        std::make_shared<TSaslClient>("PLAIN", "", "hive", "", kNoProperties, callbacks("alice", password));
    Peer peer;
    // The script is COMPLETE (status 5) with no payload, followed by an ordinary data frame; the
    // frame stays queued behind negotiation.
    peer.sends(saslMessage(5, "") + frame("xyz"));
    TSaslClientTransport transport(mechanism, peer.socket);
    transport.open();

    EXPECT_TRUE(mechanism->isComplete());
    EXPECT_EQ("PLAIN", mechanism->getMechanismName());
    // The client sends START (1) with the mechanism name, then OK (2) with the PLAIN response: a
    // NUL, the user, a NUL and the password, 7 + 12 bytes, with its % signs sent as they are.
    EXPECT_EQ(saslMessage(1, "PLAIN") + saslMessage(2, std::string("\0alice\0", 7) + password),
              peer.received());
    // After open the transport reads framed data, and the frame queued after COMPLETE is served
    // intact.
    EXPECT_EQ("xyz", readExactly(transport, 3));
}

// The server's own mechanisms answer every OK challenge with the same response until COMPLETE.
TEST(SaslTransport, ServerMechanismsRepeatTheirResponse) {
    struct Case {
        std::shared_ptr<TSasl> mechanism;
        std::string name;
        std::string response;
    };
    // The VELTRANE_TOKEN password is 11 bytes with a NUL inside, and the expected response is only
    // "tok%en", the part before the NUL.
    const Case cases[] = {
        {casMechanism(), "CAS", std::string("hive://bob\0ticket", 17)},
        {std::make_shared<TVeltraneTokenSaslClient>("VELTRANE_TOKEN", "", "hive", "", kNoProperties,
                                                    callbacks("anonymous", std::string("tok%en\0tail", 11))),
         "VELTRANE_TOKEN", "tok%en"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Peer peer;
        // Two OK challenges and then COMPLETE: the client answers START, then one response for the
        // start and one for each OK, three responses in all.
        peer.sends(saslMessage(2, "challenge") + saslMessage(2, "") + saslMessage(5, "done"));
        TSaslClientTransport transport(testCase.mechanism, peer.socket);
        transport.open();
        // The test expects these mechanisms to report themselves as not complete even after the
        // server's COMPLETE ends negotiation.
        EXPECT_FALSE(testCase.mechanism->isComplete());
        EXPECT_EQ(saslMessage(1, testCase.name) + saslMessage(2, testCase.response) +
                      saslMessage(2, testCase.response) + saslMessage(2, testCase.response),
                  peer.received());
    }
}

TEST(SaslTransport, NegotiationFailures) {
    struct Case {
        std::string script;
        std::string message;
    };
    // Statuses 6 and 0 are outside the protocol's range; ERROR (4) and BAD (3) give exactly "sasl
    // Peer indicated failure: " with none of the server's text; START (1) from the server is
    // refused by number. A length of 0xffffffff is rejected against the limit before any payload
    // is read, and a message claiming 16 bytes but holding 5 ends in end of stream.
    const Case cases[] = {
        {saslMessage(6, "x"), "invalid sasl status"},
        {saslMessage(0, ""), "invalid sasl status"},
        {saslMessage(4, "Error validating the login"), "sasl Peer indicated failure: "},
        {saslMessage(3, "bad"), "sasl Peer indicated failure: "},
        {saslMessage(1, "CAS"), "Expected COMPLETE or OK, got 1"},
        {std::string("\x02\xff\xff\xff\xff", 5),
         "SASL negotiation message of 4294967295 bytes exceeds the limit of " +
             std::to_string(quintrel::cli::kMaxNegotiationBytes)},
        {saslMessage(2, "ok") + std::string("\x02\x00\x00\x00\x10"
                                            "short",
                                            10),
         "No more data to read."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        Peer peer;
        peer.sends(testCase.script);
        // The half-close makes cut-short scripts fail at once with end of stream rather than after
        // the receive timeout.
        peer.closes();
        TSaslClientTransport transport(casMechanism(), peer.socket);
        try {
            transport.open();
            ADD_FAILURE() << "no exception";
        } catch (const TTransportException& error) {
            EXPECT_EQ(testCase.message, error.what());
        }
    }
}

// A server that goes on challenging is cut off after a bounded number of rounds, and a negotiation past
// its deadline stops whatever each message's own wait would allow.
TEST(SaslTransport, NegotiationIsBoundedInRoundsAndTime) {
    {
        Peer peer;
        std::string script;
        // Forty challenges are more than the bound, so open must give up while challenges are
        // still queued; only the "16 rounds" text is checked.
        for (int i = 0; i < 40; ++i) script += saslMessage(2, "again");
        peer.sends(script);
        TSaslClientTransport transport(casMechanism(), peer.socket);
        try {
            transport.open();
            ADD_FAILURE() << "no exception";
        } catch (const TTransportException& error) {
            EXPECT_NE(std::string(error.what()).find("16 rounds"), std::string::npos) << error.what();
        }
    }
    {
        Peer peer;
        peer.sends(saslMessage(2, "again"));
        TSaslClientTransport transport(casMechanism(), peer.socket);
        // A deadline of now has already passed when open runs, so even with a challenge queued the
        // failure is expected to be of type TIMED_OUT.
        transport.setNegotiationDeadline(std::chrono::steady_clock::now());
        try {
            transport.open();
            ADD_FAILURE() << "no exception";
        } catch (const TTransportException& error) {
            EXPECT_EQ(TTransportException::TIMED_OUT, error.getType()) << error.what();
        }
    }
}

// A mechanism of libsasl2 decides when it is complete: a server that says COMPLETE before that, with no
// token or with one the mechanism refuses, is not authenticated. (PLAIN completes at once and never gets
// here; the GSSAPI exchange with a real and an impostor server is in the client library's Kerberos tests.)
TEST(SaslTransport, CompleteBeforeTheMechanismIsRefused) {
    class Unfinished : public TSasl {
      public:
        const uint8_t* evaluateChallengeOrResponse(const uint8_t* challenge, uint32_t length,
                                                   uint32_t* responseLength) override {
            *responseLength = 0;
            if (challenge != nullptr &&
                std::string(reinterpret_cast<const char*>(challenge), length) == "proof")
                complete_ = true;
            if (challenge != nullptr && length > 0 && !complete_) throw SaslClientImplException("bad token");
            return nullptr;
        }
        std::string getMechanismName() override { return "TEST"; }
        bool hasInitialResponse() override { return true; }
        bool completesItself() const override { return true; }
    };
    const struct {
        std::string last;
        bool accepted;
    } cases[] = {{"", false}, {"forged", false}, {"proof", true}};
    for (const auto& c : cases) {
        Peer peer;
        peer.sends(saslMessage(5, c.last));
        TSaslClientTransport transport(std::make_shared<Unfinished>(), peer.socket);
        if (c.accepted) {
            EXPECT_NO_THROW(transport.open()) << c.last;
        } else {
            EXPECT_THROW(transport.open(), ServerNotAuthenticated) << c.last;
        }
    }
}

// No open is called: these reads go straight to frame handling, with no negotiation.
TEST(SaslTransport, FramesServedToReadsOfAnySize) {
    std::string large(100000, '\0');  // past one read of the link
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>('a' + i % 26);
    }
    Peer peer;
    peer.sends(frame("12345678") + frame("abcdefghij") + frame("") + frame("z") + frame(large) +
               frame("end"));
    TSaslClientTransport transport(casMechanism(), peer.socket);
    uint8_t buffer[64];
    // A frame of exactly the requested size.
    ASSERT_EQ(8u, transport.read(buffer, 8));
    EXPECT_EQ("12345678", std::string(reinterpret_cast<char*>(buffer), 8));
    // A larger frame over several reads; a read never runs into the next frame.
    ASSERT_EQ(4u, transport.read(buffer, 4));
    EXPECT_EQ("abcd", std::string(reinterpret_cast<char*>(buffer), 4));
    // Asking for 50 bytes returns only the 6 left in the current frame, not bytes of the next one.
    ASSERT_EQ(6u, transport.read(buffer, 50));
    EXPECT_EQ("efghij", std::string(reinterpret_cast<char*>(buffer), 6));
    // An empty frame carries nothing and is passed over.
    ASSERT_EQ(1u, transport.read(buffer, 10));
    EXPECT_EQ('z', buffer[0]);
    // The 100000-byte frame arrives through several reads, which readAll joins.
    EXPECT_EQ(large, readExactly(transport, static_cast<uint32_t>(large.size())));
    EXPECT_EQ("end", readExactly(transport, 3));
}

TEST(SaslTransport, BrokenFramesFailCleanly) {
    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {frameHeader(0x80000000u) + "abc", "Frame size has negative value"},
        {frameHeader(0xffffffffu), "Frame size has negative value"},
        {frameHeader(0x7fffffffu) + "abc",
         "Frame size 2147483647 exceeds the limit of " + std::to_string(quintrel::cli::kMaxFrameBytes)},
        {frameHeader(100) + "only a part", "No more data to read."},
        {std::string("\x00\x00", 2), "No more data to read."},
        {"", "No more data to read."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        Peer peer;
        peer.sends(testCase.script);
        peer.closes();
        TSaslClientTransport transport(casMechanism(), peer.socket);
        // More than the cut frame holds: a frame is served as it arrives, so the cut shows at its end.
        uint8_t buffer[16];
        try {
            transport.readAll(buffer, sizeof buffer);
            ADD_FAILURE() << "no exception";
        } catch (const TTransportException& error) {
            EXPECT_EQ(testCase.message, error.what());
        }
    }
}

// Reading ahead for a message that claims more than a cut frame holds serves the bytes that arrived and no
// others: the rest is the end of the stream, not zeros.
TEST(SaslTransport, ReadingAheadOfACutFrameServesOnlyWhatArrived) {
    Peer peer;
    peer.sends(frameHeader(100) + "only a part");
    peer.closes();
    TSaslClientTransport transport(casMechanism(), peer.socket);
    // The transport is told to expect 1000 bytes although the frame claims 100 and holds 11.
    transport.deliverableBytes(1000);
    EXPECT_EQ("only a part", readExactly(transport, 11));
    uint8_t byte = 0;
    // After the 11 bytes that arrived, the next byte is end of stream, so readAll throws rather
    // than producing padding.
    EXPECT_THROW(transport.readAll(&byte, 1), TTransportException);
}

TEST(SaslTransport, WritesBetweenFlushesMakeOneFrame) {
    Peer peer;
    TSaslClientTransport transport(casMechanism(), peer.socket);
    transport.write(reinterpret_cast<const uint8_t*>("abc"), 3);
    transport.write(reinterpret_cast<const uint8_t*>("defgh"), 5);
    transport.flush();
    // Two writes and one flush give one frame: a four-byte length of 8 followed by the 8 bytes, 12
    // bytes in all.
    EXPECT_EQ(std::string("\x00\x00\x00\x08"
                          "abcdefgh",
                          12),
              peer.received());

    // A flush with nothing written still sends a frame: four zero bytes with no payload.
    transport.flush();
    EXPECT_EQ(std::string(4, '\0'), peer.received());

    // Many small writes grow the buffer; the frame keeps them in order.
    std::string expected;
    // One thousand writes of 100 bytes make one frame of 100000 bytes, so the whole transfer is
    // 100004 bytes.
    for (int i = 0; i < 1000; ++i) {
        std::string piece(100, static_cast<char>('A' + i % 26));
        transport.write(reinterpret_cast<const uint8_t*>(piece.data()), 100);
        expected += piece;
    }
    transport.flush();
    std::string received;
    // The nonblocking drain may return the frame in pieces, so the test gathers until the full
    // size; an empty drain fails the test instead of looping forever.
    while (received.size() < expected.size() + 4) {
        std::string more = peer.received();
        ASSERT_FALSE(more.empty());
        received += more;
    }
    EXPECT_EQ(frame(expected), received);
}

// The stack a connection builds: a call and its reply through a buffered transport over SASL framing.
TEST(SaslTransport, ServiceCallThroughTheStack) {
    using namespace quintrel::cli;
    Peer peer;
    auto sasl = std::make_shared<TSaslClientTransport>(casMechanism(), peer.socket);
    // A buffered transport with 512-byte buffers sits on the SASL framing, with the binary
    // protocol on top, as a connection would stack them.
    auto buffered = std::make_shared<TBufferedTransport>(sasl, 512, wireConfiguration());
    TCLIServiceConcurrentClient client(makeBinaryProtocol(buffered),
                                       std::make_shared<apache::thrift::async::TConcurrentClientSyncInfo>());

    int32_t sequenceId = client.send_OpenSession(TOpenSessionReq());
    std::string call = peer.received();
    ASSERT_GT(call.size(), 4u);
    // The whole call went out as one frame: its length header equals everything after the first
    // four bytes.
    EXPECT_EQ(frameHeader(static_cast<uint32_t>(call.size() - 4)), call.substr(0, 4));

    TOpenSessionResp expected;
    expected.status.statusCode = TStatusCode::SUCCESS_STATUS;
    expected.serverProtocolVersion = TProtocolVersion::HIVE_CLI_SERVICE_PROTOCOL_V7;
    // A 2000-byte configuration value makes the reply larger than the 512-byte buffer below the
    // protocol.
    expected.__set_configuration({{"key", std::string(2000, 'v')}});
    auto reply = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol writer(reply);
    // The reply is encoded by hand as a T_REPLY carrying the call's sequence id, with the response
    // in field 0 of the result struct, followed by the stop field.
    writer.writeMessageBegin("OpenSession", apache::thrift::protocol::T_REPLY, sequenceId);
    writer.writeStructBegin("result");
    writer.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
    expected.write(&writer);
    writer.writeFieldEnd();
    writer.writeFieldStop();
    writer.writeStructEnd();
    writer.writeMessageEnd();
    // The whole encoded reply is sent as one data frame.
    peer.sends(frame(reply->getBufferAsString()));

    TOpenSessionResp response;
    // The client reads the reply through buffering and framing, checks the sequence id, and
    // decodes the response for comparison with what was sent.
    client.recv_OpenSession(response, sequenceId);
    EXPECT_EQ(expected, response);
}

}  // namespace
