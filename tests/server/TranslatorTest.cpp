/*
 * Tests the SQL translation layer: a dialect statement is tokenized, split into pieces, and one
 * piece is translated into SQLite text plus metadata such as its kind, names, comments and
 * databases to attach. Results are compared with expected strings after whitespace is collapsed.
 * Further tests check that declared column types parse into Thrift type ids and qualifiers, that
 * what CREATE TABLE stores reads back as the same type, and that procedure definitions parse into
 * parameters and steps. The helpers fix a dialect context whose current database defaults to
 * "default" and in which only three databases exist.
 */
#include <gtest/gtest.h>

#include <set>

#include "ColumnTypes.h"
#include "Procedures.h"
#include "SqlTranslator.h"

using namespace quintrel::devserver;

namespace {

// Collapses every run of whitespace to one space and drops leading and trailing whitespace, so
// expected strings need not match the translator's spacing. For example, "  a \n b  " becomes "a
// b": the leading run is skipped because out is still empty, and the trailing run sets blank but
// never emits a space.
std::string squeeze(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Only default, sales and hr count as databases; any other qualifier, such as nowhere, is unknown,
// which the rejection test relies on.
DialectContext context(const std::string& current = "default") {
    DialectContext c;
    c.currentDatabase = current;
    c.isDatabase = [](const std::string& name) {
        static const std::set<std::string> known = {"default", "sales", "hr"};
        return known.count(name) != 0;
    };
    return c;
}

// Expects the text to split into exactly one statement. A failed EXPECT_EQ does not stop the test,
// and pieces.at(0) throws std::out_of_range when nothing was split. The whole input text is passed
// along with the piece.
Statement translate(const std::string& sql, const std::string& current = "default") {
    const auto pieces = splitStatements(tokenize(sql));
    EXPECT_EQ(1u, pieces.size()) << sql;
    return translateStatement(pieces.at(0), sql, context(current));
}

struct Case {
    const char* dialect;
    const char* sqlite;
};

TEST(Translator, RewritesTheDialectIntoSqlite) {
    const Case cases[] = {
        // string literals with the client's backslash escapes; a doubled quote is one quote
        {"select 'it\\'s', 'a\\\\b', \"say \\\"hi\\\"\", 'x''y'",
         "select 'it''s', 'a\\b', 'say \"hi\"', 'x''y'"},
        // the liveness probe
        {"SELECT 'TEST_IF_CONNECTION_ALIVE' FROM SYSTEM.DUAL",
         "SELECT 'TEST_IF_CONNECTION_ALIVE' FROM system.DUAL"},
        // database qualifiers: the current database is SQLite's main
        {"select * from default.t join sales.orders o on o.id = t.id",
         "select * from main.t join \"sales\".orders o on o.id = t.id"},
        {"select `weird name` from `t`", "select \"weird name\" from \"t\""},
        // typed literals of the escape rewrites
        {"select * from t where d =  DATE '2020-01-01' and ts < TIMESTAMP '2020-01-01 10:00:00'",
         "select * from t where d = '2020-01-01' and ts < '2020-01-01 10:00:00'"},
        // LIKE escapes with a backslash
        {"select * from t where name like 'a\\%'  ", "select * from t where name like 'a\\%' ESCAPE '\\'"},
        {"select * from t where name like 'a!%' escape '!'",
         "select * from t where name like 'a!%' escape '!'"},
        // the client's row limit after the query's own
        {"select a from t limit 5 limit 10", "SELECT * FROM (select a from t limit 5 ) LIMIT 10"},
        {"select a from t limit 10", "select a from t limit 10"},
        {"select a from (select b from t limit 2) limit 10",
         "select a from (select b from t limit 2) limit 10"},
        // batch insert, plain and with a struct row key
        {"batchinsert into sales.t(a,b) batchvalues(values(1,'x'),values(2,'y'))",
         "INSERT into \"sales\".t(a,b) VALUES (1,'x'),(2,'y')"},
        {"batchinsert into t (k,a,b) batchvalues(values(named_struct('a',1,'b','x'), 1,'x'))",
         "INSERT into t (k,a,b) VALUES (json_object('a',1,'b','x'), 1,'x')"},
        // deletes: comma-separated conditions, and the row-value IN list
        {"delete from t where a=1,b='x'", "delete from t where a=1 AND b='x'"},
        {"delete from t where (A,B) in((1,'x'),(2,'y'))", "delete from t where (A,B) in((1,'x'),(2,'y'))"},
        {"insert into table t values (1)", "insert into t values (1)"},
        {"insert overwrite table t select * from s", "DELETE FROM t;INSERT INTO t select * from s"},
        {"truncate table sales.t", "DELETE FROM \"sales\".\"t\""},
        {"select cast(a as string), cast(b as int) from t", "select cast(a as TEXT), cast(b as int) from t"},
        {"select a <=> b from t", "select a IS b from t"},
        {"select * from t where a rlike '^x'", "select * from t where a REGEXP '^x'"},
    };
    // Only the translation is squeezed, so each expected string must already be single-spaced; the
    // DATE case has two spaces before DATE in its input but one in its expectation.
    for (const Case& c : cases) EXPECT_EQ(c.sqlite, squeeze(translate(c.dialect).sqlite)) << c.dialect;
}

// Column types become SQLite declarations, the partition column is appended as an ordinary column,
// and the row format and storage clauses disappear from the SQL. Column comments and the table
// comment are returned separately instead.
TEST(Translator, CreateTableKeepsTypesReadableAndTakesCommentsOut) {
    const Statement st = translate(
        "create table if not exists sales.t (a STRING COMMENT 'the a', b VARCHAR(10), c DECIMAL(10, 2),\n"
        " k struct<x:int,y:array<string>> comment 'key', d BINARY not null, e DOUBLE PRECISION)\n"
        " COMMENT 'a table' PARTITIONED BY (p STRING) ROW FORMAT DELIMITED FIELDS TERMINATED BY ',' STORED "
        "AS ORC");
    EXPECT_EQ(StatementKind::CreateTable, st.kind);
    EXPECT_EQ(
        "CREATE TABLE IF NOT EXISTS \"sales\".\"t\" (\"a\" TEXT, \"b\" VARCHAR(10), \"c\" DECIMAL TEXT(10,2) "
        "COLLATE quintrel_decimal CONSTRAINT numeric_value CHECK (quintrel_is_decimal(\"c\")), "
        "\"k\" 'struct<x:int,y:array<string>>', \"d\" BLOB not null, \"e\" DOUBLE PRECISION "
        "CONSTRAINT numeric_value CHECK (typeof(\"e\") IN ('integer', 'real', 'null') OR \"e\" IS "
        "X'80007175696E7472656C2D302E30'), \"p\" TEXT)",
        st.sqlite);
    EXPECT_EQ("sales", st.database);
    EXPECT_EQ("t", st.name);
    EXPECT_EQ("a table", st.value);
    // Only the two column comments are collected; the table comment goes to value instead.
    ASSERT_EQ(2u, st.comments.size());
    EXPECT_EQ("a", st.comments[0].column);
    EXPECT_EQ("the a", st.comments[0].comment);
    EXPECT_EQ("k", st.comments[1].column);
    // Because sales is not the current database, it is listed as a database to attach.
    EXPECT_EQ(std::vector<std::string>{"sales"}, st.attach);
}

// producesResult depends on the form as well as the kind: "set hive.x" with no value returns a
// result, while assigning one does not, and DML statements report a result.
TEST(Translator, ClassifiesTheStatementsTheServerAnswersItself) {
    struct Kind {
        const char* sql;
        StatementKind kind;
        bool result;
    };
    const Kind cases[] = {
        {"use sales", StatementKind::Use, false},
        {"set hive.x=1 limit 5", StatementKind::Set, false},
        {"set hive.x", StatementKind::Set, true},
        {"commit", StatementKind::NoOp, false},
        {"begin transaction", StatementKind::NoOp, false},
        {"rollback", StatementKind::NoOp, false},
        {"show databases like 's*'", StatementKind::ShowDatabases, true},
        {"show tables in sales", StatementKind::ShowTables, true},
        {"describe sales.t", StatementKind::Describe, true},
        {"call p(?, 1)", StatementKind::Call, false},
        {"create database if not exists x comment 'c'", StatementKind::CreateDatabase, false},
        {"drop database x cascade", StatementKind::DropDatabase, false},
        {"drop procedure if exists sales.p", StatementKind::DropProcedure, false},
        {"insert into t values (1)", StatementKind::Dml, true},
        {"update t set a = 1", StatementKind::Dml, true},
        {"create view v as select 1", StatementKind::Ddl, false},
        {"with x as (select 1) select * from x", StatementKind::Query, true},
    };
    for (const Kind& k : cases) {
        const Statement st = translate(k.sql);
        EXPECT_EQ(k.kind, st.kind) << k.sql;
        EXPECT_EQ(k.result, st.producesResult()) << k.sql;
    }
    // The name ends at the first '=', while the value keeps any later '=' and excludes the
    // trailing limit clause.
    const Statement set = translate("set hive.exec.x = a=b limit 10");
    EXPECT_EQ("hive.exec.x", set.name);
    EXPECT_EQ("a=b", set.value);
    // Arguments split at top-level commas and keep their text. A backslash-escaped quote inside a
    // literal is rewritten as a doubled quote.
    const Statement call = translate("call sales.p(?, 'a\\'b', 1 + 2)");
    EXPECT_EQ("sales", call.database);
    EXPECT_EQ("p", call.name);
    EXPECT_EQ((std::vector<std::string>{"?", "'a''b'", "1 + 2"}), call.arguments);
    const Statement drop = translate("drop database x cascade");
    EXPECT_TRUE(drop.cascade);
}

// Each statement here must throw SqlError, whether for a malformed literal, an unsupported command
// or an incomplete clause.
TEST(Translator, RejectsWhatTheServerCannotRun) {
    for (const char* sql :
         {"use", "load data inpath '/x' into table t", "select 'unterminated", "create table t like s",
          "batchinsert into t(a) values (1)", "select '\\0'", "attach database '/tmp/x' as x",
          "vacuum into '/tmp/copy.db'", " BEGIN?  :=   f(?) END "}) {
        EXPECT_THROW(translate(sql), SqlError) << sql;
    }
    // nowhere is not a known database, so translation must throw SqlError with code 10072; FAIL()
    // catches the case where nothing is thrown.
    try {
        translate("create table nowhere.t (a int)");
        FAIL();
    } catch (const SqlError& e) {
        EXPECT_EQ(10072, e.code());
    }
}

// Semicolons between a procedure's begin and end, including those after a nested case ... end, do
// not split the script, which therefore yields three pieces. The second piece is translated with
// empty source text.
TEST(Translator, SplitsScriptsButNotProcedureBodies) {
    const auto pieces = splitStatements(tokenize(
        "create table t (a int); create procedure p(out x int) as begin set x = case when 1 then 2 end; "
        "set x = 3; end; select 1;"));
    ASSERT_EQ(3u, pieces.size());
    EXPECT_EQ(StatementKind::CreateProcedure, translateStatement(pieces[1], "", context()).kind);
}

// fromDeclared applies defaults: DECIMAL without qualifiers gets precision 10 and scale 0, empty
// text reads as STRING, and "UNSIGNED BIG INT" maps to BIGINT. A struct type keeps its whole text
// as its name.
TEST(ColumnTypes, ReadsDeclaredTypesWithQualifiers) {
    using cli::TTypeId;
    struct Declared {
        const char* text;
        TTypeId::type id;
        int length, precision, scale;
        const char* name;
    };
    const Declared cases[] = {
        {"VARCHAR(20)", TTypeId::VARCHAR_TYPE, 20, 0, 0, "VARCHAR"},
        {"varchar2(30)", TTypeId::VARCHAR2_TYPE, 30, 0, 0, "VARCHAR2"},
        {"CHAR(3)", TTypeId::CHAR_TYPE, 3, 0, 0, "CHAR"},
        {"DECIMAL(10,2)", TTypeId::DECIMAL_TYPE, 0, 10, 2, "DECIMAL"},
        {"DECIMAL", TTypeId::DECIMAL_TYPE, 0, 10, 0, "DECIMAL"},
        {"TEXT", TTypeId::STRING_TYPE, 0, 0, 0, "STRING"},
        {"BLOB", TTypeId::BINARY_TYPE, 0, 0, 0, "BINARY"},
        {"INTEGER", TTypeId::INT_TYPE, 0, 0, 0, "INT"},
        {"TINYINT", TTypeId::TINYINT_TYPE, 0, 0, 0, "TINYINT"},
        {"BOOLEAN", TTypeId::BOOLEAN_TYPE, 0, 0, 0, "BOOLEAN"},
        {"DOUBLE PRECISION", TTypeId::DOUBLE_TYPE, 0, 0, 0, "DOUBLE"},
        {"FLOAT", TTypeId::FLOAT_TYPE, 0, 0, 0, "FLOAT"},
        {"DATE", TTypeId::DATE_TYPE, 0, 0, 0, "DATE"},
        {"TIMESTAMP", TTypeId::TIMESTAMP_TYPE, 0, 0, 0, "TIMESTAMP"},
        {"TIME", TTypeId::TIME_TYPE, 0, 0, 0, "TIME"},
        {"struct<a:int,b:string>", TTypeId::STRUCT_TYPE, 0, 0, 0, "struct<a:int,b:string>"},
        {"UNSIGNED BIG INT", TTypeId::BIGINT_TYPE, 0, 0, 0, "BIGINT"},
        {"", TTypeId::STRING_TYPE, 0, 0, 0, "STRING"},
    };
    for (const Declared& d : cases) {
        const ColumnType t = ColumnType::fromDeclared(d.text);
        EXPECT_EQ(d.id, t.id) << d.text;
        EXPECT_EQ(d.length, t.length) << d.text;
        EXPECT_EQ(d.precision, t.precision) << d.text;
        EXPECT_EQ(d.scale, t.scale) << d.text;
        EXPECT_EQ(d.name, t.name) << d.text;
    }
    // What CREATE TABLE stores reads back as the same type.
    for (const char* dialect :
         {"STRING", "BINARY", "VARCHAR(7)", "struct<a:int>", "DECIMAL(5,1)", "TIMESTAMP"}) {
        // sqliteDeclaredType can return a single-quoted type, as with the struct column above, so
        // the quotes are stripped before reading it back. Only the type ids are compared.
        std::string stored = sqliteDeclaredType(dialect);
        if (stored.front() == '\'') stored = stored.substr(1, stored.size() - 2);
        const ColumnType back = ColumnType::fromDeclared(stored);
        EXPECT_EQ(ColumnType::fromDeclared(dialect).id, back.id) << dialect;
    }
    // typeDesc carries qualifiers on the first entry's primitive part: precision and scale for
    // DECIMAL, and characterMaximumLength for VARCHAR. For INT the qualifiers field is left unset.
    const auto qualifiers =
        ColumnType::fromDeclared("DECIMAL(12,4)").typeDesc().types.at(0).primitiveEntry.typeQualifiers;
    EXPECT_EQ(12, qualifiers.qualifiers.at("precision").i32Value);
    EXPECT_EQ(4, qualifiers.qualifiers.at("scale").i32Value);
    const auto length =
        ColumnType::fromDeclared("VARCHAR(9)").typeDesc().types.at(0).primitiveEntry.typeQualifiers;
    EXPECT_EQ(9, length.qualifiers.at("characterMaximumLength").i32Value);
    EXPECT_FALSE(
        ColumnType::fromDeclared("INT").typeDesc().types.at(0).primitiveEntry.__isset.typeQualifiers);
}

// A mode may come before or after the parameter name, as in "b OUT VARCHAR(10)". Assignments with
// '=' or ':=' become Assign steps whose target is the parameter's index, so b gives 1. An open
// becomes an Open step and any other statement an Execute step.
TEST(Procedures, ParsesParametersAndSteps) {
    const Procedure p = parseProcedure(
        "create or replace procedure sales.p(IN a INT, b OUT VARCHAR(10), INOUT c DOUBLE, OUT r REF CURSOR)\n"
        "comment 'demo' as begin set b = upper(:a); set c := :c * 2; open r for select :a; insert into t "
        "values (:a); end");
    EXPECT_EQ("p", p.name);
    EXPECT_EQ("sales", p.database);
    EXPECT_EQ("demo", p.comment);
    ASSERT_EQ(4u, p.params.size());
    EXPECT_EQ(ParamMode::In, p.params[0].mode);
    EXPECT_EQ(ParamMode::Out, p.params[1].mode);
    EXPECT_EQ(cli::TTypeId::VARCHAR_TYPE, p.params[1].type.id);
    EXPECT_EQ(ParamMode::InOut, p.params[2].mode);
    EXPECT_TRUE(p.params[3].cursor);
    ASSERT_EQ(4u, p.steps.size());
    EXPECT_EQ(ProcedureStep::Kind::Assign, p.steps[0].kind);
    EXPECT_EQ(1u, p.steps[0].target);
    EXPECT_EQ(ProcedureStep::Kind::Assign, p.steps[1].kind);
    EXPECT_EQ(ProcedureStep::Kind::Open, p.steps[2].kind);
    EXPECT_EQ(ProcedureStep::Kind::Execute, p.steps[3].kind);

    // Rejected in turn: a cursor passed IN, an assignment to an undeclared name, opening a
    // non-cursor parameter, a body without begin and end, and a repeated parameter name.
    for (const char* bad :
         {"create procedure p(IN r REF CURSOR) as begin end",
          "create procedure p(OUT x INT) as begin set y = 1; end",
          "create procedure p(OUT x INT) as begin open x for select 1; end",
          "create procedure p(OUT x INT) as set x = 1", "create procedure p(a INT, a INT) as begin end"}) {
        EXPECT_THROW(parseProcedure(bad), SqlError) << bad;
    }
}

}  // namespace
