// The readers of numbers and dates written as text, at the edges of what they accept.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "driver/descriptors/DateTimeText.h"
#include "driver/descriptors/NumericText.h"
#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

// An accepted number is digits × 10^exponent, with leading and trailing zeros stripped from
// digits; for example "1200" gives digits "12" and exponent 2, and zero has empty digits.
struct NumberCase {
    const char* text;
    bool accepted;
    bool negative;
    const char* digits;
    int64_t exponent;
};

// Each accepted row also fixes the sign, digits and exponent: " \t-12.50e-1\n" is -1.25, that is
// digits "125" with exponent -2, and surrounding whitespace is allowed.
TEST(NumericText, AcceptsOnlyNumericLiterals) {
    const NumberCase cases[] = {
        {"0", true, false, "", 0},         {"-0", true, true, "", 0},
        {"000123", true, false, "123", 0}, {".5", true, false, "5", -1},
        {"5.", true, false, "5", 0},       {"+.5e2", true, false, "5", 1},
        {"1200", true, false, "12", 2},    {" \t-12.50e-1\n", true, true, "125", -2},
        {"1E+3", true, false, "1", 3},     {"", false, false, "", 0},
        {".", false, false, "", 0},        {"+", false, false, "", 0},
        {"1e", false, false, "", 0},       {"e1", false, false, "", 0},
        {"1 2", false, false, "", 0},      {"1,5", false, false, "", 0},
        {"--1", false, false, "", 0},      {"1.2.3", false, false, "", 0},
        {"0x10", false, false, "", 0},     {"1e5.5", false, false, "", 0},
        {"nan", false, false, "", 0},      {"12-", false, false, "", 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        DecimalNumber number;
        // ASSERT rather than EXPECT: when acceptance is wrong, the remaining fields mean nothing,
        // so the test stops at that row.
        ASSERT_EQ(c.accepted, parseNumericText(c.text, std::strlen(c.text), number));
        if (!c.accepted) continue;
        EXPECT_EQ(c.negative, number.negative);
        EXPECT_EQ(std::string(c.digits), number.digits);
        EXPECT_EQ(c.exponent, number.exponent);
    }
}

// EXPECT_TRUE streams the text into the failure message, and the number is still returned so the
// caller's check also runs.
DecimalNumber parsed(const char* text) {
    DecimalNumber number;
    EXPECT_TRUE(parseNumericText(text, std::strlen(text), number)) << text;
    return number;
}

// Returns the error id of a thrown ODBCException, or -1 when the call returns normally; any other
// exception passes through.
int errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ODBCException& e) {
        return e.errorId();
    }
    return -1;
}

TEST(NumericText, WholeNumbersAtTheirLimits) {
    bool dropped = false;
    // Only the magnitude is compared, so the most negative signed 64-bit value reads as
    // 9223372036854775808; the false flag asks for the signed range.
    EXPECT_EQ(uint64_t{9223372036854775808u},
              decimalToWhole(parsed("-9223372036854775808"), 64, false, dropped).magnitude);
    // With the unsigned flag, the largest 64-bit value with a fraction is accepted, and the .9 is
    // cut off and reported through dropped.
    EXPECT_EQ(std::numeric_limits<uint64_t>::max(),
              decimalToWhole(parsed("18446744073709551615.9"), 64, true, dropped).magnitude);
    EXPECT_TRUE(dropped);
    // Reset so the next EXPECT_TRUE shows that the following call set the flag itself.
    dropped = false;
    // A negative fraction above -1 is 0 even for unsigned targets, with the fraction dropped.
    EXPECT_EQ(0u, decimalToWhole(parsed("-0.5"), 8, true, dropped).magnitude);
    EXPECT_TRUE(dropped);
    // One past the unsigned 64-bit maximum.
    EXPECT_EQ(MYERR_22003, errorOf([] {
                  bool d = false;
                  decimalToWhole(parsed("18446744073709551616"), 64, true, d);
              }));
    EXPECT_EQ(MYERR_22003, errorOf([] {
                  bool d = false;
                  // An exponent this large must give an out-of-range error.
                  decimalToWhole(parsed("1e99999999999"), 64, false, d);
              }));
    dropped = false;
    // A vanishingly small value becomes 0 with the fraction marked as dropped, not an error.
    EXPECT_EQ(0u, decimalToWhole(parsed("1e-99999999999"), 64, false, dropped).magnitude);
    EXPECT_TRUE(dropped);
}

TEST(NumericText, DoublesAndNumericStructures) {
    EXPECT_EQ(0.1, decimalToDouble(parsed("0.1"), false));
    EXPECT_EQ(1.7976931348623157e308, decimalToDouble(parsed("1.7976931348623157e308"), false));
    // Underflow gives 0.0 rather than an error, while overflow past the largest double on the next
    // line is an error.
    EXPECT_EQ(0.0, decimalToDouble(parsed("1e-400"), false));
    EXPECT_EQ(MYERR_22003, errorOf([] { decimalToDouble(parsed("1.8e308"), false); }));
    // With the flag set, the range checked is float's, whose largest value is about 3.4e38, so
    // 3.5e38 overflows.
    EXPECT_EQ(MYERR_22003, errorOf([] { decimalToDouble(parsed("3.5e38"), true); }));
    // A long fraction does not let a huge exponent pass for a small one: 10^1299999 is out of range.
    const std::string longFraction = "0." + std::string(200000, '0') + "1e1500000";
    EXPECT_EQ(MYERR_22003, errorOf([&] { decimalToDouble(parsed(longFraction.c_str()), false); }));
    // The shortest text of a double reads back as the same double.
    EXPECT_EQ("225", decimalOfDouble(2.25).digits);
    // 2.25 is 225 × 10^-2.
    EXPECT_EQ(-2, decimalOfDouble(2.25).exponent);

    bool dropped = false;
    // At scale 2, -0.005 becomes -0.00, so the fraction is reported as dropped and the result is a
    // positive zero.
    SQL_NUMERIC_STRUCT n = decimalToNumericStruct(parsed("-0.005"), 5, 2, dropped);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(1, n.sign) << "a value cut to zero has no sign";
    EXPECT_EQ(0, n.val[0]);
    dropped = false;
    // At scale 2 the stored integer is 9999999, seven digits, which exactly fills precision 7; val
    // holds it least significant byte first.
    n = decimalToNumericStruct(parsed("99999.99"), 7, 2, dropped);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(9999999u, n.val[0] | n.val[1] << 8 | n.val[2] << 16 | static_cast<uint32_t>(n.val[3]) << 24);
    EXPECT_EQ(MYERR_22003, errorOf([] {
                  bool d = false;
                  // At scale 2, 100000 needs eight digits, more than precision 7.
                  decimalToNumericStruct(parsed("100000"), 7, 2, d);
              }));
    EXPECT_EQ(MYERR_22003, errorOf([] {
                  bool d = false;
                  // This value needs 39 digits, which precision 39 allows, but as an integer it is
                  // 2^128, one past what the 16-byte val array holds.
                  decimalToNumericStruct(parsed("340282366920938463463374607431768211456"), 39, 0, d);
              }));
}

// fraction is in nanoseconds; fractionCut marks nonzero digits past the ninth, so ".1234567890" is
// not cut but ".1234567891" is.
struct DateCase {
    const char* text;
    bool accepted;
    bool hasDate;
    bool hasTime;
    unsigned fraction;
    bool fractionCut;
};

// Calendar rules apply: 2000 is a leap year, 1900 is not, April has 30 days and year 0 is refused.
// Month and day may have one digit, seconds are required, 60 seconds and hour 24 are refused, a
// trailing '.' needs digits, and only a space may join date and time.
TEST(DateTimeText, OnlyRealDatesAndTimes) {
    const DateCase cases[] = {
        {"2000-02-29", true, true, false, 0, false},
        {"1900-02-29", false, false, false, 0, false},
        {"2021-04-31", false, false, false, 0, false},
        {"0000-01-01", false, false, false, 0, false},
        {"2020-1-2", true, true, false, 0, false},
        {" 10:20:30 ", true, false, true, 0, false},
        {"23:59:59.999999999", true, false, true, 999999999, false},
        {"23:59:60", false, false, false, 0, false},
        {"24:00:00", false, false, false, 0, false},
        {"10:20", false, false, false, 0, false},
        {"10:20:30.", false, false, false, 0, false},
        {"2020-01-31 10:20:30.12", true, true, true, 120000000, false},
        {"2020-01-31 10:20:30.1234567890", true, true, true, 123456789, false},
        {"2020-01-31 10:20:30.1234567891", true, true, true, 123456789, true},
        {"2020-01-31T10:20:30", false, false, false, 0, false},
        {"2020-01-31 x", false, false, false, 0, false},
        {"20200131", false, false, false, 0, false},
        {"", false, false, false, 0, false},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        DateTimeText parsedValue;
        ASSERT_EQ(c.accepted, parseDateTimeText(c.text, std::strlen(c.text), parsedValue));
        if (!c.accepted) continue;
        EXPECT_EQ(c.hasDate, parsedValue.hasDate);
        EXPECT_EQ(c.hasTime, parsedValue.hasTime);
        EXPECT_EQ(c.fraction, parsedValue.value.fraction);
        EXPECT_EQ(c.fractionCut, parsedValue.fractionCut);
    }
}

}  // namespace
}  // namespace quintrel
