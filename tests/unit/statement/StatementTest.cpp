// The statement's own checks, which answer before anything reaches a server.
#include <gtest/gtest.h>

#include <string>

#include "driver/connection/ODBCConnector.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

// Fixture: a statement on a connection that is allocated but never connected, so every call here
// can only reach checks made before a session is needed.
class Statement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, env.sqlAllocEnv());
        ASSERT_EQ(SQL_SUCCESS, conn.sqlAllocConnect());
        stmt = new ODBCStatement(&conn);  // owned by the connection
        ASSERT_EQ(SQL_SUCCESS, stmt->sqlAllocStmt());
    }
    // "SQLSTATE: message" of the statement's diagnostic.
    std::string diag() const {
        const tagERROR& record = stmt->error().record();
        return toUtf8(record.sqlstate) + ": " + toUtf8(record.message);
    }
    // Casts away const only to match the API's non-const SQLWCHAR* parameter type.
    static SQLWCHAR* text(const char16_t* sql) {
        return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(sql));
    }

    ODBCEnv env;
    ODBCConnector conn{&env};
    ODBCStatement* stmt = nullptr;
};

TEST_F(Statement, ChecksBeforeTheServer) {
    // A null text and an empty text both fail with HY090 before the missing session is noticed;
    // only a non-empty text reaches the 08003 check.
    EXPECT_EQ(SQL_ERROR, stmt->sqlExecDirect(nullptr, SQL_NTS));
    EXPECT_EQ("HY090: No SQL to process", diag());
    EXPECT_EQ(SQL_ERROR, stmt->sqlPrepare(text(u""), SQL_NTS));
    EXPECT_EQ("HY090: No SQL to process", diag());
    // Without a session nothing is executed.
    EXPECT_EQ(SQL_ERROR, stmt->sqlExecDirect(text(u"select 1"), SQL_NTS));
    EXPECT_EQ("08003: Connection does not exist", diag());

    SQLLEN rows = 0;
    // Even on failure the count is written: the test expects -1 in rows.
    EXPECT_EQ(SQL_ERROR, stmt->sqlRowCount(&rows));
    EXPECT_EQ(-1, rows);
    EXPECT_EQ("HY000: SQL_ERROR: failed to get Row Count", diag());
    // A null output pointer is reported as HY009, not as the row-count failure above.
    EXPECT_EQ(SQL_ERROR, stmt->sqlRowCount(nullptr));
    EXPECT_EQ("HY009: pnRowCount is NULL", diag());
    // With no result pending this is SQL_NO_DATA, not an error.
    EXPECT_EQ(SQL_NO_DATA, stmt->sqlMoreResults());
    // 4 lies past the standard options SQL_CLOSE through SQL_RESET_PARAMS (0 to 3), so it is
    // refused.
    EXPECT_EQ(SQL_ERROR, stmt->sqlFreeStmt(4));
    EXPECT_EQ("HY000: Invalid nOption", diag());
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlCloseCursor());
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlCancel());
}

// Without a result, column 1 gives 24000, but column 0 gives 07009 and a null buffer gives HY009,
// so the index and buffer checks come before the cursor-state check.
TEST_F(Statement, FetchAndGetDataWithoutAResult) {
    EXPECT_EQ(SQL_ERROR, stmt->sqlFetch());
    EXPECT_EQ("24000: Invalid cursor state: no result set", diag());
    char buffer[8];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQL_ERROR, stmt->sqlGetData(1, SQL_C_CHAR, buffer, sizeof buffer, &indicator));
    EXPECT_EQ("24000: Invalid cursor state", diag());
    EXPECT_EQ(SQL_ERROR, stmt->sqlGetData(0, SQL_C_CHAR, buffer, sizeof buffer, &indicator));
    EXPECT_EQ("07009: Invalid descriptor index", diag());
    EXPECT_EQ(SQL_ERROR, stmt->sqlGetData(1, SQL_C_CHAR, nullptr, 0, &indicator));
    EXPECT_EQ("HY009: Target buffer pointer is NULL.", diag());
}

TEST_F(Statement, DataAtExecutionBookkeeping) {
    // With no parameter bound, nothing awaits data, so any put is refused.
    EXPECT_EQ(SQL_ERROR, stmt->sqlPutData(const_cast<char*>("x"), 1));
    EXPECT_EQ("HY009: All param has prepared", diag());

    int token1 = 1, token2 = 2;
    // SQL_LEN_DATA_AT_EXEC(10) also asks for data at execution, only with a length hint.
    SQLLEN atExec1 = SQL_DATA_AT_EXEC, atExec2 = SQL_LEN_DATA_AT_EXEC(10);
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlBindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                         &token1, 0, &atExec1));
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlBindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                         &token2, 0, &atExec2));
    SQLPOINTER token = nullptr;
    // Each SQL_NEED_DATA hands back the data pointer bound to the next unsupplied parameter, in
    // record order: &token1, then &token2.
    ASSERT_EQ(SQL_NEED_DATA, stmt->sqlParamData(&token));
    EXPECT_EQ(&token1, token);
    // Parts of one value stay with the parameter handed out, NTS counts a narrow text.
    ASSERT_EQ(SQL_SUCCESS, stmt->sqlPutData(const_cast<char*>("ab"), SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, stmt->sqlPutData(const_cast<char*>("cde"), 3));
    ASSERT_EQ(SQL_NEED_DATA, stmt->sqlParamData(&token));
    EXPECT_EQ(&token2, token);
    ASSERT_EQ(SQL_SUCCESS, stmt->sqlPutData(nullptr, SQL_NULL_DATA));
    OdbcDescRec* first = stmt->apd()->getRec(1);
    EXPECT_EQ(u"'abcde'", first->getValueNameAsString(0));
    EXPECT_EQ(u"NULL", stmt->apd()->getRec(2)->getValueNameAsString(0));
    // Both records now hold values, so no parameter is left waiting for data.
    EXPECT_TRUE(stmt->apd()->allRecordsSupplied());
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlNumParams(&count));
    EXPECT_EQ(2, count);
}

// The type code of each typed parameter; every code is one the client library can send.
TEST(ParameterTypeCodes, FollowTheCType) {
    // Unsigned types widen: USHORT gives INT and ULONG gives BIGINT, while time and GUID are sent
    // as CHAR; 1234 is no C type and yields HT_UNKNOWN.
    const struct {
        SQLSMALLINT cType;
        int code;
    } cases[] = {
        {SQL_C_BIT, HT_BOOLEAN},
        {SQL_C_TINYINT, HT_SMALLINT},
        {SQL_C_SHORT, HT_SMALLINT},
        {SQL_C_LONG, HT_INT},
        {SQL_C_SLONG, HT_INT},
        {SQL_C_SBIGINT, HT_BIGINT},
        {SQL_C_FLOAT, HT_FLOAT},
        {SQL_C_DOUBLE, HT_DOUBLE},
        {SQL_C_TYPE_DATE, HT_DATE},
        {SQL_C_TYPE_TIMESTAMP, HT_TIMESTAMP},
        {SQL_C_TYPE_TIME, HT_CHAR},
        {SQL_C_NUMERIC, HT_DECIMAL},
        {SQL_C_CHAR, HT_CHAR},
        {SQL_C_WCHAR, HT_CHAR},
        {SQL_C_BINARY, HT_BINARY},
        {SQL_C_GUID, HT_CHAR},
        {SQL_C_SSHORT, HT_SMALLINT},
        {SQL_C_USHORT, HT_INT},
        {SQL_C_STINYINT, HT_SMALLINT},
        {SQL_C_UTINYINT, HT_SMALLINT},
        {SQL_C_ULONG, HT_BIGINT},
        {SQL_C_UBIGINT, HT_BIGINT},
        {SQL_C_DATE, HT_DATE},
        {SQL_C_TIMESTAMP, HT_TIMESTAMP},
        {1234, HT_UNKNOWN},
    };
    // The C type is streamed into the failure message to name the failing case.
    for (const auto& c : cases) EXPECT_EQ(c.code, ODBCStatement::parameterTypeCode(c.cType)) << c.cType;
}

}  // namespace
}  // namespace quintrel
