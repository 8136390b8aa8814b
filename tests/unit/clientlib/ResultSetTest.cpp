/*
 * Drives HiveRemoteResultSet and the DB* entry points against ScriptedOperation, which replays a
 * fixed schema and a list of row blocks. It records each request's orientation, row limit and
 * calling thread. A result set is bound to its operation by initialize before any fetch. DBFetch
 * then asks the operation for blocks, and the raw-data, row-view, column-description and row-count
 * calls read what the fetches delivered. The cases cover block paging, statements without results
 * or with row-count results, catalog rewrites, failures, read-ahead on a worker thread matching
 * on-demand reading, and the fixed empty catalog listings.
 */
#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HiveClient2/HiveColumnDesc.h"
#include "HiveClient2/HiveDialect.h"
#include "HiveClient2/HiveOperation.h"
#include "HiveClient2/HiveResultSet.h"
#include "HiveClient2/hiveclient.h"
#include "RowSetFixtures.h"

using namespace rowset_fixtures;

namespace {

// An operation whose schema and row blocks come from the test instead of a server.
class ScriptedOperation : public HiveOperation {
  public:
    // setCurrent installs a handle for an executed statement. hasResultSet decides whether the
    // result set has a schema and rows to ask for, and kind selects statement or catalog handling.
    ScriptedOperation(bool hasResultSet, int kind) : HiveOperation(nullptr) {
        cli::TOperationHandle handle;
        handle.__set_hasResultSet(hasResultSet);
        handle.__set_operationType(cli::TOperationType::EXECUTE_STATEMENT);
        setCurrent(handle, kind);
    }

    std::shared_ptr<const cli::TTableSchema> getResultSetMetadata() override {
        return std::make_shared<const cli::TTableSchema>(schema);
    }

    cli::TRowSet getResultSet(int64_t maxRows, cli::TFetchOrientation::type orientation,
                              bool& more) override {
        // Every call is recorded before any failure is thrown, so a failed request still appears
        // in orientations, maxRowsAsked and callers.
        orientations.push_back(orientation);
        maxRowsAsked.push_back(maxRows);
        callers.push_back(std::this_thread::get_id());
        // failAtCall 0 makes every call fail with failWith; otherwise only the call whose 1-based
        // number matches fails, and failWith 0 never fails. For example, failAtCall 3 with
        // failWith 1 lets two blocks through and throws a transport error on the third request.
        const int failure =
            failAtCall == 0 || failAtCall == static_cast<int>(orientations.size()) ? failWith : 0;
        if (failure == 1) throw apache::thrift::transport::TTransportException("socket closed");
        if (failure == 2) throw std::runtime_error("bad reply");
        // FETCH_FIRST rewinds to block 0, so a restarted fetch replays the script from the start.
        if (orientation == cli::TFetchOrientation::FETCH_FIRST) next = 0;
        // Computed before next advances. With two blocks, the first call sees 0 + 1 < 2 and
        // reports more, while the second sees 1 + 1 < 2 and reports none.
        more = next + 1 < blocks.size();
        if (next < blocks.size()) return blocks[next++];
        // After the last block: the result's columns without values.
        cli::TRowSet none;
        columnsFromRows(schema.columns, none);
        return none;
    }

    void fetchBlock(int64_t maxRows, cli::TFetchOrientation::type orientation, bool& more,
                    cli::RowBlock& block) override {
        // Read-ahead goes through this override too, so blocks fetched on the worker are recorded
        // in the same vectors as on-demand ones.
        block.assign(getResultSet(maxRows, orientation, more));
    }

    // A read-ahead still in flight calls fetchBlock: it ends before this object does.
    ~ScriptedOperation() override { settleReadAhead(); }

    cli::TTableSchema schema;
    // Replayed in order starting at index next, and restarted from 0 by FETCH_FIRST.
    std::vector<cli::TRowSet> blocks;
    size_t next = 0;
    int failWith = 0;
    int failAtCall = 0;  // with failWith: only this call (from 1) fails; 0: every call
    // Thread of each request; the read-ahead test counts the entries that came from threads other
    // than the test's own.
    std::vector<std::thread::id> callers;
    // One entry per request in call order, compared between the on-demand and read-ahead runs.
    std::vector<cli::TFetchOrientation::type> orientations;
    std::vector<int64_t> maxRowsAsked;
};

// Fresh error record per test; errLen is the full message capacity passed to every call.
struct ResultSetTest : ::testing::Test {
    _hive_err_info err{};
    size_t errLen = sizeof err.message;
};

TEST_F(ResultSetTest, FirstFetchAsksFromTheFirstRowThenContinues) {
    ScriptedOperation op(true, HiveOperation::KIND_STATEMENT);
    op.schema.columns = {columnOf("n", cli::TTypeId::INT_TYPE)};
    op.blocks = {rowSetOf({ints({1, 2, 3})}), rowSetOf({ints({4})})};
    HiveRemoteResultSet rs(1);
    ASSERT_EQ(rs.initialize(&op, &err, errLen), HIVE_SUCCESS);

    // The in-value of ready is the block size to request. 1000 raises the result set's fetch size
    // from 1 and is sent as the first row limit, while the out-value is the 3 rows the first block
    // holds.
    size_t ready = 1000;
    ASSERT_EQ(DBFetch(&rs, &err, errLen, 2, &ready), HIVE_SUCCESS);
    EXPECT_EQ(ready, 3u);
    EXPECT_EQ(rs.getFetchSize(), 1000u);  // raised to the block size asked for
    HiveDataCells data;
    HiveLengthCells lengths;
    HiveNullCells nulls;
    HiveReturnCells codes;
    // Reads 2 rows of the single column into 4-byte cells; data[1][0] holds the second row's int
    // as raw bytes.
    ASSERT_EQ(DBGetALLFieldsAsRawData(&rs, 2, 1, data, {4}, lengths, nulls, codes, &err, errLen),
              HIVE_SUCCESS);
    int32_t value;
    std::memcpy(&value, data[1][0].data(), 4);
    EXPECT_EQ(value, 2);

    ASSERT_EQ(DBFetch(&rs, &err, errLen, 2, &ready), HIVE_SUCCESS);  // row 3, from the same block
    ASSERT_EQ(DBFetch(&rs, &err, errLen, 2, &ready), HIVE_SUCCESS);  // row 4, next block
    EXPECT_EQ(ready, 1u);
    // Once both blocks are used, one more request returns the empty columns and the fetch reports
    // no more data. The first request is FETCH_FIRST and the later ones FETCH_NEXT.
    EXPECT_EQ(DBFetch(&rs, &err, errLen, 2, &ready), HIVE_NO_MORE_DATA);
    const std::vector<cli::TFetchOrientation::type> expected = {cli::TFetchOrientation::FETCH_FIRST,
                                                                cli::TFetchOrientation::FETCH_NEXT,
                                                                cli::TFetchOrientation::FETCH_NEXT};
    EXPECT_EQ(op.orientations, expected);
    EXPECT_EQ(op.maxRowsAsked.front(), 1000);
}

TEST_F(ResultSetTest, StatementWithoutResultSetHasNoColumnsAndNoRows) {
    ScriptedOperation op(false, HiveOperation::KIND_STATEMENT);
    HiveRemoteResultSet rs(1);
    ASSERT_EQ(rs.initialize(&op, &err, errLen), HIVE_SUCCESS);
    // Preset to 99 so the check shows the call wrote 0 rather than leaving the value alone.
    size_t columns = 99;
    ASSERT_EQ(DBGetColumnCount(&rs, &columns, &err, errLen), HIVE_SUCCESS);
    EXPECT_EQ(columns, 0u);
    size_t ready = 1;
    EXPECT_EQ(DBFetch(&rs, &err, errLen, 1, &ready), HIVE_NO_MORE_DATA);
    EXPECT_EQ(op.orientations.size(), 1u);  // the fetch still asked the server
}

TEST_F(ResultSetTest, RowCountReplyGivesTheNumberBeforeTheBlankAndNoRows) {
    struct Case {
        const char* value;
        int64_t count;
    };
    // Only a number followed by a blank counts, so "12" alone and the non-numeric "x y" both give
    // -1.
    for (const Case& c : {Case{"12 rows affected", 12}, Case{"12", -1}, Case{"x y", -1}}) {
        ScriptedOperation op(true, HiveOperation::KIND_STATEMENT);
        // This column name marks the reply as a row count rather than rows to deliver.
        op.schema.columns = {columnOf("__quintrel_rowcount", cli::TTypeId::STRING_TYPE)};
        op.blocks = {rowSetOf({strings({c.value})})};
        HiveRemoteResultSet rs(1);
        ASSERT_EQ(rs.initialize(&op, &err, errLen), HIVE_SUCCESS);
        int64_t count = 0;
        ASSERT_EQ(DBGetRowCount(&rs, &count, &err, errLen), HIVE_SUCCESS);
        EXPECT_EQ(count, c.count) << c.value;
        // The reply is consumed: no columns, no rows, and the server is not asked again.
        size_t columns = 9;
        ASSERT_EQ(DBGetColumnCount(&rs, &columns, &err, errLen), HIVE_SUCCESS);
        EXPECT_EQ(columns, 0u);
        // Requests made so far, so the fetch below can be shown to add none.
        const size_t asked = op.orientations.size();
        size_t ready = 1;
        EXPECT_EQ(DBFetch(&rs, &err, errLen, 1, &ready), HIVE_NO_MORE_DATA);
        EXPECT_EQ(op.orientations.size(), asked);
    }
}

TEST_F(ResultSetTest, CatalogListingsShowTheCatalogNameAndBitTypes) {
    ScriptedOperation op(true, HiveOperation::KIND_COLUMNS);
    op.schema.columns = {
        columnOf("TABLE_CAT", cli::TTypeId::STRING_TYPE), columnOf("B", cli::TTypeId::STRING_TYPE),
        columnOf("C", cli::TTypeId::STRING_TYPE),         columnOf("D", cli::TTypeId::STRING_TYPE),
        columnOf("DATA_TYPE", cli::TTypeId::INT_TYPE),    columnOf("TYPE_NAME", cli::TTypeId::STRING_TYPE),
        columnOf("COLUMN_SIZE", cli::TTypeId::INT_TYPE)};
    // Bits 0 and 1 are set, so TABLE_CAT is null in both rows; the column listing still replaces
    // it with a fixed catalog name.
    const std::string allNull(1, '\x03');
    op.blocks = {
        rowSetOf({strings({"lake", "x"}, allNull), strings({"", ""}), strings({"", ""}), strings({"", ""}),
                  ints({16, 4}), strings({"BOOLEAN", "STRING"}), ints({1, 0}, std::string(1, '\x02'))})};
    HiveRemoteResultSet rs(1);
    ASSERT_EQ(rs.initialize(&op, &err, errLen), HIVE_SUCCESS);
    size_t ready = 10;
    ASSERT_EQ(DBFetch(&rs, &err, errLen, 2, &ready), HIVE_SUCCESS);
    HiveDataCells data;
    HiveLengthCells lengths;
    HiveNullCells nulls;
    HiveReturnCells codes;
    const std::vector<size_t> buffers(7, 100);
    ASSERT_EQ(DBGetALLFieldsAsRawData(&rs, 2, 7, data, buffers, lengths, nulls, codes, &err, errLen),
              HIVE_SUCCESS);
    EXPECT_STREQ(data[0][0].data(), "QUINTREL");
    EXPECT_STREQ(data[1][0].data(), "QUINTREL");
    EXPECT_EQ(nulls[0][0], 0);
    int32_t dataType, size;
    std::memcpy(&dataType, data[0][4].data(), 4);
    // The BOOLEAN row's DATA_TYPE 16 is rewritten to -7, while the STRING row keeps its 4.
    EXPECT_EQ(dataType, -7);
    std::memcpy(&dataType, data[1][4].data(), 4);
    EXPECT_EQ(dataType, 4);
    std::memcpy(&size, data[1][6].data(), 4);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(nulls[1][6], 0);

    // A table listing rewrites only the catalog; a listing too narrow for the rules fails.
    ScriptedOperation tables(true, HiveOperation::KIND_TABLES);
    tables.schema.columns = {columnOf("TABLE_CAT", cli::TTypeId::STRING_TYPE)};
    tables.blocks = {rowSetOf({strings({"a"})})};
    // A table listing with just the catalog column fetches without error and uses a fetch size of
    // 100.
    HiveRemoteResultSet tableSet(100);
    ASSERT_EQ(tableSet.initialize(&tables, &err, errLen), HIVE_SUCCESS);
    EXPECT_EQ(DBFetch(&tableSet, &err, errLen, 1, &ready), HIVE_SUCCESS);
    ScriptedOperation narrow(true, HiveOperation::KIND_COLUMNS);
    narrow.schema.columns = {columnOf("TABLE_CAT", cli::TTypeId::STRING_TYPE)};
    narrow.blocks = {rowSetOf({strings({"a"})})};
    HiveRemoteResultSet narrowSet(1);
    ASSERT_EQ(narrowSet.initialize(&narrow, &err, errLen), HIVE_SUCCESS);
    // A column listing with only the catalog column fails the fetch, and the failure surfaces as
    // the generic FetchN message.
    EXPECT_EQ(DBFetch(&narrowSet, &err, errLen, 1, &ready), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Unknown Hive FetchN error.");
}

TEST_F(ResultSetTest, FetchFailuresReportTransportTextOrTheGenericOne) {
    ScriptedOperation op(true, HiveOperation::KIND_STATEMENT);
    op.schema.columns = {columnOf("n", cli::TTypeId::INT_TYPE)};
    HiveRemoteResultSet rs(1);
    ASSERT_EQ(rs.initialize(&op, &err, errLen), HIVE_SUCCESS);
    size_t ready = 1;
    // With failAtCall 0 every request fails. A transport error's own text reaches the caller, and
    // any other exception becomes the generic message.
    op.failWith = 1;
    EXPECT_EQ(DBFetch(&rs, &err, errLen, 1, &ready), HIVE_ERROR);
    EXPECT_STREQ(err.message, "socket closed");
    op.failWith = 2;
    EXPECT_EQ(DBFetch(&rs, &err, errLen, 1, &ready), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Unknown Hive FetchN error.");
}

// One script read on demand and with read-ahead: every fetch gives the same result, rows and error, and the
// server is asked the same requests.
TEST_F(ResultSetTest, ReadAheadDeliversWhatFetchingOnDemandDelivers) {
    struct Case {
        const char* name;
        int failAtCall;
        int failWith;
    };
    const Case cases[] = {
        {"every block", 0, 0},
        {"a lost link at the third block", 3, 1},
        {"an unknown failure at the second block", 2, 2},
        {"a lost link after the last block", 4, 1},
    };
    struct Step {
        HiveReturn result;
        size_t ready;
        std::vector<int32_t> values;
        std::string message;
        bool operator==(const Step& o) const {
            return result == o.result && ready == o.ready && values == o.values && message == o.message;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 holds the on-demand run and index 1 the read-ahead run of the same case.
        std::vector<Step> steps[2];
        std::vector<cli::TFetchOrientation::type> asked[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
            ScriptedOperation op(true, HiveOperation::KIND_STATEMENT);
            op.setReadAhead(ahead == 1);
            op.schema.columns = {columnOf("n", cli::TTypeId::INT_TYPE)};
            // The last block says there are more rows: the server is asked once more.
            op.blocks = {rowSetOf({ints({1, 2, 3})}), rowSetOf({ints({4, 5, 6})}), rowSetOf({ints({7, 8})}),
                         rowSetOf({ints({})})};
            op.failAtCall = c.failAtCall;
            op.failWith = c.failWith;
            HiveRemoteResultSet rs(1);
            ASSERT_EQ(rs.initialize(&op, &err, errLen), HIVE_SUCCESS);
            // Eight calls of two rows each are enough to pass the eight scripted rows, so every
            // case reaches its end or its failure inside the loop.
            for (int call = 0; call < 8; ++call) {
                Step step;
                // Cleared on every call so a step's message is only what that fetch wrote.
                err = _hive_err_info{};
                size_t ready = 100;
                step.result = DBFetch(&rs, &err, errLen, 2, &ready);
                // ready is meaningful only after success, so failed steps store 0 and still
                // compare equal across both modes.
                step.ready = step.result == HIVE_SUCCESS ? ready : 0;
                step.message = err.message;
                HiveRowView view;
                if (step.result == HIVE_SUCCESS &&
                    DBGetRowView(&rs, std::min<size_t>(2, ready), &view, &err, errLen) == HIVE_SUCCESS) {
                    // view.first is the view's first row inside the block; reading stops at the
                    // block's row count for column 0 or after two rows.
                    for (size_t r = view.first; r < (*view.counts)[0] && r < view.first + 2; ++r) {
                        int32_t value;
                        std::memcpy(&value, view.block->fixed(0, r), sizeof value);
                        step.values.push_back(value);
                    }
                }
                steps[ahead].push_back(step);
                if (step.result != HIVE_SUCCESS) break;
            }
            // Waits for any read-ahead in flight, so orientations and callers are complete and no
            // worker still appends to them.
            op.settleReadAhead();
            asked[ahead] = op.orientations;
            const size_t onWorker = static_cast<size_t>(
                std::count_if(op.callers.begin(), op.callers.end(),
                              [](std::thread::id id) { return id != std::this_thread::get_id(); }));
            // With read-ahead some blocks came from the worker.
            EXPECT_EQ(ahead == 1, onWorker > 0);
        }
        // Results, ready counts, values and messages must match step for step, and so must the
        // sequence of server requests.
        EXPECT_TRUE(steps[0] == steps[1]);
        EXPECT_EQ(asked[0], asked[1]);
        // A failing script ends in HIVE_ERROR and a clean one in no more data.
        EXPECT_EQ(steps[0].back().result, c.failWith ? HIVE_ERROR : HIVE_NO_MORE_DATA);
    }
}

TEST_F(ResultSetTest, ColumnDescriptionsComeFromTheSchema) {
    ScriptedOperation op(true, HiveOperation::KIND_STATEMENT);
    // Precision and scale travel as i32 type qualifiers on the primitive entry and come back
    // through the column description.
    cli::TColumnDesc decimal = columnOf("amount", cli::TTypeId::DECIMAL_TYPE);
    cli::TTypeQualifierValue precision, scale;
    precision.__set_i32Value(10);
    scale.__set_i32Value(2);
    decimal.typeDesc.types[0].primitiveEntry.__isset.typeQualifiers = true;
    decimal.typeDesc.types[0].primitiveEntry.typeQualifiers.qualifiers = {{"precision", precision},
                                                                          {"scale", scale}};
    // This column's only type entry is an array, so it has no primitive entry and is described as
    // HT_STRING. The GEO column maps to HT_UNKNOWN.
    cli::TColumnDesc listColumn;
    listColumn.__set_columnName("tags");
    cli::TTypeEntry arrayEntry;
    arrayEntry.__set_arrayEntry(cli::TArrayTypeEntry());
    listColumn.typeDesc.types.push_back(arrayEntry);
    op.schema.columns = {decimal, listColumn, columnOf("where", cli::TTypeId::GEO_TYPE),
                         columnOf("s", cli::TTypeId::STRING_TYPE)};
    HiveRemoteResultSet rs(1);
    ASSERT_EQ(rs.initialize(&op, &err, errLen), HIVE_SUCCESS);

    HiveColumnDesc* desc = nullptr;
    // The 255 argument becomes the column size of the string column, as checked for index 3.
    ASSERT_EQ(DBCreateColumnDesc(&rs, 0, &desc, 255, &err, errLen), HIVE_SUCCESS);
    EXPECT_EQ(desc->getColumnName(), "amount");
    EXPECT_EQ(desc->getHiveType(), HT_DECIMAL);
    EXPECT_EQ(desc->getPrecision(), 10);
    EXPECT_EQ(desc->getScale(), 2);
    DBCloseColumnDesc(desc, &err, errLen);
    ASSERT_EQ(DBCreateColumnDesc(&rs, 1, &desc, 255, &err, errLen), HIVE_SUCCESS);
    EXPECT_EQ(desc->getHiveType(), HT_STRING);
    DBCloseColumnDesc(desc, &err, errLen);
    ASSERT_EQ(DBCreateColumnDesc(&rs, 2, &desc, 255, &err, errLen), HIVE_SUCCESS);
    EXPECT_EQ(desc->getHiveType(), HT_UNKNOWN);
    DBCloseColumnDesc(desc, &err, errLen);
    ASSERT_EQ(DBCreateColumnDesc(&rs, 3, &desc, 255, &err, errLen), HIVE_SUCCESS);
    EXPECT_EQ(desc->getColumnSize(), 255);
    DBCloseColumnDesc(desc, &err, errLen);

    // Indexes are 0-based, so 4 is one past the four columns.
    EXPECT_EQ(DBCreateColumnDesc(&rs, 4, &desc, 255, &err, errLen), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Column index out of bounds.");
}

TEST_F(ResultSetTest, EmptyCatalogLayoutsHaveTheirColumnsAndNoRows) {
    struct Case {
        const char* name;
        size_t columns;
        size_t probe;  // a column to check
        const char* probeName;
        HiveType probeType;
    };
    // Each listing has a fixed column layout, giving the column count and the name and type at the
    // probed 0-based index.
    const Case cases[] = {
        {"primary keys", 6, 4, "KEY_SEQ", HT_SMALLINT},
        {"foreign keys", 14, 13, "DEFERRABILITY", HT_SMALLINT},
        {"special columns", 8, 4, "COLUMN_SIZE", HT_INT},
        {"column privileges", 8, 6, "PRIVILEGE", HT_SMALLINT},
        {"table privileges", 7, 3, "GRANTOR", HT_STRING},
    };
    for (const Case& c : cases) {
        HiveResultSet* rs = nullptr;
        const std::string name = c.name;
        // All filter arguments are null; the only argument required is the result set output
        // pointer, as the final check shows.
        HiveReturn opened =
            name == "primary keys"   ? DBPrimaryKeys(nullptr, nullptr, nullptr, nullptr, &rs, &err, errLen)
            : name == "foreign keys" ? DBForeignKeys(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, &rs, &err, errLen)
            : name == "special columns"
                ? DBSpecialColumns(nullptr, 1, nullptr, nullptr, nullptr, 0, 0, &rs, &err, errLen)
            : name == "column privileges"
                ? DBColumnPrivileges(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &rs, &err, errLen)
                : DBTablePrivileges(nullptr, nullptr, nullptr, nullptr, &rs, &err, errLen);
        ASSERT_EQ(opened, HIVE_SUCCESS) << c.name;
        size_t count = 0;
        ASSERT_EQ(DBGetColumnCount(rs, &count, &err, errLen), HIVE_SUCCESS);
        EXPECT_EQ(count, c.columns) << c.name;
        HiveColumnDesc* desc = nullptr;
        ASSERT_EQ(DBCreateColumnDesc(rs, c.probe, &desc, 4096, &err, errLen), HIVE_SUCCESS);
        EXPECT_EQ(desc->getColumnName(), c.probeName);
        EXPECT_EQ(desc->getHiveType(), c.probeType);
        DBCloseColumnDesc(desc, &err, errLen);
        size_t ready = 10;
        EXPECT_EQ(DBFetch(rs, &err, errLen, 1, &ready), HIVE_NO_MORE_DATA) << c.name;
        // A second fetch after the end still reports no more data rather than an error.
        EXPECT_EQ(DBFetch(rs, &err, errLen, 1, &ready), HIVE_NO_MORE_DATA) << c.name;
        // DBCloseResultSet clears the caller's pointer, so rs is null afterwards.
        ASSERT_EQ(DBCloseResultSet(rs, &err, errLen), HIVE_SUCCESS);
        EXPECT_EQ(rs, nullptr);
    }
    EXPECT_EQ(DBPrimaryKeys(nullptr, nullptr, nullptr, nullptr, nullptr, &err, errLen), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Resultset pointer cannot be NULL.");
}

TEST_F(ResultSetTest, StatementsWithoutResultsDeliverNothing) {
    // Stands for a statement that returns no schema, so no operation is bound.
    HiveNonSchemaResultSet rs;
    size_t ready = 5;
    int64_t count = 0;
    bool more = true;
    EXPECT_EQ(DBFetch(&rs, &err, errLen, 1, &ready), HIVE_NO_MORE_DATA);
    // The server told no count.
    EXPECT_EQ(DBGetRowCount(&rs, &count, &err, errLen), HIVE_SUCCESS);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(rs.hasMoreResultSets(&more, &err, errLen), HIVE_SUCCESS);
    EXPECT_FALSE(more);
}

}  // namespace
