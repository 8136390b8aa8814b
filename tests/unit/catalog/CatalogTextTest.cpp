// Name arguments, table-type lists, the system-view query and struct row keys.
#include <gtest/gtest.h>

#include "driver/catalog/CatalogText.h"
#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

// Casts away const so u"" literals fit the SQLWCHAR* parameter of CatalogArg::from.
SQLWCHAR* w(const char16_t* text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text));
}

CatalogArg arg(const char16_t* text) {
    // A null text gives a null argument; SQL_NTS takes the length from the terminator.
    return CatalogArg::from(text ? w(text) : nullptr, SQL_NTS);
}

TEST(CatalogArgTest, ConversionAndTests) {
    // A null pointer ignores the length 5 and yields the null marker as its text.
    const CatalogArg null = CatalogArg::from(nullptr, 5);
    EXPECT_EQ(u"IDENTIFIER_KW_NULL", null.text);
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.hasValue());

    const char16_t chars[] = {u'a', 0, u'b', u'c'};
    // With length 3, the text stops at the embedded NUL while length stays 3.
    EXPECT_EQ(u"a", CatalogArg::from(w(chars), 3).text);
    EXPECT_EQ(3, CatalogArg::from(w(chars), 3).length);
    EXPECT_EQ(u"ab", CatalogArg::from(w(u"abc"), 2).text);
    // A negative length other than SQL_NTS still reads up to the terminator.
    EXPECT_EQ(u"abc", CatalogArg::from(w(u"abc"), -7).text);

    // Length 0 gives an empty text that is neither null nor a value, and does not begin with a
    // percent sign.
    const CatalogArg empty = CatalogArg::from(w(u"abc"), 0);
    EXPECT_EQ(u"", empty.text);
    EXPECT_FALSE(empty.isNull());
    EXPECT_FALSE(empty.hasValue());
    EXPECT_FALSE(empty.beginsWithPercent());

    EXPECT_TRUE(arg(u"%x").beginsWithPercent());
    EXPECT_TRUE(arg(u"x").hasValue());
    // The marker's characters at the start of a text mean NULL; the text still has a value.
    EXPECT_TRUE(arg(u"IDENTIFIER_KW_NULLx").isNull());
    EXPECT_TRUE(arg(u"IDENTIFIER_KW_NULLx").hasValue());
}

TEST(CatalogTextTest, TableTypeLists) {
    using List = std::vector<std::string>;
    // An empty argument gives the single entry %, while a null argument keeps the null marker as
    // its only entry.
    EXPECT_EQ((List{"%"}), tableTypeList(arg(u"")));
    EXPECT_EQ((List{"IDENTIFIER_KW_NULL"}), tableTypeList(arg(nullptr)));
    EXPECT_EQ((List{"TABLE", "VIEW"}), tableTypeList(arg(u"'TABLE','VIEW'")));
    // Only the comma splits entries: the space before VIEW stays, and a trailing comma adds an
    // empty entry.
    EXPECT_EQ((List{"TABLE", " VIEW"}), tableTypeList(arg(u"TABLE, VIEW")));
    EXPECT_EQ((List{"TABLE", ""}), tableTypeList(arg(u"TABLE,")));
    // Nested backquotes, double quotes and single quotes around an entry are all removed, leaving
    // x y.
    EXPECT_EQ((List{"x y", "%"}), tableTypeList(arg(u"`\"'x y'\"`,\"%\"")));
}

TEST(CatalogTextTest, SystemViewQuery) {
    const WString tables =
        u"select 'QUINTREL' as TABLE_CAT,database_name as TABLE_SCHEM,table_name as TABLE_NAME,"
        u"'TABLE' as TABLE_TYPE,commentstring as REMARKS from system.tables_v";
    const WString views =
        u"select 'QUINTREL' as TABLE_CAT,database_name as TABLE_SCHEM,view_name as TABLE_NAME,"
        u"'VIEW' as TABLE_TYPE,'' as REMARKS "
        u"from system.views_v";
    auto query = [](const CatalogArg& schema, const CatalogArg& table, const CatalogArg& types) {
        return systemViewQuery(schema, table, types, tableTypeList(types));
    };
    // Null or empty names add no where clause, and types beginning with % select both views joined
    // by union.
    EXPECT_EQ(tables + u" union " + views, query(arg(nullptr), arg(nullptr), arg(nullptr)));
    EXPECT_EQ(tables + u" union " + views, query(arg(u""), arg(u""), arg(u"%x")));
    EXPECT_EQ(tables + u" where database_name like 'db1' and table_name like 't%' union " + views +
                  u" where database_name like 'db1' and view_name like 't%'",
              query(arg(u"db1"), arg(u"t%"), arg(u"'TABLE','VIEW'")));
    // The name's one backslash becomes two in the SQL literal; the C++ source writes each as two.
    EXPECT_EQ(tables + u" where table_name like 't\\\\_1'",
              query(arg(nullptr), arg(u"t\\_1"), arg(u"TABLE")));
    // A single type selects only its own view.
    EXPECT_EQ(views + u" where database_name like 'd'", query(arg(u"d"), arg(nullptr), arg(u"VIEW")));
    // A quote or backslash of the text stays inside the literal.
    EXPECT_EQ(views + u" where database_name like 'a\\'b\\\\' and view_name like '\\\\\\''",
              query(arg(u"a'b\\"), arg(u"\\'"), arg(u"VIEW")));
    // Types are matched exactly: lower case, an unknown type, a quoted % and a leading space each
    // raise ODBCException.
    for (const char16_t* types : {u"table", u"SYSTEM TABLE", u"'%'", u" VIEW"}) {
        EXPECT_THROW(query(arg(nullptr), arg(nullptr), arg(types)), ODBCException) << toUtf8(types);
    }
}

TEST(CatalogTextTest, ExactNamePatterns) {
    // Each _, % and backslash gets a backslash in front, so a like matches the name literally.
    EXPECT_EQ(u"t\\_1\\%\\\\x", exactNamePattern(u"t_1%\\x"));
    EXPECT_EQ(u"", exactNamePattern(u""));
}

TEST(CatalogTextTest, StructTypes) {
    struct Case {
        const char16_t* type;
        bool isStruct;
        std::vector<WString> names;
        std::vector<WString> types;
    };
    // The split does not track nesting: fields split at commas and at their first colon, so the
    // nested struct yields names a, c and d. A field without a colon gets an empty type, text
    // after a second colon is dropped, and structure without < is not a struct.
    const Case cases[] = {
        {u"struct<a:int,b:string>", true, {u"a", u"b"}, {u"int", u"string"}},
        {u"STRUCT<X:INT>", true, {u"X"}, {u"INT"}},
        {u"Struct<a:int:extra>", true, {u"a"}, {u"int"}},
        {u"struct<a:struct<b:int,c:int>,d:int>", true, {u"a", u"c", u"d"}, {u"struct<b", u"int>", u"int"}},
        {u"struct<a>", true, {u"a"}, {u""}},
        {u"struct<", true, {}, {}},
        {u"struct<>", true, {}, {}},
        {u"string", false, {}, {}},
        {u"structure", false, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<WString> names, types;
        EXPECT_EQ(c.isStruct, splitStructType(c.type, names, types)) << toUtf8(c.type);
        EXPECT_EQ(c.names, names) << toUtf8(c.type);
        EXPECT_EQ(c.types, types) << toUtf8(c.type);
    }
}

}  // namespace
}  // namespace quintrel
