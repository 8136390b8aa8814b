// The server side of the SASL negotiation: each mechanism with right and wrong credentials.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "DevServerProcess.h"
#include "LoopbackKdc.h"
#include "TestClient.h"

using namespace quintrel::testing;

namespace {

// Creates a uniquely named directory under /tmp when constructed and deletes it recursively
// through the shell when destroyed, so each test's credential files live exactly as long as the
// test.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/quintrel-auth-test.XXXXXX";
        // mkdtemp fills in the XXXXXX suffix of the stack buffer in place and returns that buffer,
        // which is copied into path_ before the buffer goes out of scope.
        path_ = ::mkdtemp(pattern);
    }
    // rc only keeps the result of std::system from being ignored; a failed removal does not fail
    // the test.
    ~TempDir() { [[maybe_unused]] int rc = std::system(("rm -rf " + path_).c_str()); }
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before the returned full path is handed to the server as an option.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << content;
        return file;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Opens a session, asks the server for CLI_USER_NAME and runs "select 1" to show the session also
// serves queries; the name is the user the login mapped to, e.g. "carol" for TICKET-1.
std::string sessionUser(TestClient& client) {
    const auto session = client.openSession();
    cli::TGetInfoReq req;
    req.sessionHandle = session;
    req.infoType = cli::TGetInfoType::CLI_USER_NAME;
    cli::TGetInfoResp resp;
    client.rpc().GetInfo(resp, req);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1"}}), client.query(session, "select 1"));
    return resp.infoValue.stringValue;
}

// The SASL status the server refused with, or 0 when it accepted (and user then holds the session's user).
int login(int port, const ClientOptions& options, std::string& user) {
    // The handshake and the session both happen inside the try, so a SaslRefused from either turns
    // into its status; any other exception propagates and fails the test.
    try {
        TestClient client(port, options);
        user = sessionUser(client);
        return 0;
    } catch (const SaslRefused& refused) {
        return refused.status;
    }
}

TEST(Auth, EachMechanismAcceptsItsCredentialsAndRefusesOthers) {
    TempDir dir;
    // The users file has a comment line, a blank line, a password with colons and one with spaces;
    // the cases show only the first colon separates user from password ("s3cret" alone is refused)
    // and the spaces around " spaced " are kept.
    const std::string users = dir.write("users", "# users\nalice:s3cret:with:colons\n\nbob: spaced \n");
    // TICKET-2 names no user; the case below expects such a ticket to log in as "cas".
    const std::string tickets = dir.write("tickets", "TICKET-1 carol\nTICKET-2\n");
    const std::string tokens = dir.write("tokens", "tok-123 dave\n");
    DevServerProcess server({"--users-file", users, "--tickets-file", tickets, "--tokens-file", tokens});
    const std::string port = std::to_string(server.port());
    struct Login {
        const char* mechanism;
        std::string user, password;
        int status;  // 0 accepted, 3 BAD
        const char* sessionUser;
    };
    const Login cases[] = {
        {"PLAIN", "anonymous", "nobodyset", 0, "anonymous"},
        {"PLAIN", "anonymous", "nobody", 3, ""},
        {"PLAIN", "alice", "s3cret:with:colons", 0, "alice"},
        {"PLAIN", "alice", "s3cret", 3, ""},
        {"PLAIN", "bob", " spaced ", 0, "bob"},
        {"PLAIN", "mallory", "x", 3, ""},
        {"CAS", "hive://localhost:" + port, "TICKET-1", 0, "carol"},
        {"CAS", "hive://127.0.0.1:" + port, "TICKET-2", 0, "cas"},
        {"CAS", "hive://localhost:1" + port, "TICKET-1", 3, ""},
        {"CAS", "localhost:" + port, "TICKET-1", 3, ""},
        {"CAS", "hive://localhost:" + port, "TICKET-3", 3, ""},
        {"VELTRANE_TOKEN", "anonymous", "tok-123", 0, "dave"},
        {"VELTRANE_TOKEN", "anonymous", "tok-1234", 3, ""},
        {"DIGEST-MD5", "anonymous", "nobodyset", 3, ""},
    };
    for (const Login& l : cases) {
        ClientOptions options;
        options.mechanism = l.mechanism;
        options.user = l.user;
        options.password = l.password;
        std::string user;
        // The streamed text names the failing case, since all cases share one assertion.
        EXPECT_EQ(l.status, login(server.port(), options, user))
            << l.mechanism << " " << l.user << " " << l.password;
        // user is only assigned on success, so it is compared only for accepted cases.
        if (l.status == 0) {
            EXPECT_EQ(l.sessionUser, user) << l.mechanism;
        }
    }
}

// Without --tickets-file or --tokens-file these mechanisms have nothing to check against and
// refuse any credentials.
TEST(Auth, MechanismsWithoutConfigurationAreRefused) {
    DevServerProcess server;
    for (const char* mechanism : {"CAS", "VELTRANE_TOKEN"}) {
        ClientOptions options;
        options.mechanism = mechanism;
        options.user = "hive://localhost:" + std::to_string(server.port());
        options.password = "anything";
        std::string user;
        EXPECT_EQ(3, login(server.port(), options, user)) << mechanism;
    }
}

// Default ClientOptions stop working once the anonymous password is changed, and only the new one
// logs in.
TEST(Auth, TheAnonymousPasswordIsASetting) {
    DevServerProcess changed({"--anonymous-password", "other"});
    ClientOptions options;
    std::string user;
    EXPECT_EQ(3, login(changed.port(), options, user));
    options.password = "other";
    EXPECT_EQ(0, login(changed.port(), options, user));

    // An empty setting turns anonymous login off: the password "other", still set in options, is
    // refused here.
    DevServerProcess disabled({"--anonymous-password", ""});
    EXPECT_EQ(3, login(disabled.port(), options, user));
}

TEST(Auth, FramedTransportInsideTheSaslFrames) {
    DevServerProcess server({"--framed"});
    ClientOptions options;
    options.framed = true;
    std::string user;
    EXPECT_EQ(0, login(server.port(), options, user));
    // A buffered client talking to a framed server gets no answer it can read.
    options.framed = false;
    // The SASL handshake still succeeds, since the constructor does not throw; the mismatch shows
    // only on the first RPC, and the timeout makes it fail within two seconds instead of waiting.
    options.timeoutMs = 2000;
    TestClient buffered(server.port(), options);
    EXPECT_THROW(buffered.openSession(), apache::thrift::TException);
}

// Sends raw negotiation bytes and returns the status byte of the server's answer (-1: none).
int answerTo(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = -1;
    // With the five-second receive timeout, a server that never answers yields -1 instead of
    // hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The answer is only read after the connection and a complete send; a short send leaves -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        unsigned char header[5];
        // MSG_WAITALL waits for all five header bytes; the first is the status and the rest of the
        // answer is ignored. A close or a short read leaves -1.
        if (::recv(fd, header, sizeof header, MSG_WAITALL) == 5) status = header[0];
    }
    ::close(fd);
    return status;
}

TEST(Auth, MalformedNegotiationIsAnsweredWithError) {
    DevServerProcess server;
    using namespace std::string_literals;
    EXPECT_EQ(4, answerTo(server.port(), "\x09\0\0\0\0"s));          // no such status
    EXPECT_EQ(4, answerTo(server.port(), "\x01\x7f\xff\xff\xff"s));  // a 2 GiB payload announced
    EXPECT_EQ(4, answerTo(server.port(),
                          "\x02\0\0\0\x05"
                          "PLAIN"s));  // OK before START
    // The framing is valid here and only the PLAIN payload is wrong, so the answer is a refusal
    // (3) rather than the error status (4) the malformed frames above get.
    EXPECT_EQ(3, answerTo(server.port(),
                          "\x01\0\0\0\x05"
                          "PLAIN\x02\0\0\0\x03"
                          "abc"s));  // no NULs
    // The server is still there for well-formed clients.
    std::string user;
    // The malformed connections must not have taken the server down or stopped it accepting.
    EXPECT_EQ(0, login(server.port(), ClientOptions(), user));
}

TEST(Auth, GssapiWithAServiceKeytabAgainstALoopbackKdc) {
    LoopbackKdc kdc;
    if (!kdc.start()) GTEST_SKIP() << "no Kerberos KDC on this machine";
    // Only KRB5_CONFIG is passed, so the server uses the loopback KDC's configuration.
    const std::map<std::string, std::string> environment = {{"KRB5_CONFIG", kdc["KRB5_CONFIG"]}};
    ClientOptions options;
    options.mechanism = "GSSAPI";
    std::string user;
    {
        DevServerProcess server({"--keytab", kdc["SERVICE_KEYTAB"]}, environment);
        EXPECT_EQ(0, login(server.port(), options, user));
        // rfind with position 0 yields 0 only when the user starts with "quser/localhost", so this
        // checks a prefix and lets the rest of the principal vary.
        EXPECT_EQ(0u, user.rfind("quser/localhost", 0)) << user;
        // A second server with --framed is needed because framing is fixed per server;
        // options.framed is reset so the next block connects buffered.
        options.framed = true;
        DevServerProcess framed({"--keytab", kdc["SERVICE_KEYTAB"], "--framed"}, environment);
        EXPECT_EQ(0, login(framed.port(), options, user));
        options.framed = false;
    }
    {
        // A server without the key of hive/localhost cannot accept the client's ticket.
        DevServerProcess server({"--keytab", kdc["CLIENT_KEYTAB"]}, environment);
        // Refused with the plain BAD status, the same as wrong credentials.
        EXPECT_EQ(3, login(server.port(), options, user));
    }
}

}  // namespace
