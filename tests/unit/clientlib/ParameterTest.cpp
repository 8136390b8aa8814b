/*
 * Checks how an operation builds the parameters of a pre-compiled statement without a server.
 * ParameterOperation sizes the list through resetParams, and makeParameter converts one text into
 * a typed wire value according to its hive type. DBSetParameters binds a whole set, and DBGetParam
 * reads outputs back as text. valueText flattens whichever value member is set into one string, so
 * each case needs a single expectation. Failures surface in three ways: boost::bad_lexical_cast
 * from makeParameter, a transport exception for an unsupported type, and HIVE_ERROR with a message
 * from the C-style calls.
 */
#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include <boost/lexical_cast.hpp>
#include <string>

#include "HiveClient2/HiveOperation.h"
#include "HiveClient2/HiveType.h"
#include "HiveClient2/hiveclient.h"

namespace cli = quintrel::cli;

namespace {

// An operation with a pre-compiled parameter list but no server.
class ParameterOperation : public HiveOperation {
public:
    // No server object is given, because the tests only touch the parameter list, which
    // resetParams(count) fills with count placeholders.
    explicit ParameterOperation(int count) : HiveOperation(nullptr) { resetParams(count); }
};

std::string valueText(const cli::TParam& p) {
    const cli::TColumnValue& v = p.value;
    if (!p.__isset.value) return "<none>";
    if (v.__isset.boolVal) return v.boolVal.value ? "bool 1" : "bool 0";
    if (v.__isset.byteVal) return "byte " + std::to_string(v.byteVal.value);
    if (v.__isset.i16Val) return "i16 " + std::to_string(v.i16Val.value);
    if (v.__isset.i32Val) return "i32 " + std::to_string(v.i32Val.value);
    if (v.__isset.i64Val) return "i64 " + std::to_string(v.i64Val.value);
    if (v.__isset.doubleVal) return "double " + boost::lexical_cast<std::string>(v.doubleVal.value);
    if (v.__isset.stringVal) return "string [" + v.stringVal.value + "]";
    return "<empty>";
}

// Placeholders are named by their 1-based position, so index 0 is "1", and they stay untyped
// inputs until makeParameter fills them.
TEST(ParameterTest, PreCompiledParametersAreNumberedInputsWithoutValues) {
    ParameterOperation op(3);
    ASSERT_EQ(op.getParams().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const cli::TParam& p = op.getParams()[i];
        EXPECT_EQ(p.name, std::to_string(i + 1));
        EXPECT_EQ(p.type, cli::TTypeId::NULL_TYPE);
        EXPECT_FALSE(p.__isset.value);
        EXPECT_EQ(p.attrInOut, cli::TParamInOut::INTYPE);
        EXPECT_EQ(p.attrCopy, cli::TParamCopy::COPY);
    }
}

TEST(ParameterTest, TextsConvertByTheirType) {
    struct Case {
        int hiveType;
        const char* text;
        cli::TTypeId::type wireType;
        std::string value;
    };
    // HT_TINYINT takes a one-character text as the byte itself, so "A" gives 65. Float and decimal
    // both travel as double, and date and char as string. Surrounding single quotes are stripped
    // from string-like texts, so a lone quote yields an empty string.
    const Case cases[] = {
        {HT_BOOLEAN, "1", cli::TTypeId::BOOLEAN_TYPE, "bool 1"},
        {HT_TINYINT, "A", cli::TTypeId::TINYINT_TYPE, "byte 65"},
        {HT_SMALLINT, "-32768", cli::TTypeId::SMALLINT_TYPE, "i16 -32768"},
        {HT_INT, "2147483647", cli::TTypeId::INT_TYPE, "i32 2147483647"},
        {HT_BIGINT, "-9000000000", cli::TTypeId::BIGINT_TYPE, "i64 -9000000000"},
        {HT_FLOAT, "1.5", cli::TTypeId::DOUBLE_TYPE, "double 1.5"},
        {HT_DECIMAL, "-2.25", cli::TTypeId::DOUBLE_TYPE, "double -2.25"},
        {HT_STRING, "'abc'", cli::TTypeId::STRING_TYPE, "string [abc]"},
        {HT_DATE, "'2024-01-31'", cli::TTypeId::STRING_TYPE, "string [2024-01-31]"},
        {HT_CHAR, "'", cli::TTypeId::STRING_TYPE, "string []"},
        {HT_INT, nullptr, cli::TTypeId::INT_TYPE, "<none>"},  // SQL NULL: typed, no value
    };
    for (const Case& c : cases) {
        ParameterOperation op(1);
        op.makeParameter(0, c.hiveType, c.text, 1);
        const cli::TParam& p = op.getParams()[0];
        EXPECT_EQ(p.type, c.wireType) << c.value;
        EXPECT_EQ(valueText(p), c.value);
        EXPECT_EQ(p.attrInOut, cli::TParamInOut::INTYPE);
    }
}

TEST(ParameterTest, BadTextsFailWithTheConversionError) {
    struct Case {
        int hiveType;
        const char* text;
    };
    // Each text fails lexical_cast for its type: "2" is not a boolean, "65" is two characters for
    // a one-byte type, 40000 exceeds the 16-bit range, and the rest are wholly or partly
    // non-numeric.
    const Case cases[] = {{HT_BOOLEAN, "2"}, {HT_TINYINT, "65"}, {HT_SMALLINT, "40000"},
                          {HT_INT, "12x"},   {HT_BIGINT, ""},    {HT_DOUBLE, "1.5.2"}};
    for (const Case& c : cases) {
        ParameterOperation op(1);
        EXPECT_THROW(op.makeParameter(0, c.hiveType, c.text, 1), boost::bad_lexical_cast) << c.text;
    }
    ParameterOperation op(1);
    // Unsupported types never reach lexical_cast; makeParameter throws a transport exception whose
    // text ends with the numeric type code.
    try {
        op.makeParameter(0, HT_TIME, "'10:00:00'", 1);
        FAIL() << "HT_TIME accepted";
    } catch (const apache::thrift::transport::TTransportException& e) {
        EXPECT_STREQ(e.what(), "Fail to make the parameter, unsupported hive type : 22");
    }
    // DBSetParameters catches the conversion failure itself and reports one fixed message instead
    // of the cast error's text.
    _hive_err_info err{};
    const int types[] = {HT_INT};
    const char* const texts[] = {"abc"};
    const int directions[] = {1};
    EXPECT_EQ(DBSetParameters(&op, 1, types, texts, directions, &err, sizeof err.message, 0), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Fail to set parameter for the pre-compiled sql.");
}

TEST(ParameterTest, OutputParametersAreReadBackAsText) {
    ParameterOperation op(8);
    const int types[] = {HT_INT, HT_BOOLEAN, HT_TINYINT, HT_DOUBLE, HT_BIGINT, HT_STRING, HT_CURSOR, HT_SMALLINT};
    const char* const texts[] = {"1", "1", "z", "0.1", "-7", "'out'", nullptr, nullptr};
    const int directions[] = {1, 4, 2, 4, 2, 4, 4, 4};  // input, then output and input-output
    _hive_err_info err{};
    // Position 7 is a cursor and position 8 a smallint with a null text, so both are bound without
    // a value.
    ASSERT_EQ(DBSetParameters(&op, 8, types, texts, directions, &err, sizeof err.message, 0), HIVE_SUCCESS);

    // Indexed by position minus one. Each output reads back as text: the tinyint as its character,
    // the double with 17 significant digits and the string without its quotes. Entry 0 is never
    // read because position 1 is an input.
    const char* expected[] = {nullptr, "1", "z", "0.10000000000000001", "-7", "out"};
    for (int position = 2; position <= 6; ++position) {
        std::string text;
        ASSERT_EQ(DBGetParam(&op, position, &text, nullptr, &err, sizeof err.message), HIVE_SUCCESS) << position;
        EXPECT_EQ(text, expected[position - 1]);
    }
    std::string text;
    // Three rejections follow: an input position, a position past the 8 bound, and an output with
    // no value when no null flag pointer is given.
    EXPECT_EQ(DBGetParam(&op, 1, &text, nullptr, &err, sizeof err.message), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Not an output type param!");
    EXPECT_EQ(DBGetParam(&op, 9, &text, nullptr, &err, sizeof err.message), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Index of params out of range!");
    EXPECT_EQ(DBGetParam(&op, 8, &text, nullptr, &err, sizeof err.message), HIVE_ERROR);
    EXPECT_STREQ(err.message, "All values are not set, fail to get param!");
    bool isNull = false;
    // Given an isNull pointer, the same valueless output succeeds and is flagged as NULL instead
    // of failing.
    EXPECT_EQ(DBGetParam(&op, 8, &text, &isNull, &err, sizeof err.message), HIVE_SUCCESS);
    EXPECT_TRUE(isNull);

    // A cursor parameter is an output without value, and the cursor list starts with it.
    EXPECT_EQ(op.getParams()[6].type, cli::TTypeId::CURSOR_TYPE);
    EXPECT_EQ(op.getParams()[6].attrInOut, cli::TParamInOut::OUTTYPE);
    // The cursor list holds exactly one entry here, so the second advance reports the end.
    EXPECT_TRUE(op.nextCursor());
    EXPECT_FALSE(op.nextCursor());
}

}  // namespace
