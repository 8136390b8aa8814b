// The client library against servers that do not play by the rules: the login ends in bounded rounds and
// within the login time limit whatever the server sends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ServerTestSupport.h"
#include "common/Text.h"

namespace {

using Clock = std::chrono::steady_clock;

// A server that answers every SASL message with one more challenge, after `pauseMs`; `mostRounds` is the
// most challenges one connection answered.
ScriptedServer::Script endlessChallenges(int pauseMs, std::atomic<int>& mostRounds) {
    return [pauseMs, &mostRounds](int client, const std::atomic<bool>& stopping) {
        uint8_t status = 0;
        std::string payload;
        int rounds = 0;
        while (!stopping && readSaslMessage(client, status, payload)) {
            if (status == 1) continue;  // START comes with the OK of the first response
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            writeSaslMessage(client, 2, "again");
            if (++rounds > mostRounds) mostRounds = rounds;
        }
    };
}

TEST(HostileSasl, EndlessChallengesStopWithinRoundsAndTheLoginLimit) {
    const struct {
        const char* name;
        int pauseMs;
        const char* loginTimeout;
        const char* reason;
    } cases[] = {
        {"fast", 0, "0", "Unable to connect"},
        // Each challenge comes well within any one read's limit; only the whole negotiation is too long.
        {"slow", 300, "2", "Login timeout expired"},
    };
    for (const auto& c : cases) {
        std::atomic<int> mostRounds{0};
        ScriptedServer server(endlessChallenges(c.pauseMs, mostRounds));
        const auto started = Clock::now();
        ClientSession session(serverSettings(
            server.port(), {{"Mech", "Ticket"}, {"Ticket", "t"}, {"LoginTimeout", c.loginTimeout}}));
        const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_FALSE(session.open()) << c.name;
        EXPECT_LT(seconds, 4.0) << c.name;
        EXPECT_NE(std::string(session.err.message).find(c.reason), std::string::npos)
            << c.name << ": " << session.err.message;
        EXPECT_LE(mostRounds.load(), 17) << c.name;
    }
}

// Reads one HTTP request (head and Content-Length body); false when the client went away.
bool readHttpRequest(int socket, std::string& body) {
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (::recv(socket, &c, 1, 0) != 1) return false;
        head += c;
    }
    const size_t at = head.find("Content-Length: ");
    const size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    body.assign(length, '\0');
    for (size_t got = 0; got < length;) {
        const ssize_t n = ::recv(socket, &body[got], length - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool sendText(int socket, const std::string& text) {
    return ::send(socket, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// An OpenSession reply with the request's sequence id whose status claims 16 million info messages in the
// few bytes that follow.
std::string claimingReply(const std::string& request) {
    const uint32_t nameLength = (uint32_t{static_cast<uint8_t>(request[4])} << 24) |
                                (uint32_t{static_cast<uint8_t>(request[5])} << 16) |
                                (uint32_t{static_cast<uint8_t>(request[6])} << 8) |
                                static_cast<uint8_t>(request[7]);
    const std::string sequenceId = request.substr(8 + nameLength, 4);
    std::string body("\x80\x01\x00\x02\x00\x00\x00\x0bOpenSession", 19);
    body += sequenceId;
    body += std::string(
        "\x0c\x00\x00"                       // success: TOpenSessionResp
        "\x0c\x00\x01"                       // status: TStatus
        "\x08\x00\x01\x00\x00\x00\x00"       // statusCode SUCCESS
        "\x0f\x00\x02\x0b\x01\x00\x00\x00",  // infoMessages: list<string> of 16,777,216
        21);
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// HTTP replies that never end, never end their head, claim more than they hold, or claim sizes no reply
// has: the login fails fast and small, whatever the server goes on sending.
TEST(HostileHttp, RepliesAreBoundedInSizeTimeAndClaims) {
    const std::string endless(64 * 1024, 'a');
    const struct {
        const char* name;
        const char* loginTimeout;
        std::function<void(int, const std::string&, const std::atomic<bool>&)> reply;
    } cases[] = {
        {"slow endless headers", "2",
         [](int s, const std::string&, const std::atomic<bool>& stopping) {
             sendText(s, "HTTP/1.1 200 OK\r\n");
             while (!stopping && sendText(s, "X-Slow: 1\r\n"))
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
         }},
        {"endless headers", "0",
         [](int s, const std::string&, const std::atomic<bool>& stopping) {
             sendText(s, "HTTP/1.1 200 OK\r\n");
             while (!stopping && sendText(s, "X-Many: 1\r\n")) {
             }
         }},
        {"endless header line", "0",
         [&](int s, const std::string&, const std::atomic<bool>& stopping) {
             sendText(s, "HTTP/1.1 200 OK\r\nX-Long: ");
             while (!stopping && sendText(s, endless)) {
             }
         }},
        {"negative Content-Length", "0",
         [&](int s, const std::string&, const std::atomic<bool>& stopping) {
             sendText(s, "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n");
             while (!stopping && sendText(s, endless)) {
             }
         }},
        {"chunk of 4 GiB", "0",
         [&](int s, const std::string&, const std::atomic<bool>& stopping) {
             sendText(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\n");
             while (!stopping && sendText(s, endless)) {
             }
         }},
        {"16 million items in 60 bytes", "0",
         [](int s, const std::string& request, const std::atomic<bool>& stopping) {
             sendText(s, claimingReply(request));
             std::string ignored;
             while (!stopping && readHttpRequest(s, ignored)) {
             }
         }},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](int client, const std::atomic<bool>& stopping) {
            std::string request;
            if (readHttpRequest(client, request)) c.reply(client, request, stopping);
        });
        const long rssBefore = peakRssKb();
        const auto started = Clock::now();
        ClientSession session(serverSettings(
            server.port(),
            {{"Transport", "http"}, {"LoginTimeout", c.loginTimeout}, {"ConnectTimeout", "10"}}));
        const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_FALSE(session.open()) << c.name;
        EXPECT_LT(seconds, 4.0) << c.name;
        EXPECT_LT(peakRssKb() - rssBefore, 200 * 1024) << c.name << ": peak memory grew";
    }
}

// The TLS server name (SNI) is a host name: a client that connects to an address sends none, one that
// connects to a name sends it.
TEST(TlsClientHello, ServerNameOnlyForHostNames) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        std::string hello;
        {
            ScriptedServer server([&](int client, const std::atomic<bool>&) {
                char buffer[4096];
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n > 0 && hello.empty()) hello.assign(buffer, static_cast<size_t>(n));
            });
            HiveSettings settings = serverSettings(server.port(), {{"SSL", "1"}});
            settings[u"Host"] = quintrel::fromUtf8(host);
            ClientSession session(settings);
            EXPECT_FALSE(session.open());
        }
        ASSERT_FALSE(hello.empty()) << host;
        EXPECT_EQ(host != "127.0.0.1", hello.find(host) != std::string::npos) << host;
    }
}

}  // namespace
