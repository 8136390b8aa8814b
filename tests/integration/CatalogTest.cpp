// Catalog functions through the driver manager against the development server: the result columns (names
// and SQL types through SQLDescribeColW) and rows of every function with null, empty, exact and pattern
// name arguments; the table listings of SQLTables and its table-type lists; the empty layouts.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// A name argument: null, or a wide text with its length (SQL_NTS by default).
struct Name {
    // A null text is passed as a null argument. The length is passed as given, so an explicit
    // length can cut a longer text or reach past an embedded zero.
    const char16_t* text = nullptr;
    SQLSMALLINT length = 0;
    // The wide ODBC functions take non-const SQLWCHAR*; the cast relies on SQLWCHAR having
    // char16_t's size.
    SQLWCHAR* data() const { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text)); }
};
// A null pointer with length 0.
const Name kNull{};
Name nts(const char16_t* text) {
    return {text, SQL_NTS};
}

using Columns = std::vector<std::pair<std::string, SQLSMALLINT>>;

class Catalog : public ServerSession {
  protected:
    // Passes each Name's pointer and length in SQLTablesW's argument order.
    SQLRETURN tables(Name catalog, Name schema, Name table, Name types) {
        return SQLTablesW(stmt, catalog.data(), catalog.length, schema.data(), schema.length, table.data(),
                          table.length, types.data(), types.length);
    }
    // Passes each Name's pointer and length in SQLColumnsW's argument order.
    SQLRETURN columns(Name catalog, Name schema, Name table, Name column) {
        return SQLColumnsW(stmt, catalog.data(), catalog.length, schema.data(), schema.length, table.data(),
                           table.length, column.data(), column.length);
    }
    // Names and SQL types of the result columns.
    Columns describe() {
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &count));
        Columns out;
        // Result columns are numbered from 1.
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
            // The buffer length is given in characters, 64 wide characters here.
            SQLWCHAR name[64];
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQL_SUCCESS,
                      SQLDescribeColW(stmt, i, name, 64, &nameLength, &type, &size, &digits, &nullable));
            std::string narrow;
            // Each UTF-16 unit is narrowed by a plain cast, so only ASCII names compare correctly
            // against the expected layouts.
            for (SQLSMALLINT c = 0; c < nameLength; ++c) narrow += static_cast<char>(name[c]);
            out.emplace_back(narrow, type);
        }
        return out;
    }
    // The chosen columns (1-based) of every row.
    Rows pick(const std::vector<size_t>& columns) {
        Rows out;
        for (const auto& row : fetchText()) {
            std::vector<std::string> picked;
            // Indexes are 1-based; at() throws for a column past the row's end.
            for (size_t c : columns) picked.push_back(row.at(c - 1));
            out.push_back(picked);
        }
        return out;
    }
    // Rows (schema, table, type) of a table listing, the listing's own order kept.
    Rows listed() { return pick({2, 3, 4}); }
    // Keeps rows whose first picked value is the schema; callers pass rows that start with the
    // schema column.
    static Rows only(const Rows& rows, const std::string& schema) {
        Rows out;
        for (const auto& row : rows)
            if (row[0] == schema) out.push_back(row);
        return out;
    }
};

// The five SQLTables result columns, all described as SQL_VARCHAR.
const Columns kTablesLayout = {{"TABLE_CAT", SQL_VARCHAR},
                               {"TABLE_SCHEM", SQL_VARCHAR},
                               {"TABLE_NAME", SQL_VARCHAR},
                               {"TABLE_TYPE", SQL_VARCHAR},
                               {"REMARKS", SQL_VARCHAR}};

// The other names null, or empty as ODBC writes SQL_ALL_CATALOGS and SQL_ALL_SCHEMAS.
TEST_F(Catalog, TablesListsCatalogAndSchemas) {
    for (const Name& other : {kNull, nts(u"")}) {
        SCOPED_TRACE(other.text ? "empty" : "null");
        // Catalog "%" with the other names null or empty asks for the catalog list alone: a single
        // QUINTREL row.
        ASSERT_EQ(SQL_SUCCESS, tables(nts(u"%"), other, other, kNull)) << diag();
        // Only the listed column has values; ODBC leaves the others NULL.
        EXPECT_EQ((Rows{{"QUINTREL", "NULL", "NULL", "NULL", "NULL"}}), fetchText());

        // Schema "%" asks for the schema list. The checks use find, so other schemas in the
        // listing do not matter; catalog and type must be NULL.
        ASSERT_EQ(SQL_SUCCESS, tables(other, nts(u"%"), other, kNull)) << diag();
        const Rows schemas = pick({1, 2, 4});
        EXPECT_NE(schemas.end(), std::find(schemas.begin(), schemas.end(),
                                           std::vector<std::string>{"NULL", "sample", "NULL"}));
        EXPECT_NE(schemas.end(), std::find(schemas.begin(), schemas.end(),
                                           std::vector<std::string>{"NULL", "default", "NULL"}));
    }
}

TEST_F(Catalog, TablesOfEveryTypeThroughTheServerListing) {
    const Rows sample = {{"sample", "all_types", "TABLE"},
                         {"sample", "customers", "TABLE"},
                         {"sample", "orders", "TABLE"},
                         {"sample", "order_totals", "VIEW"}};
    // (Types "%" alone with no names asks for the table-type list: CatalogResultsCarryOdbcNames.)
    for (const Name& types : {Name{u"", 0}, nts(u""), nts(u"'%'"), nts(u"TABLE,%")}) {
        SCOPED_TRACE(types.text);
        ASSERT_EQ(SQL_SUCCESS, tables(kNull, kNull, kNull, types)) << diag();
        EXPECT_EQ(kTablesLayout, describe());
        // REMARKS is picked as the fourth value so that all_types' remark can be checked, then
        // dropped. The comparison relies on the listing order all_types, customers, orders,
        // order_totals.
        Rows rows = only(pick({2, 3, 4, 5}), "sample");
        ASSERT_EQ(4u, rows.size());
        EXPECT_EQ("one column of every type", rows[0][3]);
        for (auto& row : rows) row.pop_back();
        EXPECT_EQ(sample, rows);
    }
}

TEST_F(Catalog, TablesThroughTheSystemViews) {
    const Rows tablesAndView = {{"sample", "orders", "TABLE"}, {"sample", "order_totals", "VIEW"}};
    struct Case {
        Name types;
        Rows expected;
    };
    const Case cases[] = {
        {kNull, tablesAndView},
        {nts(u"'TABLE','VIEW'"), tablesAndView},
        {nts(u"%,TABLE"), tablesAndView},
        {nts(u"TABLE"), {tablesAndView[0]}},
        {nts(u"`TABLE`"), {tablesAndView[0]}},
        {nts(u"VIEW"), {tablesAndView[1]}},
        // The second piece is " VIEW", which names no type.
        {nts(u"TABLE, VIEW"), {tablesAndView[0]}},
    };
    for (const Case& c : cases) {
        // Builds a narrow string from the char16_t units, one byte each, for the trace.
        SCOPED_TRACE(
            c.types.text
                ? std::string(c.types.text, c.types.text + std::char_traits<char16_t>::length(c.types.text))
                : "null");
        // Schema "sam%" and table "order%" narrow the listing to orders and order_totals, which
        // the type list then filters.
        ASSERT_EQ(SQL_SUCCESS, tables(kNull, nts(u"sam%"), nts(u"order%"), c.types)) << diag();
        EXPECT_EQ((Columns{{"TABLE_CAT", SQL_VARCHAR},
                           {"TABLE_SCHEM", SQL_VARCHAR},
                           {"TABLE_NAME", SQL_VARCHAR},
                           {"TABLE_TYPE", SQL_VARCHAR},
                           {"REMARKS", SQL_VARCHAR}}),
                  describe());
        // TABLE_CAT must be QUINTREL on every row and is then removed; both sides are sorted, so
        // only the set of rows counts here, not their order.
        Rows rows = pick({1, 2, 3, 4});
        for (auto& row : rows) {
            EXPECT_EQ("QUINTREL", row[0]);
            row.erase(row.begin());
        }
        std::sort(rows.begin(), rows.end());
        Rows expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, rows);
    }

    // A lowercase type, SYSTEM TABLE, and a quoted % with a schema given are each refused with
    // this exact message.
    for (const char16_t* types : {u"table", u"SYSTEM TABLE", u"'%'"}) {
        EXPECT_EQ(SQL_ERROR, tables(kNull, nts(u"sample"), kNull, nts(types)));
        EXPECT_EQ("HY000: Not supported table type!", diag());
    }

    // "_" is the one-character wildcard; "\" makes it an ordinary character.
    ASSERT_EQ(SQL_SUCCESS, tables(kNull, nts(u"sample"), nts(u"order_total_"), kNull)) << diag();
    // order_total_ matches order_totals through the trailing one-character wildcard.
    EXPECT_EQ((Rows{{"sample", "order_totals", "VIEW"}}), listed());
    ASSERT_EQ(SQL_SUCCESS, tables(kNull, nts(u"sample"), nts(u"all\\_types"), kNull)) << diag();
    EXPECT_EQ((Rows{{"sample", "all_types", "TABLE"}}), listed());
    // The escaped underscore with no wildcard after it matches only a table named exactly all_t,
    // and there is none.
    ASSERT_EQ(SQL_SUCCESS, tables(kNull, nts(u"sample"), nts(u"all\\_t"), kNull)) << diag();
    EXPECT_EQ(Rows{}, listed());
    // Non-null empty names restrict nothing.
    ASSERT_EQ(SQL_SUCCESS, tables(nts(u""), nts(u""), nts(u""), kNull)) << diag();
    // The four sample objects are all listed.
    EXPECT_EQ(4u, only(listed(), "sample").size());
    // The length, not the terminator, ends a name; an embedded zero ends it too.
    ASSERT_EQ(SQL_SUCCESS, tables(kNull, nts(u"sample"), Name{u"ordersXYZ", 6}, kNull)) << diag();
    EXPECT_EQ((Rows{{"sample", "orders", "TABLE"}}), listed());
    // Length 10 spans "orders\0XYZ", but the zero ends the name at "orders" as well.
    ASSERT_EQ(SQL_SUCCESS, tables(kNull, nts(u"sample"), Name{u"orders\0XYZ", 10}, kNull)) << diag();
    EXPECT_EQ((Rows{{"sample", "orders", "TABLE"}}), listed());
}

TEST_F(Catalog, TablePatternsAreDataNotSql) {
    // A table whose name holds an apostrophe and a backslash is found by exactly that name.
    {
        // (The escape rewriting takes an apostrophe inside backquotes for a literal.)
        OdbcConnection raw;
        // This connection turns escape rewriting off, so the backquoted apostrophe reaches the
        // server as part of the name.
        ASSERT_TRUE(SQL_SUCCEEDED(raw.driverConnect(connectionString() + ";Use_Escape=false"))) << raw.diag();
        SQLHSTMT other = nullptr;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &other));
        ASSERT_EQ(SQL_SUCCESS, exec(other, "create table `it's\\x` (a int)"))
            << diagnostics(SQL_HANDLE_STMT, other);
        SQLFreeHandle(SQL_HANDLE_STMT, other);
    }
    // In the pattern a backslash escapes the next character: the C++ literal gives it's\\x, which
    // matches only the table it's\x.
    ASSERT_EQ(SQL_SUCCESS, tables(kNull, nts(u"default"), nts(u"it's\\\\x"), nts(u"TABLE"))) << diag();
    EXPECT_EQ((Rows{{"default", "it's\\x", "TABLE"}}), listed());

    // Texts that would end the literal or the query find nothing and change nothing.
    const char16_t* hostile[] = {
        u"x' or 1=1 or '",
        u"x\\' or 1=1 --",
        u"x\\",
        u"' union select 1,2,3,4,5 from system.dual where '1'='1",
        u"{fn ucase('x')}?",
        u"QUINTREL.x'; drop table orders; --",
    };
    for (const char16_t* text : hostile) {
        for (bool asSchema : {true, false}) {
            // Each text is tried as a schema pattern and as a table pattern; both calls must
            // succeed and list nothing.
            ASSERT_EQ(SQL_SUCCESS, asSchema
                                       ? tables(kNull, nts(text), kNull, kNull)
                                       : tables(kNull, nts(u"sample"), nts(text), nts(u"'TABLE','VIEW'")))
                << diag();
            EXPECT_EQ(Rows{}, fetchText());
        }
    }
    // orders still has its 5 rows, so no text ran as SQL.
    EXPECT_EQ((Rows{{"5"}}), query("select count(*) from sample.orders"));
}

// The 18 SQLColumns result columns; the pick() indexes below are 1-based positions in this list.
const Columns kColumnsLayout = {
    {"TABLE_CAT", SQL_VARCHAR},         {"TABLE_SCHEM", SQL_VARCHAR},      {"TABLE_NAME", SQL_VARCHAR},
    {"COLUMN_NAME", SQL_VARCHAR},       {"DATA_TYPE", SQL_SMALLINT},       {"TYPE_NAME", SQL_VARCHAR},
    {"COLUMN_SIZE", SQL_INTEGER},       {"BUFFER_LENGTH", SQL_INTEGER},    {"DECIMAL_DIGITS", SQL_SMALLINT},
    {"NUM_PREC_RADIX", SQL_SMALLINT},   {"NULLABLE", SQL_SMALLINT},        {"REMARKS", SQL_VARCHAR},
    {"COLUMN_DEF", SQL_VARCHAR},        {"SQL_DATA_TYPE", SQL_SMALLINT},   {"SQL_DATETIME_SUB", SQL_SMALLINT},
    {"CHAR_OCTET_LENGTH", SQL_INTEGER}, {"ORDINAL_POSITION", SQL_INTEGER}, {"IS_NULLABLE", SQL_VARCHAR}};

TEST_F(Catalog, ColumnsWithNullEmptyExactAndPatternNames) {
    const std::string t = table();
    run("create table " + t + " (id int not null, name string, price decimal(8,2))");
    // Widens each byte of the ASCII table name into one UTF-16 unit.
    std::u16string wide(t.begin(), t.end());

    // The current database for an empty schema; every database for a null one.
    for (const Name& schema : {nts(u""), kNull, nts(u"def%")}) {
        ASSERT_EQ(SQL_SUCCESS, columns(kNull, schema, nts(wide.c_str()), kNull)) << diag();
        EXPECT_EQ(kColumnsLayout, describe());
        // Picked: schema, table, column, DATA_TYPE, TYPE_NAME, NULLABLE, IS_NULLABLE; e.g. id is 4
        // (SQL_INTEGER), INT, 0, NO, since it is not null.
        EXPECT_EQ((Rows{{"default", t, "id", "4", "INT", "0", "NO"},
                        {"default", t, "name", "12", "STRING", "1", "YES"},
                        {"default", t, "price", "3", "DECIMAL", "1", "YES"}}),
                  pick({2, 3, 4, 5, 6, 11, 18}));
    }
    // %i%e needs an i with an e somewhere after it: price matches, while id has no e and name has
    // no i.
    ASSERT_EQ(SQL_SUCCESS, columns(kNull, nts(u"default"), nts(wide.c_str()), nts(u"%i%e"))) << diag();
    // COLUMN_SIZE 8 and DECIMAL_DIGITS 2 come from decimal(8,2).
    EXPECT_EQ((Rows{{"price", "8", "2"}}), pick({4, 7, 9}));
    ASSERT_EQ(SQL_SUCCESS, columns(nts(u"QUINTREL"), nts(u"sample"), nts(u"all_types"), nts(u"id")))
        << diag();
    // REMARKS carries the column's remark text; ORDINAL_POSITION is 1.
    EXPECT_EQ((Rows{{"id", "row number", "1"}}), pick({4, 12, 17}));
    ASSERT_EQ(SQL_SUCCESS, columns(kNull, nts(u"sample"), nts(u"all_types"), kNull)) << diag();
    // all_types has 16 columns.
    EXPECT_EQ(16u, fetchText().size());
    ASSERT_EQ(SQL_SUCCESS, columns(kNull, nts(u"sample"), nts(u"no_such_table"), kNull)) << diag();
    EXPECT_EQ(Rows{}, fetchText());

    // Bound columns and SQLFetch read a catalog result like any other.
    ASSERT_EQ(SQL_SUCCESS, columns(kNull, nts(u"sample"), nts(u"orders"), kNull)) << diag();
    SQLWCHAR name[32];
    SQLSMALLINT dataType = 0;
    SQLLEN nameLength = 0, typeIndicator = 0;
    // The buffer length is in bytes: 32 wide characters make 64.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 4, SQL_C_WCHAR, name, sizeof name, &nameLength));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 5, SQL_C_SSHORT, &dataType, 0, &typeIndicator));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    // The indicator counts bytes: "order_id" is 8 characters, so 16.
    EXPECT_EQ(16, nameLength);
    EXPECT_EQ(u"order_id", std::u16string(reinterpret_cast<char16_t*>(name), 8));
    // DATA_TYPE arrives as a short through the SQL_C_SSHORT binding.
    EXPECT_EQ(SQL_BIGINT, dataType);
}

TEST_F(Catalog, FailingServerCallReportsTheLibraryMessage) {
    // This session setting names GetColumns, and the next SQLColumns call fails with a message
    // that starts with the state.
    run("set quintrel.fault=exception:GetColumns");
    EXPECT_EQ(SQL_ERROR, columns(kNull, nts(u"sample"), nts(u"orders"), kNull));
    const std::string message = diag();
    EXPECT_EQ(0u, message.find("HY000: ")) << message;
    // The message must hold more than the 7-character "HY000: " prefix.
    EXPECT_GT(message.size(), 7u);
    // The statement is usable again at once.
    ASSERT_EQ(SQL_SUCCESS, columns(kNull, nts(u"sample"), nts(u"orders"), nts(u"item"))) << diag();
    EXPECT_EQ((Rows{{"item"}}), pick({4}));
}

TEST_F(Catalog, StatisticsOfATable) {
    const std::string t = table();
    run("create table " + t + " (id int, name string)");
    run("insert into " + t + " values (1, 'a'), (2, 'b')");
    run("create unique index " + t + "_id on " + t + " (id)");
    run("create index " + t + "_name on " + t + " (name)");
    std::u16string wide(t.begin(), t.end());
    // SQL_INDEX_ALL lists every index; SQL_QUICK is the accuracy argument.
    ASSERT_EQ(SQL_SUCCESS,
              SQLStatisticsW(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(wide.data()), SQL_NTS,
                             SQL_INDEX_ALL, SQL_QUICK))
        << diag();
    const Columns layout = describe();
    ASSERT_EQ(13u, layout.size());
    EXPECT_EQ((std::pair<std::string, SQLSMALLINT>{"NON_UNIQUE", SQL_SMALLINT}), layout[3]);
    EXPECT_EQ((std::pair<std::string, SQLSMALLINT>{"CARDINALITY", SQL_INTEGER}), layout[10]);
    // The table row, then one row per index column.
    EXPECT_EQ(
        (Rows{
            {"NULL", "0", "NULL", "2"}, {t + "_id", "3", "id", "NULL"}, {t + "_name", "3", "name", "NULL"}}),
        pick({6, 7, 9, 11}));
    ASSERT_EQ(SQL_SUCCESS,
              SQLStatisticsW(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(wide.data()), SQL_NTS,
                             SQL_INDEX_UNIQUE, SQL_QUICK))
        << diag();
    // With SQL_INDEX_UNIQUE only the table row and the unique id index remain.
    EXPECT_EQ(2u, fetchText().size());
}

TEST_F(Catalog, ProceduresAndTheirColumns) {
    const Columns proceduresLayout = {{"PROCEDURE_CAT", SQL_VARCHAR},     {"PROCEDURE_SCHEM", SQL_VARCHAR},
                                      {"PROCEDURE_NAME", SQL_VARCHAR},    {"NUM_INPUT_PARAMS", SQL_INTEGER},
                                      {"NUM_OUTPUT_PARAMS", SQL_INTEGER}, {"NUM_RESULT_SETS", SQL_INTEGER},
                                      {"REMARKS", SQL_VARCHAR},           {"PROCEDURE_TYPE", SQL_SMALLINT}};
    const Rows summary = {{"NULL", "sample", "order_summary", "1", "2", "1"}};
    // A table-type listing is run and closed first; the procedure listings after it must be
    // unaffected.
    ASSERT_EQ(SQL_SUCCESS, tables(kNull, kNull, kNull, nts(u"%"))) << diag();
    SQLFreeStmt(stmt, SQL_CLOSE);
    // A null, an exact escaped name and a pair of patterns must each find the one procedure.
    for (const auto& [schema, procedure] :
         {std::pair{kNull, kNull}, std::pair{nts(u"sample"), nts(u"order\\_summary")},
          std::pair{nts(u"s%"), nts(u"%summ%")}}) {
        ASSERT_EQ(SQL_SUCCESS, SQLProceduresW(stmt, nullptr, 0, schema.data(), schema.length,
                                              procedure.data(), procedure.length))
            << diag();
        EXPECT_EQ(proceduresLayout, describe());
        // 1 input, 2 outputs and 1 result set, which is consistent with the columns below: one
        // input, two plain outputs and a REF CURSOR.
        EXPECT_EQ(summary, pick({1, 2, 3, 4, 5, 6}));
    }
    ASSERT_EQ(SQL_SUCCESS,
              SQLProceduresW(stmt, nullptr, 0, nullptr, 0,
                             reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(u"nothing%")), SQL_NTS))
        << diag();
    EXPECT_EQ(Rows{}, fetchText());

    ASSERT_EQ(SQL_SUCCESS,
              SQLProcedureColumnsW(
                  stmt, nullptr, 0, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(u"sample")), SQL_NTS,
                  reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(u"order_summary")), SQL_NTS, nullptr, 0))
        << diag();
    const Columns layout = describe();
    ASSERT_EQ(19u, layout.size());
    EXPECT_EQ((std::pair<std::string, SQLSMALLINT>{"COLUMN_TYPE", SQL_SMALLINT}), layout[4]);
    EXPECT_EQ((std::pair<std::string, SQLSMALLINT>{"TYPE_NAME", SQL_VARCHAR}), layout[6]);
    // COLUMN_TYPE 1 is input and 4 is output; DATA_TYPE 4 is INT, -5 BIGINT, 8 DOUBLE and 0 for
    // REF CURSOR.
    EXPECT_EQ((Rows{{"p_customer", "1", "4", "INT"},
                    {"p_count", "4", "-5", "BIGINT"},
                    {"p_total", "4", "8", "DOUBLE"},
                    {"p_orders", "4", "0", "REF CURSOR"}}),
              pick({4, 5, 6, 7}));
    // p\_c% needs a literal underscore followed by c: p_customer and p_count match, while p_total
    // and p_orders do not.
    ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumnsW(
                               stmt, nullptr, 0, nullptr, 0,
                               reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(u"order_summary")), SQL_NTS,
                               reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(u"p\\_c%")), SQL_NTS))
        << diag();
    EXPECT_EQ((Rows{{"p_customer"}, {"p_count"}}), pick({4}));
}

TEST_F(Catalog, TypeInfoOfAllTypesAndOfOne) {
    // A column listing before it leaves its own rewrites behind.
    ASSERT_EQ(SQL_SUCCESS, columns(kNull, nts(u"sample"), nts(u"orders"), kNull)) << diag();
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The column listing was closed first, and type info must still come out with its own layout
    // and rows.
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfoW(stmt, SQL_ALL_TYPES)) << diag();
    const Columns layout = describe();
    ASSERT_EQ(19u, layout.size());
    EXPECT_EQ((std::pair<std::string, SQLSMALLINT>{"TYPE_NAME", SQL_VARCHAR}), layout[0]);
    EXPECT_EQ((std::pair<std::string, SQLSMALLINT>{"DATA_TYPE", SQL_SMALLINT}), layout[1]);
    EXPECT_EQ((std::pair<std::string, SQLSMALLINT>{"COLUMN_SIZE", SQL_INTEGER}), layout[2]);
    const Rows all = pick({1, 2});
    EXPECT_EQ(16u, all.size());
    // The first row is BOOLEAN with DATA_TYPE -7 (SQL_BIT).
    EXPECT_EQ((std::vector<std::string>{"BOOLEAN", "-7"}), all.at(0));
    // Ordered by data type.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) {
        // Compares the codes as numbers; as text, "-7" would not sort before "-5".
        return std::stoi(a[1]) < std::stoi(b[1]);
    }));

    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfoW(stmt, SQL_TYPE_TIMESTAMP)) << diag();
    // DATA_TYPE 93 is SQL_TYPE_TIMESTAMP; column size 29; prefix and suffix are both an
    // apostrophe.
    EXPECT_EQ((Rows{{"TIMESTAMP", "93", "29", "'", "'"}}), pick({1, 2, 3, 4, 5}));
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfoW(stmt, SQL_WLONGVARCHAR)) << diag();
    // A type with no match gives SQL_SUCCESS and no rows.
    EXPECT_EQ(Rows{}, fetchText());
}

TEST_F(Catalog, EmptyResultsWithTheirLayouts) {
    // The literal is cast to non-const only to fit the wide functions' parameters.
    const SQLWCHAR* t = reinterpret_cast<const SQLWCHAR*>(u"orders");
    SQLWCHAR* name = const_cast<SQLWCHAR*>(t);
    // count is the number of result columns, and column is a 1-based position whose name and type
    // are checked.
    struct Case {
        const char* function;
        std::function<SQLRETURN()> call;
        size_t count;
        size_t column;
        std::pair<std::string, SQLSMALLINT> described;
    };
    const Case cases[] = {
        {"SQLPrimaryKeys",
         [&] { return SQLPrimaryKeysW(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS); },
         6,
         5,
         {"KEY_SEQ", SQL_SMALLINT}},
        {"SQLForeignKeys",
         [&] {
             return SQLForeignKeysW(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0, nullptr, 0,
                                    nullptr, 0);
         },
         14,
         14,
         {"DEFERRABILITY", SQL_SMALLINT}},
        {"SQLSpecialColumns",
         [&] {
             return SQLSpecialColumnsW(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name, SQL_NTS,
                                       SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         8,
         3,
         {"DATA_TYPE", SQL_SMALLINT}},
        {"SQLSpecialColumns(ROWVER)",
         [&] {
             return SQLSpecialColumnsW(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, name, SQL_NTS,
                                       SQL_SCOPE_CURROW, SQL_NO_NULLS);
         },
         8,
         5,
         {"COLUMN_SIZE", SQL_INTEGER}},
        {"SQLTablePrivileges",
         [&] { return SQLTablePrivilegesW(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS); },
         7,
         4,
         {"GRANTOR", SQL_VARCHAR}},
        {"SQLColumnPrivileges",
         [&] { return SQLColumnPrivilegesW(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0); },
         8,
         7,
         {"PRIVILEGE", SQL_SMALLINT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ASSERT_EQ(SQL_SUCCESS, c.call()) << diag();
        const Columns layout = describe();
        ASSERT_EQ(c.count, layout.size());
        EXPECT_EQ(c.described, layout[c.column - 1]);
        // Each function returns its layout with no rows, so the first fetch reports SQL_NO_DATA.
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
    }
}

TEST_F(Catalog, CatalogResultIsClosedLikeAQueryResult) {
    ASSERT_EQ(SQL_SUCCESS, exec("select id from sample.all_types")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    // Closing the query's cursor before the catalog call puts the statement into the same state a
    // catalog call starts from.
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
    ASSERT_EQ(SQL_SUCCESS,
              SQLPrimaryKeysW(stmt, nullptr, 0, nullptr, 0,
                              reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(u"orders")), SQL_NTS))
        << diag();
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &count));
    // A catalog result is described like a query: SQLPrimaryKeys has 6 columns.
    EXPECT_EQ(6, count);
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfoW(stmt, SQL_INTEGER)) << diag();
    EXPECT_EQ((Rows{{"INT"}}), pick({1}));
    // SQLCloseCursor succeeds only on an open cursor, so the type-info result was still open after
    // its rows were read.
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
    // The statement runs an ordinary query again after the catalog results.
    ASSERT_EQ(SQL_SUCCESS, exec("select 1")) << diag();
    EXPECT_EQ((Rows{{"1"}}), fetchText());
}

}  // namespace
}  // namespace quintrel_test
