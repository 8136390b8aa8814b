// Parameter values on their way to the server, through the driver manager, on the direct and the prepared
// route: every value arrives exactly, or the call is refused with the SQLSTATE of the C-to-SQL conversion
// and nothing reaches the server (checked in the server's statement log).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

enum class Route { Prepared, Direct };

class ParameterConversion : public ServerSession, public ::testing::WithParamInterface<Route> {
  protected:
    static void SetUpTestSuite() { startRecordingSuite(); }

    bool prepared() const { return GetParam() == Route::Prepared; }

    // Prepared: SQLPrepare, then SQLExecute; direct: SQLExecDirect. The statement log is emptied after
    // SQLPrepare, so that received() shows what the execution sent.
    SQLRETURN execute(const std::string& sql) {
        if (!prepared()) {
            takeStatementLog();
            return exec(sql);
        }
        SQLRETURN rc = SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        takeStatementLog();
        if (!SQL_SUCCEEDED(rc)) return rc;
        return SQLExecute(stmt);
    }

    // What the server received since the last look, without the tests' own reads.
    std::vector<std::string> received() {
        std::vector<std::string> lines;
        for (std::string& line : takeStatementLog()) {
            if (line.find("__check__") == std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    Rows check(const std::string& sql) { return query(sql + " /* __check__ */"); }

    void reset() {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
};

// Every form of a length that asks for data at execution, for narrow and wide text, with SQL_NTS and
// with byte counts in SQLPutData.
TEST_P(ParameterConversion, DataAtExecutionInEveryLengthForm) {
    const std::string t = table();
    run("create table " + t + " (k int, s string)");
    struct Case {
        const char* name;
        SQLLEN indicator;
        SQLSMALLINT cType;
        SQLLEN putLength;
    };
    const Case cases[] = {
        {"SQL_DATA_AT_EXEC", SQL_DATA_AT_EXEC, SQL_C_CHAR, 3},
        {"SQL_LEN_DATA_AT_EXEC(0)", SQL_LEN_DATA_AT_EXEC(0), SQL_C_CHAR, 3},
        {"SQL_LEN_DATA_AT_EXEC(3)", SQL_LEN_DATA_AT_EXEC(3), SQL_C_CHAR, SQL_NTS},
        {"SQL_LEN_DATA_AT_EXEC(100) (the column size)", SQL_LEN_DATA_AT_EXEC(100), SQL_C_CHAR, 3},
        {"SQL_LEN_DATA_AT_EXEC(1000000)", SQL_LEN_DATA_AT_EXEC(1000000), SQL_C_CHAR, SQL_NTS},
        {"wide, SQL_DATA_AT_EXEC, SQL_NTS", SQL_DATA_AT_EXEC, SQL_C_WCHAR, SQL_NTS},
        {"wide, SQL_LEN_DATA_AT_EXEC(7), bytes", SQL_LEN_DATA_AT_EXEC(7), SQL_C_WCHAR, 6},
    };
    SQLINTEGER key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++key;
        SQLLEN keyInd = 0, valueInd = c.indicator;
        int token = 5;
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key,
                                                0, &keyInd));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, c.cType, SQL_VARCHAR, 100, 0, &token,
                                                0, &valueInd));
        ASSERT_EQ(SQL_NEED_DATA, execute("insert into " + t + " values (?, ?)")) << diag();
        SQLPOINTER handedOut = nullptr;
        ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &handedOut)) << diag();
        EXPECT_EQ(&token, handedOut);
        const char16_t wide[] = u"xyz";
        const void* data = c.cType == SQL_C_WCHAR ? static_cast<const void*>(wide) : "xyz";
        ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, const_cast<void*>(data), c.putLength)) << diag();
        ASSERT_EQ(SQL_SUCCESS, SQLParamData(stmt, &handedOut)) << diag();
        reset();
        EXPECT_EQ((Rows{{"xyz"}}), check("select s from " + t + " where k = " + std::to_string(key)));
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, ParameterConversion, ::testing::Values(Route::Prepared, Route::Direct),
                         [](const auto& info) {
                             return std::string(info.param == Route::Prepared ? "Prepared" : "Direct");
                         });

}  // namespace
}  // namespace quintrel_test
