// The SQL engine without the network: statements of the dialect on SQLite, column-wise results, catalog
// listings and procedures.
#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "Catalog.h"
#include "Executor.h"
#include "TestClient.h"

using namespace quintrel::devserver;
using quintrel::testing::columnText;
using Rows = std::vector<std::vector<std::string>>;
using cli::TTypeId;

namespace {

// Each test gets a fresh data directory under /tmp. SessionContext is built on the DataDirectory,
// which is why TearDown destroys context_ before data_ and deletes the directory last.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quintrel-engine-test.XXXXXX";
        // ASSERT in SetUp stops the test when mkdtemp fails, before a DataDirectory is built on
        // the pattern text.
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        directory_ = pattern;
        data_ = std::make_unique<DataDirectory>(directory_);
        context_ = std::make_unique<SessionContext>(*data_);
    }
    void TearDown() override {
        context_.reset();
        data_.reset();
        [[maybe_unused]] int rc = std::system(("rm -rf " + directory_).c_str());
    }

    // Runs a whole script on the session; statements such as create table or commit give a null
    // result, and errors throw SqlError.
    std::unique_ptr<ResultSource> execute(const std::string& sql, const Parameters& parameters = {}) {
        return runScript(*context_, sql, parameters, nullptr);
    }

    // Fetches blocks until fetch reports no more rows and turns each column-wise TRowSet into
    // rows. With 25 rows and the default block of 1000, one fetch returns all 25 and false.
    static Rows read(ResultSource& result, int64_t block = 1000) {
        Rows rows;
        bool more = true;
        while (more) {
            cli::TRowSet set;
            more = result.fetch(block, false, set, nullptr);
            std::vector<std::vector<std::string>> columns;
            for (const auto& c : set.columns) columns.push_back(columnText(c));
            // The row count comes from the first column; at() throws if a later column is shorter.
            const size_t count = columns.empty() ? 0 : columns[0].size();
            for (size_t r = 0; r < count; ++r) {
                std::vector<std::string> row;
                for (const auto& c : columns) row.push_back(c.at(r));
                rows.push_back(row);
            }
            // An empty block ends the loop even if fetch still reported more rows.
            if (count == 0) break;
        }
        return rows;
    }

    Rows query(const std::string& sql) {
        auto result = execute(sql);
        // A statement without a result gives empty Rows, so it can be compared with {}.
        if (!result) return {};
        return read(*result);
    }

    std::string directory_;
    std::unique_ptr<DataDirectory> data_;
    std::unique_ptr<SessionContext> context_;
};

TEST_F(EngineTest, EveryColumnTypeTravelsInTheMemberOfItsType) {
    execute(
        "create table all_types (b BOOLEAN, t TINYINT, s SMALLINT, i INT, g BIGINT, f FLOAT, d DOUBLE, "
        "m DECIMAL(10,2), str STRING, v VARCHAR(20), v2 VARCHAR2(30), c CHAR(3), dt DATE, ts TIMESTAMP, tm "
        "TIME, "
        "bin BINARY, k struct<a:int,b:string>)");
    // Two inserts in one script separated by a semicolon; the second row is null in every column.
    // The escaped quote in 'x\'y' is stored as x'y, as the expected JSON shows.
    execute(
        "insert into all_types values (true, -7, 300, 70000, 9000000000, 1.5, -2.25, 12.5, '0123', 'v', 'w', "
        "'abc', "
        "DATE '2020-01-31', '2020-01-31 10:20:30.5', '10:20:30', X'00ff10', named_struct('a', 1, 'b', "
        "'x\\'y'));"
        "insert into all_types values (null, null, null, null, null, null, null, null, null, null, null, "
        "null, null, "
        "null, null, null, null)");
    auto result = execute("select * from all_types");
    ASSERT_TRUE(result);
    const cli::TTableSchema schema = result->schema();
    const TTypeId::type expected[] = {TTypeId::BOOLEAN_TYPE, TTypeId::TINYINT_TYPE,   TTypeId::SMALLINT_TYPE,
                                      TTypeId::INT_TYPE,     TTypeId::BIGINT_TYPE,    TTypeId::FLOAT_TYPE,
                                      TTypeId::DOUBLE_TYPE,  TTypeId::DECIMAL_TYPE,   TTypeId::STRING_TYPE,
                                      TTypeId::VARCHAR_TYPE, TTypeId::VARCHAR2_TYPE,  TTypeId::CHAR_TYPE,
                                      TTypeId::DATE_TYPE,    TTypeId::TIMESTAMP_TYPE, TTypeId::TIME_TYPE,
                                      TTypeId::BINARY_TYPE,  TTypeId::STRUCT_TYPE};
    // Positions count from 1 in declaration order.
    ASSERT_EQ(17u, schema.columns.size());
    for (size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(expected[i], schema.columns[i].typeDesc.types.at(0).primitiveEntry.type) << i;
        EXPECT_EQ(static_cast<int>(i) + 1, schema.columns[i].position);
    }
    // DECIMAL(10,2) carries precision 10 and scale 2 as qualifiers; VARCHAR2(30) carries a
    // characterMaximumLength of 30.
    const auto& decimal = schema.columns[7].typeDesc.types[0].primitiveEntry.typeQualifiers.qualifiers;
    EXPECT_EQ(10, decimal.at("precision").i32Value);
    EXPECT_EQ(2, decimal.at("scale").i32Value);
    EXPECT_EQ(30, schema.columns[10]
                      .typeDesc.types[0]
                      .primitiveEntry.typeQualifiers.qualifiers.at("characterMaximumLength")
                      .i32Value);

    cli::TRowSet set;
    // Both rows fit in a block of 100, so the fetch returns them and reports no more rows.
    EXPECT_FALSE(result->fetch(100, false, set, nullptr));
    ASSERT_EQ(17u, set.columns.size());
    const auto& c = set.columns;
    // FLOAT travels in doubleVal like DOUBLE, DECIMAL and STRUCT in stringVal, BINARY in
    // binaryVal.
    EXPECT_TRUE(c[0].__isset.boolVal && c[1].__isset.byteVal && c[2].__isset.i16Val && c[3].__isset.i32Val &&
                c[4].__isset.i64Val && c[5].__isset.doubleVal && c[6].__isset.doubleVal &&
                c[7].__isset.stringVal && c[8].__isset.stringVal && c[15].__isset.binaryVal &&
                c[16].__isset.stringVal);
    // The decimal 12.5 is written at scale 2 as "12.50", the binary as 0x followed by hex digits,
    // the struct as JSON.
    const std::vector<std::string> first = {"true",
                                            "-7",
                                            "300",
                                            "70000",
                                            "9000000000",
                                            "1.5",
                                            "-2.25",
                                            "12.50",
                                            "0123",
                                            "v",
                                            "w",
                                            "abc",
                                            "2020-01-31",
                                            "2020-01-31 10:20:30.5",
                                            "10:20:30",
                                            "0x00ff10",
                                            "{\"a\":1,\"b\":\"x'y\"}"};
    for (size_t i = 0; i < 17; ++i) {
        const std::vector<std::string> values = columnText(c[i]);
        ASSERT_EQ(2u, values.size());
        EXPECT_EQ(first[i], values[0]) << i;
        EXPECT_EQ("NULL", values[1]) << i;
    }
    // Row 1 is null in every column: bit 1 of byte 0; row 0 needs no byte of its own beyond that.
    EXPECT_EQ(std::string("\x02"), c[3].i32Val.nulls);
}

// encode() writes the Thrift binary form of the columns directly; each column is read back and
// compared with what fetch() builds. Block sizes 1, 2 and 10 cover a row per block, a partial last
// block and all three rows at once.
TEST_F(EngineTest, EncodedBlocksDecodeToTheSameColumnsAsBuiltOnes) {
    execute(
        "create table t (b BOOLEAN, t TINYINT, s SMALLINT, i INT, g BIGINT, d DOUBLE, m DECIMAL(6,3), str "
        "STRING, "
        "bin BINARY, dt DATE)");
    // The third row holds edge values: the text 'false' for a boolean, the minimum INT, the
    // maximum BIGINT, -1e300, empty text and binary, and a date that is not a date.
    execute(
        "insert into t values (true, 1, -2, 3, -4, 0.5, 1.2345, 'x', X'00', '2020-01-01'), "
        "(null, null, null, null, null, null, null, null, null, null), "
        "('false', 127, 32767, -2147483648, 9223372036854775807, -1e300, -7, '', X'', 'not a date')");
    for (const int64_t block : {1, 2, 10}) {
        // Two separate results over the same query, so each advances its own cursor.
        auto built = execute("select * from t");
        auto encoded = execute("select * from t");
        bool more = true;
        while (more) {
            cli::TRowSet expected;
            more = built->fetch(block, false, expected, nullptr);
            EncodedRows rows;
            // encode() has to report more rows exactly when fetch() does.
            EXPECT_EQ(more, encoded->encode(block, false, rows, nullptr));
            EXPECT_EQ(expected.startRowOffset, rows.startRowOffset);
            ASSERT_EQ(expected.columns.size(), rows.columns);
            auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
                reinterpret_cast<uint8_t*>(rows.bytes.data()), static_cast<uint32_t>(rows.bytes.size()));
            apache::thrift::protocol::TBinaryProtocol protocol(buffer);
            for (const cli::TColumn& column : expected.columns) {
                cli::TColumn decoded;
                decoded.read(&protocol);
                EXPECT_EQ(column, decoded) << block;
            }
            // Nothing may remain after the last column: the encoded block holds exactly the
            // columns and no trailing bytes.
            EXPECT_EQ(0u, buffer->available_read());
        }
    }
}

// A numeric column takes numbers and texts that are numbers; any other text is refused, not stored as 0.
TEST_F(EngineTest, NumericColumnsRefuseTextThatIsNoNumber) {
    execute("create table n (i int, d double, x decimal(10,2), s string)");
    // Texts that are numbers are stored in numeric columns; 'abc' is kept in the string column.
    execute("insert into n values ('42', '1.5', '2.25', 'abc')");
    EXPECT_EQ((Rows{{"42", "1.5", "2.25", "abc"}}), query("select i, d, x, s from n"));
    // Each statement, including the update and the empty text for a decimal, must fail with
    // SQLSTATE 22018.
    for (const char* sql : {"insert into n (i) values ('abc')", "insert into n (d) values ('1.5x')",
                            "insert into n (x) values ('')", "update n set i = 'x'"}) {
        try {
            execute(sql);
            ADD_FAILURE() << sql << " was accepted";
        } catch (const SqlError& e) {
            EXPECT_EQ("22018", e.sqlState()) << sql;
        }
    }
    // Still one row: the refused inserts stored nothing.
    EXPECT_EQ((Rows{{"1"}}), query("select count(*) from n"));
}

// Decimals keep every digit and still compare, order and add up as numbers; a double keeps its negative
// zero whether it comes as a literal or as a bound value.
TEST_F(EngineTest, DecimalsStayExactAndDoublesKeepNegativeZero) {
    execute("create table m (k int, x decimal(38,10), d double)");
    // Rows 1 and 2 differ only in the tenth fraction digit, which a double could not keep apart;
    // '1e1' is stored as 10.
    execute(
        "insert into m values (1, '9999999999999999999999999999.9999999999', 1.5), "
        "(2, '9999999999999999999999999999.9999999998', -0.0), (3, -0.5, 0), (4, '1e1', 2), (5, 9.99, -1)");
    // The bound text has eleven fraction digits and is rounded half away from zero at scale 10 to
    // -0.0000000001; the bound -0.0 reads back as "-0".
    execute("insert into m values (6, ?, ?)", {Value::text("-0.00000000005"), Value::real(-0.0)});
    EXPECT_EQ((Rows{{"1", "9999999999999999999999999999.9999999999", "1.5"},
                    {"2", "9999999999999999999999999999.9999999998", "-0"},
                    {"3", "-0.5000000000", "0"},
                    {"4", "10.0000000000", "2"},
                    {"5", "9.9900000000", "-1"},
                    {"6", "-0.0000000001", "-0"}}),
              query("select k, x, d from m order by k"));
    // Decimals order as numbers: k3 (-0.5), k6 (-0.0000000001), k5 (9.99), k4 (10), k2, k1. The
    // bound '...99985' lies between k2 and k1, so only k1 is greater. For d, the -0 of k2 and k6
    // is not below 0, so only k5 matches.
    const std::pair<const char*, Rows> cases[] = {
        {"select k from m order by x", {{"3"}, {"6"}, {"5"}, {"4"}, {"2"}, {"1"}}},
        {"select k from m order by x desc limit 2", {{"1"}, {"2"}}},
        {"select k from m where x > 9.995 order by k", {{"1"}, {"2"}, {"4"}}},
        {"select k from m where x = 10", {{"4"}}},
        {"select k from m where x = '10.000'", {{"4"}}},
        {"select k from m where x between -1 and 0 order by k", {{"3"}, {"6"}}},
        {"select k from m where x > '9999999999999999999999999999.99999999985'", {{"1"}}},
        {"select k from m where x in (9.99, 10) order by k", {{"4"}, {"5"}}},
        {"select x + 1 from m where k = 4", {{"11"}}},
        {"select max(x) from m", {{"9999999999999999999999999999.9999999999"}}},
        {"select k from m where d < 0 order by k", {{"5"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, query(c.first)) << c.first;

    // More digits than the scale: rounded half away from zero when read, with the carry; no negative zero.
    execute("create table r (k int, x decimal(5,2))");
    // At scale 2, '9.995' becomes 10.00 with the carry, '-0.004' becomes 0.00 without a minus
    // sign, and '-1.005' becomes -1.01 away from zero.
    execute("insert into r values (1, '9.995'), (2, '-0.004'), (3, '123'), (4, '-1.005')");
    EXPECT_EQ((Rows{{"10.00"}, {"0.00"}, {"123.00"}, {"-1.01"}}), query("select x from r order by k"));
}

TEST_F(EngineTest, DmlAnswersWithTheRowCountColumn) {
    execute("create table t (a INT, b STRING)");
    // The batch form inserts one row for each values(...) group, three here.
    auto inserted = execute("batchinsert into t(a,b) batchvalues(values(1,'x'),values(2,'y'),values(3,'z'))");
    ASSERT_TRUE(inserted);
    ASSERT_EQ(1u, inserted->columns().size());
    EXPECT_EQ("__quintrel_rowcount", inserted->columns()[0].name);
    EXPECT_EQ((Rows{{"3 rows"}}), read(*inserted));
    // The comma joins conditions so that all must hold: a=2,b='x' matches nothing because row 2
    // has b='y'.
    EXPECT_EQ((Rows{{"1 row"}}), query("delete from t where a=1,b='x'"));
    EXPECT_EQ((Rows{{"0 rows"}}), query("delete from t where a=2,b='x'"));
    // The tuple IN matches the two remaining rows, and column names are matched without regard to
    // case.
    EXPECT_EQ((Rows{{"2 rows"}}), query("delete from t where (A,B) in((2,'y'),(3,'z'))"));
    // The table is empty by now, so the update reports 0 rows.
    EXPECT_EQ((Rows{{"0 rows"}}), query("update t set a = 1"));
    // DDL and commit give no result at all, not a row count.
    EXPECT_FALSE(execute("create table u (a int)"));
    EXPECT_FALSE(execute("commit"));
}

TEST_F(EngineTest, DatabasesQualifiedNamesAndSystemViews) {
    execute("create database sales comment 'the sales'");
    execute("create table sales.orders (id INT, item STRING) COMMENT 'all orders'");
    execute("insert into sales.orders values (1, 'pen')");
    // The view body names orders without a database, and selecting from v after "use sales" yields
    // the sales row.
    execute("create view sales.v as select item from orders");
    execute("create table local (x INT)");
    EXPECT_EQ((Rows{{"1", "pen"}}), query("select * from sales.orders"));
    execute("use sales");
    EXPECT_EQ("sales", context_->database());
    EXPECT_EQ((Rows{{"pen"}}), query("select * from v"));
    // After "use sales", default.local is still reachable through its qualified name.
    EXPECT_EQ((Rows{{"0"}}), query("select count(*) from default.local"));
    EXPECT_EQ((Rows{{"default"}, {"sales"}}),
              query("select database_name from system.databases_v order by 1"));
    // nullif turns the empty commentstring of the table without a comment into NULL.
    EXPECT_EQ(
        (Rows{{"default", "local", "NULL"}, {"sales", "orders", "all orders"}}),
        query("select database_name, table_name, nullif(commentstring, '') from system.tables_v order by 1"));
    EXPECT_EQ((Rows{{"sales", "v"}}), query("select database_name, view_name from system.views_v"));
    EXPECT_EQ((Rows{{"TEST_IF_CONNECTION_ALIVE"}}),
              query("SELECT 'TEST_IF_CONNECTION_ALIVE' FROM SYSTEM.DUAL"));
    EXPECT_EQ((Rows{{"default"}, {"sales"}}), query("show databases"));
    EXPECT_EQ((Rows{{"orders"}, {"v"}}), query("show tables"));
    EXPECT_THROW(execute("use nowhere"), SqlError);
    // Drop is refused while sales is the current database, then while it holds tables without
    // cascade; cascade removes it from the data directory.
    EXPECT_THROW(execute("drop database sales"), SqlError);  // the current one
    execute("use default");
    EXPECT_THROW(execute("drop database sales"), SqlError);  // not empty
    execute("drop database sales cascade");
    EXPECT_FALSE(data_->exists("sales"));
}

TEST_F(EngineTest, FetchesInBlocksAndRestartsFromTheFirstRow) {
    auto result = execute(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 25) select i from n");
    ASSERT_TRUE(result);
    cli::TRowSet set;
    // A true second argument restarts at the first row. Twenty-five rows in blocks of 10 give
    // offsets 0 and 10, then five rows with false, then an empty block, and a restart with a block
    // of 3 gives 1, 2, 3.
    EXPECT_TRUE(result->fetch(10, true, set, nullptr));
    EXPECT_EQ(0, set.startRowOffset);
    EXPECT_EQ("1", columnText(set.columns[0]).front());
    EXPECT_TRUE(result->fetch(10, false, set, nullptr));
    EXPECT_EQ(10, set.startRowOffset);
    EXPECT_EQ("11", columnText(set.columns[0]).front());
    EXPECT_FALSE(result->fetch(10, false, set, nullptr));
    EXPECT_EQ(5u, columnText(set.columns[0]).size());
    EXPECT_FALSE(result->fetch(10, false, set, nullptr));
    EXPECT_TRUE(columnText(set.columns[0]).empty());
    EXPECT_TRUE(result->fetch(3, true, set, nullptr));
    EXPECT_EQ(0, set.startRowOffset);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), columnText(set.columns[0]));
}

TEST_F(EngineTest, ParametersBindToMarkersInOrder) {
    execute("create table t (a INT, b STRING)");
    // Markers take the values in order, and the apostrophe in the bound text needs no escaping.
    execute("insert into t values (?, ?)", {Value::integer(4), Value::text("it's")});
    EXPECT_EQ((Rows{{"4", "it's"}}), query("select * from t"));
    auto result = execute("select b from t where a = ?", {Value::integer(4)});
    EXPECT_EQ((Rows{{"it's"}}), read(*result));
}

TEST_F(EngineTest, ProceduresComputeOutputsAndOpenCursors) {
    execute("create table t (a INT, b STRING); insert into t values (1, 'one'), (2, 'two'), (3, 'three')");
    // The procedure reads parameters as :name; n counts rows with a >= lo, label gains "!", and
    // rows is opened as a cursor.
    execute(
        "create procedure p(IN lo INT, OUT n BIGINT, INOUT label STRING, OUT rows REF CURSOR) as begin\n"
        "  set n = (select count(*) from t where a >= :lo);\n"
        "  set label = :label || '!';\n"
        "  open rows for select a, b from t where a >= :lo order by a;\n"
        "end");
    // Builds the Statement by hand so callProcedure can be called directly, outside runScript.
    const Statement call = translateStatement(splitStatements(tokenize("call p(?, ?, ?, ?)"))[0],
                                              "call p(?, ?, ?, ?)", context_->dialect());
    // Arguments are positional: IN 2, a null for the OUT, "hi" for the INOUT and an empty Value
    // for the cursor. Outputs come back at the same indexes: two rows have a >= 2, the label is
    // "hi!", and cursors[3] holds the open cursor.
    CallOutcome outcome = callProcedure(
        *context_, call, {Value::integer(2), Value::null(), Value::text("hi"), Value()}, nullptr);
    EXPECT_EQ(2, outcome.values[1].asInteger());
    EXPECT_EQ("hi!", outcome.values[2].asText());
    ASSERT_TRUE(outcome.cursors[3]);
    EXPECT_EQ((Rows{{"2", "two"}, {"3", "three"}}), read(*outcome.cursors[3]));

    // A direct call answers with its first cursor.
    EXPECT_EQ((Rows{{"3", "three"}}), query("call p(3, null, 'x', null)"));
    // A wrong argument count and an unknown procedure both throw SqlError.
    EXPECT_THROW(execute("call p(1)"), SqlError);
    EXPECT_THROW(execute("call nosuch(1)"), SqlError);
    // Creating over an existing procedure is refused unless "or replace" is given.
    EXPECT_THROW(execute("create procedure p(out x int) as begin set x = 1; end"), SqlError);
    execute("create or replace procedure p(out x int) as begin set x = 1; end");
    // The replaced p has no cursor; the call still answers with the single row 1.
    EXPECT_EQ((Rows{{"1"}}), query("call p(null)"));
    // Dropping works once; a second drop of the same name throws.
    execute("drop procedure p");
    EXPECT_THROW(execute("drop procedure p"), SqlError);
}

TEST_F(EngineTest, SettingsAreRecordedInTheSession) {
    // Only "batch" is recorded from "batch limit 10", while "two words" is kept whole.
    execute("set transaction.type=batch limit 10");
    execute("set b.key = two words");
    // Naming a key reads one setting; a bare "set" lists all, ordered by key; an unknown key
    // answers "nothing is undefined".
    EXPECT_EQ((Rows{{"transaction.type=batch"}}), query("set transaction.type"));
    EXPECT_EQ((Rows{{"b.key=two words"}, {"transaction.type=batch"}}), query("set"));
    EXPECT_EQ((Rows{{"nothing is undefined"}}), query("set nothing"));
}

TEST_F(EngineTest, CatalogListingsUseOdbcLayouts) {
    // The script gives k a struct column with a comment, a NOT NULL column, a plain and a unique
    // index, a view and a commented procedure.
    execute(
        "create table k (ckey struct<region:string,id:int> COMMENT 'row key', flag BOOLEAN, name STRING NOT "
        "NULL, "
        "price DECIMAL(8,2)); create index k_name on k(name); create unique index k_price on k(price);"
        "create view kv as select name from k;"
        "create procedure kp(IN a INT, OUT c REF CURSOR) comment 'p' as begin open c for select :a; end");
    auto columns = catalog::columns(*data_, std::string(""), std::string("k"), std::nullopt, "default");
    const Rows rows = read(*columns);
    ASSERT_EQ(4u, rows.size());
    // Each row of the listing has 18 columns; pick keeps the nine named in the comment above.
    EXPECT_EQ(18u, columns->columns().size());
    // TABLE_SCHEM, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS, NULLABLE, REMARKS, ORDINAL
    auto pick = [](const std::vector<std::string>& r) {
        return std::vector<std::string>{r[1], r[3], r[4], r[5], r[6], r[8], r[10], r[11], r[16]};
    };
    // The struct column reports 2147483647 as its size and keeps its comment as REMARKS; ordinals
    // follow declaration order.
    EXPECT_EQ((std::vector<std::string>{"default", "ckey", "12", "struct<region:string,id:int>", "2147483647",
                                        "NULL", "1", "row key", "1"}),
              pick(rows[0]));
    EXPECT_EQ((std::vector<std::string>{"default", "flag", "16", "BOOLEAN", "1", "NULL", "1", "NULL", "2"}),
              pick(rows[1]));
    // NOT NULL turns NULLABLE into 0.
    EXPECT_EQ(
        (std::vector<std::string>{"default", "name", "12", "STRING", "2147483647", "NULL", "0", "NULL", "3"}),
        pick(rows[2]));
    // DECIMAL(8,2) reports a size of 8 and 2 decimal digits.
    EXPECT_EQ((std::vector<std::string>{"default", "price", "3", "DECIMAL", "8", "2", "1", "NULL", "4"}),
              pick(rows[3]));

    // Tables and views are listed together with their type; the procedure is not.
    const Rows tables = read(*catalog::tables(*data_, std::nullopt, std::nullopt, std::nullopt, "default"));
    EXPECT_EQ((Rows{{"NULL", "default", "k", "TABLE", "NULL"}, {"NULL", "default", "kv", "VIEW", "NULL"}}),
              tables);
    // "d%" and "k%" are patterns, and the type list holds the quoted 'VIEW', so only kv remains.
    const Rows views = read(*catalog::tables(*data_, std::string("d%"), std::string("k%"),
                                             std::vector<std::string>{"'VIEW'"}, ""));
    EXPECT_EQ(1u, views.size());

    // Column 4 tells the parameter kind and column 6 the type name; the cursor parameter's kind
    // differs from the IN one.
    const Rows parameters =
        read(*catalog::procedureColumns(*data_, std::nullopt, std::string("kp"), std::nullopt, ""));
    ASSERT_EQ(2u, parameters.size());
    EXPECT_EQ("INT", parameters[0][6]);
    EXPECT_EQ("1", parameters[0][4]);
    EXPECT_EQ("REF CURSOR", parameters[1][6]);
    EXPECT_EQ("4", parameters[1][4]);
    const Rows procedures = read(*catalog::procedures(*data_, std::nullopt, std::nullopt, ""));
    EXPECT_EQ((Rows{{"NULL", "default", "kp", "1", "0", "1", "p", "1"}}), procedures);

    // "K" still finds table k; with 1, the table statistics row comes first, followed by both
    // indexes.
    const Rows all = read(*catalog::statistics(*data_, std::nullopt, std::string("K"), 1, "default"));
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("0", all[0][6]);  // SQL_TABLE_STAT
    // With 0 only the unique index is listed after the statistics row, so k_price is second.
    const Rows unique = read(*catalog::statistics(*data_, std::nullopt, std::string("k"), 0, "default"));
    ASSERT_EQ(2u, unique.size());
    EXPECT_EQ("k_price", unique[1][5]);

    // The type code selects the three string type names; code 0 lists all 16 types.
    const Rows varchar = read(*catalog::typeInfo(12));
    std::vector<std::string> names;
    for (const auto& r : varchar) names.push_back(r[0]);
    EXPECT_EQ((std::vector<std::string>{"STRING", "VARCHAR", "VARCHAR2"}), names);
    EXPECT_EQ(16u, read(*catalog::typeInfo(0)).size());
    EXPECT_EQ("TIMESTAMP", read(*catalog::typeInfo(11)).at(0)[0]);
}

}  // namespace
