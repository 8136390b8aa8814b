// The server through the wire: every method the client calls, on a server process of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thrift/TApplicationException.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DevServerProcess.h"
#include "TestClient.h"

using namespace quintrel::testing;
using Rows = std::vector<std::vector<std::string>>;
using cli::TOperationState;
using cli::TStatusCode;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed whole milliseconds since start. duration_cast truncates, so 799.9 ms reads as 799.
long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Sends ExecuteStatement with runAsync set and returns the response unchecked. Tests can then read
// statusCode, sqlState and errorCode on failures that TestClient's helpers would not hand back.
cli::TExecuteStatementResp executeRaw(TestClient& c, const cli::TSessionHandle& s, const std::string& sql) {
    cli::TExecuteStatementReq req;
    req.sessionHandle = s;
    req.statement = sql;
    req.__set_runAsync(true);
    cli::TExecuteStatementResp resp;
    c.rpc().ExecuteStatement(resp, req);
    return resp;
}

// One FetchResults call with the given orientation and row limit. The response is returned
// unchecked, so error statuses and hasMoreRows can be asserted directly.
cli::TFetchResultsResp fetch(TestClient& c, const cli::TOperationHandle& op,
                             cli::TFetchOrientation::type orientation, int64_t maxRows) {
    cli::TFetchResultsReq req;
    req.operationHandle = op;
    req.orientation = orientation;
    req.maxRows = maxRows;
    cli::TFetchResultsResp resp;
    c.rpc().FetchResults(resp, req);
    return resp;
}

// Builds a parameter with only type and name set. Callers add value and attrInOut themselves, and
// the tests use the 1-based marker position as the name, e.g. "1", "2", "3".
cli::TParam param(cli::TTypeId::type type, const std::string& name) {
    cli::TParam p;
    p.type = type;
    p.name = name;
    return p;
}

// The bool parameter selects the transport: false for buffered, true for framed.
class Transports : public ::testing::TestWithParam<bool> {};

TEST_P(Transports, RunsStatementsAndDescribesTheirResults) {
    const bool framed = GetParam();
    // Server and client must agree on framing, so the same flag is passed to both.
    DevServerProcess server(framed ? std::vector<std::string>{"--framed"} : std::vector<std::string>{});
    ClientOptions options;
    options.framed = framed;
    TestClient client(server.port(), options);
    const cli::TSessionHandle session = client.openSession();
    // The column types are mixed so that the metadata checks below can see a VARCHAR length
    // qualifier and a TIMESTAMP type.
    client.query(session, "create table t (id INT, name VARCHAR(12), price DECIMAL(6,2), at TIMESTAMP)");
    // The escaped quote in 'a\'b' is expected back as a'b. The insert is expected to answer with a
    // one-cell row count such as "2 rows".
    EXPECT_EQ(
        (Rows{{"2 rows"}}),
        client.query(session,
                     "insert into t values (1, 'a\\'b', 1.5, '2024-01-02 03:04:05'), (2, null, 2, null)"));
    const cli::TOperationHandle op = client.run(session, "select * from t order by id");
    EXPECT_EQ(cli::TOperationType::EXECUTE_STATEMENT, op.operationType);
    EXPECT_TRUE(op.hasResultSet);
    cli::TGetResultSetMetadataReq metaReq;
    metaReq.operationHandle = op;
    cli::TGetResultSetMetadataResp meta;
    client.rpc().GetResultSetMetadata(meta, metaReq);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, meta.status.statusCode);
    ASSERT_EQ(4u, meta.schema.columns.size());
    EXPECT_EQ("name", meta.schema.columns[1].columnName);
    // The VARCHAR(12) length travels as an i32 qualifier named characterMaximumLength on the
    // primitive type entry.
    const auto& name = meta.schema.columns[1].typeDesc.types.at(0).primitiveEntry;
    EXPECT_EQ(cli::TTypeId::VARCHAR_TYPE, name.type);
    EXPECT_EQ(12, name.typeQualifiers.qualifiers.at("characterMaximumLength").i32Value);
    EXPECT_EQ(cli::TTypeId::TIMESTAMP_TYPE, meta.schema.columns[3].typeDesc.types[0].primitiveEntry.type);
    // DECIMAL(6,2) values render with two decimals, so 1.5 becomes "1.50" and 2 becomes "2.00".
    // SQL NULL comes back as the text "NULL".
    EXPECT_EQ((Rows{{"1", "a'b", "1.50", "2024-01-02 03:04:05"}, {"2", "NULL", "2.00", "NULL"}}),
              client.fetchAll(op));
    client.close(op);
    // A request far above Thrift's default frame size of 16 MB.
    const std::string big(17 * 1000 * 1000, 'x');
    // The statement is about 17,000,000 bytes plus the surrounding SQL. It passes only if neither
    // the buffered nor the framed transport applies the 16 MB default limit; the expected answer
    // is the bare character count.
    EXPECT_EQ((Rows{{"17000000"}}), client.query(session, "select length('" + big + "')"));
    client.closeSession(session);

    // Closing an already closed session is answered with INVALID_HANDLE_STATUS in the response,
    // not with an exception.
    cli::TCloseSessionReq again;
    again.sessionHandle = session;
    cli::TCloseSessionResp closed;
    client.rpc().CloseSession(closed, again);
    EXPECT_EQ(TStatusCode::INVALID_HANDLE_STATUS, closed.status.statusCode);
}

// The name generator turns the bool parameter into Buffered or Framed suffixes for the two
// instantiations.
INSTANTIATE_TEST_SUITE_P(BufferedAndFramed, Transports, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Framed" : "Buffered"; });

TEST(Protocol, OperationsPassThroughPendingAndRunningAndStatusCallsWait) {
    // Each status call may wait up to 100 ms on the server. With the 800 ms delay that gives about
    // 8 waiting calls, which is why fewer than 30 calls are expected from a loop that never
    // sleeps.
    DevServerProcess server({"--status-wait-ms", "100"});
    TestClient client(server.port());
    const auto session = client.openSession();
    client.query(session, "set quintrel.delay.ms=800");
    const auto op = client.start(session, "select 42");
    std::vector<TOperationState::type> seen;
    int calls = 0;
    cli::TGetOperationStatusReq req;
    req.operationHandle = op;
    for (;;) {
        cli::TGetOperationStatusResp resp;
        client.rpc().GetOperationStatus(resp, req);
        ++calls;
        // A state is recorded only when it differs from the last one. For example, PENDING,
        // PENDING, RUNNING, FINISHED collapses to PENDING, RUNNING, FINISHED.
        if (seen.empty() || seen.back() != resp.operationState) seen.push_back(resp.operationState);
        if (resp.operationState == TOperationState::FINISHED_STATE) break;
    }
    EXPECT_EQ(
        (std::vector<TOperationState::type>{TOperationState::PENDING_STATE, TOperationState::RUNNING_STATE,
                                            TOperationState::FINISHED_STATE}),
        seen);
    // A client polling without pause makes a handful of calls, not thousands.
    EXPECT_LT(calls, 30);
    EXPECT_EQ((Rows{{"42"}}), client.fetchAll(op));

    // A per-statement delay travels in the overlay.
    cli::TExecuteStatementReq overlay;
    overlay.sessionHandle = session;
    overlay.statement = "select 1";
    overlay.__set_runAsync(true);
    // The overlay sets the delay to 0 for this statement only, while the session still holds 800
    // ms. Finishing in under 600 ms shows that the overlay took precedence.
    overlay.__set_confOverlay({{"quintrel.delay.ms", "0"}});
    cli::TExecuteStatementResp quick;
    const auto started = Clock::now();
    client.rpc().ExecuteStatement(quick, overlay);
    EXPECT_EQ(TOperationState::FINISHED_STATE, client.wait(quick.operationHandle));
    EXPECT_LT(msSince(started), 600);
}

TEST(Protocol, CancelBySessionFromASecondConnection) {
    DevServerProcess server;
    TestClient first(server.port());
    const auto session = first.openSession();
    // Waiting in its delay, then running inside SQLite.
    for (const bool inSqlite : {false, true}) {
        // The first pass waits 20 s in the delay before any SQL runs. The second pass has no delay
        // and instead sleeps inside SQLite through quintrel_sleep.
        first.query(session, inSqlite ? "set quintrel.delay.ms=0" : "set quintrel.delay.ms=20000");
        const auto started = Clock::now();
        const auto op = first.start(session, inSqlite ? "select quintrel_sleep(20000)" : "select 1");
        // The 200 ms pause gives the operation time to reach its delay or its sleep before the
        // cancel arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The cancel comes over a separate connection and names only the session. Nothing blocks
        // the first connection, because start is asynchronous.
        TestClient second(server.port());
        cli::TCancelOperationBySessionReq cancel;
        cancel.sessionHandle = session;
        cli::TCancelOperationBySessionResp cancelled;
        second.rpc().CancelOperationBySession(cancelled, cancel);
        EXPECT_EQ(TStatusCode::SUCCESS_STATUS, cancelled.status.statusCode);
        EXPECT_EQ(TOperationState::CANCELED_STATE, first.wait(op)) << inSqlite;
        // Staying under 5000 ms, far below the 20 s either pass would take, shows the cancel
        // actually interrupted the wait or the sleep.
        EXPECT_LT(msSince(started), 5000);
        first.close(op);
    }
    // After both cancellations the session still runs statements.
    EXPECT_EQ((Rows{{"1"}}), first.query(session, "select 1"));
}

TEST(Protocol, FailuresCarrySqlStateCodeAndMessage) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    struct Failure {
        const char* sql;
        const char* sqlState;
        int code;
    };
    // Each statement fails before it runs, so the ExecuteStatement response itself carries
    // ERROR_STATUS with the listed SQL state and error code.
    for (const Failure& f :
         {Failure{"selec 1", "42000", 40000}, Failure{"select * from nosuch", "42S02", 10001},
          Failure{"use nowhere", "42000", 10072}}) {
        const auto resp = executeRaw(client, session, f.sql);
        EXPECT_EQ(TStatusCode::ERROR_STATUS, resp.status.statusCode) << f.sql;
        EXPECT_EQ(f.sqlState, resp.status.sqlState) << f.sql;
        EXPECT_EQ(f.code, resp.status.errorCode) << f.sql;
        EXPECT_FALSE(resp.status.errorMessage.empty());
    }
    // Compiles, then fails while it runs: the operation ends in ERROR_STATE with the details.
    client.query(session, "create table u (a INT PRIMARY KEY)");
    client.query(session, "insert into u values (1)");
    // The second insert of key 1 compiles but breaks the primary key when it runs. The failure is
    // therefore read after wait from client.lastStatus instead of from the execute response.
    const auto op = client.start(session, "insert into u values (1)");
    EXPECT_EQ(TOperationState::ERROR_STATE, client.wait(op));
    EXPECT_EQ("23000", client.lastStatus.sqlState);
    EXPECT_NE(0, client.lastStatus.errorCode);
    EXPECT_NE(std::string::npos, client.lastStatus.errorMessage.find("UNIQUE"));
    // Fetching from an operation that ended in error is refused with ERROR_STATUS.
    EXPECT_EQ(TStatusCode::ERROR_STATUS,
              fetch(client, op, cli::TFetchOrientation::FETCH_FIRST, 10).status.statusCode);

    // Parameters of SQLite's own syntax that no value was given for: a compile error, never NULL.
    client.query(session, "create table strays (a INT)");
    client.query(session, "insert into strays values (1)");
    // Each parameter form may be rejected either at ExecuteStatement or while running. Both
    // branches accept either path, but both require SQL state 42000.
    for (const char* sql : {"select ?", "select ?1", "select :a", "select @a", "select $a",
                            "update strays set a = ?", "delete from strays where a = ? or 1 = 1"}) {
        const auto resp = executeRaw(client, session, sql);
        if (resp.status.statusCode == TStatusCode::ERROR_STATUS) {
            EXPECT_EQ("42000", resp.status.sqlState) << sql;
        } else {
            EXPECT_EQ(TOperationState::ERROR_STATE, client.wait(resp.operationHandle)) << sql;
            EXPECT_EQ("42000", client.lastStatus.sqlState) << sql;
        }
    }
    // The question marks inside a string literal and a quoted identifier must come back as literal
    // text, so they are not counted as parameter markers.
    EXPECT_EQ((Rows{{"1", "?", "?"}}), client.query(session, "select a, '?', \"?\" from strays"));
    // A NUL inside the text: an answer, and the server goes on serving.
    const auto nul = executeRaw(client, session, std::string("select 41\0+ 1", 13));
    EXPECT_EQ(TStatusCode::ERROR_STATUS, nul.status.statusCode);
    EXPECT_EQ("42000", nul.status.sqlState);
    // The server is expected to keep serving the same session after the NUL statement.
    EXPECT_EQ((Rows{{"2"}}), client.query(session, "select 1 + 1"));

    cli::TSessionHandle unknown = session;
    // Replacing the secret with 16 'x' bytes keeps the handle well formed but leaves it matching
    // no open session.
    unknown.sessionId.secret = std::string(16, 'x');
    EXPECT_EQ(TStatusCode::INVALID_HANDLE_STATUS, executeRaw(client, unknown, "select 1").status.statusCode);
    // A copy of the handle is kept so it can still be used after close. Both the fetch and the
    // status call on it must then answer INVALID_HANDLE_STATUS.
    cli::TOperationHandle gone = op;
    client.close(op);
    EXPECT_EQ(TStatusCode::INVALID_HANDLE_STATUS,
              fetch(client, gone, cli::TFetchOrientation::FETCH_NEXT, 1).status.statusCode);
    cli::TGetOperationStatusReq statusReq;
    statusReq.operationHandle = gone;
    cli::TGetOperationStatusResp status;
    client.rpc().GetOperationStatus(status, statusReq);
    EXPECT_EQ(TStatusCode::INVALID_HANDLE_STATUS, status.status.statusCode);
}

TEST(Protocol, FetchHonoursMaxRowsOrientationAndHasMoreRows) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    // The recursive query yields the integers 1 to 25 in one column.
    const auto op = client.run(session,
                               "with recursive n(i) as (select 1 union all select i + 1 from n where i < 25) "
                               "select i from n");
    // Worked through with 25 rows and a limit of 10: rows 1–10 come first with hasMoreRows set,
    // and the next block starts at 11. The third block holds rows 21–25 with hasMoreRows cleared,
    // and a fourth block is empty.
    auto block = fetch(client, op, cli::TFetchOrientation::FETCH_FIRST, 10);
    // The integer column arrives in the i64Val member of the columnar result.
    EXPECT_EQ(10u, block.results.columns.at(0).i64Val.values.size());
    EXPECT_TRUE(block.hasMoreRows);
    block = fetch(client, op, cli::TFetchOrientation::FETCH_NEXT, 10);
    EXPECT_EQ(11, block.results.columns.at(0).i64Val.values.front());
    block = fetch(client, op, cli::TFetchOrientation::FETCH_NEXT, 10);
    EXPECT_EQ(5u, block.results.columns.at(0).i64Val.values.size());
    EXPECT_FALSE(block.hasMoreRows);
    block = fetch(client, op, cli::TFetchOrientation::FETCH_NEXT, 10);
    EXPECT_TRUE(block.results.columns.at(0).i64Val.values.empty());
    // FETCH_FIRST rewinds to row 1 even after the result was read to its end.
    block = fetch(client, op, cli::TFetchOrientation::FETCH_FIRST, 4);
    EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4}), block.results.columns.at(0).i64Val.values);
    // Backward fetching is refused with ERROR_STATUS.
    EXPECT_EQ(TStatusCode::ERROR_STATUS,
              fetch(client, op, cli::TFetchOrientation::FETCH_PRIOR, 4).status.statusCode);
}

TEST(Protocol, PrecompiledStatementsTakeTypedParameters) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    client.query(session, "create table t (a INT, b STRING, c DOUBLE)");

    // Precompiles sql and sends one NULL_TYPE placeholder per marker, named "1" to markers. It
    // returns only the inner execute response, whose handle later executions refer to.
    auto precompile = [&](const std::string& sql, size_t markers) {
        cli::TPreCompileStatementReq req;
        req.execStmtReq.sessionHandle = session;
        req.execStmtReq.statement = sql;
        req.execStmtReq.__set_runAsync(true);
        std::vector<cli::TParam> params;
        for (size_t i = 1; i <= markers; ++i)
            params.push_back(param(cli::TTypeId::NULL_TYPE, std::to_string(i)));
        req.execStmtReq.__set_parameters(params);
        cli::TPreCompileStatementResp resp;
        client.rpc().PreCompileStatement(resp, req);
        return resp.execStmtResp;
    };
    // Runs a precompiled handle with typed parameter values. No statement text is sent; the handle
    // selects the statement.
    auto execute = [&](const cli::TOperationHandle& handle, std::vector<cli::TParam> params) {
        cli::TExecutePreCompiledStatementReq req;
        req.operationHandle = handle;
        req.execStmtReq.sessionHandle = session;
        req.execStmtReq.__set_runAsync(true);
        req.execStmtReq.__set_parameters(params);
        cli::TExecutePreCompiledStatementResp resp;
        client.rpc().ExecutePreCompiledStatement(resp, req);
        return resp.execStmtResp;
    };

    const auto insert = precompile("insert into t values (?, ?, ?)", 3);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, insert.status.statusCode);
    // A precompiled statement gets its own operation type, distinct from EXECUTE_STATEMENT.
    EXPECT_EQ(cli::TOperationType::PRECOMPILE_STATEMENT, insert.operationHandle.operationType);
    // The same precompiled handle is executed twice, and each run is waited and fetched on that
    // handle. This shows the handle is reused rather than spent after one execution.
    for (int row = 1; row <= 2; ++row) {
        // Each value sits in the TColumnValue member that matches its declared type: i32Val for
        // INT, stringVal for STRING and doubleVal for DOUBLE.
        cli::TParam a = param(cli::TTypeId::INT_TYPE, "1"), b = param(cli::TTypeId::STRING_TYPE, "2"),
                    c = param(cli::TTypeId::DOUBLE_TYPE, "3");
        cli::TColumnValue va, vb, vc;
        cli::TI32Value i;
        i.__set_value(row);
        va.__set_i32Val(i);
        cli::TStringValue s;
        s.__set_value("row " + std::to_string(row));
        vb.__set_stringVal(s);
        cli::TDoubleValue d;
        d.__set_value(row * 0.5);
        vc.__set_doubleVal(d);
        a.__set_value(va);
        b.__set_value(vb);
        c.__set_value(vc);
        const auto done = execute(insert.operationHandle, {a, b, c});
        ASSERT_EQ(TStatusCode::SUCCESS_STATUS, done.status.statusCode);
        EXPECT_EQ(TOperationState::FINISHED_STATE, client.wait(insert.operationHandle));
        EXPECT_EQ((Rows{{"1 row"}}), client.fetchAll(insert.operationHandle));
    }
    const auto select = precompile("select b, c from t where a = ?", 1);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, select.status.statusCode);
    EXPECT_TRUE(select.operationHandle.hasResultSet);
    // The key is sent as BIGINT while column a is INT. The test expects the comparison a = 2 to
    // still match the second row.
    cli::TParam key = param(cli::TTypeId::BIGINT_TYPE, "1");
    cli::TColumnValue v;
    cli::TI64Value i64;
    i64.__set_value(2);
    v.__set_i64Val(i64);
    key.__set_value(v);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, execute(select.operationHandle, {key}).status.statusCode);
    EXPECT_EQ(TOperationState::FINISHED_STATE, client.wait(select.operationHandle));
    // Row 2 was inserted with c = 2 × 0.5 = 1.0, which the test expects rendered as "1".
    EXPECT_EQ((Rows{{"row 2", "1"}}), client.fetchAll(select.operationHandle));

    // An unknown column fails at precompile time, before any execution.
    EXPECT_EQ(TStatusCode::ERROR_STATUS, precompile("select nosuch from t where a = ?", 1).status.statusCode);
}

TEST(Protocol, PrecompiledCallReturnsOutputValuesAndCursors) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    // The procedure has one parameter of each direction: IN, OUT, INOUT and an OUT cursor.
    client.query(
        session,
        "create table t (a INT, b STRING); insert into t values (1, 'one'), (2, 'two'), (3, 'three');"
        "create procedure p(IN lo INT, OUT n BIGINT, INOUT label STRING, OUT rows REF CURSOR) as begin "
        "set n = (select count(*) from t where a >= :lo); set label = :label || '!'; "
        "open rows for select a, b from t where a >= :lo order by a; end");
    // This precompile sends no parameter list, unlike the lambda in the previous test.
    cli::TPreCompileStatementReq pre;
    pre.execStmtReq.sessionHandle = session;
    pre.execStmtReq.statement = "call p(?,?,?,?)";
    cli::TPreCompileStatementResp compiled;
    client.rpc().PreCompileStatement(compiled, pre);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, compiled.execStmtResp.status.statusCode);
    cli::TOperationHandle handle = compiled.execStmtResp.operationHandle;

    for (int round = 0; round < 2; ++round) {
        // With lo = 2, the three rows (1, 2, 3) give n = 2, and the cursor holds rows 2 and 3.
        cli::TParam lo = param(cli::TTypeId::INT_TYPE, "1"), n = param(cli::TTypeId::BIGINT_TYPE, "2"),
                    label = param(cli::TTypeId::STRING_TYPE, "3"),
                    rows = param(cli::TTypeId::CURSOR_TYPE, "4");
        cli::TColumnValue v;
        cli::TI32Value i;
        i.__set_value(2);
        v.__set_i32Val(i);
        lo.__set_value(v);
        cli::TColumnValue s;
        cli::TStringValue text;
        text.__set_value("hi");
        s.__set_stringVal(text);
        label.__set_value(s);
        // The INOUT label is marked OUTTYPE yet still carries "hi" in. The expected "hi!" shows
        // the input value was read and the output returned.
        n.__set_attrInOut(cli::TParamInOut::OUTTYPE);
        label.__set_attrInOut(cli::TParamInOut::OUTTYPE);
        rows.__set_attrInOut(cli::TParamInOut::OUTTYPE);
        cli::TExecutePreCompiledStatementReq req;
        // The client keeps the cursor handle of the previous call as its operation: the server follows it
        // back.
        req.operationHandle = handle;
        req.execStmtReq.sessionHandle = session;
        req.execStmtReq.statement = "call p(?,?,?,?)";
        req.execStmtReq.__set_runAsync(true);
        req.execStmtReq.__set_parameters({lo, n, label, rows});
        cli::TExecutePreCompiledStatementResp resp;
        client.rpc().ExecutePreCompiledStatement(resp, req);
        const auto& out = resp.execStmtResp;
        ASSERT_EQ(TStatusCode::SUCCESS_STATUS, out.status.statusCode) << out.status.errorMessage;
        // The wait goes to the handle returned by the precompile, not to the cursor handle sent in
        // this round's request.
        EXPECT_EQ(TOperationState::FINISHED_STATE, client.wait(compiled.execStmtResp.operationHandle));
        // Parameters come back in call order, so index 1 is n, index 2 is label and index 3 is the
        // cursor.
        ASSERT_EQ(4u, out.parameters.size());
        EXPECT_EQ(2, out.parameters[1].value.i64Val.value);
        EXPECT_EQ(cli::TTypeId::BIGINT_TYPE, out.parameters[1].type);
        EXPECT_EQ("hi!", out.parameters[2].value.stringVal.value);
        EXPECT_EQ(cli::TParamInOut::OUTTYPE, out.parameters[3].attrInOut);
        ASSERT_TRUE(out.parameters[3].value.__isset.handleVal);
        const cli::TOperationHandle cursor = out.parameters[3].value.handleVal;
        EXPECT_TRUE(cursor.hasResultSet);
        EXPECT_EQ((Rows{{"2", "two"}, {"3", "three"}}), client.fetchAll(cursor));
        if (round == 1) {
            // The cursor of the first call was closed by the second.
            EXPECT_EQ(TStatusCode::INVALID_HANDLE_STATUS,
                      fetch(client, handle, cli::TFetchOrientation::FETCH_FIRST, 1).status.statusCode);
        }
        // The next round sends this cursor as its operation handle, which is the case the comment
        // on the request describes.
        handle = cursor;
    }
}

TEST(Protocol, CatalogCallsAnswerInOdbcLayouts) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    // The setup creates a database holding a table with a comment, a view, an index and a
    // procedure, so that each catalog call below has something to list.
    client.query(
        session,
        "create database sales; create table sales.orders (id INT, item STRING) COMMENT 'orders';"
        "create view sales.items as select item from orders; create index sales.orders_id on orders(id);"
        "create procedure sales.p(IN a INT, OUT c REF CURSOR) as begin open c for select :a; end");

    cli::TGetTablesReq tablesReq;
    tablesReq.sessionHandle = session;
    // The "%" table type matches every kind. Two rows are expected: the table with its comment as
    // remark and the view with NULL, both with a NULL catalog.
    tablesReq.__set_tableTypes({"%"});
    cli::TGetTablesResp tables;
    client.rpc().GetDatabaseOrTables(tables, tablesReq);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, tables.status.statusCode);
    EXPECT_EQ(cli::TOperationType::GET_DATABASEORTABLES, tables.operationHandle.operationType);
    EXPECT_EQ(
        (Rows{{"NULL", "sales", "orders", "TABLE", "orders"}, {"NULL", "sales", "items", "VIEW", "NULL"}}),
        client.fetchAll(tables.operationHandle));
    // The response object is reused. Filtering on VIEW leaves only the single view row.
    tablesReq.__set_tableTypes({"VIEW"});
    client.rpc().GetDatabaseOrTables(tables, tablesReq);
    EXPECT_EQ(1u, client.fetchAll(tables.operationHandle).size());

    client.query(session, "use sales");
    cli::TGetColumnsReq columnsReq;
    columnsReq.sessionHandle = session;
    columnsReq.__set_schemaName("");  // the current database
    columnsReq.__set_tableName("orders");
    cli::TGetColumnsResp columns;
    client.rpc().GetColumns(columns, columnsReq);
    const Rows columnRows = client.fetchAll(columns.operationHandle);
    ASSERT_EQ(2u, columnRows.size());
    // In each row, zero-based position 3 holds the column name and position 5 holds the type name.
    EXPECT_EQ("item", columnRows[1][3]);
    EXPECT_EQ("STRING", columnRows[1][5]);

    cli::TGetProcedureColumnsReq procReq;
    procReq.sessionHandle = session;
    // No schema is given, so the lookup relies on the current database, which "use sales" set
    // above.
    procReq.__set_procedureName("p");
    cli::TGetProcedureColumnsResp procColumns;
    client.rpc().GetProcedureColumns(procColumns, procReq);
    const Rows params = client.fetchAll(procColumns.operationHandle);
    ASSERT_EQ(2u, params.size());
    // Row 1 is the cursor parameter c, and position 6 holds its type name "REF CURSOR".
    EXPECT_EQ("REF CURSOR", params[1][6]);

    cli::TGetProceduresReq proceduresReq;
    proceduresReq.sessionHandle = session;
    cli::TGetProceduresResp procedures;
    client.rpc().GetProcedures(procedures, proceduresReq);
    EXPECT_EQ(1u, client.fetchAll(procedures.operationHandle).size());

    cli::TGetStatisticsReq statsReq;
    statsReq.sessionHandle = session;
    statsReq.__set_tableName("orders");
    // unique is sent as 1, and the test expects two rows with the index name orders_id at position
    // 5 of the second row.
    statsReq.__set_unique(1);
    cli::TGetStatisticsResp stats;
    client.rpc().GetStatistics(stats, statsReq);
    const Rows statistics = client.fetchAll(stats.operationHandle);
    ASSERT_EQ(2u, statistics.size());
    EXPECT_EQ("orders_id", statistics[1][5]);

    cli::TGetTypeInfoReq typeReq;
    typeReq.sessionHandle = session;
    // Filtering on data type 93 is expected to yield exactly one row, naming TIMESTAMP and echoing
    // the code as the text "93".
    typeReq.__set_dataType(93);
    cli::TGetTypeInfoResp types;
    client.rpc().GetTypeInfo(types, typeReq);
    const Rows typeRows = client.fetchAll(types.operationHandle);
    ASSERT_EQ(1u, typeRows.size());
    EXPECT_EQ("TIMESTAMP", typeRows[0][0]);
    EXPECT_EQ("93", typeRows[0][1]);
}

TEST(Protocol, SessionsKeepTheirOwnDatabaseAndSettings) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto a = client.openSession();
    const auto b = client.openSession();
    // Session a switches to database other and creates its t there. Session b stays in default, so
    // the two tables named t are distinct.
    client.query(a, "create database other; use other; create table t (x INT); set k=a");
    client.query(b, "create table t (x STRING); set k=b");
    client.query(a, "insert into t values (1)");
    // Session b writes to both databases by qualified name, so a's unqualified select then sees 1
    // and 2.
    client.query(b, "insert into default.t values ('b'); insert into other.t values (2)");
    EXPECT_EQ((Rows{{"1"}, {"2"}}), client.query(a, "select x from t order by x"));
    EXPECT_EQ((Rows{{"b"}}), client.query(b, "select x from t"));
    // "set k" without a value answers with the session's own k=value pair.
    EXPECT_EQ((Rows{{"k=a"}}), client.query(a, "set k"));
    EXPECT_EQ((Rows{{"k=b"}}), client.query(b, "set k"));
}

TEST(Protocol, ServesManyConnectionsAtOnce) {
    DevServerProcess server;
    // Atomic because all twelve threads may increment the counter at once.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        // Each thread has its own client, session and table. After every insert, the count must
        // equal the number of inserts so far: i + 1 after insert i.
        threads.emplace_back([&, t] {
            try {
                TestClient client(server.port());
                const auto session = client.openSession();
                const std::string table = "t" + std::to_string(t);
                client.query(session, "create table " + table + " (a INT)");
                for (int i = 0; i < 15; ++i) {
                    client.query(session, "insert into " + table + " values (" + std::to_string(i) + ")");
                    if (client.query(session, "select count(*) from " + table).at(0).at(0) !=
                        std::to_string(i + 1))
                        ++failures;
                }
                client.closeSession(session);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

TEST(Protocol, StopsCleanlyOnSigtermWhileClientsWork) {
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    // The 30 s sleep is started and never waited on, so it is still running when the server is
    // told to stop.
    client.start(session, "select quintrel_sleep(30000)");
    const auto started = Clock::now();
    // The test expects stop to report 0 within 5000 ms, well short of the 30 s sleep.
    EXPECT_EQ(0, server.stop());
    EXPECT_LT(msSince(started), 5000);
}

TEST(Protocol, SampleDataForTheDemo) {
    // --sample-data makes the server preload the sample database that the queries below read.
    DevServerProcess server({"--sample-data"});
    TestClient client(server.port());
    const auto session = client.openSession();
    EXPECT_EQ((Rows{{"1", "true", "1", "100", "10000000000", "1.5", "2.25", "12.50", "first", "c-1", "v2-1",
                     "ABC", "2020-01-31", "2020-01-31 10:20:30", "10:20:30", "0x000102"},
                    {"2", "false", "-1", "-100", "-10000000000", "-1.5", "-2.25", "-0.05", "it's", "c-2",
                     "v2-2", "XYZ", "1999-12-31", "1999-12-31 23:59:59.123", "23:59:59", "0xff"},
                    {"3", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
                     "NULL", "NULL", "NULL", "NULL", "NULL"}}),
              client.query(session, "select * from sample.all_types order by id"));
    EXPECT_EQ((Rows{{"1001", "pen", "10", "1.20", "2024-01-05"},
                    {"1002", "notebook", "2", "3.50", "2024-01-06"},
                    {"1005", "folder", "3", "0.80", "2024-03-12"}}),
              client.query(session, "call sample.order_summary(1, null, null, null)"));
    // Rounding total to 2 places keeps the comparison stable, and the expected "21.4" shows that a
    // trailing zero is not printed.
    EXPECT_EQ((Rows{{"1", "3", "21.4"}}),
              client.query(session,
                           "select customer_id, order_count, round(total, 2) from sample.order_totals "
                           "where customer_id = 1"));
}

}  // namespace

namespace {

// ExecuteStatement as a standard client writes it: field 5 is the i64 queryTimeout (in Quintrel's
// definition field 5 is the parameter list, so the generated request cannot carry it).
cli::TExecuteStatementResp executeWithQueryTimeout(TestClient& c, const cli::TSessionHandle& s,
                                                   const std::string& sql, int64_t seconds) {
    using apache::thrift::protocol::TMessageType;
    using apache::thrift::protocol::TType;
    // Writes straight to the stub's output protocol instead of calling send_ExecuteStatement, then
    // reads with recv_ExecuteStatement. This way the transport and its framing stay the stub's
    // own.
    apache::thrift::protocol::TProtocol* out = c.rpc().getOutputProtocol().get();
    // Sequence id 0 is sent. The reply is read back by recv_ExecuteStatement below.
    out->writeMessageBegin("ExecuteStatement", TMessageType::T_CALL, 0);
    out->writeStructBegin("args");
    // The call's argument struct holds the request as field 1.
    out->writeFieldBegin("req", TType::T_STRUCT, 1);
    out->writeStructBegin("TExecuteStatementReq");
    out->writeFieldBegin("sessionHandle", TType::T_STRUCT, 1);
    s.write(out);
    out->writeFieldEnd();
    out->writeFieldBegin("statement", TType::T_STRING, 2);
    out->writeString(sql);
    out->writeFieldEnd();
    // runAsync is field 4. Field 3 is left out, so the request carries no overlay.
    out->writeFieldBegin("runAsync", TType::T_BOOL, 4);
    out->writeBool(true);
    out->writeFieldEnd();
    // queryTimeout goes out as an i64 count of seconds in field 5.
    out->writeFieldBegin("queryTimeout", TType::T_I64, 5);
    out->writeI64(seconds);
    out->writeFieldEnd();
    // Two stops are needed: the first ends the request struct and the second ends the argument
    // struct around it.
    out->writeFieldStop();
    out->writeStructEnd();
    out->writeFieldEnd();
    out->writeFieldStop();
    out->writeStructEnd();
    out->writeMessageEnd();
    // writeEnd followed by flush is what puts the message on the wire. Without them, recv would
    // wait for a reply to a request never sent.
    out->getTransport()->writeEnd();
    out->getTransport()->flush();
    cli::TExecuteStatementResp resp;
    // The reply is parsed as if the generated call had sent the request, so a Thrift exception in
    // it is thrown from here.
    c.rpc().recv_ExecuteStatement(resp);
    return resp;
}

}  // namespace

// A standard server: the protocol version it was told to answer, the TIMEDOUT state once a statement's
// queryTimeout has passed, and Quintrel's methods unknown.
TEST(Protocol, StandardDialectVersionTimeoutAndUnknownMethods) {
    // The server is told to use the standard dialect and protocol version 4. The test expects that
    // value to come back as HIVE_CLI_SERVICE_PROTOCOL_V5.
    DevServerProcess server({"--dialect", "hiveserver2", "--protocol-version", "4"});
    TestClient c(server.port());
    // An empty OpenSessionReq is sent through the raw stub, so no session settings come from
    // TestClient.
    cli::TOpenSessionReq open;
    cli::TOpenSessionResp opened;
    c.rpc().OpenSession(opened, open);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, opened.status.statusCode);
    EXPECT_EQ(cli::TProtocolVersion::HIVE_CLI_SERVICE_PROTOCOL_V5, opened.serverProtocolVersion);

    // A 10 s sleep with a 1 s timeout should end in TIMEDOUT_STATE long before the sleep finishes.
    const cli::TExecuteStatementResp started =
        executeWithQueryTimeout(c, opened.sessionHandle, "select quintrel_sleep(10000)", 1);
    ASSERT_EQ(TStatusCode::SUCCESS_STATUS, started.status.statusCode) << started.status.errorMessage;
    const Clock::time_point start = Clock::now();
    cli::TGetOperationStatusReq poll;
    poll.operationHandle = started.operationHandle;
    cli::TGetOperationStatusResp status;
    // Polling stops at TIMEDOUT_STATE or after 8000 ms. The time bound keeps the loop from hanging
    // if the state never arrives.
    do {
        c.rpc().GetOperationStatus(status, poll);
    } while (status.operationState != TOperationState::TIMEDOUT_STATE && msSince(start) < 8000);
    EXPECT_EQ(TOperationState::TIMEDOUT_STATE, status.operationState);
    EXPECT_LT(msSince(start), 8000);

    cli::TCancelOperationBySessionReq cancel;
    cancel.sessionHandle = opened.sessionHandle;
    cli::TCancelOperationBySessionResp cancelled;
    try {
        // CancelOperationBySession is not a standard method, so the standard dialect must reply
        // with an UNKNOWN_METHOD application exception.
        c.rpc().CancelOperationBySession(cancelled, cancel);
        ADD_FAILURE() << "a standard server answered CancelOperationBySession";
    } catch (const apache::thrift::TApplicationException& e) {
        EXPECT_EQ(apache::thrift::TApplicationException::UNKNOWN_METHOD, e.getType());
    }
    // The connection goes on after the exception.
    EXPECT_NO_THROW(c.close(c.run(opened.sessionHandle, "select 1")));
}
