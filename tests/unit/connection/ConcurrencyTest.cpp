// One connection shared by several threads, as ODBC allows: statements allocated and freed concurrently,
// with attribute reads and writes in between. Run under AddressSanitizer and under ThreadSanitizer
// (QUINTREL_TSAN, label "concurrency").
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ConnectionTestSupport.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

using namespace quintrel;
using namespace quintrel_test;

namespace {

TEST(ConcurrencyTest, StatementsOfOneConnectionAreAllocatedAndFreedFromEightThreads) {
    FakeServer server;
    ODBCEnv env;
    env.sqlAllocEnv();
    auto* dbc = new ODBCConnector(&env);
    ASSERT_EQ(SQL_SUCCESS, dbc->sqlAllocConnect());
    std::u16string in = u"Host=h;Hive=x";
    ASSERT_EQ(SQL_SUCCESS, dbc->sqlDriverConnect(nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS,
                                                 nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));

    constexpr int kThreads = 8;
    constexpr int kCycles = 500;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                auto* stmt = new ODBCStatement(dbc);
                if (stmt->sqlAllocStmt() != SQL_SUCCESS) ++failures;
                if (stmt->sqlSetStmtAttr(SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(SQLULEN(cycle)),
                                         0) != SQL_SUCCESS)
                    ++failures;
                SQLULEN maxRows = 0;
                stmt->sqlGetStmtAttr(SQL_ATTR_MAX_ROWS, &maxRows, 0, nullptr);
                if (maxRows != SQLULEN(cycle)) ++failures;
                SQLUINTEGER autocommit = 0;
                dbc->sqlGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
                dbc->useEscape();
                if ((cycle + t) % 3 == 0) dbc->statementCount();
                delete stmt;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(dbc->statementCount(), 0u);
    EXPECT_EQ(SQL_SUCCESS, dbc->sqlDisconnect());
    delete dbc;
}

}  // namespace
