/*
 * Tests for the statement's parameter and column descriptors, all run against the fixture's stmt.
 * Parameters are bound through the APD, which also fills the matching IPD record. Columns are
 * bound through the ARD, and result columns are described through the IRD. An error from a call
 * that returns SQL_ERROR is read back with postedError; an error raised while rendering is caught
 * with thrownError. Rendering reads the bound buffers, row, bind type and bind offset when
 * getValueNameAsString runs, so several tests change attributes after binding and render again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "StatementFixture.h"

using namespace quintrel;
using namespace quintrel::test;

namespace {

using Error = std::pair<std::u16string, std::u16string>;

class Binding : public StatementFixture {
  protected:
    // Takes SQLBindParameter's arguments in the same order, without the statement handle; ioType
    // defaults to an input parameter.
    SQLRETURN bindParameter(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                            SQLSMALLINT digits, void* value, SQLLEN bufferLength, SQLLEN* indicator,
                            SQLSMALLINT ioType = SQL_PARAM_INPUT) {
        return stmt->apd()->sqlBindParameter(number, ioType, cType, sqlType, columnSize, digits, value,
                                             bufferLength, indicator);
    }
    // Renders the value of parameter number as SQL literal text for a zero-based row of the bound
    // arrays.
    std::u16string rendered(SQLUSMALLINT number, SQLULEN row = 0) {
        return stmt->apd()->getRec(number)->getValueNameAsString(row);
    }
};

// ---- SQLBindParameter ----

TEST_F(Binding, ParameterChecksInOrder) {
    SQLINTEGER value = 1;
    SQLLEN indicator = 0;
    // A null value pointer is ignored before anything else is checked.
    EXPECT_EQ(SQL_SUCCESS, bindParameter(0, 1234, 1234, 0, 0, nullptr, 0, nullptr));
    EXPECT_EQ(0, count(stmt->apd()));
    EXPECT_EQ(0, count(stmt->ipd()));

    // A null length/indicator pointer is allowed: the parameter number is checked next.
    EXPECT_EQ(SQL_ERROR, bindParameter(0, 1234, 1234, 0, 0, &value, 0, nullptr));
    EXPECT_EQ(Error(u"07009", u"The value specified for the argument ParameterNumber was less than 1"),
              postedError(*stmt->apd()));
    EXPECT_EQ(SQL_ERROR, bindParameter(0, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &indicator));
    EXPECT_EQ(Error(u"07009", u"The value specified for the argument ParameterNumber was less than 1"),
              postedError(*stmt->apd()));
    // SQL_C_DEFAULT with SQL_GUID fails the conversion check (07006) before any type is reported
    // unknown.
    EXPECT_EQ(SQL_ERROR, bindParameter(1, SQL_C_DEFAULT, SQL_GUID, 0, 0, &value, 0, &indicator));
    EXPECT_EQ(
        Error(u"07006",
              u"The data type identified by the ValueType argument cannot be converted to the data type "
              u"identified by the ParameterType argument."),
        postedError(*stmt->apd()));
    // SQL_C_CHAR to SQL_GUID passes the conversion check but then fails as an unknown SQL type. A
    // C type of 12 fails the same way.
    EXPECT_EQ(SQL_ERROR, bindParameter(1, SQL_C_CHAR, SQL_GUID, 0, 0, &value, 0, &indicator));
    EXPECT_EQ(Error(u"HY000", u"unknown SQL type"), postedError(*stmt->apd()));
    EXPECT_EQ(SQL_ERROR, bindParameter(1, 12, SQL_CHAR, 0, 0, &value, 0, &indicator));
    EXPECT_EQ(Error(u"HY000", u"unknown SQL type"), postedError(*stmt->apd()));
    // None of the failed binds left a record behind.
    EXPECT_EQ(0, count(stmt->apd()));

    // An output parameter may come without an indicator.
    EXPECT_EQ(SQL_SUCCESS,
              bindParameter(1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 4, nullptr, SQL_PARAM_OUTPUT));
    // An output parameter counts as supplied even though there is no indicator to read.
    EXPECT_TRUE(stmt->apd()->getRec(1)->supplied());
}

TEST_F(Binding, DefaultCTypeComesFromTheSqlType) {
    SQLINTEGER value = 1;
    SQLLEN indicator = 0;
    // With SQL_C_DEFAULT the C type follows the SQL type: SQL_INTEGER gives SLONG, SQL_BIGINT
    // gives SBIGINT and SQL_VARCHAR gives CHAR, whatever the buffer length.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, SQL_C_DEFAULT, SQL_INTEGER, 10, 0, &value, 4, &indicator));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(2, SQL_C_DEFAULT, SQL_BIGINT, 19, 0, &value, 8, &indicator));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(3, SQL_C_DEFAULT, SQL_VARCHAR, 19, 0, &value, 8, &indicator));
    EXPECT_EQ(SQL_C_SLONG, stmt->apd()->getRec(1)->number(SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(SQL_C_SBIGINT, stmt->apd()->getRec(2)->number(SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(SQL_C_CHAR, stmt->apd()->getRec(3)->number(SQL_DESC_CONCISE_TYPE));
}

TEST_F(Binding, ParameterFillsBothDescriptors) {
    SQL_TIMESTAMP_STRUCT stamp{};
    SQLLEN indicator = 0;
    // Binding only number 2 gives both descriptors a count of 2, so record 1 exists unbound.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &stamp, 16,
                                         &indicator, SQL_PARAM_INPUT_OUTPUT));
    EXPECT_EQ(2, count(stmt->apd()));
    EXPECT_EQ(2, count(stmt->ipd()));
    OdbcDescRec* apd = stmt->apd()->getRec(2);
    EXPECT_EQ(SQL_C_TYPE_TIMESTAMP, apd->number(SQL_DESC_CONCISE_TYPE));
    // The concise datetime type splits into the verbose SQL_DATETIME plus the timestamp subcode,
    // in the APD and in the IPD.
    EXPECT_EQ(SQL_DATETIME, apd->number(SQL_DESC_TYPE));
    EXPECT_EQ(SQL_CODE_TIMESTAMP, apd->number(SQL_DESC_DATETIME_INTERVAL_CODE));
    // In the APD the column size 23 becomes LENGTH and the buffer length 16 becomes OCTET_LENGTH.
    // One indicator pointer serves as both the length and the indicator pointer.
    EXPECT_EQ(23, apd->number(SQL_DESC_LENGTH));
    EXPECT_EQ(16, apd->number(SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(&stamp, apd->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(&indicator, apd->pointer(SQL_DESC_OCTET_LENGTH_PTR));
    EXPECT_EQ(&indicator, apd->pointer(SQL_DESC_INDICATOR_PTR));
    OdbcDescRec* ipd = stmt->ipd()->getRec(2);
    EXPECT_EQ(SQL_TYPE_TIMESTAMP, ipd->number(SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(SQL_DATETIME, ipd->number(SQL_DESC_TYPE));
    EXPECT_EQ(SQL_CODE_TIMESTAMP, ipd->number(SQL_DESC_DATETIME_INTERVAL_CODE));
    EXPECT_EQ(23, ipd->number(SQL_DESC_LENGTH));
    // In the IPD the decimal digits 3 go to PRECISION and SCALE, and the column size 23 goes to
    // LENGTH and DATETIME_INTERVAL_PRECISION.
    EXPECT_EQ(3, ipd->number(SQL_DESC_PRECISION));
    EXPECT_EQ(23, ipd->number(SQL_DESC_DATETIME_INTERVAL_PRECISION));
    EXPECT_EQ(3, ipd->number(SQL_DESC_SCALE));
    EXPECT_EQ(SQL_PARAM_INPUT_OUTPUT, ipd->number(SQL_DESC_PARAMETER_TYPE));

    char text[8] = "";
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, SQL_C_CHAR, SQL_DECIMAL, 10, 2, text, 8, &indicator));
    // For SQL_DECIMAL the column size 10 becomes the precision and the digits 2 become the scale.
    EXPECT_EQ(10, stmt->ipd()->getRec(1)->number(SQL_DESC_PRECISION));
    EXPECT_EQ(2, stmt->ipd()->getRec(1)->number(SQL_DESC_SCALE));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(3, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, 8, &indicator));
    EXPECT_EQ(20, stmt->ipd()->getRec(3)->number(SQL_DESC_LENGTH));
    // A parameter bound without an explicit ioType is recorded as input.
    EXPECT_EQ(SQL_PARAM_INPUT, stmt->ipd()->getRec(3)->number(SQL_DESC_PARAMETER_TYPE));

    SQLSMALLINT dataType = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    // Describing parameter 1 reports DECIMAL of size 10 and digits 10, not the scale 2, and
    // nullable 0.
    EXPECT_EQ(SQL_SUCCESS, stmt->ipd()->sqlDescribeParam(1, &dataType, &size, &digits, &nullable));
    EXPECT_EQ(SQL_DECIMAL, dataType);
    EXPECT_EQ(10u, size);
    EXPECT_EQ(10, digits);  // the precision field
    EXPECT_EQ(0, nullable);
    // Every output pointer may be null.
    EXPECT_EQ(SQL_SUCCESS, stmt->ipd()->sqlDescribeParam(2, nullptr, nullptr, nullptr, nullptr));
    // Number 4 is past the count of 3 and posts HY002.
    EXPECT_EQ(SQL_ERROR, stmt->ipd()->sqlDescribeParam(4, &dataType, &size, &digits, &nullable));
    EXPECT_EQ(Error(u"HY002", u"Invalid column number"), postedError(*stmt->ipd()));
}

TEST_F(Binding, DataAtExecutionIndicators) {
    SQLINTEGER token = 1;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    // SQL_LEN_DATA_AT_EXEC(10) encodes a length of 10 as a value below
    // SQL_LEN_DATA_AT_EXEC_OFFSET; SQL_LEN_DATA_AT_EXEC(0) is the offset itself.
    SQLLEN lengthOfColumnSize = SQL_LEN_DATA_AT_EXEC(10);
    SQLLEN lengthZero = SQL_LEN_DATA_AT_EXEC(0);
    SQLLEN plain = 4;
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0, &atExec));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0, &lengthOfColumnSize));
    // Any length at or below SQL_LEN_DATA_AT_EXEC_OFFSET defers the value, whatever the column size.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(3, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0, &lengthZero));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(4, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0, &plain));
    OdbcApd* apd = stmt->apd();
    // Deferred parameters start unsupplied and a plain length of 4 is supplied; the IPD record
    // carries the same flag.
    EXPECT_FALSE(apd->getRec(1)->supplied());
    EXPECT_FALSE(apd->getRec(2)->supplied());
    EXPECT_FALSE(apd->getRec(3)->supplied());
    EXPECT_TRUE(apd->getRec(4)->supplied());
    EXPECT_FALSE(stmt->ipd()->getRec(1)->supplied());
    EXPECT_TRUE(stmt->ipd()->getRec(4)->supplied());
    // Only record 4 is supplied, so not all are. currentParam names record 1, the first one still
    // unsupplied.
    EXPECT_EQ(1, apd->countSuppliedRecords());
    EXPECT_FALSE(apd->allRecordsSupplied());
    EXPECT_EQ(1, apd->currentParam());
    apd->getRec(1)->setSupplied(true);
    // Once record 1 is supplied, nextUnsuppliedRecord moves on to record 2 and currentParam
    // follows it to 2.
    EXPECT_EQ(apd->getRec(2), apd->nextUnsuppliedRecord());
    EXPECT_EQ(2, apd->currentParam());
    apd->getRec(2)->setSupplied(true);
    EXPECT_EQ(apd->getRec(3), apd->nextUnsuppliedRecord());
    apd->getRec(3)->setSupplied(true);
    EXPECT_TRUE(apd->allRecordsSupplied());
    // When every record is supplied there is no next record.
    EXPECT_EQ(nullptr, apd->nextUnsuppliedRecord());
    apd->clearRecords();
    // A descriptor with no records does not count as having all records supplied.
    EXPECT_FALSE(apd->allRecordsSupplied());
}

TEST_F(Binding, MarkRecordsSuppliedCreatesNoRecords) {
    SQLINTEGER token = 1;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &token, 0, &atExec));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(2, SQL_C_SLONG, SQL_INTEGER, 0, 0, &token, 0, &atExec));
    // The array size of 10 is larger than the two bound records.
    setStatementAttribute(SQL_ATTR_PARAMSET_SIZE, 10);
    // Marking sets the flag in both APD and IPD but does not grow either descriptor to the array
    // size.
    stmt->apd()->markRecordsSupplied();
    EXPECT_TRUE(stmt->apd()->allRecordsSupplied());
    EXPECT_TRUE(stmt->ipd()->allRecordsSupplied());
    EXPECT_EQ(2, count(stmt->apd()));
    EXPECT_EQ(2, count(stmt->ipd()));
    // Only numbers below the array size are marked.
    stmt->apd()->getRec(1)->setSupplied(false);
    stmt->apd()->getRec(2)->setSupplied(false);
    // With an array size of 2, record 1 is marked (1 < 2) and record 2 is not (2 is not below 2).
    setStatementAttribute(SQL_ATTR_PARAMSET_SIZE, 2);
    stmt->apd()->markRecordsSupplied();
    EXPECT_TRUE(stmt->apd()->getRec(1)->supplied());
    EXPECT_FALSE(stmt->apd()->getRec(2)->supplied());
}

// ---- SQLBindCol ----

TEST_F(Binding, ColumnBinding) {
    OdbcArd* ard = stmt->ard();
    char buffer[200];
    SQLLEN indicator = 0;
    // With a buffer length of 0, SLONG takes its octet length from the type (4). WCHAR keeps the
    // given 200, and a date ignores the given 99 and uses its structure size of 6.
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(3, SQL_C_SLONG, buffer, 0, &indicator));
    EXPECT_EQ(4, ard->getRec(3)->number(SQL_DESC_OCTET_LENGTH));
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(2, SQL_C_WCHAR, buffer, 200, &indicator));
    EXPECT_EQ(200, ard->getRec(2)->number(SQL_DESC_OCTET_LENGTH));
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(1, SQL_C_TYPE_DATE, buffer, 99, &indicator));
    OdbcDescRec* date = ard->getRec(1);
    EXPECT_EQ(SQL_C_TYPE_DATE, date->number(SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(SQL_C_TYPE_DATE, date->number(SQL_DESC_TYPE));
    EXPECT_EQ(6, date->number(SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(buffer, date->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(&indicator, date->pointer(SQL_DESC_INDICATOR_PTR));
    EXPECT_EQ(&indicator, date->pointer(SQL_DESC_OCTET_LENGTH_PTR));
    // Column binding checks the C type too: 12 is unknown.
    EXPECT_EQ(SQL_ERROR, ard->sqlBindColumn(1, 12, buffer, 10, &indicator));
    EXPECT_EQ(Error(u"HY000", u"unknown SQL type"), postedError(*ard));
}

TEST_F(Binding, UnbindingRemovesTrailingUnboundRecords) {
    OdbcArd* ard = stmt->ard();
    SQLINTEGER buffers[3];
    SQLLEN indicators[3];
    for (SQLUSMALLINT c = 1; c <= 3; ++c) {
        ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(c, SQL_C_SLONG, &buffers[c - 1], 0, &indicators[c - 1]));
    }
    // Unbinding the last of three columns trims the count to 2.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlBindColumn(3, SQL_C_SLONG, nullptr, 0, nullptr));
    EXPECT_EQ(2, count(ard));
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(3, SQL_C_SLONG, &buffers[2], 0, &indicators[2]));
    // Unbinding a middle column keeps the count at 3. It clears the data and length pointers but
    // keeps the indicator pointer.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlBindColumn(2, SQL_C_SLONG, nullptr, 0, nullptr));
    EXPECT_EQ(3, count(ard));
    EXPECT_EQ(nullptr, ard->getRec(2)->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(nullptr, ard->getRec(2)->pointer(SQL_DESC_OCTET_LENGTH_PTR));
    EXPECT_EQ(&indicators[1], ard->getRec(2)->pointer(SQL_DESC_INDICATOR_PTR));
    // After column 3 is unbound, column 2 is also trailing and unbound, so both go and the count
    // drops to 1.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlBindColumn(3, SQL_C_SLONG, nullptr, 0, nullptr));
    EXPECT_EQ(1, count(ard));
    // Unbinding a column that was never bound leaves no records behind.
    ard->clearRecords();
    EXPECT_EQ(SQL_SUCCESS, ard->sqlBindColumn(4, SQL_C_SLONG, nullptr, 0, nullptr));
    EXPECT_EQ(0, count(ard));
}

TEST_F(Binding, BindFromArdDescribesRowsAsParameters) {
    SQLINTEGER ids[3] = {7, 8, 9};
    SQLLEN idIndicators[3] = {4, SQL_NULL_DATA, 4};
    char names[3][8] = {"ab", "cd", "ef"};
    SQLLEN nameIndicators[3] = {2, 2, SQL_NTS};
    // The row array size of 3 is what bindFromArd carries over to the parameters.
    setStatementAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 3);
    OdbcArd* ard = stmt->ard();
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(1, SQL_C_SLONG, ids, 0, idIndicators));
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(2, SQL_C_CHAR, names, 8, nameIndicators));
    SQLINTEGER stale = 0;
    SQLLEN staleIndicator = 0;
    // A stale parameter 5 is replaced: afterwards the APD has exactly the ARD's two records.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(5, SQL_C_SLONG, SQL_INTEGER, 0, 0, &stale, 0, &staleIndicator));

    OdbcApd* apd = stmt->apd();
    // Copies the ARD's records into the APD and sets both the APD array size and
    // SQL_ATTR_PARAMSET_SIZE from the row array size.
    apd->bindFromArd(*ard);
    EXPECT_EQ(2, count(apd));
    EXPECT_EQ(3u, header(apd, SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(3u, statementAttribute(SQL_ATTR_PARAMSET_SIZE));
    OdbcDescRec* first = apd->getRec(1);
    EXPECT_EQ(SQL_C_SLONG, first->number(SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(SQL_C_SLONG, first->number(SQL_DESC_TYPE));
    // LENGTH and OCTET_LENGTH are both 4, from SLONG; the ARD's indicator array becomes the length
    // pointer.
    EXPECT_EQ(4, first->number(SQL_DESC_LENGTH));
    EXPECT_EQ(4, first->number(SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(ids, first->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(idIndicators, first->pointer(SQL_DESC_OCTET_LENGTH_PTR));
    // Copied records are supplied, so no data-at-execution step follows.
    EXPECT_TRUE(first->supplied());
    EXPECT_TRUE(apd->getRec(2)->supplied());
    // The rows render through the copied binding, NULLs included.
    EXPECT_EQ(u"7", rendered(1, 0));
    EXPECT_EQ(u"NULL", rendered(1, 1));
    EXPECT_EQ(u"'cd'", rendered(2, 1));
    EXPECT_EQ(u"'ef'", rendered(2, 2));
}

// ---- Rendering bound parameters as SQL literals ----

struct RenderCase {
    const char* name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    std::string value;
    SQLLEN indicator;
    SQLULEN columnSize;
    const char16_t* expected;
};

std::ostream& operator<<(std::ostream& out, const RenderCase& c) {
    return out << c.name;
}

// val holds the magnitude little-endian: 1250 is 0x04E2, so val[0] is 0xE2 and val[1] is 0x04.
// Sign 0 marks a negative value, so with scale 2 this is -12.50.
SQL_NUMERIC_STRUCT numeric1250() {
    SQL_NUMERIC_STRUCT n{};
    n.precision = 4;
    n.scale = 2;
    n.sign = 0;
    n.val[0] = 1250 & 0xFF;
    n.val[1] = 1250 >> 8;
    return n;
}

// The indicator is passed as the bound length. Wide lengths count bytes, so 4 bytes of "abcdef"
// render as 'ab'. Text longer than the column size renders whole. Fixed-size types ignore a wrong
// length. SQL_NTS narrow text stops at its first zero byte, and UTF-8 text is decoded. Binary
// becomes X'..' with uppercase hex digits. Doubles render with 17 significant digits and floats
// with 9. A timestamp fraction of 120000000 nanoseconds renders as .12, and a zero fraction is
// left out.
const RenderCase kRenderCases[] = {
    {"WideTextWithNts", SQL_C_WCHAR, SQL_WVARCHAR, bytesOf(u"abc") + std::string(2, '\0'), SQL_NTS, 10,
     u"'abc'"},
    {"WideTextLongerThanColumnSize", SQL_C_WCHAR, SQL_WVARCHAR, bytesOf(u"abcdefgh") + std::string(2, '\0'),
     SQL_NTS, 4, u"'abcdefgh'"},
    {"WideTextWithLength", SQL_C_WCHAR, SQL_WVARCHAR, bytesOf(u"abcdef"), 4, 10, u"'ab'"},
    {"Long", SQL_C_SLONG, SQL_INTEGER, bytesOf<SQLINTEGER>(42), 0, 0, u"42"},
    {"LongIgnoresAWrongLength", SQL_C_SLONG, SQL_INTEGER, bytesOf<SQLINTEGER>(42) + bytesOf<SQLINTEGER>(-1),
     8, 0, u"42"},
    {"TextWithApostrophe", SQL_C_CHAR, SQL_VARCHAR, "it's", 4, 10, u"'it's'"},
    {"TextWithNts", SQL_C_CHAR, SQL_VARCHAR, std::string("x\0yz", 4), SQL_NTS, 10, u"'x'"},
    {"EmptyText", SQL_C_CHAR, SQL_VARCHAR, "abc", 0, 10, u"''"},
    {"Utf8Text", SQL_C_CHAR, SQL_VARCHAR, std::string("\xC3\xA9t\xC3\xA9\0", 6), SQL_NTS, 10,
     u"'\u00E9t\u00E9'"},
    {"Binary", SQL_C_BINARY, SQL_VARBINARY, "\x0A\xFF", 2, 10, u"X'0AFF'"},
    {"Short", SQL_C_SSHORT, SQL_SMALLINT, bytesOf<SQLSMALLINT>(-7), 2, 0, u"-7"},
    {"Tiny", SQL_C_STINYINT, SQL_TINYINT, bytesOf<SQLSCHAR>(-8), 1, 0, u"-8"},
    {"UnsignedTiny", SQL_C_UTINYINT, SQL_TINYINT, bytesOf<SQLCHAR>(200), 1, 0, u"200"},
    {"Bit", SQL_C_BIT, SQL_BIT, bytesOf<SQLCHAR>(1), 1, 0, u"1"},
    {"MostNegativeBigint", SQL_C_SBIGINT, SQL_BIGINT, bytesOf(std::numeric_limits<SQLBIGINT>::min()), 8, 0,
     u"-9223372036854775808"},
    {"LargestUnsignedBigint", SQL_C_UBIGINT, SQL_BIGINT, bytesOf(std::numeric_limits<SQLUBIGINT>::max()), 8,
     0, u"18446744073709551615"},
    {"Double", SQL_C_DOUBLE, SQL_DOUBLE, bytesOf(0.1), 8, 0, u"0.10000000000000001"},
    {"Numeric", SQL_C_NUMERIC, SQL_DECIMAL, bytesOf(numeric1250()), 19, 0, u"-12.50"},
    {"Guid", SQL_C_GUID, SQL_CHAR,
     bytesOf(SQLGUID{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}), 16, 36,
     u"'01234567-89AB-CDEF-0123-456789ABCDEF'"},
    {"Date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, bytesOf(SQL_DATE_STRUCT{2024, 1, 2}), 6, 10, u"'2024-01-02'"},
    {"Time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, bytesOf(SQL_TIME_STRUCT{1, 2, 3}), 6, 8, u"'01:02:03'"},
    {"Timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
     bytesOf(SQL_TIMESTAMP_STRUCT{2024, 1, 2, 3, 4, 5, 120000000}), 16, 23, u"'2024-01-02 03:04:05.12'"},
    {"WholeSecondTimestamp", SQL_C_TIMESTAMP, SQL_TIMESTAMP,
     bytesOf(SQL_TIMESTAMP_STRUCT{1999, 12, 31, 23, 59, 59, 0}), 16, 19, u"'1999-12-31 23:59:59'"},
    {"Float", SQL_C_FLOAT, SQL_REAL, bytesOf(1.5f), 4, 0, u"1.5"},
    {"FloatNeedingNineDigits", SQL_C_FLOAT, SQL_REAL, bytesOf(0.1f), 4, 0, u"0.100000001"},
    {"NullLong", SQL_C_SLONG, SQL_INTEGER, bytesOf<SQLINTEGER>(42), SQL_NULL_DATA, 0, u"NULL"},
    {"NullText", SQL_C_CHAR, SQL_VARCHAR, "abc", SQL_NULL_DATA, 10, u"NULL"},
    {"NullDate", SQL_C_TYPE_DATE, SQL_TYPE_DATE, bytesOf(SQL_DATE_STRUCT{2024, 1, 2}), SQL_NULL_DATA, 10,
     u"NULL"},
};

// Reuses Binding's helpers for each RenderCase.
class Rendering : public Binding, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(Rendering, RendersTheBoundValue) {
    const RenderCase& c = GetParam();
    std::string value = c.value;
    SQLLEN indicator = c.indicator;
    // The value is bound from a local copy that outlives rendering, and the buffer length is its
    // byte count. The decimal digits are always 0, so the timestamp's fraction comes from the data
    // alone.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, c.cType, c.sqlType, c.columnSize, 0, &value[0],
                                         static_cast<SQLLEN>(value.size()), &indicator));
    EXPECT_EQ(std::u16string(c.expected), rendered(1));
    // Only an SQL_NULL_DATA indicator makes the record report a null value.
    EXPECT_EQ(c.indicator == SQL_NULL_DATA, stmt->apd()->getRec(1)->isNullValue(0));
}

INSTANTIATE_TEST_SUITE_P(Types, Rendering, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Binding, RenderingFailures) {
    // Record 5 was never bound: it has a type but no data pointer, so rendering throws 07001
    // instead of posting an error.
    OdbcDescRec* unbound = stmt->apd()->getRec(5);
    unbound->setNumber(SQL_DESC_CONCISE_TYPE, SQL_C_SLONG);
    EXPECT_EQ(Error(u"07001", u"source pointer of binding parameter is invalid"),
              thrownError([&] { unbound->getValueNameAsString(0); }));
}

// A NULL needs no buffer: binding one without a value pointer is a binding, not ignored.
TEST_F(Binding, NullWithoutValuePointerIsBound) {
    SQLLEN indicator = SQL_NULL_DATA;
    // Unlike the first bind in ParameterChecksInOrder, here the indicator is non-null. A null
    // value pointer with an SQL_NULL_DATA indicator therefore creates a record.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, 0, &indicator));
    EXPECT_EQ(1, stmt->apd()->recordCount());
    EXPECT_EQ(u"NULL", rendered(1));
    // The indicator is read when the statement runs, not when it is bound: a length without a buffer
    // fails then.
    SQLLEN length = 3;
    // The bind succeeds; the missing buffer for a length of 3 only fails at rendering.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, 0, &length));
    EXPECT_EQ(2, stmt->apd()->recordCount());
    EXPECT_EQ(Error(u"07001", u"source pointer of binding parameter is invalid"),
              thrownError([&] { rendered(2); }));
}

TEST_F(Binding, RenderingColumnWiseArraysAndOffsets) {
    SQLINTEGER ids[4] = {1, 2, 3, 4};
    SQLLEN idIndicators[4] = {0, 0, 0, 0};
    char names[3][8] = {"abc", "de", "fgh"};
    SQLLEN nameIndicators[3] = {3, SQL_NTS, SQL_NULL_DATA};
    // Column-wise arrays: ids step by 4 bytes, the SLONG size used when the buffer length is 0,
    // and names step by the 8-byte buffer length.
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idIndicators));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(2, SQL_C_CHAR, SQL_VARCHAR, 7, 0, names, 8, nameIndicators));
    // Row 1 of names uses SQL_NTS and gives 'de'. Row 2 is SQL_NULL_DATA.
    EXPECT_EQ(u"2", rendered(1, 1));
    EXPECT_EQ(u"'de'", rendered(2, 1));
    EXPECT_EQ(u"3", rendered(1, 2));
    EXPECT_EQ(u"NULL", rendered(2, 2));
    // A bind offset moves data and indicators alike.
    SQLLEN offset = 8;
    // The 8-byte offset moves ids row 1 to ids[3], which is 4. It moves names row 0 to names[1],
    // whose indicator, also 8 bytes on, is SQL_NTS.
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlSetDescField(0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0));
    EXPECT_EQ(u"4", rendered(1, 1));
    EXPECT_EQ(u"'de'", rendered(2, 0));
}

TEST_F(Binding, RenderingRowWiseBinding) {
    struct Row {
        SQLINTEGER id;
        SQLLEN idIndicator;
        char16_t name[6];
        SQLLEN nameIndicator;
    };
    // Row 1's name indicator of 6 bytes is 3 UTF-16 units, giving 'cde'. Row 2 is NULL in both
    // fields.
    Row rows[3] = {{10, 4, u"ab", SQL_NTS}, {20, 4, u"cde", 6}, {30, SQL_NULL_DATA, u"f", SQL_NULL_DATA}};
    // A bind type of sizeof(Row) switches to row-wise binding: row n of each field is n *
    // sizeof(Row) bytes after the bound address, indicators included.
    setStatementAttribute(SQL_ATTR_PARAM_BIND_TYPE, sizeof(Row));
    ASSERT_EQ(SQL_SUCCESS,
              bindParameter(1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0, &rows[0].idIndicator));
    ASSERT_EQ(SQL_SUCCESS, bindParameter(2, SQL_C_WCHAR, SQL_WVARCHAR, 5, 0, rows[0].name,
                                         sizeof(rows[0].name), &rows[0].nameIndicator));
    EXPECT_EQ(u"10", rendered(1, 0));
    EXPECT_EQ(u"'ab'", rendered(2, 0));
    EXPECT_EQ(u"20", rendered(1, 1));
    EXPECT_EQ(u"'cde'", rendered(2, 1));
    EXPECT_EQ(u"NULL", rendered(1, 2));
    EXPECT_EQ(u"NULL", rendered(2, 2));
    // An offset of one Row makes row 0 read rows[1].
    SQLLEN offset = sizeof(Row);
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlSetDescField(0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0));
    EXPECT_EQ(u"20", rendered(1, 0));
    EXPECT_EQ(u"'cde'", rendered(2, 0));
}

TEST_F(Binding, RenderingLongBinaryGrowsTheText) {
    // 100 bytes render as 200 hex digits plus X and two quotes: 203 characters.
    std::string bytes(100, '\xAB');
    SQLLEN indicator = 100;
    ASSERT_EQ(SQL_SUCCESS, bindParameter(1, SQL_C_BINARY, SQL_VARBINARY, 100, 0, &bytes[0], 100, &indicator));
    std::u16string expected = u"X'";
    for (int i = 0; i < 100; ++i) expected += u"AB";
    EXPECT_EQ(expected + u"'", rendered(1));
}

// ---- Describing result columns ----

class Describing : public StatementFixture {
  protected:
    // Builds an IRD with two columns: name as STRING and amount as DECIMAL with precision 10 and
    // scale 2, each record filled from its column description.
    void SetUp() override {
        StatementFixture::SetUp();
        HiveColumnDesc name("name", HT_STRING);
        HiveColumnDesc amount("amount", HT_DECIMAL);
        amount.setTypeQualifier("precision", 10);
        amount.setTypeQualifier("scale", 2);
        for (HiveColumnDesc* column : {&name, &amount}) {
            auto record = std::make_unique<OdbcDescRec>(stmt->ird());
            record->fillData(column);
            stmt->ird()->pushDescRec(std::move(record));
        }
    }
};

TEST_F(Describing, DescribeCol) {
    OdbcIrd* ird = stmt->ird();
    char16_t name[16] = {};
    SQLSMALLINT nameLength = 0, dataType = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    EXPECT_EQ(SQL_SUCCESS, ird->sqlDescribeCol(2, sqlw(name), sizeof(name), &nameLength, &dataType, &size,
                                               &digits, &nullable));
    EXPECT_EQ(u"amount", std::u16string(name));
    EXPECT_EQ(6, nameLength);
    // A DECIMAL column reports its precision 10 as the size and its scale 2 as the digits.
    EXPECT_EQ(SQL_DECIMAL, dataType);
    EXPECT_EQ(10u, size);
    EXPECT_EQ(2, digits);
    EXPECT_EQ(SQL_NULLABLE, nullable);
    // The buffer length counts characters: a cut name gives 01004 and its full length.
    char16_t small[8] = {};
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              ird->sqlDescribeCol(1, sqlw(small), 4, &nameLength, &dataType, &size, nullptr, nullptr));
    EXPECT_EQ(u"nam", std::u16string(small));
    EXPECT_EQ(4, nameLength);
    EXPECT_EQ(SQL_VARCHAR, dataType);
    EXPECT_EQ(4096u, size);
    // Column 0 is accepted here with every output pointer null except dataType. Column 3 is past
    // the count.
    EXPECT_EQ(SQL_SUCCESS, ird->sqlDescribeCol(0, nullptr, 0, nullptr, &dataType, nullptr, nullptr, nullptr));
    EXPECT_EQ(SQL_ERROR, ird->sqlDescribeCol(3, nullptr, 0, nullptr, &dataType, nullptr, nullptr, nullptr));
    EXPECT_EQ(Error(u"07009", u"Invalid descriptor index: no such column"), postedError(*ird));
}

TEST_F(Describing, ColAttribute) {
    OdbcIrd* ird = stmt->ird();
    struct NumericCase {
        SQLUSMALLINT field;
        SQLLEN expected;
    };
    // A STRING column: ODBC 2's length is the transfer octet length; text is not signed.
    const NumericCase cases[] = {{SQL_DESC_NULLABLE, 1},      {SQL_DESC_LENGTH, 4096},
                                 {SQL_COLUMN_LENGTH, 16384},  {SQL_DESC_DISPLAY_SIZE, 4096},
                                 {SQL_DESC_CONCISE_TYPE, 12}, {SQL_COLUMN_NULLABLE, 1},
                                 {SQL_DESC_SEARCHABLE, 3},    {SQL_DESC_UNSIGNED, SQL_TRUE}};
    for (const NumericCase& c : cases) {
        // -99 is not an expected value of any field, so a field that writes nothing shows up.
        SQLLEN value = -99;
        EXPECT_EQ(SQL_SUCCESS, ird->sqlGetColAttribute(1, c.field, nullptr, 0, nullptr, &value));
        EXPECT_EQ(c.expected, value) << c.field;
    }
    // 16-bit fields widen with their sign.
    ird->getRec(1)->setNumber(SQL_DESC_CONCISE_TYPE, SQL_BIGINT);
    SQLLEN value = 0;
    EXPECT_EQ(SQL_SUCCESS, ird->sqlGetColAttribute(1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &value));
    EXPECT_EQ(SQL_BIGINT, value);

    char16_t text[16] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, ird->sqlGetColAttribute(2, SQL_DESC_LABEL, text, sizeof(text), &length, nullptr));
    EXPECT_EQ(u"amount", std::u16string(text));
    // 12 is the byte length of the six UTF-16 units of "amount".
    EXPECT_EQ(12, length);
    EXPECT_EQ(SQL_SUCCESS, ird->sqlGetColAttribute(2, SQL_COLUMN_NAME, text, sizeof(text), &length, nullptr));
    EXPECT_EQ(u"amount", std::u16string(text));

    // Column 0 is rejected for an ordinary field, unlike sqlDescribeCol.
    EXPECT_EQ(SQL_ERROR, ird->sqlGetColAttribute(0, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &value));
    EXPECT_EQ(Error(u"07009", u"Invalid descriptor index: no such column"), postedError(*ird));
    EXPECT_EQ(SQL_ERROR, ird->sqlGetColAttribute(3, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &value));
    // The column count is the header's, whatever column is named (ODBC 2's SQL_COLUMN_COUNT too).
    for (SQLUSMALLINT field : {SQLUSMALLINT(SQL_DESC_COUNT), SQLUSMALLINT(SQL_COLUMN_COUNT)}) {
        value = 0;
        EXPECT_EQ(SQL_SUCCESS, ird->sqlGetColAttribute(0, field, nullptr, 0, nullptr, &value));
        EXPECT_EQ(2, value);
    }
    // An unknown field identifier posts HY092.
    EXPECT_EQ(SQL_ERROR, ird->sqlGetColAttribute(1, 9999, nullptr, 0, nullptr, &value));
    EXPECT_EQ(Error(u"HY092", u"Couldn't find such attribute identifier"), postedError(*ird));
}

}  // namespace
