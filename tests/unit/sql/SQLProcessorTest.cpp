/*
 * Tests how SQLProcessor turns application SQL into the text sent to the server. A fixture wires
 * the processor to a FakeMetaProvider that lists procedure parameter types, to a lambda that
 * reports whether escapes are on, and to a FakeParams value source. Each case first calls
 * unifySQLFormat, which classifies the statement, strips one trailing ";" and the catalog prefix,
 * rewrites escapes and numbers markers. prepareSQL or prepareSQLForSet then substitute rendered
 * values, and the finished text is read back through getFinalSQL, finalSQL or filledSQL. Failures
 * surface as ODBC exceptions, which odbcError turns into a (code, message) pair.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SqlTestSupport.h"
#include "common/Logging.h"
#include "driver/handles/ODBCException.h"
#include "driver/sql/SQLProcessor.h"

using namespace quintrel;
using namespace quintrel::testing_support;

namespace {

// The namespace-scope initialiser runs initLoggingOnce before any test here; the bool itself is
// never read.
const bool quietLogging = initLoggingOnce();

// Each test gets a fresh processor whose metadata and escape setting the test can still change
// through meta and useEscape.
class SqlProcessorTest : public testing::Test {
  protected:
    // The member initialisers run in declaration order, so meta (declared before processor) is set
    // before processor takes ownership of it. Because the lambda captures this, it reads useEscape
    // when called rather than at construction, which is why a test can switch escapes off after
    // setup.
    SqlProcessorTest()
        : meta(new FakeMetaProvider),
          processor(std::unique_ptr<MetaProvider>(meta), [this] { return useEscape; }) {
        // Parameter types per procedure name. p2 spells its type in lower case, and its call still
        // gains a cursor marker, so the cursor type is matched without regard to case.
        meta->procedures[u"p1"] = {u"INT", u"REF CURSOR"};
        meta->procedures[u"p2"] = {u"ref cursor"};
        meta->procedures[u"p3"] = {u"INT", u"STRING", u"REF CURSOR"};
        meta->procedures[u"p4"] = {u"INT", u"INT"};
        meta->procedures[u"p5"] = {u"REF CURSOR", u"REF CURSOR"};
    }

    // Normalises `sql` and fills in `values` (rendered) as a single parameter set.
    WString fill(const WString& sql, std::vector<WString> values) {
        // Values are replaced, not appended, and the source is attached again, so each fill starts
        // from exactly the given values; unify must come before prepare.
        params.values = std::move(values);
        processor.setParamSource(&params);
        EXPECT_EQ(PARSER_SUCCESS, processor.unifySQLFormat(sql));
        EXPECT_EQ(PARSER_SUCCESS, processor.prepareSQL());
        return processor.getFinalSQL();
    }

    // Non-owning view of the provider the processor owns; it stays valid exactly as long as
    // processor does.
    FakeMetaProvider* meta;
    // Read through the lambda each time SQL is unified, so a change takes effect on the next
    // unifySQLFormat.
    bool useEscape = true;
    SQLProcessor processor;
    FakeParams params;
};

// One normalisation case: the input, the expected unified text, statement class and marker count.
struct Normalised {
    const char16_t* input;
    const char16_t* unified;
    _sqltype statementClass;
    uint64_t paramCount;
};

TEST_F(SqlProcessorTest, ClassifiesAndNumbersMarkersOutsideQuotes) {
    // Example: "  select * from t where a = ? and b = '?';  " loses its outer spaces and one ";",
    // the bare "?" becomes wildcard(0), and the quoted "?" stays text, giving a count of 1. Note
    // merge and set are classed as queries.
    const Normalised cases[] = {
        {u"  select * from t where a = ? and b = '?';  ",
         u"select * from t where a = wildcard(0) and b = '?'", SQLTYPE_QUERY, 1},
        {u"SELECT a FROM t WHERE a=? OR b=?", u"SELECT a FROM t WHERE a=wildcard(0) OR b=wildcard(1)",
         SQLTYPE_QUERY, 2},
        // Quoted text of every kind is the application's: no markers there.
        {u"select 'it''s ?', \"a'?\", `c?`, 'x\\'?', ? from t",
         u"select 'it''s ?', \"a'?\", `c?`, 'x\\'?', wildcard(0) from t", SQLTYPE_QUERY, 1},
        {u"delete from t where a=? and b=\"?\";", u"delete from t where a=wildcard(0) and b=\"?\"",
         SQLTYPE_DML, 1},
        // Every kind of statement takes parameters.
        {u"update t set a = ? where b = ?", u"update t set a = wildcard(0) where b = wildcard(1)",
         SQLTYPE_DML, 2},
        {u"merge into t using s on t.a = ? when matched then delete",
         u"merge into t using s on t.a = wildcard(0) when matched then delete", SQLTYPE_QUERY, 1},
        {u"create table t as select ? as a", u"create table t as select wildcard(0) as a", SQLTYPE_NONQUERY,
         1},
        // A "?" inside a comment is text; the statement's kind is its first keyword after comments.
        {u"select s from t where id = ? -- and s = ?\nand b = ?",
         u"select s from t where id = wildcard(0) -- and s = ?\nand b = wildcard(1)", SQLTYPE_QUERY, 2},
        {u"/* ? */ update t set a = ? /* ?\n? */ where b = '*/?'",
         u"/* ? */ update t set a = wildcard(0) /* ?\n? */ where b = '*/?'", SQLTYPE_DML, 1},
        {u"-- note ?\r\ndelete from t where a = ?", u"-- note ?\r\ndelete from t where a = wildcard(0)",
         SQLTYPE_DML, 1},
        {u"select '--', ?, \"/*\", ?, `--x` from t /*/ ? */ where a = ?",
         u"select '--', wildcard(0), \"/*\", wildcard(1), `--x` from t /*/ ? */ where a = wildcard(2)",
         SQLTYPE_QUERY, 3},
        {u"use db", u"use db", SQLTYPE_NONQUERY, 0},
        {u"CREATE table t (a int)", u"CREATE table t (a int)", SQLTYPE_NONQUERY, 0},
        {u"truncate table t", u"truncate table t", SQLTYPE_NONQUERY, 0},
        {u"drop table t", u"drop table t", SQLTYPE_NONQUERY, 0},
        {u"rollback", u"rollback", SQLTYPE_NONQUERY, 0},
        {u"commit", u"commit", SQLTYPE_NONQUERY, 0},
        {u"load data inpath 'x' into table t", u"load data inpath 'x' into table t", SQLTYPE_NONQUERY, 0},
        {u"alter table t add columns (b int)", u"alter table t add columns (b int)", SQLTYPE_NONQUERY, 0},
        {u"set a=?", u"set a=wildcard(0)", SQLTYPE_QUERY, 1},
        {u"settings", u"settings", SQLTYPE_QUERY, 0},
        {u"(select ?)", u"(select wildcard(0))", SQLTYPE_QUERY, 1},
        {u"with x as (select 1) select * from x where a = ?",
         u"with x as (select 1) select * from x where a = wildcard(0)", SQLTYPE_QUERY, 1},
        // One trailing ";" goes.
        {u"select 1;;", u"select 1;", SQLTYPE_QUERY, 0},
        // The catalog prefix goes, except inside literals.
        {u"select * from QUINTREL.db.t where a = 'QUINTREL.x' and b = \"it's QUINTREL.y\" and c = quintrel.z",
         u"select * from db.t where a = 'QUINTREL.x' and b = \"it's QUINTREL.y\" and c = quintrel.z",
         SQLTYPE_QUERY, 0},
        {u"select 'a\\'QUINTREL.x', `QUINTREL.y` from QUINTREL.t", u"select 'a\\'QUINTREL.x', `y` from t",
         SQLTYPE_QUERY, 0},
        // Escapes are rewritten before the markers are numbered; no trimming after that.
        {u"select * from t where d = {d '2020-01-01'} and a = ?",
         u"select * from t where d =  DATE '2020-01-01' and a = wildcard(0)", SQLTYPE_QUERY, 1},
        {u"{? = call f(?)}", u" BEGINwildcard(0)  :=   f(wildcard(1)) END ", SQLTYPE_QUERY, 2},
    };
    // The same processor serves every case, so unifySQLFormat must clear all state left by the
    // previous one.
    for (const Normalised& c : cases) {
        SCOPED_TRACE(toUtf8(c.input));
        // ASSERT stops at the first failing parse, since the checks after it would read stale
        // state.
        ASSERT_EQ(PARSER_SUCCESS, processor.unifySQLFormat(c.input));
        EXPECT_EQ(c.unified, processor.unifiedSQL());
        EXPECT_EQ(c.statementClass, processor.statementClass());
        EXPECT_EQ(c.paramCount, processor.paramCount());
        // hasParameters must agree with the count, including zero.
        EXPECT_EQ(c.paramCount > 0, processor.hasParameters());
    }
}

TEST_F(SqlProcessorTest, EscapeSettingAndEscapeErrors) {
    // With escapes off the braces pass through as text, yet markers are still numbered.
    useEscape = false;
    processor.unifySQLFormat(u"select {d '2020'} from t where a = ?");
    EXPECT_EQ(u"select {d '2020'} from t where a = wildcard(0)", processor.unifiedSQL());

    useEscape = true;
    EXPECT_EQ(
        std::make_pair(int(MYERR_HY000), std::string("EscapeSyntaxException: There are syntax errors.")),
        odbcError([&] { processor.unifySQLFormat(u"select {fn } from t"); }));
    // Nothing of the previous text is left to execute.
    EXPECT_EQ(u"", processor.unifiedSQL());
    // The failed parse emptied the unified text, so preparing reports empty SQL instead of
    // re-running the earlier statement.
    EXPECT_EQ(PARSER_EMPTY_SQL, processor.prepareSQL());
}

// Offsets into the unified text marking where the column and values lists begin and end.
struct InsertCase {
    const char16_t* input;
    const char16_t* unified;
    uint64_t columnListStart, columnListEnd, valuesListStart, valuesListEnd;
};

// Worked numbers for the first case: in the unified text 15 is just past "(" in "t (a", 19 is the
// ")" after "b", 29 is just past the values "(", and 53 is the final ")", each wildcard(n) being
// 11 characters. With no column list both column offsets are 0, and in the third case the "("
// inside a double-quoted literal is ignored, so the values list starts at 24.
TEST_F(SqlProcessorTest, InsertScanFindsListsAndMarkers) {
    const InsertCase cases[] = {
        {u"insert into t (a, b) values (?, ?)", u"insert into t (a, b) values (wildcard(0), wildcard(1))", 15,
         19, 29, 53},
        // Parentheses do not nest: the values list is what lies between the last "(" and the first ")".
        {u"insert into t values (f(?), 2)", u"insert into t values (f(wildcard(0)), 2)", 0, 0, 24, 35},
        {u"INSERT INTO t(a) VALUES('?', \"(?)\", ?)", u"INSERT INTO t(a) VALUES('?', \"(?)\", wildcard(0))",
         14, 15, 24, 47},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(toUtf8(c.input));
        // The return code is not checked here; the offsets and text are.
        processor.unifySQLFormat(c.input);
        EXPECT_EQ(c.unified, processor.unifiedSQL());
        EXPECT_EQ(SQLTYPE_DML, processor.statementClass());
        EXPECT_EQ(SQLTYPE_INSERT, processor.statementKind());
        EXPECT_EQ(c.columnListStart, processor.columnListStart());
        EXPECT_EQ(c.columnListEnd, processor.columnListEnd());
        EXPECT_EQ(c.valuesListStart, processor.valuesListStart());
        EXPECT_EQ(c.valuesListEnd, processor.valuesListEnd());
    }
    // Literals outside the lists are the application's too.
    processor.unifySQLFormat(u"insert into t select * from u where a = '?' and b = ?");
    // The literal '?' stays text, so only one marker is counted.
    EXPECT_EQ(u"insert into t select * from u where a = '?' and b = wildcard(0)", processor.unifiedSQL());
    EXPECT_EQ(1u, processor.paramCount());
}

// cursors lists the zero-based positions of REF CURSOR parameters; mappings has one pair per
// marker the application wrote, and in every case shown both members are equal.
struct CallCase {
    const char16_t* input;
    const char16_t* unified;
    uint64_t paramCount;
    std::vector<int32_t> cursors;
    std::vector<std::pair<int32_t, int32_t>> mappings;
};

// p1 takes (INT, REF CURSOR) and is called with one marker, so ",?" is appended for the cursor at
// position 1 and the count becomes 2. An empty list gets a bare "?". A quoted '?' is not counted,
// and an unknown procedure is left as written with no cursors.
TEST_F(SqlProcessorTest, CallScanCompletesCursorParameters) {
    const CallCase cases[] = {
        {u"call p1(?)", u"call p1(?,?)", 2, {1}, {{0, 0}}},
        {u"call p2()", u"call p2(?)", 1, {0}, {}},
        {u"call p3(?, ?)", u"call p3(?, ?,?)", 3, {2}, {{0, 0}, {1, 1}}},
        {u"call p4(?, ?)", u"call p4(?, ?)", 2, {}, {{0, 0}, {1, 1}}},
        {u"call p5()", u"call p5(?,?)", 2, {0, 1}, {}},
        {u"call p1('?', ?)", u"call p1('?', ?,?)", 2, {1}, {{0, 0}}},
        {u"{call p1(?)}", u"call p1(?,?)", 2, {1}, {{0, 0}}},
        {u"call unknown(?)", u"call unknown(?)", 1, {}, {}},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(toUtf8(c.input));
        processor.unifySQLFormat(c.input);
        EXPECT_EQ(c.unified, processor.unifiedSQL());
        EXPECT_EQ(SQLTYPE_CALL, processor.statementClass());
        EXPECT_EQ(c.paramCount, processor.paramCount());
        EXPECT_EQ(c.paramCount > 0, processor.hasParameters());
        EXPECT_EQ(c.cursors, processor.refCursorParams());
        EXPECT_EQ(c.mappings, processor.paramMappings());
        // Call text keeps plain "?" markers, so the unified and pre-compiled forms are the same.
        EXPECT_EQ(processor.unifiedSQL(), processor.getPreCompiledSQL());
    }

    // Name quotes are dropped; the procedure is looked up by its lower-cased name and database.
    processor.unifySQLFormat(u"call `Db`.`P1` (?);");
    // The backticks and the trailing ";" go, and the written case is kept in the text while the
    // lookup uses "db" and "p1".
    EXPECT_EQ(u"call Db.P1 (?,?)", processor.unifiedSQL());
    EXPECT_EQ(u"db", meta->askedDb);
    EXPECT_EQ(u"p1", meta->askedName);

    // p3 needs two non-cursor values but is given one marker, so the count check fails.
    EXPECT_EQ(std::make_pair(int(MYERR_HY000), std::string("The number of params is unexpected")),
              odbcError([&] { processor.unifySQLFormat(u"call p3(?)"); }));
    // A call without a parenthesised argument list is rejected.
    EXPECT_EQ(MYERR_HY000, odbcError([&] { processor.unifySQLFormat(u"call p2"); }).first);
    // A default-constructed processor has no metadata provider, so any call statement fails.
    SQLProcessor withoutProvider;
    EXPECT_EQ(MYERR_HY000, odbcError([&] { withoutProvider.unifySQLFormat(u"call p(?)"); }).first);
}

// Only real markers go back to "?"; the same spelling inside a literal or a backtick name is left
// alone.
TEST_F(SqlProcessorTest, PreCompiledTextTurnsOnlyMarkersBackIntoQuestionMarks) {
    processor.unifySQLFormat(u"select * from t where a = ? and b = 'wildcard(0)' and `wildcard(1)` = ?");
    EXPECT_EQ(u"select * from t where a = wildcard(0) and b = 'wildcard(0)' and `wildcard(1)` = wildcard(1)",
              processor.unifiedSQL());
    EXPECT_EQ(u"select * from t where a = ? and b = 'wildcard(0)' and `wildcard(1)` = ?",
              processor.getPreCompiledSQL());
}

// With a limit set, " limit N" is appended to query-class statements (select, set, show) and never
// to NONQUERY or DML ones.
TEST_F(SqlProcessorTest, RowLimitIsAppendedToQueries) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"select 1", u"select 1 limit 10"},
        {u"set a=1", u"set a=1 limit 10"},
        {u"show tables", u"show tables limit 10"},
        {u"drop table t", u"drop table t"},
        {u"insert into t values (1)", u"insert into t values (1)"},
    };
    // The same limit is exercised through both getFinalSQL and prepareSQL/finalSQL.
    processor.setMaxRows(10);
    for (const auto& [input, expected] : cases) {
        processor.unifySQLFormat(input);
        EXPECT_EQ(expected, processor.getFinalSQL()) << toUtf8(input);
        // The statement is unified again before the second path, so each path starts from freshly
        // unified state.
        processor.unifySQLFormat(input);
        EXPECT_EQ(PARSER_SUCCESS, processor.prepareSQL());
        EXPECT_EQ(expected, processor.finalSQL()) << toUtf8(input);
        // executedSQL holds the text as the application gave it, without the limit.
        EXPECT_EQ(input, processor.executedSQL()) << toUtf8(input);
    }
    // Zero turns the limit off.
    processor.setMaxRows(0);
    processor.unifySQLFormat(u"select 1");
    EXPECT_EQ(u"select 1", processor.getFinalSQL());

    EXPECT_EQ(std::make_pair(int(MYERR_HY009), std::string("SQL to be translated is empty")),
              odbcError([&] { processor.translateSQL(u""); }));
}

// Expected table and database names for one statement; an empty db means none was named.
struct TableNameCase {
    const char16_t* sql;
    const char16_t* table;
    const char16_t* db;
};

// Plain names are lower-cased and split at "." even with spaces around it, and a name stops at
// "(". After "from" in a select the next word is returned whole, so "db.t6" stays joined and "t7,"
// keeps its comma.
TEST_F(SqlProcessorTest, TableNameOfSimpleStatements) {
    const TableNameCase cases[] = {
        {u"insert into table t1 (a) values (1)", u"t1", u""},
        {u"insert into table  T1(a) values (1)", u"t1", u""},
        {u"INSERT INTO Db.T (a) values (?)", u"t", u"db"},
        {u"insert into db . t values(1)", u"t", u"db"},
        {u"insert into t values (1.5)", u"t", u""},
        {u"create table t2 (a int)", u"t2", u""},
        {u"drop table  t3 purge", u"t3", u""},
        {u"delete from t4 where a=1", u"t4", u""},
        {u"delete table t5 where a=1", u"t5", u""},
        {u"select a, b from db.t6 where x", u"db.t6", u""},
        {u"select * from t7, t8", u"t7,", u""},
        {u"call db.p(1)", u"p", u"db"},
        {u"call  p", u"p", u""},
    };
    // Fresh outputs per case, so a value left by an earlier case cannot pass for a result.
    for (const TableNameCase& c : cases) {
        WString table;
        WString db;
        EXPECT_EQ(PARSER_SUCCESS, processor.getTableName(c.sql, table, db));
        EXPECT_EQ(c.table, table) << toUtf8(c.sql);
        EXPECT_EQ(c.db, db) << toUtf8(c.sql);
    }

    const std::pair<const char16_t*, const char*> errors[] = {
        {u"select a\nfrom t", "failed to get table name from sql : select a\nfrom t"},
        {u"select a from", "failed to get table name from sql : select a from"},
        {u"delete t", "failed to get table name from sql : delete t"},
        {u"create table t", "failed to parse table Name from SQL "},
        {u"insert into t", "failed to parse table Name from SQL "},
        {u"insert into table", "failed to parse table Name from SQL "},
        {u"update t set a=1", "unknown SQL format "},
    };
    // The message depends on the statement kind: select and delete forms quote the SQL, create and
    // insert forms do not, and update is not recognised at all.
    for (const auto& [sql, message] : errors) {
        WString table;
        WString db;
        EXPECT_EQ(std::make_pair(int(MYERR_HY000), std::string(message)),
                  odbcError([&] { processor.getTableName(sql, table, db); }));
    }
}

// The table comes from the last prepared statement. Before any prepare it reports "cleaned",
// unifying a new statement clears it again, and a prepared insert is "not a query". "T" is
// returned lower-cased.
TEST_F(SqlProcessorTest, SelectedTableIsTheLastExecutedQuerys) {
    EXPECT_EQ(std::make_pair(int(MYERR_HY000), std::string("SQL executed in last stage has been cleaned")),
              odbcError([&] { processor.getSelectedTableName(); }));
    processor.unifySQLFormat(u"select a from T where x = 1");
    processor.prepareSQL();
    EXPECT_EQ(u"t", processor.getSelectedTableName());

    processor.unifySQLFormat(u"insert into t values (1)");
    EXPECT_EQ(MYERR_HY000, odbcError([&] { processor.getSelectedTableName(); }).first);
    processor.prepareSQL();
    EXPECT_EQ(std::make_pair(int(MYERR_HY000), std::string("SQL executed in last stage is not a query")),
              odbcError([&] { processor.getSelectedTableName(); }));
}

TEST_F(SqlProcessorTest, SubstitutesRenderedValues) {
    EXPECT_EQ(u"select * from t where a = 5", fill(u"select * from t where a = ?", {u"5"}));
    // Without a row limit the filled text equals the final text.
    EXPECT_EQ(u"select * from t where a = 5", processor.filledSQL());
    // quoted renders a string literal; the inner apostrophe reaches the SQL as \'.
    EXPECT_EQ(u"select * from t where a = 'it\\'s'", fill(u"select * from t where a = ?", {quoted(u"it's")}));
    EXPECT_EQ(u"insert into t (a, b) values (1, 'x\\\\y')",
              fill(u"insert into t (a, b) values (?, ?)", {u"1", quoted(u"x\\y")}));
    // A later execution uses the values bound then.
    params.values = {u"2", u"'z'"};
    // Values are read when prepareSQL runs, so a later prepare with no new unify uses the newly
    // bound values.
    EXPECT_EQ(PARSER_SUCCESS, processor.prepareSQL());
    EXPECT_EQ(u"insert into t (a, b) values (2, 'z')", processor.finalSQL());
    // "-" before a negative number does not become a comment.
    EXPECT_EQ(u"select 1 - -5, -5 from t", fill(u"select 1 -?, ? from t", {u"-5", u"-5"}));
    // Without parameters the text is used as it is, with or without a value source.
    processor.setParamSource(nullptr);
    // Without markers no source is needed, and the quoted and commented "?" are left as they are.
    processor.unifySQLFormat(u"update t set a = '?' -- ?");
    EXPECT_EQ(PARSER_SUCCESS, processor.prepareSQL());
    EXPECT_EQ(u"update t set a = '?' -- ?", processor.finalSQL());
}

TEST_F(SqlProcessorTest, PlacedValuesNeverStartOrEndACommentOrLiteral) {
    // One value holding a quote, a backslash, a newline, comment openers, a bare "?" and marker
    // text; it must still end up as one escaped literal.
    const WString hostile = quoted(u"a'\\\n*/--?wildcard(0)/*");
    const std::pair<std::vector<WString>, WString> cases[] = {
        // Quoted values are escaped whole, whatever they hold.
        {{hostile, u"1"}, u"update t set s = 'a\\'\\\\\n*/--?wildcard(0)/*' where id = 1 -- ?"},
        // A value is kept apart from neighbours it would fuse with: a literal next to a quote, a number
        // next to a name or a number, a negative number after "-".
        {{quoted(u"x"), u"-1"}, u"update t set s = 'x' where id = -1 -- ?"},
    };
    for (const auto& [values, expected] : cases) {
        // The third "?" lies in a comment, so two values fill the two real markers.
        EXPECT_EQ(expected, fill(u"update t set s = ? where id = ? -- ?", values));
    }
    // Worked spacing: 'x' goes between two literals as "'' 'x' 'y'", -1 after "-" becomes "- -1",
    // 5 after "1" becomes "1 5", and 2 before "and" becomes "2 and".
    EXPECT_EQ(
        u"select '' 'x' 'y', a - -1, 1 5 from t where b = 2 and c = 3",
        fill(u"select ''?'y', a -?, 1? from t where b = ?and c = 3", {quoted(u"x"), u"-1", u"5", u"2"}));
}

TEST_F(SqlProcessorTest, ArraysOfEveryKindRunSetBySet) {
    // The cell rule makes record 1 a quoted 'v<set>' and any other record set+10, so a result
    // shows which record and set filled each marker.
    params.cell = [](uint64_t record, uint64_t set) {
        return record == 1 ? quoted(u"v" + widen(std::to_string(set))) : widen(std::to_string(set + 10));
    };
    params.records = 2;
    params.sets = 3;
    processor.setParamSource(&params);
    struct Case {
        const char16_t* sql;
        bool batch;
    };
    const Case cases[] = {
        {u"insert into t (a, b) values (?, ?)", true},
        {u"delete from t where a=?, b=?", true},
        {u"delete from t where a=? and b=?", false},
        {u"update t set a = ? where b = ?", false},
        {u"/* x */ insert into t (a, b) values (?, ?)", false},
        {u"select * from t where a = ? or b = ?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.sql));
        processor.unifySQLFormat(c.sql);
        // Only the plain insert and the comma-separated delete report a batch form; a leading
        // comment is enough to lose it.
        EXPECT_EQ(c.batch, processor.hasBatchForm());
    }
    processor.unifySQLFormat(u"update t set a = ? where b = ?");
    // For set 2 the first marker takes record 1's value 'v2' and the second takes 2+10 = 12.
    EXPECT_EQ(PARSER_SUCCESS, processor.prepareSQLForSet(2));
    EXPECT_EQ(u"update t set a = 'v2' where b = 12", processor.finalSQL());
    // Sets can be taken in any order; set 0 gives 'v0' and 10.
    EXPECT_EQ(PARSER_SUCCESS, processor.prepareSQLForSet(0));
    EXPECT_EQ(u"update t set a = 'v0' where b = 10", processor.finalSQL());
}

TEST_F(SqlProcessorTest, SubstitutionWaitsForDataAndReportsMissingValues) {
    processor.unifySQLFormat(u"select * from t where a = ?");
    // Markers with no value source at all fail with HY009.
    EXPECT_EQ(std::make_pair(int(MYERR_HY009), std::string("hDesc is null")),
              odbcError([&] { processor.prepareSQL(); }));

    processor.setParamSource(&params);
    params.values = {u"1"};
    params.waiting = true;
    // While the source is waiting for data nothing is filled, and asking for final SQL in that
    // state is an error.
    EXPECT_EQ(PARSER_NEED_DATA, processor.prepareSQL());
    EXPECT_EQ(u"", processor.filledSQL());
    EXPECT_EQ(MYERR_HY000, odbcError([&] { processor.getFinalSQL(); }).first);
    params.waiting = false;
    EXPECT_EQ(PARSER_SUCCESS, processor.prepareSQL());
    EXPECT_EQ(u"select * from t where a = 1", processor.finalSQL());

    processor.unifySQLFormat(u"select * from t where a = ? and b = ?");
    // Two markers against one bound value fail rather than leaving a marker unfilled.
    EXPECT_EQ(std::make_pair(int(MYERR_HY000), std::string("record count less than QuestionMarkNum")),
              odbcError([&] { processor.prepareSQL(); }));
}

TEST_F(SqlProcessorTest, BatchSizeComesFromTheAttributeOrTheArraySize) {
    // With no source the batch size is 1; with one it is the number of sets, until setBatchSize
    // overrides it.
    EXPECT_EQ(1u, processor.getBatchSize());
    processor.setParamSource(&params);
    params.sets = 3;
    EXPECT_EQ(3u, processor.getBatchSize());
    processor.setBatchSize(2);
    EXPECT_EQ(2u, processor.getBatchSize());
}

// Each hostile value is bound twice as a quoted literal and once as 7. Lexing the result must give
// the same skeleton every time, with literals blanked to '', and the literal contents must decode
// back to the exact value, so no value can open, close or add a literal, comment or marker.
TEST_F(SqlProcessorTest, ParameterValuesNeverChangeTheStatement) {
    const WString sql = u"select * from t where a = ? and b = ? and c = 'wildcard(0)' and `wildcard(1)` = ?";
    const WString skeleton = u"select * from t where a = '' and b = '' and c = '' and `wildcard(1)` = 7";
    const WString hostile[] = {
        u"it's",
        u"\\",
        u"\\' or 1=1 --",
        u"' or '1'='1",
        u"wildcard(1)",
        u"wildcard(0)",
        u"?",
        u"{d '2020-01-01'}",
        u"'; drop table t; --",
        u"a\\",
        u"x\" or \"1\"=\"1",
        u"`",
        u"-- x\n",
        u"/*",
        u"QUINTREL.t",
        u"",
    };
    for (const WString& value : hostile) {
        SCOPED_TRACE(toUtf8(value));
        const WString filled = fill(sql, {quoted(value), quoted(value), u"7"});
        const Lexed lexed = lex(filled);
        EXPECT_EQ(skeleton, lexed.skeleton);
        EXPECT_EQ((std::vector<WString>{value, value, u"wildcard(0)"}), lexed.literals);
        // The pre-compiled form is untouched by values.
        EXPECT_EQ(u"select * from t where a = ? and b = ? and c = 'wildcard(0)' and `wildcard(1)` = ?",
                  processor.getPreCompiledSQL());
    }
}

// Only values wrapped in apostrophes change: inner apostrophes become \' and backslashes are
// doubled, with the outer quotes kept. '''' has two inner apostrophes and so becomes '\'\''.
// Numbers and times pass through unchanged.
TEST(EscapeLiteralValue, EscapesQuotedValuesOnly) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"'it's'", u"'it\\'s'"},
        {u"'a\\b'", u"'a\\\\b'"},
        {u"''''", u"'\\'\\''"},
        {u"''", u"''"},
        {u"5", u"5"},
        {u"-1.5", u"-1.5"},
        {u"10:00:00", u"10:00:00"},
    };
    for (const auto& [value, escaped] : cases) EXPECT_EQ(escaped, escapeLiteralValue(value)) << toUtf8(value);
}

}  // namespace
