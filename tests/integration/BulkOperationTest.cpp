// SQLBulkOperations and SQLSetPos through the driver manager: rows of the application's rowset added to and
// deleted from the table of the statement's last query.
#include <cstring>
#include <optional>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// Fixture for the bulk tests: it builds a table, binds a column-wise rowset to a query on it and
// fetches once, so that SQLBulkOperations has a current rowset and a target table to act on.
class BulkOperations : public ServerSession {
  protected:
    // Column-wise rowset buffers for the columns k (int) and s (string).
    struct Rowset {
        // Each vector holds one entry per row, except texts, which is one flat buffer with kWidth
        // bytes per row, so row r's text starts at r * kWidth; a rowset of 3 rows gets 120 text
        // bytes.
        explicit Rowset(size_t size) : keys(size), keyInd(size), texts(size * kWidth), textInd(size) {}
        // The key is never null (its indicator is set to 0). A missing text marks the row
        // SQL_NULL_DATA and leaves its old bytes in place; a present text is copied with its
        // terminator, so callers keep it under kWidth bytes.
        void set(size_t row, SQLINTEGER key, std::optional<std::string> text) {
            keys[row] = key;
            keyInd[row] = 0;
            textInd[row] = text ? SQL_NTS : SQL_NULL_DATA;
            if (text) std::strcpy(&texts[row * kWidth], text->c_str());
        }
        // kWidth is also the buffer length bound to column 2, so a fetched text keeps at most 39
        // characters plus its terminator.
        static constexpr size_t kWidth = 40;
        std::vector<SQLINTEGER> keys;
        std::vector<SQLLEN> keyInd;
        std::vector<char> texts;
        std::vector<SQLLEN> textInd;
    };

    // Runs "select k, s from <t> order by k" on `statement` with the rowset bound and fetches once.
    static void queryAndFetch(SQLHSTMT statement, const std::string& t, Rowset& rowset,
                              std::vector<SQLUSMALLINT>* statuses = nullptr) {
        // The row array size equals the rowset's row count, so one SQLFetch fills every row and a
        // later bulk operation covers that many rows; the integer attribute is passed cast to a
        // pointer, as ODBC takes it.
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE,
                                              reinterpret_cast<SQLPOINTER>(rowset.keys.size()), 0));
        // Statuses are optional; when given, the driver writes one status per rowset row into this
        // vector, which must hold at least rowset.keys.size() entries.
        if (statuses) {
            ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, statuses->data(), 0));
        }
        // This query's result becomes the current rowset, and the tests below check that its table
        // is the target of later bulk operations on the same statement.
        ASSERT_EQ(SQL_SUCCESS, exec(statement, "select k, s from " + t + " order by k"))
            << diagnostics(SQL_HANDLE_STMT, statement);
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindCol(statement, 1, SQL_C_SLONG, rowset.keys.data(), 0, rowset.keyInd.data()));
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, rowset.texts.data(), Rowset::kWidth,
                                          rowset.textInd.data()));
        // A fatal assertion here returns only from this helper, and the calling test then goes on.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement))) << diagnostics(SQL_HANDLE_STMT, statement);
    }

    // Creates t with columns k and s, then inserts k = 1..rows, each with s = 'v'; rows of 0
    // leaves the table empty.
    void createWithRows(const std::string& t, int rows) {
        run("create table " + t + " (k int, s string)");
        for (int k = 1; k <= rows; ++k) run("insert into " + t + " values (" + std::to_string(k) + ", 'v')");
    }
};

TEST_F(BulkOperations, AddAndDeleteTheRowset) {
    SQLULEN processed = 0;
    // After each SQL_ADD this counter must equal the rowset size, so the add counts as one
    // parameter set per row.
    setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
    for (size_t size : {size_t(1), size_t(3)}) {
        SCOPED_TRACE("rowset of " + std::to_string(size));
        // Each pass gets a table named after its size and starts again from rows 1 to 3.
        const std::string t = table(std::to_string(size));
        createWithRows(t, 3);
        Rowset rowset(size);
        std::vector<SQLUSMALLINT> statuses(size);
        // The application's own parameter, bound before the operations.
        SQLINTEGER parameter = 7;
        SQLLEN parameterInd = 0;
        // Parameter 1 holds 7 for now, and no row has k = 7, so the first parameterised delete
        // below removes nothing.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                &parameter, 0, &parameterInd));
        // The fetch loads rows 1..size into the rowset; set() then overwrites them before the add.
        queryAndFetch(stmt, t, rowset, &statuses);

        // The first row keeps a hostile text, the second (if any) is NULL.
        Rows expected{{"1", "v"}, {"2", "v"}, {"3", "v"}};
        // For size 3: row 0 gets key 100 with the quoting text, row 1 gets key 101 with NULL, and
        // row 2 gets key 102 with the quoting text. The expected rows are 1..3 followed by these,
        // which matches order by k.
        for (size_t row = 0; row < size; ++row) {
            const std::optional<std::string> text =
                row == 1 ? std::nullopt : std::optional<std::string>("it's \\' or '1'='1");
            rowset.set(row, static_cast<SQLINTEGER>(100 + row), text);
            expected.push_back({std::to_string(100 + row), text.value_or("NULL")});
        }
        // 99 is no row status, so every entry reading SQL_ROW_SUCCESS afterwards shows that the
        // driver wrote each one.
        statuses.assign(size, 99);
        ASSERT_EQ(SQL_SUCCESS, SQLBulkOperations(stmt, SQL_ADD)) << diag();
        EXPECT_EQ(std::vector<SQLUSMALLINT>(size, SQL_ROW_SUCCESS), statuses);
        EXPECT_EQ(size, processed);
        EXPECT_EQ(expected, query("select k, s from " + t + " order by k"));

        // The statement's text is now the generated insert: the next operation keeps the query's target.
        for (size_t row = 0; row < size; ++row) {
            // Keys 200 and up let the count below see exactly the rows of this second add; each
            // text ends in an apostrophe.
            rowset.set(row, static_cast<SQLINTEGER>(200 + row), "x" + std::to_string(row) + "'");
        }
        ASSERT_EQ(SQL_SUCCESS, SQLBulkOperations(stmt, SQL_ADD)) << diag();
        EXPECT_EQ((Rows{{std::to_string(size)}}), query("select count(*) from " + t + " where k >= 200"));

        statuses.assign(size, 99);
        // The delete acts on the rowset as it now stands, with keys 200 and up, so afterwards the
        // table is again the state left by the first add.
        ASSERT_EQ(SQL_SUCCESS, SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK)) << diag();
        EXPECT_EQ(std::vector<SQLUSMALLINT>(size, SQL_ROW_SUCCESS), statuses);
        EXPECT_EQ(expected, query("select k, s from " + t + " order by k"));

        // Afterwards the statement executes with the application's parameter again (one set, as before),
        // and its parameter statuses do not land in the row status array.
        SQLULEN parameterSets = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &parameterSets, 0, nullptr));
        EXPECT_EQ(1u, parameterSets);
        // 77 marks the array; it must survive the execute unchanged.
        statuses.assign(size, 77);
        SQLFreeStmt(stmt, SQL_CLOSE);
        // With parameter 7 this deletes nothing. The next execute, with parameter 1, deletes k =
        // 1, leaving min(k) at 2; the value is read from the application's variable at each
        // execute.
        ASSERT_EQ(SQL_SUCCESS, exec("delete from " + t + " where k=?")) << diag();
        EXPECT_EQ(std::vector<SQLUSMALLINT>(size, 77), statuses);
        parameter = 1;
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQL_SUCCESS, exec("delete from " + t + " where k=?")) << diag();
        EXPECT_EQ((Rows{{"2"}}), query("select min(k) from " + t));
        SQLFreeStmt(stmt, SQL_CLOSE);
        // The rowset and statuses go out of scope at the end of the pass, so columns and
        // parameters are unbound before the next size reuses the statement.
        SQLFreeStmt(stmt, SQL_UNBIND);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
}

// Unsupported bulk operations and a positioned delete must fail with their own messages and leave
// both the open result and the table untouched.
TEST_F(BulkOperations, RejectedOperationsAndSetPosChangeNothing) {
    const std::string t = table();
    createWithRows(t, 3);
    Rowset rowset(1);
    queryAndFetch(stmt, t, rowset);
    const struct {
        SQLSMALLINT operation;
        const char* error;
    } cases[] = {
        {SQL_UPDATE_BY_BOOKMARK, "HY000: unsupported bulk operation"},
        {SQL_FETCH_BY_BOOKMARK, "HY000: unsupported bulk operation"},
        {SQL_UPDATE, "HY000: unsupported bulk update operation"},
    };
    for (const auto& c : cases) {
        // SQL_UPDATE's message differs from the two bookmark operations, so each case searches for
        // its own text.
        EXPECT_EQ(SQL_ERROR, SQLBulkOperations(stmt, c.operation)) << c.operation;
        EXPECT_NE(std::string::npos, diag().find(c.error)) << diag();
    }
    // The cursor is read-only: a positioned delete is refused, positioning works.
    EXPECT_EQ(SQL_ERROR, SQLSetPos(stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE));
    EXPECT_NE(std::string::npos, diag().find("HYC00")) << diag();
    EXPECT_EQ(SQL_SUCCESS, SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE)) << diag();
    // The query's result is still there, and so are the rows.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    // The refused calls did not move the cursor: the next fetch brings row k = 2 into the one-row
    // rowset, and the table still has 3 rows.
    EXPECT_EQ(2, rowset.keys[0]);
    EXPECT_EQ((Rows{{"3"}}), query("select count(*) from " + t));
}

TEST_F(BulkOperations, ServerRejectionMarksEveryRow) {
    const std::string t = table();
    run("create table " + t + " (k int not null, s string)");
    run("insert into " + t + " values (1, 'v')");
    Rowset rowset(2);
    std::vector<SQLUSMALLINT> statuses(2);
    queryAndFetch(stmt, t, rowset, &statuses);
    rowset.set(0, 5, "five");
    rowset.set(1, 6, "six");
    // The second row's key is NULL against the not null column, so the server rejects the add:
    // both rows are marked SQL_ROW_ERROR and even the valid first row is not inserted.
    rowset.keyInd[1] = SQL_NULL_DATA;
    EXPECT_EQ(SQL_ERROR, SQLBulkOperations(stmt, SQL_ADD));
    // The server's own SQLSTATE for the constraint.
    EXPECT_EQ(0u, diag().find("23000: ")) << diag();
    EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_ERROR, SQL_ROW_ERROR}), statuses);
    EXPECT_EQ((Rows{{"1"}}), query("select count(*) from " + t));
}

// Only a statement that ran the query has a target: stmt runs only an insert, so binding columns
// gives it a rowset shape but no table.
TEST_F(BulkOperations, StatementWithoutAQueryHasNoTarget) {
    const std::string t = table();
    createWithRows(t, 1);
    // Another statement's query gives this one no target.
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &other));
    Rowset rowset(1);
    queryAndFetch(other, t, rowset);
    // The rowset still holds the fetched row (k 1, s 'v'), so this add inserts a copy of it.
    ASSERT_EQ(SQL_SUCCESS, SQLBulkOperations(other, SQL_ADD)) << diagnostics(SQL_HANDLE_STMT, other);
    SQLFreeHandle(SQL_HANDLE_STMT, other);

    ASSERT_EQ(SQL_SUCCESS, exec("insert into " + t + " values (5, 'w')")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, rowset.keys.data(), 0, rowset.keyInd.data()));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindCol(stmt, 2, SQL_C_CHAR, rowset.texts.data(), Rowset::kWidth, rowset.textInd.data()));
    EXPECT_EQ(SQL_ERROR, SQLBulkOperations(stmt, SQL_ADD));
    EXPECT_NE(std::string::npos, diag().find("invalid tableName")) << diag();
    // Count 3 is the created row, the copy added through other and the inserted k = 5; the failed
    // add inserted nothing.
    EXPECT_EQ((Rows{{"3"}}), query("select count(*) from " + t));
}

TEST_F(BulkOperations, EachStatementKeepsItsOwnTarget) {
    const std::string first = table("_a");
    const std::string second = table("_b");
    createWithRows(first, 1);
    createWithRows(second, 1);
    // The second statement lives on its own connection, so the two targets are kept apart across
    // connections.
    OdbcConnection otherConnection;
    ASSERT_TRUE(SQL_SUCCEEDED(otherConnection.driverConnect(connectionString()))) << otherConnection.diag();
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, otherConnection.dbc, &other));

    Rowset mine(1), theirs(1);
    queryAndFetch(stmt, first, mine);
    queryAndFetch(other, second, theirs);
    // Interleaved: each statement's later operations still go to the table of its own query.
    for (SQLINTEGER round = 0; round < 2; ++round) {
        mine.set(0, 10 + round, "mine");
        ASSERT_EQ(SQL_SUCCESS, SQLBulkOperations(stmt, SQL_ADD)) << diag();
        theirs.set(0, 20 + round, "theirs");
        ASSERT_EQ(SQL_SUCCESS, SQLBulkOperations(other, SQL_ADD)) << diagnostics(SQL_HANDLE_STMT, other);
    }
    // Each table ends with its original row plus the two rows its own statement added over the two
    // rounds.
    EXPECT_EQ((Rows{{"1", "v"}, {"10", "mine"}, {"11", "mine"}}),
              query("select k, s from " + first + " order by k"));
    EXPECT_EQ((Rows{{"1", "v"}, {"20", "theirs"}, {"21", "theirs"}}),
              query("select k, s from " + second + " order by k"));
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

}  // namespace
}  // namespace quintrel_test
