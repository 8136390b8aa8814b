// Parameter arrays and bulk operations as far as the statement decides them before a server answers: the
// number of parameter sets, the status array of a set that cannot be rendered, the generated bulk texts
// and the bulk target.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "driver/connection/ODBCConnector.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

class StatementArrays : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, env.sqlAllocEnv());
        ASSERT_EQ(SQL_SUCCESS, conn.sqlAllocConnect());
        stmt = new ODBCStatement(&conn);  // owned by the connection
        ASSERT_EQ(SQL_SUCCESS, stmt->sqlAllocStmt());
    }
    std::string diag() const {
        const tagERROR& record = stmt->error().record();
        return toUtf8(record.sqlstate) + ": " + toUtf8(record.message);
    }
    static SQLWCHAR* text(const char16_t* sql) {
        return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(sql));
    }
    void setAttr(SQLINTEGER attribute, SQLULEN value) {
        ASSERT_EQ(SQL_SUCCESS, stmt->sqlSetStmtAttr(attribute, reinterpret_cast<SQLPOINTER>(value), 0));
    }
    // A column of the current result, as the IRD describes it.
    void addResultColumn(const WString& name) {
        OdbcDescRec* record = stmt->ird()->getRec(static_cast<SQLULEN>(stmt->ird()->recordCount()) + 1);
        record->setText(SQL_DESC_NAME, name);
    }

    ODBCEnv env;
    ODBCConnector conn{&env};
    ODBCStatement* stmt = nullptr;
};

TEST_F(StatementArrays, BatchSizeFollowsEveryRouteToTheParameterSetCount) {
    EXPECT_EQ(1u, stmt->processor()->getBatchSize());
    setAttr(SQL_ATTR_PARAMSET_SIZE, 5);
    EXPECT_EQ(5u, stmt->processor()->getBatchSize());
    EXPECT_EQ(5u, stmt->apd()->arraySize());
    // The APD's array size is the same field: a smaller array must not leave a larger batch behind.
    ASSERT_EQ(SQL_SUCCESS,
              stmt->apd()->sqlSetDescField(0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
    EXPECT_EQ(3u, stmt->processor()->getBatchSize());
    SQLULEN processed = 0;
    ASSERT_EQ(SQL_SUCCESS, stmt->sqlParamOptions(7, &processed));
    EXPECT_EQ(7u, stmt->processor()->getBatchSize());
    EXPECT_EQ(&processed, stmt->apd()->rowsProcessedPtr());

    // Row-wise parameters with a binding offset: the APD reads the offset the statement attribute names.
    SQLLEN offset = 16;
    setAttr(SQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<SQLULEN>(&offset));
    setAttr(SQL_ATTR_PARAM_BIND_TYPE, 24);
    EXPECT_EQ(&offset, stmt->apd()->bindOffsetPtr());
    EXPECT_EQ(24, stmt->apd()->bindType());

    // A bulk operation's rowset re-describes the parameters: its size becomes the number of sets.
    setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 2);
    stmt->apd()->bindFromArd(*stmt->ard());
    EXPECT_EQ(2u, stmt->processor()->getBatchSize());
}

TEST_F(StatementArrays, OffsetBindingIsReadOnlyAtExecution) {
    // Buffers bound as offsets into a row, as applications that bind once and move the offset do: nothing
    // may be read through them before the offset is set.
    struct Row {
        SQLLEN unused;  // no binding at offset 0, which would read as a null pointer
        SQLLEN keyInd;
        SQLINTEGER key;
        SQLLEN textInd;
    };
    const auto at = [](size_t offset) { return reinterpret_cast<SQLLEN*>(offset); };
    ASSERT_EQ(SQL_SUCCESS,
              stmt->apd()->sqlBindParameter(1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                            at(offsetof(Row, key)), 0, at(offsetof(Row, keyInd))));
    int token = 0;
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlBindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                         &token, 0, at(offsetof(Row, textInd))));
    Row rows[2] = {{0, 0, 41, SQL_DATA_AT_EXEC}, {0, 0, 42, SQL_NULL_DATA}};
    SQLLEN offset = reinterpret_cast<SQLLEN>(&rows[0]);
    setAttr(SQL_ATTR_PARAM_BIND_TYPE, sizeof(Row));
    setAttr(SQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<SQLULEN>(&offset));
    EXPECT_EQ(u"41", stmt->apd()->getRec(1)->getValueNameAsString(0));
    EXPECT_EQ(u"42", stmt->apd()->getRec(1)->getValueNameAsString(1));
    EXPECT_TRUE(stmt->apd()->getRec(1)->supplied());
    // The second parameter's indicator asks for data at execution.
    EXPECT_EQ(stmt->apd()->getRec(2), stmt->apd()->nextUnsuppliedRecord());
    EXPECT_FALSE(stmt->ipd()->getRec(2)->supplied());
}

TEST_F(StatementArrays, UnrenderableSetIsMarkedAndNothingElseRuns) {
    // Sets 0 and 1 are NULL; set 2 has a value but no buffer to read it from.
    SQLLEN indicators[3] = {SQL_NULL_DATA, SQL_NULL_DATA, 4};
    SQLUSMALLINT statuses[3] = {99, 99, 99};
    SQLULEN processed = 99;
    setAttr(SQL_ATTR_PARAMSET_SIZE, 3);
    setAttr(SQL_ATTR_PARAM_STATUS_PTR, reinterpret_cast<SQLULEN>(statuses));
    setAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, reinterpret_cast<SQLULEN>(&processed));
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlBindParameter(1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                                         nullptr, 0, indicators));
    EXPECT_EQ(SQL_ERROR, stmt->sqlExecDirect(text(u"delete from t where a=?"), SQL_NTS));
    EXPECT_EQ("07001: source pointer of binding parameter is invalid", diag());
    // Only the set in error counts as processed: the others never ran.
    EXPECT_EQ(1u, processed);
    EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_ERROR}),
              std::vector<SQLUSMALLINT>(statuses, statuses + 3));

    // A query has no batch form: it runs once per set, and here the first set finds no server.
    indicators[2] = SQL_NULL_DATA;
    EXPECT_EQ(SQL_ERROR, stmt->sqlExecDirect(text(u"select * from t where a = ?"), SQL_NTS));
    EXPECT_EQ("08003: Connection does not exist", diag());
    EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED}),
              std::vector<SQLUSMALLINT>(statuses, statuses + 3));
}

TEST(BulkSql, GeneratedTextsAndRejectedOperations) {
    const std::vector<WString> columns{u"a", u"b", u"c"};
    EXPECT_EQ(u"insert into t(a,b,c) values(?,?,?)", ODBCStatement::genBulkSql(SQL_ADD, u"t", columns));
    EXPECT_EQ(u"delete from db.t where a=?,b=?,c=?",
              ODBCStatement::genBulkSql(SQL_DELETE_BY_BOOKMARK, u"db.t", columns));
    EXPECT_EQ(u"insert into t(x) values(?)", ODBCStatement::genBulkSql(SQL_ADD, u"t", {u"x"}));

    const struct {
        SQLUSMALLINT operation;
        WString table;
        std::vector<WString> columns;
        const char* message;
    } errors[] = {
        {SQL_UPDATE, u"t", columns, "unsupported bulk update operation"},
        {SQL_UPDATE_BY_BOOKMARK, u"t", columns, "unsupported bulk operation"},
        {SQL_FETCH_BY_BOOKMARK, u"t", columns, "unsupported bulk operation"},
        {0, u"t", columns, "unsupported bulk operation"},
        {SQL_ADD, u"", columns, "invalid tableName"},
        {SQL_ADD, u"t", {}, "none column selected"},
        // The table is checked before the operation.
        {SQL_UPDATE, u"", columns, "invalid tableName"},
    };
    for (const auto& e : errors) {
        try {
            ODBCStatement::genBulkSql(e.operation, e.table, e.columns);
            ADD_FAILURE() << e.message;
        } catch (const ODBCException& error) {
            EXPECT_EQ(MYERR_HY000, error.errorId());
            EXPECT_EQ(e.message, toUtf8(error.text()));
        }
    }
}

TEST_F(StatementArrays, ColumnNamesOfTheResult) {
    EXPECT_THROW(stmt->getColumnNames(), ODBCException);
    addResultColumn(u"id");
    addResultColumn(WString(63, u'n'));
    EXPECT_EQ((std::vector<WString>{u"id", WString(63, u'n')}), stmt->getColumnNames());
    addResultColumn(WString(64, u'x'));
    try {
        stmt->getColumnNames();
        ADD_FAILURE();
    } catch (const ODBCException& error) {
        EXPECT_EQ("length of column name > MAX_COLUMN_NAME_LEN", toUtf8(error.text()));
    }
}

TEST_F(StatementArrays, BulkOperationWithoutATargetChangesNothing) {
    SQLINTEGER value = 1;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlBindParameter(1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                                         &value, 0, &indicator));
    ASSERT_EQ(SQL_SUCCESS, stmt->ard()->sqlBindColumn(1, SQL_C_LONG, &value, 0, &indicator));
    ASSERT_EQ(SQL_SUCCESS, stmt->ard()->sqlBindColumn(2, SQL_C_LONG, &value, 0, &indicator));

    // Nothing has run on a new statement.
    EXPECT_EQ(SQL_ERROR, stmt->sqlBulkOperations(SQL_ADD));
    EXPECT_EQ("HY000: SQL executed in last stage has been cleaned", diag());
    // A text that is not a query (it fails here for want of a session) leaves no target to take.
    addResultColumn(u"a");
    EXPECT_EQ(SQL_ERROR, stmt->sqlExecDirect(text(u"insert into t values (1)"), SQL_NTS));
    EXPECT_EQ(SQL_ERROR, stmt->sqlBulkOperations(SQL_ADD));
    EXPECT_EQ("HY000: invalid tableName", diag());
    EXPECT_EQ(SQL_ERROR, stmt->sqlBulkOperations(SQL_DELETE_BY_BOOKMARK));
    EXPECT_EQ("HY000: invalid tableName", diag());
    // The application's parameters stay as they were bound.
    EXPECT_EQ(1, stmt->apd()->recordCount());
    EXPECT_EQ(&value, stmt->apd()->getRec(1)->pointer(SQL_DESC_DATA_PTR));

    // A positioned delete is refused (the cursor is read-only); positioning needs a fetched rowset.
    EXPECT_EQ(SQL_ERROR, stmt->sqlSetPos(7, SQL_DELETE, SQL_LOCK_EXCLUSIVE));
    EXPECT_EQ("HYC00", diag().substr(0, 5));
    EXPECT_EQ(SQL_ERROR, stmt->sqlSetPos(1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ("24000", diag().substr(0, 5));
}

}  // namespace
}  // namespace quintrel
