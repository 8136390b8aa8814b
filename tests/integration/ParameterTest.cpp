// Parameters through the driver manager: typed parameters of prepared statements, values substituted into
// the text of SQLExecDirect, data at execution, NULLs, awkward texts, dates and floats, on both routes.
#include <cstring>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

enum class Route { Prepared, Direct };

class Parameters : public ServerSession, public ::testing::WithParamInterface<Route> {
  protected:
    // Prepared: SQLPrepare + SQLExecute (pre-compiled with typed parameters); direct: SQLExecDirect (the
    // values go into the text).
    SQLRETURN execute(const std::string& sql) {
        if (GetParam() == Route::Direct) return exec(sql);
        SQLRETURN rc =
            SQLPrepare(stmt, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.c_str())), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) return rc;
        return SQLExecute(stmt);
    }
    void bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, void* value, SQLLEN length,
              SQLLEN* indicator) {
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, 100, 0, value,
                                                length, indicator))
            << diag();
    }
};

TEST_P(Parameters, LongCharWideAndNullExecutedWithNewValues) {
    const std::string t = table();
    run("create table " + t + " (i int, s string, w string)");
    const std::string insert = "insert into " + t + " values (?, ?, ?)";
    if (GetParam() == Route::Prepared) {
        ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS)) << diag();
    }
    SQLINTEGER i = 0;
    char s[16];
    SQLWCHAR w[16];
    SQLLEN iInd = 0, sInd = SQL_NTS, wInd = SQL_NTS;
    bind(1, SQL_C_SLONG, SQL_INTEGER, &i, 0, &iInd);
    bind(2, SQL_C_CHAR, SQL_VARCHAR, s, sizeof s, &sInd);
    bind(3, SQL_C_WCHAR, SQL_WVARCHAR, w, sizeof w, &wInd);
    struct Values {
        SQLINTEGER i;
        const char* s;
        const char16_t* w;
    };
    const Values sets[] = {{1, "one", u"eins"}, {2, nullptr, u"zwei\u00e9"}, {-3, "three", nullptr}};
    for (const Values& v : sets) {
        i = v.i;
        sInd = v.s ? SQL_NTS : SQL_NULL_DATA;
        if (v.s) std::strcpy(s, v.s);
        wInd = v.w ? SQL_NTS : SQL_NULL_DATA;
        if (v.w) std::memcpy(w, v.w, (std::char_traits<char16_t>::length(v.w) + 1) * 2);
        SQLRETURN rc = GetParam() == Route::Prepared ? SQLExecute(stmt) : exec(insert);
        ASSERT_EQ(SQL_SUCCESS, rc) << diag();
        // Closing the cursor keeps the bindings: the next set runs with the same buffers.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    EXPECT_EQ((Rows{{"-3", "three", "NULL"}, {"1", "one", "eins"}, {"2", "NULL", "zwei\xc3\xa9"}}),
              query("select i, s, w from " + t + " order by i"));
    // NULL reaches the server as NULL, not as a text.
    EXPECT_EQ((Rows{{"1"}}), query("select count(*) from " + t + " where s is null"));
    EXPECT_EQ((Rows{{"1"}}), query("select count(*) from " + t + " where w is null"));

    // Selecting by a parameter.
    i = 1;
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    bind(1, SQL_C_SLONG, SQL_INTEGER, &i, 0, &iInd);
    iInd = 0;
    ASSERT_EQ(SQL_SUCCESS, execute("select s from " + t + " where i = ?")) << diag();
    EXPECT_EQ((Rows{{"one"}}), fetchText());
}

TEST_P(Parameters, AwkwardTextsRoundTrip) {
    const std::string t = table();
    run("create table " + t + " (k int, s string)");
    const char* const texts[] = {"it's",      "back\\slash",      "wildcard(0)",
                                 "a'b\\'c ?", "-- not a comment", "\"q\""};
    int k = 0;
    for (const char* text : texts) {
        SQLINTEGER key = ++k;
        char value[32];
        std::strcpy(value, text);
        SQLLEN keyInd = 0, valueInd = SQL_NTS;
        bind(1, SQL_C_SLONG, SQL_INTEGER, &key, 0, &keyInd);
        bind(2, SQL_C_CHAR, SQL_VARCHAR, value, sizeof value, &valueInd);
        ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << text << "\n" << diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    Rows expected;
    for (const char* text : texts) expected.push_back({text});
    EXPECT_EQ(expected, query("select s from " + t + " order by k"));
}

TEST_P(Parameters, DatesTimestampsTimesAndFloats) {
    const std::string t = table();
    run("create table " + t + " (d date, ts timestamp, tm time, f float, x double)");
    SQL_DATE_STRUCT date{2024, 2, 29};
    SQL_TIMESTAMP_STRUCT stamp{2023, 12, 31, 23, 59, 58, 125000000};
    SQL_TIME_STRUCT time{7, 8, 9};
    float real = 1.25f;
    double dbl = -0.5;
    SQLLEN ind[5] = {0, 0, 0, 0, 0};
    bind(1, SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, 0, &ind[0]);
    bind(2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &stamp, 0, &ind[1]);
    bind(3, SQL_C_TYPE_TIME, SQL_TYPE_TIME, &time, 0, &ind[2]);
    bind(4, SQL_C_FLOAT, SQL_REAL, &real, 0, &ind[3]);
    bind(5, SQL_C_DOUBLE, SQL_DOUBLE, &dbl, 0, &ind[4]);
    ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?, ?, ?, ?)")) << diag();
    EXPECT_EQ((Rows{{"2024-02-29", "2023-12-31 23:59:58.125", "07:08:09", "1.25", "-0.5"}}),
              query("select d, ts, tm, f, x from " + t));
}

TEST_P(Parameters, DataAtExecutionInTwoParts) {
    const std::string t = table();
    run("create table " + t + " (k int, s string, n string)");
    SQLINTEGER key = 7;
    SQLLEN keyInd = 0;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    SQLLEN nullAtExec = SQL_DATA_AT_EXEC;
    int tokenS = 2, tokenN = 3;
    bind(1, SQL_C_SLONG, SQL_INTEGER, &key, 0, &keyInd);
    bind(2, SQL_C_CHAR, SQL_VARCHAR, &tokenS, 0, &atExec);
    bind(3, SQL_C_CHAR, SQL_VARCHAR, &tokenN, 0, &nullAtExec);
    ASSERT_EQ(SQL_NEED_DATA, execute("insert into " + t + " values (?, ?, ?)")) << diag();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token)) << diag();
    EXPECT_EQ(&tokenS, token);
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER) "abc", 3)) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER) "de", 2)) << diag();
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token)) << diag();
    EXPECT_EQ(&tokenN, token);
    // A NULL given at execution time.
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, nullptr, SQL_NULL_DATA)) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLParamData(stmt, &token)) << diag();
    EXPECT_EQ((Rows{{"7", "abcde", "NULL"}}), query("select k, s, n from " + t));
}

INSTANTIATE_TEST_SUITE_P(Routes, Parameters, ::testing::Values(Route::Prepared, Route::Direct),
                         [](const auto& info) {
                             return std::string(info.param == Route::Prepared ? "Prepared" : "Direct");
                         });

}  // namespace
}  // namespace quintrel_test
