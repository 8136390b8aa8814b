#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "DevServerProcess.h"
#include "HiveClient2/HiveConnection.h"
#include "ServerTestSupport.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A KDC on loopback (realm QUINTREL, principals hive/localhost and quser/localhost), shared by the tests of
// this file and stopped when the test process ends.
class LoopbackKdc {
  public:
    static const LoopbackKdc& instance() {
        static LoopbackKdc kdc;
        return kdc;
    }
    std::string operator[](const std::string& name) const {
        auto found = values_.find(name);
        return found == values_.end() ? std::string() : found->second;
    }
    bool running() const { return !values_.empty(); }

  private:
    LoopbackKdc() {
        const std::string command =
            "KDC_WATCH_PID=" + std::to_string(::getpid()) + " '" QUINTREL_TEST_KDC_SCRIPT "' start";
        FILE* output = ::popen(command.c_str(), "r");
        if (output == nullptr) return;
        char line[1024];
        while (std::fgets(line, sizeof line, output) != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            const size_t equals = text.find('=');
            if (equals != std::string::npos) values_[text.substr(0, equals)] = text.substr(equals + 1);
        }
        if (::pclose(output) != 0) values_.clear();
    }
    std::map<std::string, std::string> values_;
};

class KerberosTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!kdc().running()) GTEST_SKIP() << "the loopback KDC did not start";
        std::vector<std::string> options = {"--keytab", kdc()["SERVICE_KEYTAB"], "--gssapi-host",
                                            "localhost"};
        if (GetParam()) options.push_back("--framed");
        server_.reset(new quintrel::testing::DevServerProcess(
            options,
            {{"KRB5_CONFIG", kdc()["KRB5_CONFIG"]}, {"KRB5_KTNAME", "FILE:" + kdc()["SERVICE_KEYTAB"]}}));
    }
    static const LoopbackKdc& kdc() { return LoopbackKdc::instance(); }
    int port() const { return server_->port(); }
    std::pair<std::string, std::string> framed() const { return {"Framed", GetParam() ? "1" : "0"}; }

    std::unique_ptr<quintrel::testing::DevServerProcess> server_;
};

TEST_P(KerberosTest, KeytabLoginRunsKinitInAPrivateCacheAndDestroysIt) {
    ClientSession session(serverSettings(port(), {{"Mech", "Kerberos"},
                                                  {"Kuser", kdc()["CLIENT_PRINCIPAL"]},
                                                  {"Keytab", kdc()["CLIENT_KEYTAB"]},
                                                  {"Krbconf", kdc()["KRB5_CONFIG"]},
                                                  framed()}));
    ASSERT_TRUE(session.open()) << session.err.message;
    EXPECT_EQ(session.query("select 'kerberos'"), (Rows{{"kerberos"}}));
    // The credential cache lived in a private directory that is gone once the session is open.
    const char* cache = std::getenv("KRB5CCNAME");
    ASSERT_NE(cache, nullptr);
    const std::string path = std::string(cache).substr(std::string(cache).find(':') + 1);
    EXPECT_NE(path.find("/krb5cache-odbc-" + std::to_string(::getpid())), std::string::npos) << path;
    EXPECT_EQ(::access(path.substr(0, path.rfind('/')).c_str(), F_OK), -1) << path;
}

TEST_P(KerberosTest, TicketObtainedBeforehandIsUsedWithTheFqdn) {
    const std::string dir = makeTempDirectory("clientlib-ccache");
    const std::string cache = "FILE:" + dir + "/cache";
    ::setenv("KRB5_CONFIG", kdc()["KRB5_CONFIG"].c_str(), 1);
    ::setenv("KRB5CCNAME", cache.c_str(), 1);
    const std::string kinit = "kinit -k -t '" + kdc()["CLIENT_KEYTAB"] + "' " + kdc()["CLIENT_PRINCIPAL"];
    ASSERT_EQ(std::system(kinit.c_str()), 0);
    {
        ClientSession session(
            serverSettings(port(), {{"Mech", "Kerberos"}, {"FQDN", "localhost"}, framed()}));
        ASSERT_TRUE(session.open()) << session.err.message;
        EXPECT_EQ(session.query("select 'ticket'"), (Rows{{"ticket"}}));
    }
    // No kinit and no kdestroy: the application's cache is still the one in use, and still there.
    EXPECT_EQ(std::string(std::getenv("KRB5CCNAME")), cache);
    EXPECT_EQ(::access((dir + "/cache").c_str(), F_OK), 0);
    removeTree(dir);
}

INSTANTIATE_TEST_SUITE_P(Transports, KerberosTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Framed" : "Buffered";
                         });

// An impostor for the Kerberos service: it holds no service key, so it answers the client's GSSAPI token
// with COMPLETE (with nothing, or with bytes that are no Kerberos reply), then logs in to a real server
// without authentication and relays the session both ways. The client must refuse it: the server never
// proved who it is.
TEST(KerberosImpostor, ServerThatNeverProvesItselfIsRefused) {
    const LoopbackKdc& kdc = LoopbackKdc::instance();
    if (!kdc.running()) GTEST_SKIP() << "the loopback KDC did not start";
    quintrel::testing::DevServerProcess upstream;
    for (const std::string& lastToken : {std::string(), std::string("\x60\x05\x06\x03\x2a\x86\x48", 7)}) {
        std::atomic<bool> sawGssapi{false};
        ScriptedServer impostor([&](int client, const std::atomic<bool>& stopping) {
            uint8_t status = 0;
            std::string payload;
            if (!readSaslMessage(client, status, payload)) return;  // START with the mechanism
            sawGssapi = sawGssapi || payload == "GSSAPI";
            if (!readSaslMessage(client, status, payload)) return;  // the client's first token
            writeSaslMessage(client, 5, lastToken);
            const int server = connectLoopback(upstream.port());
            writeSaslMessage(server, 1, "PLAIN");
            writeSaslMessage(server, 2, std::string("\0anonymous\0nobodyset", 19));
            if (readSaslMessage(server, status, payload)) relayBytes(client, server, stopping);
            ::close(server);
        });
        ClientSession session(serverSettings(impostor.port(), {{"Mech", "Kerberos"},
                                                               {"Kuser", kdc["CLIENT_PRINCIPAL"]},
                                                               {"Keytab", kdc["CLIENT_KEYTAB"]},
                                                               {"Krbconf", kdc["KRB5_CONFIG"]}}));
        EXPECT_FALSE(session.open()) << "an impostor was accepted";
        EXPECT_TRUE(sawGssapi);
        EXPECT_NE(std::string(session.err.message).find("not authenticated"), std::string::npos)
            << session.err.message;
        EXPECT_STREQ(session.err.sqlState, "08001");
        EXPECT_EQ(impostor.connections(), 1) << "an impostor is not asked again";
    }
}

// Over HTTP the login asks the server to prove itself and checks its Negotiate reply token. The real server
// does (its token completes the login); an impostor that lets the login through to a server without
// Kerberos (here by turning it into an anonymous Basic login) answers 200 without one, and is refused.
TEST(KerberosImpostor, HttpServerMustProveItselfInItsReply) {
    const LoopbackKdc& kdc = LoopbackKdc::instance();
    if (!kdc.running()) GTEST_SKIP() << "the loopback KDC did not start";
    quintrel::testing::DevServerProcess upstream(
        {"--http", "--keytab", kdc["SERVICE_KEYTAB"], "--gssapi-host", "localhost"},
        {{"KRB5_CONFIG", kdc["KRB5_CONFIG"]}, {"KRB5_KTNAME", "FILE:" + kdc["SERVICE_KEYTAB"]}});
    const std::vector<std::pair<std::string, std::string>> kerberos = {{"Mech", "Kerberos"},
                                                                       {"Transport", "http"},
                                                                       {"Kuser", kdc["CLIENT_PRINCIPAL"]},
                                                                       {"Keytab", kdc["CLIENT_KEYTAB"]},
                                                                       {"Krbconf", kdc["KRB5_CONFIG"]}};
    {
        ClientSession real(serverSettings(upstream.port(), kerberos));
        ASSERT_TRUE(real.open()) << real.err.message;
        EXPECT_EQ(real.query("select 'proven'"), (Rows{{"proven"}}));
    }
    std::atomic<bool> sawNegotiate{false};
    ScriptedServer impostor([&](int client, const std::atomic<bool>& stopping) {
        std::string head;
        char c = 0;
        while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos &&
               ::recv(client, &c, 1, 0) == 1)
            head += c;
        const size_t login = head.find("Authorization: Negotiate ");
        if (login == std::string::npos) return;
        sawNegotiate = true;
        head.replace(login, head.find("\r\n", login) - login,
                     "Authorization: Basic YW5vbnltb3VzOm5vYm9keXNldA==");
        const int server = connectLoopback(upstream.port());
        ::send(server, head.data(), head.size(), MSG_NOSIGNAL);
        relayBytes(client, server, stopping);
        ::close(server);
    });
    ClientSession session(serverSettings(impostor.port(), kerberos));
    EXPECT_FALSE(session.open()) << "an impostor was accepted";
    EXPECT_TRUE(sawNegotiate);
    EXPECT_NE(std::string(session.err.message).find("not authenticated"), std::string::npos)
        << session.err.message;
    EXPECT_STREQ(session.err.sqlState, "08001");
}

}  // namespace
