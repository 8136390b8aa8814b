// The project's own SASL client transport and bounded protocol (what the driver uses) against the server.
#include <gtest/gtest.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "DevServerProcess.h"
#include "LoopbackKdc.h"
#include "TestClient.h"
#include "protocol/TSasl.h"
#include "protocol/TSaslTransport.h"
#include "protocol/WireLimits.h"

using namespace quintrel::testing;
namespace sasl = quintrel::sasl;
using apache::thrift::transport::TTransportException;

namespace {

// Directory passed to SaslCallbacks for loading the libsasl2 mechanism plugins; the path is the
// x86_64 multiarch location.
const char* const kPluginPath = "/usr/lib/x86_64-linux-gnu/sasl2";

// Holds the opened transport next to the client built on it, so callers keep both together.
struct Connection {
    std::shared_ptr<apache::thrift::transport::TTransport> transport;
    std::shared_ptr<cli::TCLIServiceClient> client;
};

// CAS and VELTRANE_TOKEN get their own client classes; any other name, such as PLAIN or GSSAPI,
// goes to the generic TSaslClient. A refusal shows up as TTransportException from open(), so this
// returns only after a successful login.
Connection connect(int port, const std::string& mechanism, const std::string& user,
                   const std::string& password, bool framed) {
    auto socket = std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", port);
    // Thirty seconds bounds a stalled negotiation while leaving room for the 50000-row fetch.
    socket->setRecvTimeout(30000);
    auto callbacks = std::make_shared<sasl::SaslCallbacks>(user, password, kPluginPath);
    std::shared_ptr<sasl::TSasl> client;
    if (mechanism == "CAS") {
        client = std::make_shared<sasl::TCasSaslClient>("CAS", "", "hive", "localhost",
                                                        std::map<std::string, std::string>{}, callbacks);
    } else if (mechanism == "VELTRANE_TOKEN") {
        client = std::make_shared<sasl::TVeltraneTokenSaslClient>(
            "VELTRANE_TOKEN", "", "hive", "localhost", std::map<std::string, std::string>{}, callbacks);
    } else {
        client = std::make_shared<sasl::TSaslClient>(mechanism, "", "hive", "localhost",
                                                     std::map<std::string, std::string>{}, callbacks);
    }
    auto saslTransport = std::make_shared<sasl::TSaslClientTransport>(client, socket);
    Connection c;
    c.transport = saslTransport;
    // Framing wraps the SASL transport, so Thrift frames travel inside the SASL frames, matching a
    // server started with --framed; wireConfiguration supplies the size limits the driver uses.
    if (framed) {
        c.transport = std::make_shared<apache::thrift::transport::TFramedTransport>(
            saslTransport, quintrel::cli::wireConfiguration());
    }
    // open() is what runs the SASL negotiation; it has to happen before any RPC.
    c.transport->open();
    c.client = std::make_shared<cli::TCLIServiceClient>(quintrel::cli::makeBinaryProtocol(c.transport));
    return c;
}

// Opens a session, runs a query with a block of many rows and closes the session.
void roundTrip(Connection& c) {
    // All 50000 rows come back in one FetchResults because maxRows is 100000, so hasMoreRows must
    // be false and the message passes the transport's size limits whole.
    cli::TOpenSessionReq open;
    cli::TOpenSessionResp session;
    c.client->OpenSession(session, open);
    ASSERT_EQ(cli::TStatusCode::SUCCESS_STATUS, session.status.statusCode);
    cli::TExecuteStatementReq execute;
    execute.sessionHandle = session.sessionHandle;
    // Every third i yields null in the third column; index 2 is i=3 and gives NULL, index 3 is i=4
    // and gives 4 * 0.5 = 2.
    execute.statement =
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50000) "
        "select i, 'row ' || i, case when i % 3 = 0 then null else i * 0.5 end from n";
    cli::TExecuteStatementResp executed;
    c.client->ExecuteStatement(executed, execute);
    ASSERT_EQ(cli::TStatusCode::SUCCESS_STATUS, executed.status.statusCode);
    cli::TFetchResultsReq fetch;
    fetch.operationHandle = executed.operationHandle;
    fetch.orientation = cli::TFetchOrientation::FETCH_FIRST;
    fetch.maxRows = 100000;
    cli::TFetchResultsResp rows;
    c.client->FetchResults(rows, fetch);
    ASSERT_EQ(cli::TStatusCode::SUCCESS_STATUS, rows.status.statusCode);
    ASSERT_EQ(3u, rows.results.columns.size());
    EXPECT_FALSE(rows.hasMoreRows);
    const auto text = columnText(rows.results.columns[1]);
    ASSERT_EQ(50000u, text.size());
    EXPECT_EQ("row 50000", text.back());
    const auto halves = columnText(rows.results.columns[2]);
    EXPECT_EQ("NULL", halves[2]);
    EXPECT_EQ("2", halves[3]);
    cli::TCloseSessionReq close;
    close.sessionHandle = session.sessionHandle;
    cli::TCloseSessionResp closed;
    c.client->CloseSession(closed, close);
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, closed.status.statusCode);
}

// The parameter is the framed flag; the same logins run against a buffered and a framed server.
class ClientInterop : public ::testing::TestWithParam<bool> {};

TEST_P(ClientInterop, EveryMechanismOfTheClientLogsInAndFetches) {
    char pattern[] = "/tmp/quintrel-interop.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    // The tickets and tokens name no user.
    std::ofstream(dir + "/tickets") << "T-1\n";
    std::ofstream(dir + "/tokens") << "K-1\n";
    const bool framed = GetParam();
    std::vector<std::string> arguments = {"--tickets-file", dir + "/tickets", "--tokens-file",
                                          dir + "/tokens"};
    if (framed) arguments.push_back("--framed");
    DevServerProcess server(arguments);
    // The CAS user must be the service URL carrying this server's port.
    const std::string cas = "hive://localhost:" + std::to_string(server.port());
    struct Login {
        const char* mechanism;
        std::string user, password;
        bool accepted;
    };
    for (const Login& l : {Login{"PLAIN", "anonymous", "nobodyset", true},
                           Login{"PLAIN", "anonymous", "x", false}, Login{"CAS", cas, "T-1", true},
                           Login{"CAS", cas, "T-2", false}, Login{"VELTRANE_TOKEN", "anonymous", "K-1", true},
                           Login{"VELTRANE_TOKEN", "anonymous", "K-2", false}}) {
        if (l.accepted) {
            Connection c = connect(server.port(), l.mechanism, l.user, l.password, framed);
            roundTrip(c);
        } else {
            // A refusal surfaces from open() inside connect as TTransportException.
            EXPECT_THROW(connect(server.port(), l.mechanism, l.user, l.password, framed), TTransportException)
                << l.mechanism << " " << l.password;
        }
    }
    [[maybe_unused]] int rc = std::system(("rm -rf " + dir).c_str());
}

TEST(ClientInteropGssapi, TheClientsLibsaslGssapiLogsIn) {
    LoopbackKdc kdc;
    if (!kdc.start()) GTEST_SKIP() << "no Kerberos KDC on this machine";
    DevServerProcess server({"--keytab", kdc["SERVICE_KEYTAB"]}, {{"KRB5_CONFIG", kdc["KRB5_CONFIG"]}});
    // No user or password is given to GSSAPI; the other mechanisms need them.
    Connection c = connect(server.port(), "GSSAPI", "", "", false);
    roundTrip(c);
}

// The lambda names the instances Buffered and Framed from the parameter.
INSTANTIATE_TEST_SUITE_P(BufferedAndFramed, ClientInterop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Framed" : "Buffered"; });

}  // namespace
