// One connection shared by several threads, as ODBC allows: statements allocated and freed concurrently,
// with attribute reads and writes in between; a result read ahead on a worker while its reader converts,
// cancels and closes. Run under AddressSanitizer and under ThreadSanitizer
// (QUINTREL_TSAN, label "concurrency").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ConnectionTestSupport.h"
#include "HiveClient2/HiveOperation.h"
#include "HiveClient2/HiveResultSet.h"
#include "HiveClient2/hiveclient.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

using namespace quintrel;
using namespace quintrel_test;

namespace {

// All eight threads share one connection through the captured pointer, and each thread allocates
// its own statement. Every cycle writes and reads back SQL_ATTR_MAX_ROWS, then reads autocommit
// and the escape setting on the connection. When (cycle + t) is divisible by 3 it also reads the
// statement count. This interleaves connection reads with statements being registered and removed.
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
    // Eight threads increment this counter, so it is atomic; a plain int would itself be a data
    // race under ThreadSanitizer.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Everything is captured by reference except t, which is copied so each thread keeps its
        // own index after the loop moves on.
        threads.emplace_back([&, t] {
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                auto* stmt = new ODBCStatement(dbc);
                if (stmt->sqlAllocStmt() != SQL_SUCCESS) ++failures;
                // The row limit travels by value inside the pointer argument, as ODBC passes
                // integer attributes; cycle 0 sets 0.
                if (stmt->sqlSetStmtAttr(SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(SQLULEN(cycle)),
                                         0) != SQL_SUCCESS)
                    ++failures;
                SQLULEN maxRows = 0;
                stmt->sqlGetStmtAttr(SQL_ATTR_MAX_ROWS, &maxRows, 0, nullptr);
                // The value must be the one this thread just set, so any attribute crossing
                // between statements counts as a failure.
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

namespace cli = quintrel::cli;

// An operation whose blocks are made on request: `blocks` blocks of `rows` numbered rows, each a little late.
class NumberedOperation : public HiveOperation {
  public:
    // The base gets a null connection. The handle marks an executed statement that has a result
    // set, and read-ahead is switched on so blocks are fetched ahead on a worker.
    NumberedOperation(int blocks, int rows) : HiveOperation(nullptr), blocks_(blocks), rows_(rows) {
        cli::TOperationHandle handle;
        handle.__set_hasResultSet(true);
        handle.__set_operationType(cli::TOperationType::EXECUTE_STATEMENT);
        setCurrent(handle, KIND_STATEMENT);
        setReadAhead(true);
    }
    // settleReadAhead runs here, while blocks_, rows_ and sent_ still exist, because a worker may
    // still be inside fetchBlock.
    ~NumberedOperation() override { settleReadAhead(); }

    // A fresh schema on every call: one INT column named "n".
    std::shared_ptr<const cli::TTableSchema> getResultSetMetadata() override {
        cli::TPrimitiveTypeEntry primitive;
        primitive.__set_type(cli::TTypeId::INT_TYPE);
        cli::TTypeEntry entry;
        entry.__set_primitiveEntry(primitive);
        cli::TColumnDesc column;
        column.__set_columnName("n");
        column.typeDesc.types.push_back(entry);
        auto schema = std::make_shared<cli::TTableSchema>();
        schema->columns.push_back(column);
        return schema;
    }
    // The 200 µs sleep widens the window in which reader and worker overlap. Values are sent_ *
    // rows_ + r, so with 50 rows the fourth block holds 150..199. FETCH_FIRST restarts at block 0.
    // Once all blocks are sent, a call returns an empty column. more turns false with the last
    // block (sent_ == 40).
    void fetchBlock(int64_t, cli::TFetchOrientation::type orientation, bool& more,
                    cli::RowBlock& block) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (orientation == cli::TFetchOrientation::FETCH_FIRST) sent_ = 0;
        cli::TI32Column values;
        if (sent_ < blocks_) {
            for (int r = 0; r < rows_; ++r) values.values.push_back(sent_ * rows_ + r);
            ++sent_;
        }
        cli::TColumn column;
        column.__set_i32Val(values);
        cli::TRowSet rows;
        rows.__set_columns({column});
        block.assign(rows);
        more = sent_ < blocks_;
    }

  private:
    int blocks_;
    int rows_;
    int sent_ = 0;
};

// Each round uses a fresh operation. Round 0 reads all 2000 rows; round 1 cancels from another
// thread once 1000 rows are read; round 2 stops at 1000 and closes.
TEST(ConcurrencyTest, AResultReadAheadIsReadWholeCancelledOrClosedWhileItsWorkerFetches) {
    constexpr int kBlocks = 40;
    constexpr int kRows = 50;
    _hive_err_info err{};
    const size_t errLen = sizeof err.message;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        NumberedOperation operation(kBlocks, kRows);
        HiveResultSet* rs = new HiveRemoteResultSet(1);
        ASSERT_EQ(HIVE_SUCCESS, rs->initialize(&operation, &err, errLen));
        int expected = 0;
        bool cancelled = false;
        HiveReturn result = HIVE_SUCCESS;
        for (;;) {
            // ready is passed by address and read back after the fetch; the row view takes at most
            // 7 of it.
            size_t ready = kRows;
            result = DBFetch(rs, &err, errLen, 7, &ready);
            if (result != HIVE_SUCCESS) break;
            HiveRowView view;
            ASSERT_EQ(HIVE_SUCCESS, DBGetRowView(rs, std::min<size_t>(7, ready), &view, &err, errLen));
            // Reading runs from view.first for at most 7 rows and never past column 0's count.
            // Every value must equal the running count, so a gap, repeat or reorder across blocks
            // fails.
            for (size_t r = view.first; r < (*view.counts)[0] && r < view.first + 7; ++r, ++expected) {
                int32_t value;
                std::memcpy(&value, view.block->fixed(0, r), sizeof value);
                ASSERT_EQ(expected, value);
            }
            // Halfway is 40 * 50 / 2 = 1000 rows; before that the loop just keeps reading.
            if (expected < kBlocks * kRows / 2) continue;
            // Round 1 cancels from another thread halfway; round 2 closes the result halfway.
            if (round == 1 && !cancelled) {
                // The cancel runs on its own thread and is joined at once, so it overlaps the
                // worker's read-ahead rather than the reader.
                std::thread([&operation] { operation.cancel(); }).join();
                cancelled = true;
            }
            if (round == 2) break;
        }
        if (round == 0) {
            EXPECT_EQ(HIVE_NO_MORE_DATA, result);
            EXPECT_EQ(kBlocks * kRows, expected);
        }
        if (round == 1) {
            // The rows of the block at hand are delivered; the fetch that needs the next block fails.
            EXPECT_EQ(HIVE_ERROR, result);
            EXPECT_STREQ("HY008", err.sqlState);
            // At most one block of 50 rows past the halfway mark can still arrive after the
            // cancel.
            EXPECT_LE(expected, kBlocks * kRows / 2 + kRows);
        }
        // Closing the result leaves the fetch in flight to the operation, which ends it.
        ASSERT_EQ(HIVE_SUCCESS, DBCloseResultSet(rs, &err, errLen));
    }
}

}  // namespace
