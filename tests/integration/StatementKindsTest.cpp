// Parameters in every kind of statement, on every route, checked by the text the server received (its
// statement log) and by the table afterwards; SQLPrepare without side effects; data changes without result
// sets; SQLDescribeParam; a diagnostic with every error.
#include <cstring>
#include <functional>
#include <regex>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// Direct runs SQLExecDirect with one set, Prepared runs SQLPrepare then SQLExecute, and the Array
// routes run SQLExecDirect with a parameter set size of 1, 3 or 1000.
enum class Route { Direct, Prepared, Array1, Array3, Array1000 };

const char* routeName(Route route) {
    switch (route) {
        case Route::Direct:
            return "direct";
        case Route::Prepared:
            return "prepared";
        case Route::Array1:
            return "array of 1";
        case Route::Array3:
            return "array of 3";
        case Route::Array1000:
            return "array of 1000";
    }
    // Reached only by a value outside the listed enumerators.
    return "";
}

size_t setsOf(Route route) {
    // Direct, Prepared and Array1 each run one set.
    return route == Route::Array3 ? 3 : route == Route::Array1000 ? 1000 : 1;
}

// Fixture whose server logs every statement it receives. Tests compare that log, and the table
// contents, with the expected results for each route.
class StatementKinds : public ServerSession {
  protected:
    // Every test of this suite gets a recording server.
    static void SetUpTestSuite() { startRecordingSuite(); }

    // Binds column-wise text parameters, one column per marker, `sets` values each.
    struct TextColumns {
        // Each value slot is 64 bytes including the terminator, so a value may be at most 63
        // characters.
        static constexpr size_t kWidth = 64;
        // Each marker has one buffer holding all its sets in a row, with set i at byte i × 64
        // (column-wise binding).
        std::vector<std::vector<char>> buffers;
        std::vector<std::vector<SQLLEN>> indicators;
        // Preset to 99 by bindTexts so a test can tell that the driver wrote a status for every
        // set.
        std::vector<SQLUSMALLINT> statuses;
        // Written by the driver through SQL_ATTR_PARAMS_PROCESSED_PTR.
        SQLULEN processed = 0;
    };

    void bindTexts(TextColumns& columns, const std::vector<std::vector<std::string>>& sets) {
        // The marker count comes from the first set, so every set must have the same number of
        // values.
        const size_t markers = sets.empty() ? 0 : sets[0].size();
        // For example, 3 sets of 2 markers give 2 buffers of 192 bytes each.
        columns.buffers.assign(markers, std::vector<char>(sets.size() * TextColumns::kWidth, 0));
        columns.indicators.assign(markers, std::vector<SQLLEN>(sets.size(), SQL_NTS));
        columns.statuses.assign(sets.size(), 99);
        for (size_t m = 0; m < markers; ++m) {
            for (size_t i = 0; i < sets.size(); ++i)
                std::strcpy(&columns.buffers[m][i * TextColumns::kWidth], sets[i][m].c_str());
            ASSERT_EQ(SQL_SUCCESS,
                      SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(m + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                       SQL_VARCHAR, TextColumns::kWidth, 0, columns.buffers[m].data(),
                                       TextColumns::kWidth, columns.indicators[m].data()))
                << diag();
        }
        // With the default column-wise binding, the driver reads set i of each marker at the
        // offset given by kWidth.
        setAttr(SQL_ATTR_PARAMSET_SIZE, sets.size());
        // These attributes point into columns, so the caller's TextColumns must outlive the
        // execution and stay bound until unbind.
        setPointer(SQL_ATTR_PARAM_STATUS_PTR, columns.statuses.data());
        setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &columns.processed);
    }

    // Resets the statement for the next run. It closes the cursor, drops the bindings, clears the
    // status and processed pointers that point into a TextColumns, and restores a set size of 1.
    void unbind() {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        setPointer(SQL_ATTR_PARAM_STATUS_PTR, nullptr);
        setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr);
        setAttr(SQL_ATTR_PARAMSET_SIZE, 1);
    }

    // Runs `sql` on `route` with `sets` (one text per marker and set).
    SQLRETURN runOn(Route route, const std::string& sql, const std::vector<std::vector<std::string>>& sets,
                    TextColumns& columns) {
        bindTexts(columns, sets);
        // The Array routes also go through SQLExecDirect; they differ from Direct only in the set
        // size.
        if (route == Route::Direct || route == Route::Array1 || route == Route::Array3 ||
            route == Route::Array1000) {
            return exec(sql);
        }
        SQLRETURN rc = SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) return rc;
        // A failed prepare is returned without executing.
        return SQLExecute(stmt);
    }

    // The statement log without the suite's own reads.
    std::vector<std::string> received() {
        std::vector<std::string> lines;
        for (std::string& line : takeStatementLog()) {
            if (line.find("__check__") == std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    Rows contents(const std::string& t) {
        // The comment marker keeps this read out of received().
        return query("select id, s from " + t + " order by id /* __check__ */");
    }

    // For rows 3 this inserts (1,'old'),(2,'old'),(3,'old') in one statement. The log is then
    // cleared so the setup statements are not counted.
    void fill(const std::string& t, size_t rows) {
        run("create table " + t + " (id int, s string)");
        std::string values;
        for (size_t i = 1; i <= rows; ++i)
            values += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ",'old')";
        run("insert into " + t + " values " + values);
        takeStatementLog();
    }
};

// Values that would change a statement placed carelessly, or into a comment.
const char* const kHostile[] = {"it's", "back\\slash", "two\nlines", "*/", "-- x",
                                "?",    "wildcard(0)", "/*",         "'"};

TEST_F(StatementKinds, UpdateAndDeleteOnEveryRoute) {
    for (Route route : {Route::Direct, Route::Prepared, Route::Array1, Route::Array3, Route::Array1000}) {
        SCOPED_TRACE(routeName(route));
        const size_t sets = setsOf(route);
        // Each route uses its own table, suffixed with the enumerator's number.
        const std::string t = table(std::to_string(static_cast<int>(route)));
        // One extra row beyond the sets shows that no set changed a row it did not name.
        fill(t, sets + 1);

        // UPDATE: every set changes its own row, with a hostile text.
        std::vector<std::vector<std::string>> values;
        Rows expected;
        for (size_t i = 0; i < sets; ++i) {
            // The nine hostile texts repeat for long arrays (set i takes entry i % 9). The "#"
            // makes every value differ from the stored "old".
            const std::string text = std::string(kHostile[i % (sizeof kHostile / sizeof *kHostile)]) + "#";
            // The value order follows the markers: s first, then id.
            values.push_back({text, std::to_string(i + 1)});
            expected.push_back({std::to_string(i + 1), text});
        }
        expected.push_back({std::to_string(sets + 1), "old"});
        TextColumns columns;
        ASSERT_EQ(SQL_SUCCESS, runOn(route, "update " + t + " set s = ? where id = ?", values, columns))
            << diag();
        SQLLEN count = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &count)) << diag();
        // The row count is the sum over all sets.
        EXPECT_EQ(static_cast<SQLLEN>(sets), count);
        EXPECT_EQ(sets, columns.processed);
        // Every status must have been overwritten from 99 with SQL_PARAM_SUCCESS.
        EXPECT_EQ(std::vector<SQLUSMALLINT>(sets, SQL_PARAM_SUCCESS), columns.statuses);
        ASSERT_EQ(expected, contents(t));
        const std::vector<std::string> log = received();
        if (route == Route::Prepared) {
            // The prepared route sends the text with its markers intact: one precompile, then one
            // run.
            EXPECT_EQ((std::vector<std::string>{"precompile update " + t + " set s = ? where id = ?",
                                                "run-precompiled update " + t + " set s = ? where id = ?"}),
                      log);
        } else {
            // Every other route sends one execute line per set.
            ASSERT_EQ(sets, log.size());
            // The id is bound as SQL_VARCHAR, so it is sent as the quoted text '1'.
            EXPECT_EQ("execute update " + t + " set s = 'it\\\\'s#' where id = '1'", log[0]);
        }
        unbind();

        // DELETE: with conditions joined by "and" once per set; with "col=?" conditions (the large array)
        // as one generated statement.
        values.clear();
        // One and three sets use the two-condition form, while 1000 sets use the single "id=?"
        // form.
        const bool perSet = sets <= 3;
        for (size_t i = 0; i < sets; ++i) {
            // expected[i][1] is the text stored by the update, so each delete matches only if that
            // value was stored exactly.
            values.push_back(perSet ? std::vector<std::string>{std::to_string(i + 1), expected[i][1]}
                                    : std::vector<std::string>{std::to_string(i + 1)});
        }
        const std::string remove =
            perSet ? "delete from " + t + " where id = ? and s = ?" : "delete from " + t + " where id=?";
        ASSERT_EQ(SQL_SUCCESS, runOn(route, remove, values, columns)) << diag();
        EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &count)) << diag();
        EXPECT_EQ(static_cast<SQLLEN>(sets), count);
        EXPECT_EQ(std::vector<SQLUSMALLINT>(sets, SQL_PARAM_SUCCESS), columns.statuses);
        // Only the extra row, untouched by any set, remains.
        EXPECT_EQ((Rows{{std::to_string(sets + 1), "old"}}), contents(t));
        unbind();
        // The log is cleared so the next route's checks see only their own statements.
        takeStatementLog();
    }
}

struct KindCase {
    const char* sql;  // "T" stands for the table
    std::vector<std::string> values;
    const char* sent;  // the direct route's text as the server received it
    Rows after;        // the table afterwards, or the query's rows
    // When true, the statement's rows are compared with after; otherwise the table is read
    // afterwards.
    bool query;
};

TEST_F(StatementKinds, MarkersOutsideLiteralsNamesAndComments) {
    const KindCase cases[] = {
        {"select s from T where id = ?", {"2"}, "select s from T where id = '2'", {{"b"}}, true},
        {"with x as (select id, s from T) select s from x where id = ?",
         {"3"},
         "with x as (select id, s from T) select s from x where id = '3'",
         {{"c"}},
         true},
        {"insert into T values (?, ?)",
         {"4", "d"},
         "insert into T values ('4', 'd')",
         {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}},
         false},
        {"/* note ? */ update T set s = ? where id = ?",
         {"x'y", "1"},
         "/* note ? */ update T set s = 'x\\\\'y' where id = '1'",
         {{"1", "x'y"}, {"2", "b"}, {"3", "c"}},
         false},
        {"-- a ?\nupdate T set `s` = concat('?', ?, '?') where `id` = ?",
         {"*/", "2"},
         "-- a ?\\nupdate T set `s` = concat('?', '*/', '?') where `id` = '2'",
         {{"1", "a"}, {"2", "?*/?"}, {"3", "c"}},
         false},
        // The issue's case: the second "?" is inside a comment, so a value cannot reach past it.
        {"select s from T where id = ? -- and s = ?",
         {"1"},
         "select s from T where id = '1' -- and s = ?",
         {{"a"}},
         true},
        {"delete from T where id = ? /* and s = ? */",
         {"3"},
         "delete from T where id = '3' /* and s = ? */",
         {{"1", "a"}, {"2", "b"}},
         false},
    };
    // Counter giving each case and route a table of its own.
    int n = 0;
    for (const KindCase& c : cases) {
        for (Route route : {Route::Direct, Route::Prepared}) {
            SCOPED_TRACE(std::string(c.sql) + " (" + routeName(route) + ")");
            const std::string t = table(std::to_string(++n));
            run("create table " + t + " (id int, s string)");
            run("insert into " + t + " values (1, 'a'), (2, 'b'), (3, 'c')");
            takeStatementLog();
            auto withTable = [&](const std::string& text) {
                // The word boundaries replace only a standalone T.
                return std::regex_replace(text, std::regex("\\bT\\b"), t);
            };
            const std::string sql = withTable(c.sql);
            SQLSMALLINT markers = -1;
            // Preparing first shows how many markers the driver counts. A "?" inside a comment, a
            // quoted literal or a name is not counted.
            ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) << diag();
            ASSERT_EQ(SQL_SUCCESS, SQLNumParams(stmt, &markers)) << diag();
            EXPECT_EQ(static_cast<SQLSMALLINT>(c.values.size()), markers);
            // The prepare's log lines are discarded so only the run below is checked.
            SQLFreeStmt(stmt, SQL_CLOSE);
            takeStatementLog();

            TextColumns columns;
            // A single set holding all of the case's values.
            std::vector<std::vector<std::string>> sets{c.values};
            ASSERT_EQ(SQL_SUCCESS, runOn(route, sql, sets, columns)) << diag();
            if (c.query) {
                EXPECT_EQ(c.after, fetchText());
            } else {
                EXPECT_EQ(c.after, contents(t));
            }
            const std::vector<std::string> log = received();
            ASSERT_FALSE(log.empty());
            if (route == Route::Direct) {
                // Only the direct route's final text is compared, because the prepared route logs
                // its markers unreplaced.
                EXPECT_EQ("execute " + withTable(c.sent), log.back());
            }
            // Resets the bindings and statement pointers before the next case.
            unbind();
        }
    }
}

TEST_F(StatementKinds, PrepareRunsNothingAndEachExecuteRunsOnce) {
    const std::string t = table();
    fill(t, 2);
    // Prepared and never executed: no data or schema changes.
    const std::string texts[] = {
        "update " + t + " set s = 'gone'",    "delete from " + t, "insert into " + t + " values (9, 'nine')",
        "create table " + t + "_new (a int)", "drop table " + t,  "update " + t + " set s = ?"};
    for (const std::string& sql : texts) {
        // The list includes dropping t itself and a marker that is never bound; neither may take
        // effect.
        ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) << sql << diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    EXPECT_EQ((Rows{{"1", "old"}, {"2", "old"}}), contents(t));
    // The create statement, though prepared, made no table.
    EXPECT_EQ((Rows{{"0"}}),
              query("select count(*) from system.tables_v where table_name = '" + t + "_new'"));

    // Two executions with different values: both take effect, each once.
    char value[16];
    SQLLEN indicator = SQL_NTS;
    // The parameter is bound before the prepare, and the binding survives it.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, value,
                                            sizeof value, &indicator));
    const std::string insert = "insert into " + t + " values (3, ?)";
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS)) << diag();
    // Each execution reads the buffer's current text, so two rows with id 3 are expected.
    for (const char* v : {"first", "second"}) {
        std::strcpy(value, v);
        ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
    }
    EXPECT_EQ((Rows{{"1", "old"}, {"2", "old"}, {"3", "first"}, {"3", "second"}}), contents(t));
    // Drops the binding before a statement with no markers is prepared.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    // Without parameters the same: an UPDATE prepared once runs at each SQLExecute.
    const std::string bump = "insert into " + t + " select max(id) + 1, 'x' from " + t;
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)bump.c_str(), SQL_NTS)) << diag();
    // Still 4 rows after the prepare: 2 from fill and 2 from the executions above.
    EXPECT_EQ((Rows{{"4"}}), query("select count(*) from " + t));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
    // Each of the two executions added one row, giving 6.
    EXPECT_EQ((Rows{{"6"}}), query("select count(*) from " + t));

    // A query prepared, its cursor closed, then executed: it runs again.
    const std::string select = "select count(*) from " + t;
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)select.c_str(), SQL_NTS)) << diag();
    SQLSMALLINT columnCount = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &columnCount));
    EXPECT_EQ(1, columnCount);
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &other));
    // A row is added through another handle after the prepare and before the execution.
    EXPECT_EQ(SQL_SUCCESS, exec(other, "insert into " + t + " values (7, 'y')"));
    SQLFreeHandle(SQL_HANDLE_STMT, other);
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
    // 7 shows the count was taken at SQLExecute, not at SQLPrepare.
    EXPECT_EQ((Rows{{"7"}}), fetchText());
}

TEST_F(StatementKinds, DataChangesHaveRowCountsAndNoResultSet) {
    const std::string t = table();
    struct Case {
        std::string sql;
        SQLLEN rows;
    };
    // The create's row count is -1, while the other cases expect the number of rows they affect.
    const Case cases[] = {{"create table " + t + " (id int, s string)", -1},
                          {"insert into " + t + " values (1, 'a'), (2, 'b')", 2},
                          {"update " + t + " set s = 'c'", 2},
                          {"delete from " + t + " where id = 1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(SQL_SUCCESS, exec(c.sql)) << diag();
        SQLSMALLINT columns = -1;
        EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &columns));
        EXPECT_EQ(0, columns);
        SQLLEN count = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &count)) << diag();
        EXPECT_EQ(c.rows, count);
        // SQLSTATE 24000 reports that there is no cursor to fetch from.
        EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
        EXPECT_NE(std::string::npos, diag().find("24000")) << diag();
        SQLCHAR name[64];
        EXPECT_EQ(SQL_ERROR,
                  SQLDescribeCol(stmt, 1, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr));
        // SQLSTATE 07009 reports a column number outside the zero columns of a statement with no
        // result set.
        EXPECT_NE(std::string::npos, diag().find("07009")) << diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

TEST_F(StatementKinds, DescribeParamForEveryMarker) {
    const std::string t = table();
    run("create table " + t + " (id int, s string)");
    const std::string sql = "update " + t + " set s = ? where id = ?";
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) << diag();
    for (SQLUSMALLINT p : {1, 2}) {
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        // Both unbound markers are described alike, even the one compared with the int column id.
        ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(stmt, p, &type, &size, &digits, &nullable)) << diag();
        EXPECT_EQ(SQL_VARCHAR, type);
        EXPECT_EQ(4096u, size);
        EXPECT_EQ(0, digits);
        EXPECT_EQ(SQL_NULLABLE, nullable);
    }
    SQLSMALLINT type = 0;
    // 07009 reports a parameter number beyond the two markers.
    EXPECT_EQ(SQL_ERROR, SQLDescribeParam(stmt, 3, &type, nullptr, nullptr, nullptr));
    EXPECT_NE(std::string::npos, diag().find("07009")) << diag();
    // A bound parameter is described as bound.
    SQLINTEGER id = 1;
    SQLLEN indicator = 0;
    // After binding, marker 2 is described with the SQL type of its binding.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0,
                                            &indicator));
    SQLULEN size = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(stmt, 2, &type, &size, nullptr, nullptr)) << diag();
    EXPECT_EQ(SQL_INTEGER, type);
}

// Every SQL_ERROR of the statement functions leaves a diagnostic record on the statement.
TEST_F(StatementKinds, EveryErrorCarriesADiagnostic) {
    const std::string t = table();
    run("create table " + t + " (id int, s string)");
    const std::string update = "update " + t + " set s = ? where id = ?";
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    SQLCHAR text[32];
    struct Case {
        const char* name;
        std::function<SQLRETURN(SQLHSTMT)> call;
    };
    // Built from a pointer and a length of 13, so the string keeps the NUL inside it.
    const std::string nul("select 41\0+ 1", 13);
    // Each case runs on a fresh handle, so the diagnostic read must come from that case's own
    // call.
    const Case cases[] = {
        {"SQLDescribeParam of no marker",
         [&](SQLHSTMT h) {
             // The prepare's result is not checked; only the describe call must fail.
             SQLPrepare(h, (SQLCHAR*)update.c_str(), SQL_NTS);
             return SQLDescribeParam(h, 9, nullptr, nullptr, nullptr, nullptr);
         }},
        {"SQLDescribeCol without a result",
         [&](SQLHSTMT h) {
             return SQLDescribeCol(h, 1, text, sizeof text, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"SQLBindParameter of parameter 0",
         [&](SQLHSTMT h) {
             return SQLBindParameter(h, 0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                                     &indicator);
         }},
        {"SQLBindParameter of an unknown C type",
         [&](SQLHSTMT h) {
             // 1234 serves as a C type code that the driver does not know.
             return SQLBindParameter(h, 1, SQL_PARAM_INPUT, 1234, SQL_INTEGER, 0, 0, &value, 0, &indicator);
         }},
        {"SQLBindCol of an unknown C type",
         [&](SQLHSTMT h) { return SQLBindCol(h, 1, 1234, text, 4, &indicator); }},
        {"SQLFetch without a result", [&](SQLHSTMT h) { return SQLFetch(h); }},
        {"SQLColAttribute without a result",
         [&](SQLHSTMT h) {
             return SQLColAttribute(h, 1, SQL_DESC_NAME, text, sizeof text, nullptr, nullptr);
         }},
        {"SQLExecDirect of an unknown table",
         [&](SQLHSTMT h) { return SQLExecDirect(h, (SQLCHAR*)"select * from no_such_table", SQL_NTS); }},
        {"SQLExecDirect of a text with a NUL",
         [&](SQLHSTMT h) {
             return SQLExecDirect(h, (SQLCHAR*)nul.data(), static_cast<SQLINTEGER>(nul.size()));
         }},
        {"SQLExecute with a marker not bound",
         [&](SQLHSTMT h) {
             SQLPrepare(h, (SQLCHAR*)update.c_str(), SQL_NTS);
             return SQLExecute(h);
         }},
        {"SQLExecDirect with a marker not bound",
         [&](SQLHSTMT h) { return SQLExecDirect(h, (SQLCHAR*)update.c_str(), SQL_NTS); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLHSTMT h = nullptr;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &h));
        EXPECT_EQ(SQL_ERROR, c.call(h));
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[512];
        SQLSMALLINT length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &native, message, sizeof message, &length)));
        // A SQLSTATE has five characters.
        EXPECT_EQ(5u, std::strlen(reinterpret_cast<char*>(state)));
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

TEST_F(StatementKinds, TextWithANulIsRefusedWhole) {
    // Clears earlier lines so received() shows only this test's statements.
    takeStatementLog();
    const std::string nul("select 41\0+ 1", 13);
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, (SQLCHAR*)nul.data(), static_cast<SQLINTEGER>(nul.size())));
    EXPECT_NE(std::string::npos, diag().find("42000")) << diag();
    // The text with a NUL never reached the server.
    EXPECT_TRUE(received().empty());
    // A length that counts the terminator is the text itself.
    const std::string terminated("select 41", 10);
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)terminated.data(), 10)) << diag();
    EXPECT_EQ((Rows{{"41"}}), fetchText());
}

}  // namespace
}  // namespace quintrel_test
