/*
 * Tests the driver's type translation: from Hive type codes and server wire codes to ODBC SQL
 * types and back, the lists of supported SQL and C types, default C types, the split of concise
 * datetime and interval codes, and fixed C buffer sizes. HiveColumnDesc is checked for the display
 * size, column size, precision and scale it reports per type. It is also checked for how type
 * qualifiers, the string length setting and the column name change those sizes. Errors are
 * compared as SQLSTATE and message pairs taken from the thrown ODBCException.
 */
#include <gtest/gtest.h>

#include "HiveClient2/HiveColumnDesc.h"
#include "TestSupport.h"
#include "driver/descriptors/ODBCTypeTranslator.h"

using namespace quintrel;
using namespace quintrel::test;

namespace {

TEST(TypeMapping, HiveTypeToSqlType) {
    // Several Hive codes share one SQL code, and codes past the table (99) get the same answer as
    // 17, 19 and 24.
    const std::pair<int, SQLSMALLINT> expected[] = {
        {0, 0},  {1, 12},   {2, -7},   {3, -6},  {4, 5},   {5, 4},   {6, -5},   {7, 6},  {8, 8},
        {9, 12}, {10, 91},  {11, 93},  {12, 93}, {13, 12}, {14, 12}, {15, 12},  {16, 3}, {17, 107},
        {18, 1}, {19, 107}, {20, 110}, {21, 1},  {22, 10}, {23, -2}, {24, 107}, {25, 0}, {99, 107},
    };
    for (const auto& [hiveType, sqlType] : expected) {
        EXPECT_EQ(sqlType, ODBCTypeTranslator::sqlTypeOfHiveType(hiveType)) << "HiveType " << hiveType;
    }
    // The same list read by SQL type: first match wins, absent codes give HT_UNKNOWN.
    EXPECT_EQ(HT_INT, ODBCTypeTranslator::hiveTypeOfSqlType(SQL_C_SLONG));
    EXPECT_EQ(HT_STRING, ODBCTypeTranslator::hiveTypeOfSqlType(SQL_VARCHAR));
    EXPECT_EQ(HT_CHAR, ODBCTypeTranslator::hiveTypeOfSqlType(SQL_C_WCHAR));
    // Hive codes 11 and 12 both map to SQL_TYPE_TIMESTAMP, so the reverse lookup yields the first
    // one, 11.
    EXPECT_EQ(11, ODBCTypeTranslator::hiveTypeOfSqlType(SQL_TYPE_TIMESTAMP));
    EXPECT_EQ(HT_UNKNOWN, ODBCTypeTranslator::hiveTypeOfSqlType(SQL_GUID));
}

TEST(TypeMapping, ServerTypeToHiveType) {
    // Wire numbering of the server's type codes.
    const HiveType expected[] = {
        HT_BOOLEAN,
        HT_TINYINT,
        HT_SMALLINT,
        HT_INT,
        HT_BIGINT,
        HT_FLOAT,
        HT_DOUBLE,
        HT_STRING,
        HT_TIMESTAMP,
        HT_BINARY,
        HT_ARRAY,
        HT_MAP,
        HT_STRUCT,
        HT_UNION,
        HT_USER_DEFINED,
        HT_DECIMAL,
        HT_NULL,
        HT_DATE,
        HT_INTERVAL_YEAR_TO_MONTH,
        HT_INTERVAL_DAY_TO_SECOND,
        HT_VARCHAR,
        HT_CHAR,
        HT_VARCHAR,
        HT_TIME,
        HT_VARCHAR,
        HT_UNKNOWN,
    };
    for (int code = 0; code < 26; ++code)
        EXPECT_EQ(expected[code], hiveTypeOfServerType(code)) << "code " << code;
    EXPECT_EQ(HT_UNKNOWN, hiveTypeOfServerType(77));
}

TEST(TypeMapping, SupportedTypeLists) {
    int sqlTypes = 0;
    int cTypes = 0;
    // Counts accepted codes across -300..300, so adding or removing a supported type changes these
    // totals.
    for (int code = -300; code <= 300; ++code) {
        sqlTypes += ODBCTypeTranslator::isSupportedSQLType(static_cast<SQLSMALLINT>(code));
        cTypes += ODBCTypeTranslator::isSupportedCType(static_cast<SQLSMALLINT>(code));
    }
    EXPECT_EQ(38, sqlTypes);
    EXPECT_EQ(40, cTypes);
    EXPECT_FALSE(ODBCTypeTranslator::isSupportedSQLType(SQL_GUID));
    EXPECT_TRUE(ODBCTypeTranslator::isSupportedCType(SQL_C_GUID));
    // The C type list also accepts the SQL_DECIMAL code.
    EXPECT_TRUE(ODBCTypeTranslator::isSupportedCType(SQL_DECIMAL));
    EXPECT_EQ(PARSER_TYPE_SUPPORTED, ODBCTypeTranslator::ifSupportedSQLType(SQL_INTERVAL_MINUTE_TO_SECOND));
    auto error = std::make_pair(std::u16string(u"HY000"), std::u16string(u"unknown SQL type"));
    // Both throwing checks post the same HY000 message, even the one for C types.
    EXPECT_EQ(error, thrownError([] { ODBCTypeTranslator::ifSupportedSQLType(SQL_GUID); }));
    EXPECT_EQ(error, thrownError([] { ODBCTypeTranslator::ifSupportedCType(12); }));
}

TEST(TypeMapping, DefaultCTypes) {
    // Character and numeric-text SQL types read as SQL_C_CHAR and wide types as SQL_C_WCHAR;
    // SQL_BIGINT maps to SQL_C_SLONG here, and datetime and interval types map to their own codes.
    const std::pair<SQLSMALLINT, SQLSMALLINT> expected[] = {
        {SQL_CHAR, SQL_C_CHAR},
        {SQL_VARCHAR, SQL_C_CHAR},
        {SQL_LONGVARCHAR, SQL_C_CHAR},
        {SQL_DECIMAL, SQL_C_CHAR},
        {SQL_NUMERIC, SQL_C_CHAR},
        {SQL_WCHAR, SQL_C_WCHAR},
        {SQL_WVARCHAR, SQL_C_WCHAR},
        {SQL_WLONGVARCHAR, SQL_C_WCHAR},
        {SQL_BIT, SQL_C_BIT},
        {SQL_TINYINT, SQL_C_STINYINT},
        {SQL_SMALLINT, SQL_C_SSHORT},
        {SQL_INTEGER, SQL_C_SLONG},
        {SQL_BIGINT, SQL_C_SLONG},
        {SQL_REAL, SQL_C_FLOAT},
        {SQL_FLOAT, SQL_C_DOUBLE},
        {SQL_DOUBLE, SQL_C_DOUBLE},
        {SQL_BINARY, SQL_C_BINARY},
        {SQL_VARBINARY, SQL_C_BINARY},
        {SQL_LONGVARBINARY, SQL_C_BINARY},
        {SQL_DATE, SQL_DATE},
        {SQL_TIME, SQL_TIME},
        {SQL_TIMESTAMP, SQL_TIMESTAMP},
        {SQL_TYPE_DATE, SQL_TYPE_DATE},
        {SQL_TYPE_TIME, SQL_TYPE_TIME},
        {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
        {SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR},
        {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND},
    };
    for (const auto& [sqlType, cType] : expected) {
        SQLSMALLINT mapped = 0;
        EXPECT_EQ(PARSER_SUCCESS, ODBCTypeTranslator::mapSQLtoC(sqlType, mapped));
        EXPECT_EQ(cType, mapped) << "SQL type " << sqlType;
    }
    // A marker value: the failing call must leave the output unchanged, and its message carries
    // both the SQL type code and the C type's incoming value.
    SQLSMALLINT cType = 42;
    EXPECT_EQ(std::make_pair(
                  std::u16string(u"HY000"),
                  std::u16string(u"failed to map SQL type to C type, the SQL type is -11, the C type is 42")),
              thrownError([&] { ODBCTypeTranslator::mapSQLtoC(SQL_GUID, cType); }));
    EXPECT_EQ(42, cType);
}

TEST(TypeMapping, ConciseTypeSplit) {
    struct Split {
        SQLSMALLINT concise, verbose, code;
    };
    // Datetime codes, old or typed, split into verbose 9 with subcode 1, 2 or 3 for date, time and
    // timestamp; an interval gives verbose 10 with its subcode; other types pass through with
    // subcode 0.
    const Split sqlSplits[] = {{SQL_TYPE_TIME, 9, 2},      {SQL_DATE, 9, 1},
                               {SQL_TYPE_TIMESTAMP, 9, 3}, {SQL_TIME, 9, 2},
                               {SQL_INTERVAL_HOUR, 10, 4}, {SQL_INTEGER, SQL_INTEGER, 0}};
    for (const Split& s : sqlSplits) {
        SQLSMALLINT verbose = -1;
        SQLSMALLINT code = -1;
        ODBCTypeTranslator::mapFromSQLType(s.concise, verbose, code);
        EXPECT_EQ(s.verbose, verbose) << s.concise;
        EXPECT_EQ(s.code, code) << s.concise;
    }
    SQLSMALLINT verbose = 0;
    SQLSMALLINT code = -1;
    ODBCTypeTranslator::mapFromCType(SQL_C_SLONG, verbose, code);
    EXPECT_EQ(SQL_C_SLONG, verbose);
    EXPECT_EQ(0, code);
    ODBCTypeTranslator::mapFromCType(SQL_C_TYPE_TIMESTAMP, verbose, code);
    EXPECT_EQ(9, verbose);
    EXPECT_EQ(3, code);
    EXPECT_EQ(u"unknown SQL type",
              thrownError([&] { ODBCTypeTranslator::mapFromSQLType(SQL_GUID, verbose, code); }).second);
    EXPECT_EQ(u"unknown SQL type",
              thrownError([&] { ODBCTypeTranslator::mapFromCType(12, verbose, code); }).second);
}

TEST(TypeMapping, FixedCTypeSizes) {
    // Fixed-size C types give their byte size, for example 19 for SQL_C_NUMERIC; variable-length
    // ones and SQL_C_GUID give SQL_NTS.
    const std::pair<SQLSMALLINT, SQLLEN> expected[] = {
        {SQL_C_BIT, 1},         {SQL_C_UTINYINT, 1},     {SQL_C_SSHORT, 2},     {SQL_C_ULONG, 4},
        {SQL_C_FLOAT, 4},       {SQL_C_DOUBLE, 8},       {SQL_C_UBIGINT, 8},    {SQL_C_DATE, 6},
        {SQL_C_TYPE_TIME, 6},   {SQL_C_TIMESTAMP, 16},   {SQL_C_NUMERIC, 19},   {SQL_C_CHAR, SQL_NTS},
        {SQL_C_WCHAR, SQL_NTS}, {SQL_C_BINARY, SQL_NTS}, {SQL_C_GUID, SQL_NTS}, {SQL_DECIMAL, SQL_NTS},
    };
    for (const auto& [cType, size] : expected) EXPECT_EQ(size, ODBCTypeTranslator::cTypeSize(cType)) << cType;
}

// Sizes of a result column by its type, qualifiers and the string length setting.
TEST(ColumnDescription, SizesPerType) {
    struct Row {
        HiveType type;
        int64_t display, column, precision, scale;
    };
    // Types without a fixed size report 334; strings use 4096 without a length setting, and
    // VARCHAR reports 0 until a length qualifier is set.
    const Row rows[] = {
        {HT_BOOLEAN, 1, 1, 0, 0},       {HT_TINYINT, 4, 1, 0, 0},      {HT_SMALLINT, 6, 2, 0, 0},
        {HT_INT, 11, 4, 0, 0},          {HT_BIGINT, 20, 8, 0, 0},      {HT_FLOAT, 16, 4, 0, 0},
        {HT_DOUBLE, 24, 8, 0, 0},       {HT_STRING, 4096, 4096, 0, 0}, {HT_DATE, 334, 334, 0, 0},
        {HT_TIMESTAMP, 334, 334, 0, 0}, {HT_CHAR, 334, 334, 0, 0},     {HT_UNKNOWN, 334, 334, 0, 0},
        {HT_VARCHAR, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        HiveColumnDesc column("c", row.type);
        EXPECT_EQ(row.display, column.getDisplaySize()) << row.type;
        EXPECT_EQ(row.column, column.getColumnSize()) << row.type;
        EXPECT_EQ(row.precision, column.getPrecision()) << row.type;
        EXPECT_EQ(row.scale, column.getScale()) << row.type;
        EXPECT_TRUE(column.getIsNullable());
        EXPECT_FALSE(column.getIsCaseSensitive());
    }
    HiveColumnDesc varchar("v", HT_VARCHAR);
    // The characterMaximumLength qualifier sets both the display size and the column size.
    varchar.setTypeQualifier("characterMaximumLength", 30);
    EXPECT_EQ(30, varchar.getDisplaySize());
    EXPECT_EQ(30, varchar.getColumnSize());
    // The third argument is the string length setting; the negative value on the next line falls
    // back to 4096.
    HiveColumnDesc string("s", HT_STRING, 255);
    EXPECT_EQ(255, string.getColumnSize());
    HiveColumnDesc badSetting("s", HT_STRING, -1);
    EXPECT_EQ(4096, badSetting.getColumnSize());
    HiveColumnDesc unfilled;
    EXPECT_EQ(HT_UNKNOWN, unfilled.getHiveType());
}

TEST(ColumnDescription, DecimalSizes) {
    HiveColumnDesc plain("amount", HT_DECIMAL);
    // The precision and scale qualifiers fill the column size, precision and scale, but the
    // display size stays at 334.
    plain.setTypeQualifier("precision", 10);
    plain.setTypeQualifier("scale", 2);
    EXPECT_EQ(334, plain.getDisplaySize());
    EXPECT_EQ(10, plain.getColumnSize());
    EXPECT_EQ(10, plain.getPrecision());
    EXPECT_EQ(2, plain.getScale());
    // Without qualifiers, the display size is read from the column name's "(12,3)" and the column
    // size stays 0; a name without a comma gives no size.
    HiveColumnDesc named("decimal(12,3)", HT_DECIMAL);
    EXPECT_EQ(12, named.getDisplaySize());
    EXPECT_EQ(0, named.getColumnSize());
    HiveColumnDesc noComma("f(12)", HT_DECIMAL);
    EXPECT_EQ(334, noComma.getDisplaySize());
}

TEST(ColumnDescription, ServerTypesAndWideNames) {
    HiveColumnDesc column;
    // Setting the server type recomputes the Hive type and sizes; code 25 gives HT_UNKNOWN, which
    // has SQL type 0.
    column.setServerType(25);  // GEO_TYPE
    EXPECT_EQ(0, ODBCTypeTranslator::sqlTypeOfHiveType(column.getHiveType()));
    EXPECT_EQ(334, column.getDisplaySize());
    column.setServerType(13);  // UNION_TYPE
    EXPECT_EQ(107, ODBCTypeTranslator::sqlTypeOfHiveType(column.getHiveType()));
    column.setServerType(3);  // INT_TYPE
    EXPECT_EQ(4, column.getColumnSize());
    EXPECT_EQ(11, column.getDisplaySize());
    // Names are stored as UTF-8 bytes, and the W getters return them as UTF-16.
    column.setColumnName("pr\xC3\xA9nom");
    column.setComment("c");
    EXPECT_EQ(u"pr\u00E9nom", column.getColumnNameW());
    EXPECT_EQ(u"c", column.getCommentW());
}

}  // namespace
