// Fault injection: each switch, armed from the command line or by a control statement.
#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <chrono>

#include "DevServerProcess.h"
#include "TestClient.h"

using namespace quintrel::testing;
using apache::thrift::TApplicationException;
using apache::thrift::TException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

namespace {

using Clock = std::chrono::steady_clock;

// Sends one GetCatalogs call through the client's raw Thrift stub and returns the response
// unchecked. A caller therefore sees transport, protocol and application exceptions exactly as the
// stub throws them.
cli::TGetCatalogsResp getCatalogs(TestClient& client, const cli::TSessionHandle& session) {
    cli::TGetCatalogsReq req;
    req.sessionHandle = session;
    cli::TGetCatalogsResp resp;
    client.rpc().GetCatalogs(resp, req);
    return resp;
}

// Runs "select 1" through the raw ExecuteStatement stub and reduces the answer to its status code.
// runAsync is left unset here, unlike executeRaw in the protocol tests, and the operation is never
// waited on or closed.
cli::TStatusCode::type executeStatus(TestClient& client, const cli::TSessionHandle& session) {
    cli::TExecuteStatementReq req;
    req.sessionHandle = session;
    req.statement = "select 1";
    cli::TExecuteStatementResp resp;
    client.rpc().ExecuteStatement(resp, req);
    return resp.status.statusCode;
}

TEST(Faults, DropClosesTheConnectionAtTheNthCallOnce) {
    // The rule is armed at startup: drop, at the second ExecuteStatement call. The first call must
    // succeed and only the second must lose its connection.
    DevServerProcess server({"--fault", "drop:ExecuteStatement:2"});
    TestClient client(server.port());
    const auto session = client.openSession();
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, executeStatus(client, session));
    // The dropped connection surfaces in the client as a TTransportException, not as an error
    // status in a response.
    EXPECT_THROW(executeStatus(client, session), TTransportException);
    // A fresh connection is needed because the old one is closed. Its successful ExecuteStatement,
    // the third call overall, shows the rule fired once and is spent.
    TestClient again(server.port());
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, executeStatus(again, again.openSession()));
}

TEST(Faults, StallDelaysTheAnswer) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    // The rule is armed at runtime on the same session: stall the second GetCatalogs by 500 ms.
    // The set statement is not itself a GetCatalogs call, so it does not count towards the two.
    client.query(session, "set quintrel.fault=stall:GetCatalogs:2:500");
    auto started = Clock::now();
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, getCatalogs(client, session).status.statusCode);
    // The unstalled call is held to 400 ms rather than 500, leaving a margin between the two
    // bounds so that a slow machine does not blur them.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(400));
    started = Clock::now();
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, getCatalogs(client, session).status.statusCode);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(500));
}

TEST(Faults, BrokenFramesReachTheClient) {
    DevServerProcess server;
    TestClient control(server.port());
    const auto controlSession = control.openSession();
    // One case per kind of broken frame. expected is a substring that the transport error text
    // must contain.
    struct Broken {
        const char* rule;
        const char* expected;  // text of the client's error, or empty for a protocol error
    };
    // Each case opens a fresh client, because a broken frame leaves that connection unusable. The
    // separate control connection, which issues no GetCatalogs, arms the next rule. Arming after
    // OpenSession makes count 1 hit the case's own GetCatalogs.
    for (const Broken& b : {Broken{"malformed:GetCatalogs:1", ""},
                            Broken{"oversized:GetCatalogs:1:1000000000", "frame too large: 1000000000"},
                            Broken{"negative:GetCatalogs:1", "frame too large: 2147483648"}}) {
        TestClient client(server.port());
        const auto session = client.openSession();
        control.query(controlSession, std::string("set quintrel.fault=") + b.rule);
        try {
            getCatalogs(client, session);
            ADD_FAILURE() << b.rule << " answered normally";
        } catch (const TProtocolException& e) {
            // A protocol exception passes only for the case whose expected text is empty, the
            // malformed frame.
            EXPECT_STREQ("", b.expected) << b.rule << ": " << e.what();
        } catch (const TTransportException& e) {
            // find with an empty needle always succeeds, so the next check is what stops the
            // malformed case from passing through this branch.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(b.expected))
                << b.rule << ": " << e.what();
            EXPECT_STRNE("", b.expected) << b.rule;
        }
    }
}

TEST(Faults, ThriftExceptionMessageLeavesTheConnectionUsable) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    // The exception rule makes the first GetCatalogs answer with a Thrift application exception
    // instead of a response.
    client.query(session, "set quintrel.fault=exception:GetCatalogs:1");
    try {
        getCatalogs(client, session);
        ADD_FAILURE() << "no exception";
    } catch (const TApplicationException& e) {
        EXPECT_EQ(TApplicationException::INTERNAL_ERROR, e.getType());
        EXPECT_STREQ("injected fault at GetCatalogs", e.what());
    }
    // The follow-up call runs on the same client and session. It shows that the exception reply
    // kept the connection in step, and that the rule fired only once.
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, getCatalogs(client, session).status.statusCode);
}

TEST(Faults, ForgetAllSessions) {
    DevServerProcess server;
    TestClient client(server.port());
    TestClient control(server.port());
    const auto victim = client.openSession();
    const auto controlSession = control.openSession();
    // At once: every other session is gone.
    control.query(controlSession, "set quintrel.fault=forget");
    EXPECT_EQ(cli::TStatusCode::INVALID_HANDLE_STATUS, executeStatus(client, victim));
    // The session that issued the forget statement keeps working.
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, executeStatus(control, controlSession));
    // At a call: the call itself already meets a server without sessions.
    const auto fresh = client.openSession();
    // Armed at a call instead, forget waits for the first ExecuteStatement, and that call already
    // finds no sessions at all.
    control.query(controlSession, "set quintrel.fault=forget:ExecuteStatement:1");
    EXPECT_EQ(cli::TStatusCode::INVALID_HANDLE_STATUS, executeStatus(client, fresh));
    // Unlike the immediate form, the delayed forget also wipes the control session that armed it.
    EXPECT_EQ(cli::TStatusCode::INVALID_HANDLE_STATUS, executeStatus(control, controlSession));
}

TEST(Faults, InvalidSpecificationsAreRefused) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    // The four rules are refused for an unknown kind, a missing method, a zero count and a
    // non-numeric stall time. start plus wait lets the refusal be seen as the operation's end
    // state.
    for (const char* rule : {"explode:GetCatalogs", "drop", "drop:GetCatalogs:0", "stall:GetCatalogs:1:x"}) {
        const auto op = client.start(session, std::string("set quintrel.fault=") + rule);
        EXPECT_EQ(cli::TOperationState::ERROR_STATE, client.wait(op)) << rule;
    }
    // A valid drop rule is armed and then cleared. The GetCatalogs that follows would lose its
    // connection if clear had not removed the rule.
    client.query(session, "set quintrel.fault=drop:GetCatalogs:1");
    client.query(session, "set quintrel.fault=clear");
    EXPECT_EQ(cli::TStatusCode::SUCCESS_STATUS, getCatalogs(client, session).status.statusCode);
    // A bad rule on the command line keeps the server from starting. The test expects that failure
    // as std::runtime_error thrown from the DevServerProcess constructor.
    EXPECT_THROW(DevServerProcess({"--fault", "explode:X"}), std::runtime_error);
}

}  // namespace
