/*
 * Table-driven tests for ODBCTypeTranslator's value conversions. Each case sets the source bytes
 * with setSource, then calls convertTypeValue with the source and target C types. consumed is an
 * in/out read position. length enters as the target capacity in bytes and leaves as the length of
 * the whole converted value, and truncated() reports a cut. Success cases check the leading target
 * bytes, both lengths, the cut flag and that nothing past the written area changed; failure cases
 * check the state and message of the thrown error. Further tests cover empty sources, null
 * targets, text read in parts and the local buffer copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "TestSupport.h"
#include "driver/descriptors/ODBCTypeTranslator.h"

using namespace quintrel;
using namespace quintrel::test;

namespace {

using uint128 = unsigned __int128;

// These helpers give a value's raw native-endian bytes, used as a source or as expected target
// bytes.
std::string s8(int8_t v) {
    return bytesOf(v);
}
std::string u8(uint8_t v) {
    return bytesOf(v);
}
std::string s16(int16_t v) {
    return bytesOf(v);
}
std::string s32(int32_t v) {
    return bytesOf(v);
}
std::string u32(uint32_t v) {
    return bytesOf(v);
}
std::string s64(int64_t v) {
    return bytesOf(v);
}
std::string u64(uint64_t v) {
    return bytesOf(v);
}
std::string f32(float v) {
    return bytesOf(v);
}
std::string f64(double v) {
    return bytesOf(v);
}
// Narrow text with its terminator.
std::string z(const std::string& text) {
    // Adds the single zero byte expected after narrow text.
    return text + std::string(1, '\0');
}
// UTF-16 text without and with its terminator.
std::string w(const char16_t* text) {
    // UTF-16 bytes with no terminator. wz adds two zero bytes, one char16_t terminator.
    return bytesOf(text);
}
std::string wz(const char16_t* text) {
    return bytesOf(text) + std::string(2, '\0');
}

// Builds the 19-byte numeric structure; val stores the 128-bit magnitude low byte first across 16
// bytes. Sign 1 is positive and 0 negative, so numeric(4, 2, 0, 1250) is -12.50.
std::string numeric(int precision, int scale, int sign, uint128 value) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = static_cast<SQLCHAR>(precision);
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = static_cast<SQLCHAR>(sign);
    for (int i = 0; i < 16; ++i) n.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
    return bytesOf(n);
}
// date, timeOfDay and stamp pack their fields into the ODBC structures. stamp's fraction is in
// nanoseconds, so 123456 microseconds become 123456000.
std::string date(int y, int m, int d) {
    SQL_DATE_STRUCT v{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                      static_cast<SQLUSMALLINT>(d)};
    return bytesOf(v);
}
std::string timeOfDay(int h, int m, int s) {
    SQL_TIME_STRUCT v{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m),
                      static_cast<SQLUSMALLINT>(s)};
    return bytesOf(v);
}
std::string stamp(int y, int mo, int d, int h, int mi, int s, SQLUINTEGER fraction) {
    SQL_TIMESTAMP_STRUCT v{static_cast<SQLSMALLINT>(y),
                           static_cast<SQLUSMALLINT>(mo),
                           static_cast<SQLUSMALLINT>(d),
                           static_cast<SQLUSMALLINT>(h),
                           static_cast<SQLUSMALLINT>(mi),
                           static_cast<SQLUSMALLINT>(s),
                           fraction};
    return bytesOf(v);
}
std::string guid() {
    SQLGUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    return bytesOf(g);
}

// capacity is the target size in bytes. Only expected's length of leading bytes is compared, and
// bytes past capacity must stay untouched.
struct Case {
    const char* name;
    SQLSMALLINT sourceType;
    std::string source;
    SQLSMALLINT targetType;
    SQLLEN capacity;
    std::string expected;  // the leading bytes of the target
    SQLLEN length;         // produced length
    SQLLEN consumed;
    bool cut = false;  // reported as cut
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// All 128 bits set: 2^128 - 1, the 39-digit value used by LargestNumeric.
const uint128 kMax128 = ~static_cast<uint128>(0);

// Lengths exclude the terminator and count bytes for wide targets, so the 20 digits of the most
// negative bigint give 40. A cut still reports the whole length: 0.1 cut to 5 bytes keeps "0.10"
// and reports 19. Integer and double sources into numeric leave precision and scale 0. Day numbers
// count from 1858-11-17, so 51544 is 2000-01-01. Times are hundredths of a second: 4530050 is
// 45300.50 s, 12:35:00.50. A packed timestamp holds the time in the high 32 bits and the day in
// the low 32.
const Case kCases[] = {
    // Numeric moves: every value that fits its target.
    {"LargestLong", SQL_C_SBIGINT, s64(2147483647), SQL_C_SLONG, 4, s32(2147483647), 4, 0},
    {"SmallestLong", SQL_C_SLONG, s64(-2147483648LL), SQL_C_SLONG, 4, s32(-2147483647 - 1), 4, 0},
    {"LargestUnsignedTiny", SQL_C_SLONG, s32(255), SQL_C_UTINYINT, 1, u8(255), 1, 0},
    {"LargestUnsignedBigint", SQL_C_UBIGINT, u64(std::numeric_limits<uint64_t>::max()), SQL_C_UBIGINT, 8,
     u64(std::numeric_limits<uint64_t>::max()), 8, 0},
    {"IntToDouble", SQL_C_SLONG, s32(-5), SQL_C_DOUBLE, 8, f64(-5.0), 8, 0},
    {"BigValueAsBigint", SQL_C_SLONG, s64((int64_t{1} << 32) + 7), SQL_C_SBIGINT, 8,
     s64((int64_t{1} << 32) + 7), 8, 0},
    {"TinyToShortSignExtends", SQL_C_STINYINT, s8(-1), SQL_C_SSHORT, 2, s16(-1), 2, 0},
    {"BitToLong", SQL_C_BIT, u8(1), SQL_C_SLONG, 4, s32(1), 4, 0},
    {"ZeroToBit", SQL_C_SLONG, s32(0), SQL_C_BIT, 1, u8(0), 1, 0},
    {"OneToBit", SQL_C_SSHORT, s16(1), SQL_C_BIT, 1, u8(1), 1, 0},
    {"FractionToBitIsCut", SQL_C_DOUBLE, f64(1.75), SQL_C_BIT, 1, u8(1), 1, 0},
    {"SmallFractionToBitIsCut", SQL_C_DOUBLE, f64(0.5), SQL_C_BIT, 1, u8(0), 1, 0},
    {"DoubleToFloat", SQL_C_DOUBLE, f64(2.5), SQL_C_FLOAT, 4, f32(2.5f), 4, 0},
    {"UnsignedTinyStaysPositive", SQL_C_UTINYINT, u8(200), SQL_C_SLONG, 4, s32(200), 4, 0},
    {"BigintToFloat", SQL_C_SBIGINT, s64(-3), SQL_C_FLOAT, 4, f32(-3.0f), 4, 0},
    // Decimal text, terminator always inside the buffer.
    {"IntToChar", SQL_C_SLONG, s32(-5), SQL_C_CHAR, 10, z("-5"), 2, 8},
    {"MostNegativeInt", SQL_C_SLONG, s32(std::numeric_limits<int32_t>::min()), SQL_C_CHAR, 20,
     z("-2147483648"), 11, 8},
    {"MostNegativeBigintToWide", SQL_C_SBIGINT, s64(std::numeric_limits<int64_t>::min()), SQL_C_WCHAR, 64,
     wz(u"-9223372036854775808"), 40, 8},
    {"ZeroShort", SQL_C_SSHORT, s16(0), SQL_C_CHAR, 4, z("0"), 1, 2},
    {"MostNegativeTiny", SQL_C_STINYINT, s8(-128), SQL_C_CHAR, 8, z("-128"), 4, 1},
    {"IntExactFit", SQL_C_SLONG, s32(-12345), SQL_C_CHAR, 7, z("-12345"), 6, 8},
    {"UnsignedLongText", SQL_C_ULONG, u32(4000000000u), SQL_C_WCHAR, 40, wz(u"4000000000"), 20, 8},
    {"UnsignedBigintText", SQL_C_UBIGINT, u64(std::numeric_limits<uint64_t>::max()), SQL_C_WCHAR, 64,
     wz(u"18446744073709551615"), 40, 8},
    {"BigintToBinaryCountsCharacters", SQL_C_SBIGINT, s64(-42), SQL_C_BINARY, 16, wz(u"-42"), 3, 8},
    // Integer to numeric structure.
    {"NegativeIntToNumeric", SQL_C_SLONG, s32(-1250), SQL_C_NUMERIC, 19, numeric(0, 0, 0, 1250), 19, 0},
    {"MostNegativeBigintToNumeric", SQL_C_SBIGINT, s64(std::numeric_limits<int64_t>::min()), SQL_C_NUMERIC,
     19, numeric(0, 0, 0, uint128{1} << 63), 19, 0},
    // Rounding half away from zero.
    {"HalfRoundsUp", SQL_C_DOUBLE, f64(2.5), SQL_C_SLONG, 4, s32(3), 4, 0},
    {"NegativeHalfRoundsDown", SQL_C_DOUBLE, f64(-2.5), SQL_C_SLONG, 4, s32(-3), 4, 0},
    {"BelowHalfTruncates", SQL_C_DOUBLE, f64(2.4999), SQL_C_SBIGINT, 8, s64(2), 8, 0},
    {"NegativeHalfToShort", SQL_C_DOUBLE, f64(-0.5), SQL_C_SSHORT, 2, s16(-1), 2, 0},
    {"FloatRoundsInSinglePrecisionForLong", SQL_C_FLOAT, f32(0.49999997f), SQL_C_SLONG, 4, s32(1), 4, 0},
    {"FloatRoundsInDoubleForShort", SQL_C_FLOAT, f32(0.49999997f), SQL_C_SSHORT, 2, s16(0), 2, 0},
    // Floating text: %.17g / %.9g text.
    {"DoubleText", SQL_C_DOUBLE, f64(0.1), SQL_C_CHAR, 32, z("0.10000000000000001"), 19, 8},
    {"DoubleTextCutInTheFraction", SQL_C_DOUBLE, f64(0.1), SQL_C_CHAR, 5, z("0.10"), 19, 8, true},
    {"NegativeInfinity", SQL_C_DOUBLE, f64(-INFINITY), SQL_C_CHAR, 8, z("-inf"), 4, 8},
    {"NotANumber", SQL_C_DOUBLE, f64(std::nan("")), SQL_C_CHAR, 8, z("nan"), 3, 8},
    {"DoubleWideCutInTheFraction", SQL_C_DOUBLE, f64(1.25), SQL_C_WCHAR, 7, wz(u"1."), 8, 8, true},
    {"FloatText", SQL_C_FLOAT, f32(0.1f), SQL_C_CHAR, 16, z("0.100000001"), 11, 4},
    {"FloatToWide", SQL_C_FLOAT, f32(1.5f), SQL_C_WCHAR, 32, wz(u"1.5"), 6, 4},
    // Text to numbers.
    {"TextToLongTruncates", SQL_C_CHAR, "12.7", SQL_C_SLONG, 4, s32(12), 4, 0},
    {"NegativeTextTruncatesTowardZero", SQL_C_CHAR, "-3.9", SQL_C_SLONG, 4, s32(-3), 4, 0},
    {"BlanksAroundTheNumber", SQL_C_CHAR, " 1234 ", SQL_C_SLONG, 4, s32(1234), 4, 0},
    {"ExponentToLong", SQL_C_CHAR, "1e5", SQL_C_SLONG, 4, s32(100000), 4, 0},
    {"ExponentToDouble", SQL_C_CHAR, "-1.5E-3", SQL_C_DOUBLE, 8, f64(-0.0015), 8, 0},
    {"SignedExponentToBigint", SQL_C_CHAR, "12.5e+2 ", SQL_C_SBIGINT, 8, s64(1250), 8, 0},
    {"LargestTextBigint", SQL_C_CHAR, "9223372036854775807", SQL_C_SBIGINT, 8,
     s64(std::numeric_limits<int64_t>::max()), 8, 0},
    {"SmallestTextBigint", SQL_C_CHAR, "-9223372036854775808", SQL_C_SBIGINT, 8,
     s64(std::numeric_limits<int64_t>::min()), 8, 0},
    {"ExponentToNumeric", SQL_C_CHAR, "1.25e3", SQL_C_NUMERIC, 19, numeric(4, 0, 1, 1250), 19, 0},
    {"NegativeExponentToNumeric", SQL_C_CHAR, "125e-4", SQL_C_NUMERIC, 19, numeric(4, 4, 1, 125), 19, 0},
    {"PlusSigned", SQL_C_CHAR, "+42", SQL_C_SSHORT, 2, s16(42), 2, 0},
    {"TextToDouble", SQL_C_CHAR, "12.75", SQL_C_DOUBLE, 8, f64(12.75), 8, 0},
    {"TextToFloat", SQL_C_CHAR, "-0.5", SQL_C_FLOAT, 4, f32(-0.5f), 4, 0},
    {"TextToBigint", SQL_C_CHAR, "-99999999999", SQL_C_SBIGINT, 8, s64(-99999999999), 8, 0},
    {"TextToTiny", SQL_C_CHAR, "-7", SQL_C_STINYINT, 1, s8(-7), 1, 0},
    {"LongFractionKeepsIntegerPart", SQL_C_CHAR, "1.99999999999999999999999", SQL_C_SLONG, 4, s32(1), 4, 0},
    // Text to text.
    {"TextFits", SQL_C_CHAR, "hello", SQL_C_CHAR, 10, z("hello"), 5, 5},
    {"TextCutReportsWholeLength", SQL_C_CHAR, "0123456789", SQL_C_CHAR, 6, z("01234"), 10, 5, true},
    {"TextExactlyTooLong", SQL_C_CHAR, "abcdef", SQL_C_CHAR, 6, z("abcde"), 6, 5, true},
    {"TextCutFillsTheBuffer", SQL_C_CHAR, "a\xC3\xA9z", SQL_C_CHAR, 3, z("a\xC3"), 4, 2, true},
    {"TextCutInsideFirstCharacterStillMovesOn", SQL_C_CHAR, "\xC3\xA9", SQL_C_CHAR, 2, z("\xC3"), 2, 1, true},
    {"TextStopsAtZeroByte", SQL_C_CHAR, std::string("ab\0cd", 5), SQL_C_CHAR, 10, z("ab"), 2, 5},
    {"TextToWide", SQL_C_CHAR, "abc", SQL_C_WCHAR, 8, wz(u"abc"), 6, 3},
    {"TextToWideCut", SQL_C_CHAR, "abcd", SQL_C_WCHAR, 8, wz(u"abc"), 8, 3, true},
    {"Utf8ToUtf16", SQL_C_CHAR, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", SQL_C_WCHAR, 32,
     wz(u"\u00E9\u20AC\U0001F600"), 8, 9},
    {"SurrogatePairSplitAtTheEndOfThePart", SQL_C_CHAR, "a\xF0\x9F\x98\x80", SQL_C_WCHAR, 6,
     w(u"a") + bytesOf(char16_t{0xD83D}) + std::string(2, '\0'), 6, 3, true},
    {"SurrogatePairSplitWhenOneUnitFits", SQL_C_CHAR, "\xF0\x9F\x98\x80", SQL_C_WCHAR, 4,
     bytesOf(char16_t{0xD83D}) + std::string(2, '\0'), 4, 2, true},
    {"InvalidUtf8Replaced", SQL_C_CHAR, "a\xFFz", SQL_C_WCHAR, 16, wz(u"a\uFFFDz"), 6, 3},
    // Text to numeric structure.
    {"TextToNumeric", SQL_C_CHAR, "-12.50", SQL_C_NUMERIC, 19, numeric(4, 2, 0, 1250), 19, 0},
    {"SmallFractionToNumeric", SQL_C_CHAR, "-0.05", SQL_C_NUMERIC, 19, numeric(2, 2, 0, 5), 19, 0},
    {"IntegerTextToNumeric", SQL_C_CHAR, "123", SQL_C_NUMERIC, 19, numeric(3, 0, 1, 123), 19, 0},
    {"LargestNumeric", SQL_C_CHAR, "340282366920938463463374607431768211455", SQL_C_NUMERIC, 19,
     numeric(39, 0, 1, kMax128), 19, 0},
    // Text to date and time structures.
    {"LeapDay", SQL_C_CHAR, "2024-02-29", SQL_C_TYPE_DATE, 6, date(2024, 2, 29), 6, 0},
    {"DateStopsAfterLastField", SQL_C_CHAR, "2024-01-02 03:04:05", SQL_C_TYPE_DATE, 6, date(2024, 1, 2), 6,
     0},
    {"TimeText", SQL_C_CHAR, "10:20:30", SQL_C_TYPE_TIME, 6, timeOfDay(10, 20, 30), 6, 0},
    {"TimestampMicroseconds", SQL_C_CHAR, "2024-01-02 03:04:05.123456", SQL_C_TYPE_TIMESTAMP, 16,
     stamp(2024, 1, 2, 3, 4, 5, 123456000), 16, 0},
    {"TimestampHalfSecond", SQL_C_CHAR, "2024-01-02 03:04:05.5", SQL_C_TIMESTAMP, 16,
     stamp(2024, 1, 2, 3, 4, 5, 500000000), 16, 0},
    {"TenFractionDigitsCut", SQL_C_CHAR, "2024-01-02 03:04:05.1234567891", SQL_C_TYPE_TIMESTAMP, 16,
     stamp(2024, 1, 2, 3, 4, 5, 123456789), 16, 0},
    {"TimestampNanoseconds", SQL_C_CHAR, "2024-01-02 03:04:05.123456789", SQL_C_TYPE_TIMESTAMP, 16,
     stamp(2024, 1, 2, 3, 4, 5, 123456789), 16, 0},
    {"TimestampWithoutTime", SQL_C_CHAR, "2024-1-2", SQL_C_TYPE_TIMESTAMP, 16, stamp(2024, 1, 2, 0, 0, 0, 0),
     16, 0},
    {"BlanksAfterSeparatorSkipped", SQL_C_CHAR, "2024-01-02   03:04:05", SQL_C_TYPE_TIMESTAMP, 16,
     stamp(2024, 1, 2, 3, 4, 5, 0), 16, 0},
    // Binary to hexadecimal text.
    {"BinaryToHex", SQL_C_BINARY, "\x0A\xFF", SQL_C_CHAR, 10, z("0AFF"), 4, 2},
    {"BinaryToHexWholePairsAndTerminator", SQL_C_BINARY, "\x0A\xFF", SQL_C_CHAR, 4, z("0A"), 4, 1, true},
    {"BinaryToHexExactFit", SQL_C_BINARY, "\x0A\xFF", SQL_C_CHAR, 5, z("0AFF"), 4, 2},
    {"BinaryToWideHex", SQL_C_BINARY, "\x0A\xFF", SQL_C_WCHAR, 10, wz(u"0AFF"), 8, 2},
    {"BinaryToWideHexCut", SQL_C_BINARY, "\x0A\xFF", SQL_C_WCHAR, 8, wz(u"0A"), 8, 1, true},
    // Bytes to bytes, as they are.
    {"BinaryToBinary", SQL_C_BINARY, std::string("\x00\x01\xFE\xFF", 4), SQL_C_BINARY, 10,
     std::string("\x00\x01\xFE\xFF", 4), 4, 4},
    {"BinaryCutToCapacity", SQL_C_BINARY, std::string("\x00\x01\xFE\xFF", 4), SQL_C_BINARY, 2,
     std::string("\x00\x01", 2), 4, 2, true},
    // Numeric structure to text.
    {"NumericToText", SQL_C_NUMERIC, numeric(4, 2, 0, 1250), SQL_C_CHAR, 10, z("-12.50"), 6, 19},
    {"NumericLeadingZeros", SQL_C_NUMERIC, numeric(1, 3, 1, 5), SQL_C_CHAR, 10, z("0.005"), 5, 19},
    {"NumericZero", SQL_C_NUMERIC, numeric(1, 2, 0, 0), SQL_C_CHAR, 10, z("0"), 1, 19},
    {"NumericToWide", SQL_C_NUMERIC, numeric(4, 2, 0, 1250), SQL_C_WCHAR, 20, wz(u"-12.50"), 12, 19},
    {"NumericExactFitHasNoTerminator", SQL_C_NUMERIC, numeric(3, 0, 1, 123), SQL_C_CHAR, 3, "123", 3, 19},
    {"LargestNumericText", SQL_C_NUMERIC, numeric(39, 0, 1, kMax128), SQL_C_CHAR, 64,
     z("340282366920938463463374607431768211455"), 39, 19},
    {"DecimalCodeIsNumeric", SQL_DECIMAL, numeric(2, 1, 1, 15), SQL_C_CHAR, 10, z("1.5"), 3, 19},
    // Wide text to wide text.
    {"WideToWide", SQL_C_WCHAR, w(u"abc"), SQL_C_WCHAR, 10, wz(u"abc") + std::string(2, '\0'), 8, 6},
    {"WideToWideCut", SQL_C_WCHAR, w(u"abc"), SQL_C_WCHAR, 6, wz(u"ab"), 8, 4},
    // GUID to text.
    {"GuidToText", SQL_C_GUID, guid(), SQL_C_CHAR, 40, z("01234567-89AB-CDEF-0123-456789ABCDEF"), 36, 16},
    {"GuidToWide", SQL_C_GUID, guid(), SQL_C_WCHAR, 80, wz(u"01234567-89AB-CDEF-0123-456789ABCDEF"), 72, 16},
    // Day numbers and hundredths of a second.
    {"DayZero", SQL_C_TYPE_DATE, s32(0), SQL_C_CHAR, 16, z("1858-11-17"), 10, 4},
    {"DayNumberOf2000", SQL_C_DATE, s32(51544), SQL_C_CHAR, 16, z("2000-01-01"), 10, 4},
    {"TimeWithHundredths", SQL_C_TYPE_TIME, s32(4530050), SQL_C_CHAR, 16, z("12:35:00.50"), 11, 4},
    {"TimeWholeSeconds", SQL_C_TIME, s32(4530000), SQL_C_CHAR, 16, z("12:35:00"), 8, 4},
    {"PackedTimestamp", SQL_C_TYPE_TIMESTAMP, u64((uint64_t{4530050} << 32) | 51544), SQL_C_CHAR, 32,
     z("2000-01-01 12:35:00.50"), 22, 8},
    // Double to numeric structure: rounded to the structure's scale (0).
    {"DoubleToNumeric", SQL_C_DOUBLE, f64(12.5), SQL_C_NUMERIC, 19, numeric(0, 0, 1, 13), 19, 0},
    {"NegativeDoubleToNumeric", SQL_C_DOUBLE, f64(-2.5), SQL_C_NUMERIC, 19, numeric(0, 0, 0, 3), 19, 0},
};

// Each parameter is one row of kCases.
class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, ProducesBytesLengthAndConsumed) {
    const Case& c = GetParam();
    ODBCTypeTranslator translator;
    // The translator only points at the case's bytes, so the case must outlive the call.
    translator.setSource(c.source.data(), static_cast<SQLLEN>(c.source.size()));
    const char sentinel = '\x5A';
    // The target gets 32 spare bytes of 0x5A past the capacity so that any write beyond the
    // capacity shows up.
    std::string target(static_cast<size_t>(c.capacity) + 32, sentinel);
    SQLLEN consumed = 0;
    // Text cuts leave room for a terminator. Capacity 7 holds "-12345" plus its terminator.
    // Capacity 6 for "0123456789" holds "01234" and a terminator, reports 10 and consumes 5.
    SQLLEN length = c.capacity;
    EXPECT_EQ(PARSER_SUCCESS,
              translator.convertTypeValue(c.sourceType, c.targetType, consumed, &target[0], length));
    EXPECT_EQ(c.expected, target.substr(0, c.expected.size()));
    EXPECT_EQ(c.length, length);
    // Fixed-size targets leave consumed at 0 in every case here. Text and binary targets advance
    // it by the source bytes used: a cut after "a" and the first byte of a two-byte character
    // consumes 2.
    EXPECT_EQ(c.consumed, consumed);
    // Numeric text that fits exactly, such as "123" in 3 bytes, is written without a terminator
    // and is not reported as cut.
    EXPECT_EQ(c.cut, translator.truncated());
    // Up to the larger of the capacity and the expected prefix may be written; every byte after
    // that must still be the sentinel.
    size_t written = std::max(static_cast<size_t>(c.capacity), c.expected.size());
    EXPECT_EQ(std::string(target.size() - written, sentinel), target.substr(written))
        << "wrote past the target";
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Rules, Conversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Like Case, but only the raised state and message are checked.
struct FailureCase {
    const char* name;
    SQLSMALLINT sourceType;
    std::string source;
    SQLSMALLINT targetType;
    SQLLEN capacity;
    const char16_t* state;
    const char16_t* message;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

// Shared by the many cases that give a value that does not fit or text that is not a number.
const char16_t* const kOutOfRange = u"The value does not fit the target type";
const char16_t* const kNotANumber = u"The text is not a number";

// Datetime text is validated as well as parsed: 2024-02-30, minute 99 and a six-digit year give
// 22007. Text that is not a plain signed decimal with an optional exponent gives 22018, including
// "inf" and "1,234". A text target too small for a number's whole digits gives 22003, not a cut:
// "-12345" plus its terminator needs 7 bytes, and capacity 6 fails. A GUID's 36 characters plus
// terminator need 37 bytes.
const FailureCase kFailures[] = {
    {"UnknownSourceType", 1234, s32(1), SQL_C_SLONG, 4, u"HY000", u"unknown SQL type"},
    {"UnknownTargetType", SQL_C_SLONG, s32(1), 1234, 4, u"HY000", u"unknown SQL type"},
    {"DateToWide", SQL_C_TYPE_DATE, date(2024, 1, 2), SQL_C_WCHAR, 64, u"HY000", u"failed to convert type"},
    {"TimeToWide", SQL_C_TYPE_TIME, timeOfDay(1, 2, 3), SQL_C_WCHAR, 64, u"HY000", u"failed to convert type"},
    {"TimestampToWide", SQL_C_TYPE_TIMESTAMP, stamp(2024, 1, 2, 3, 4, 5, 0), SQL_C_WCHAR, 64, u"HY000",
     u"failed to convert type"},
    {"DateToTimestamp", SQL_C_TYPE_DATE, s32(1), SQL_C_TYPE_TIMESTAMP, 16, u"HY000",
     u"failed to convert type"},
    {"TimeToBinary", SQL_C_TYPE_TIME, s32(1), SQL_C_BINARY, 16, u"HY000", u"failed to convert type"},
    {"BigintToBit", SQL_C_SBIGINT, s64(1), SQL_C_BIT, 1, u"HY000", u"failed to convert type"},
    {"BigintToChar", SQL_C_SBIGINT, s64(1), SQL_C_CHAR, 32, u"HY000", u"failed to convert type"},
    {"BinaryToLong", SQL_C_BINARY, "\x01", SQL_C_SLONG, 4, u"HY000", u"failed to convert type"},
    {"BinaryToDouble", SQL_C_BINARY, "\x01", SQL_C_DOUBLE, 8, u"HY000", u"failed to convert type"},
    {"TextToBinary", SQL_C_CHAR, "0A", SQL_C_BINARY, 4, u"HY000", u"failed to convert type"},
    {"WideToChar", SQL_C_WCHAR, w(u"a"), SQL_C_CHAR, 4, u"HY000", u"failed to convert type"},
    {"WideToBinary", SQL_C_WCHAR, w(u"a"), SQL_C_BINARY, 4, u"HY000", u"failed to convert type"},
    {"TextToBit", SQL_C_CHAR, "1", SQL_C_BIT, 1, u"HY000", u"not yet implemented type convert"},
    {"LongToBinary", SQL_C_SLONG, s32(1), SQL_C_BINARY, 4, u"HY000", u"not yet implemented type convert"},
    {"LongToDate", SQL_C_SLONG, s32(1), SQL_C_TYPE_DATE, 6, u"HY000", u"not yet implemented type convert"},
    {"TinyToGuid", SQL_C_STINYINT, s8(1), SQL_C_GUID, 16, u"HY000", u"not yet implemented type convert"},
    {"TextToGuid", SQL_C_CHAR, "x", SQL_C_GUID, 16, u"HY000", u"not yet implemented type convert"},
    {"TextToInterval", SQL_C_CHAR, "1", SQL_C_INTERVAL_DAY, 32, u"HY000",
     u"not yet implemented type convert"},
    {"BinaryToNumeric", SQL_C_BINARY, "1", SQL_C_NUMERIC, 19, u"HY000", u"not yet implemented type convert"},
    {"NumericToLong", SQL_C_NUMERIC, numeric(1, 0, 1, 1), SQL_C_SLONG, 4, u"HY000",
     u"not yet implemented type convert"},
    {"WideToLong", SQL_C_WCHAR, w(u"1"), SQL_C_SLONG, 4, u"HY000", u"not yet implemented type convert"},
    {"SlashInDate", SQL_C_CHAR, "2024/02/01", SQL_C_TYPE_DATE, 6, u"22007", u"Invalid datetime format"},
    {"LetterInTimestamp", SQL_C_CHAR, "2024-01-02T03:04:05", SQL_C_TYPE_TIMESTAMP, 16, u"22007",
     u"Invalid datetime format"},
    {"LetterInTime", SQL_C_CHAR, "10h20", SQL_C_TYPE_TIME, 6, u"22007", u"Invalid datetime format"},
    {"DayPastMonthEnd", SQL_C_CHAR, "2024-02-30", SQL_C_TYPE_DATE, 6, u"22007", u"Invalid datetime format"},
    {"MinutePastHour", SQL_C_CHAR, "10:99:00", SQL_C_TYPE_TIME, 6, u"22007", u"Invalid datetime format"},
    {"SeparatorFirst", SQL_C_CHAR, "-2024-01-01", SQL_C_TYPE_DATE, 6, u"22007", u"Invalid datetime format"},
    {"SixDigitYear", SQL_C_CHAR, "202400-01-01", SQL_C_TYPE_DATE, 6, u"22007", u"Invalid datetime format"},
    {"TwoDecimalPoints", SQL_C_CHAR, "1.2.3", SQL_C_NUMERIC, 19, u"22018", kNotANumber},
    {"TwoMinusSigns", SQL_C_CHAR, "--1", SQL_C_NUMERIC, 19, u"22018", kNotANumber},
    {"GroupingSeparator", SQL_C_CHAR, " 1,234 ", SQL_C_SLONG, 4, u"22018", kNotANumber},
    {"Quoted", SQL_C_CHAR, "'42'", SQL_C_SSHORT, 2, u"22018", kNotANumber},
    {"DateIsNoNumber", SQL_C_CHAR, "2020-01-31", SQL_C_SLONG, 4, u"22018", kNotANumber},
    {"TrailingMinus", SQL_C_CHAR, "5-", SQL_C_SLONG, 4, u"22018", kNotANumber},
    {"BlankInside", SQL_C_CHAR, "1 2", SQL_C_SLONG, 4, u"22018", kNotANumber},
    {"NumericTextTooLong", SQL_C_NUMERIC, numeric(4, 2, 0, 1250), SQL_C_CHAR, 3, u"HY000",
     u"not enough space to store the data in the target!"},
    {"NumericWideTooLong", SQL_C_NUMERIC, numeric(3, 0, 1, 123), SQL_C_WCHAR, 5, u"HY000",
     u"not enough space to store the data in the target!"},
    {"GuidWithoutRoomForTerminator", SQL_C_GUID, guid(), SQL_C_CHAR, 36, u"HY000",
     u"fail to format the string"},
    // Whole digits that do not fit: the value would change.
    {"IntTextCut", SQL_C_SLONG, s32(-12345), SQL_C_CHAR, 6, u"22003", u"Numeric value out of range"},
    {"IntIntoNoRoom", SQL_C_SLONG, s32(7), SQL_C_CHAR, 0, u"22003", u"Numeric value out of range"},
    {"IntIntoOneByteWide", SQL_C_SLONG, s32(7), SQL_C_WCHAR, 1, u"22003", u"Numeric value out of range"},
    {"BigintIntoFiveBytes", SQL_C_SLONG, s64(-10000000000), SQL_C_CHAR, 5, u"22003",
     u"Numeric value out of range"},
    {"DoubleWholeDigitsCut", SQL_C_DOUBLE, f64(12345.5), SQL_C_CHAR, 5, u"22003",
     u"Numeric value out of range"},
    {"DoubleExponentCut", SQL_C_DOUBLE, f64(1e300), SQL_C_CHAR, 8, u"22003", u"Numeric value out of range"},
    {"NaNToNumeric", SQL_C_DOUBLE, f64(std::nan("")), SQL_C_NUMERIC, 19, u"HY000", u"failed to convert type"},
    // Values that do not fit their target, and text that is not a number: never a changed value.
    {"BigintIntoLong", SQL_C_SLONG, s64((int64_t{1} << 32) + 7), SQL_C_SLONG, 4, u"22003", kOutOfRange},
    {"ShortIntoTiny", SQL_C_SSHORT, s16(300), SQL_C_STINYINT, 1, u"22003", kOutOfRange},
    {"NegativeIntoUnsigned", SQL_C_SLONG, s32(-1), SQL_C_ULONG, 4, u"22003", kOutOfRange},
    {"UnsignedIntoSigned", SQL_C_UBIGINT, u64(uint64_t{1} << 63), SQL_C_SBIGINT, 8, u"22003", kOutOfRange},
    {"RoundedIntoTiny", SQL_C_DOUBLE, f64(127.5), SQL_C_STINYINT, 1, u"22003", kOutOfRange},
    {"HugeDoubleIntoBigint", SQL_C_DOUBLE, f64(1e19), SQL_C_SBIGINT, 8, u"22003", kOutOfRange},
    {"NaNIntoLong", SQL_C_DOUBLE, f64(std::nan("")), SQL_C_SLONG, 4, u"22003", kOutOfRange},
    {"TextIntoTiny", SQL_C_CHAR, "128", SQL_C_STINYINT, 1, u"22003", kOutOfRange},
    {"TextPastBigint", SQL_C_CHAR, "9223372036854775808", SQL_C_SBIGINT, 8, u"22003", kOutOfRange},
    {"TextPast64Bits", SQL_C_CHAR, "99999999999999999999", SQL_C_UBIGINT, 8, u"22003", kOutOfRange},
    {"NegativeTextIntoUnsigned", SQL_C_CHAR, "-3", SQL_C_USHORT, 2, u"22003", kOutOfRange},
    {"ExponentPastLong", SQL_C_CHAR, "3e9", SQL_C_SLONG, 4, u"22003", kOutOfRange},
    {"TextPastFloat", SQL_C_CHAR, "1e39", SQL_C_FLOAT, 4, u"22003", kOutOfRange},
    {"TextPastDouble", SQL_C_CHAR, "1e309", SQL_C_DOUBLE, 8, u"22003", kOutOfRange},
    {"NumericTextPast128Bits", SQL_C_CHAR, "340282366920938463463374607431768211456", SQL_C_NUMERIC, 19,
     u"22003", kOutOfRange},
    {"NegativeIntoBit", SQL_C_SLONG, s32(-7), SQL_C_BIT, 1, u"22003", kOutOfRange},
    {"TwoIntoBit", SQL_C_STINYINT, s8(2), SQL_C_BIT, 1, u"22003", kOutOfRange},
    {"DoubleTwoIntoBit", SQL_C_DOUBLE, f64(2.0), SQL_C_BIT, 1, u"22003", kOutOfRange},
    {"NegativeDoubleIntoBit", SQL_C_DOUBLE, f64(-0.25), SQL_C_BIT, 1, u"22003", kOutOfRange},
    {"LettersIntoLong", SQL_C_CHAR, "abc", SQL_C_SLONG, 4, u"22018", kNotANumber},
    {"TrailingLettersIntoDouble", SQL_C_CHAR, "12abc", SQL_C_DOUBLE, 8, u"22018", kNotANumber},
    {"BlanksOnly", SQL_C_CHAR, "  ", SQL_C_SBIGINT, 8, u"22018", kNotANumber},
    {"SignOnly", SQL_C_CHAR, "-", SQL_C_SLONG, 4, u"22018", kNotANumber},
    {"ExponentWithoutDigits", SQL_C_CHAR, "1e", SQL_C_DOUBLE, 8, u"22018", kNotANumber},
    {"ExponentFirst", SQL_C_CHAR, "e5", SQL_C_DOUBLE, 8, u"22018", kNotANumber},
    {"TextAfterExponent", SQL_C_CHAR, "1e5x", SQL_C_SLONG, 4, u"22018", kNotANumber},
    {"InfinityText", SQL_C_CHAR, "inf", SQL_C_DOUBLE, 8, u"22018", kNotANumber},
    {"LettersIntoNumeric", SQL_C_CHAR, "12x", SQL_C_NUMERIC, 19, u"22018", kNotANumber},
};

class ConversionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConversionFailure, RaisesItsError) {
    const FailureCase& c = GetParam();
    ODBCTypeTranslator translator;
    translator.setSource(c.source.data(), static_cast<SQLLEN>(c.source.size()));
    // A zeroed target with 8 spare bytes; only the error is checked.
    std::string target(static_cast<size_t>(c.capacity) + 8, '\0');
    SQLLEN consumed = 0;
    SQLLEN length = c.capacity;
    // thrownError runs the call and returns the state and message of the error it throws.
    auto error = thrownError(
        [&] { translator.convertTypeValue(c.sourceType, c.targetType, consumed, &target[0], length); });
    EXPECT_EQ(c.state, error.first);
    EXPECT_EQ(c.message, error.second);
}

INSTANTIATE_TEST_SUITE_P(Rules, ConversionFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ConversionSpecial, EmptySourceProducesNothing) {
    ODBCTypeTranslator translator;
    // A length of 0 makes the source empty even though the pointer points at text.
    translator.setSource("x", 0);
    char target[4] = {'a', 'b', 'c', 'd'};
    SQLLEN consumed = 0;
    SQLLEN length = 4;
    // Checked before the types: even an unknown type gives the empty-source code.
    EXPECT_EQ(PARSER_EMPTY_SOURCE, translator.convertTypeValue(SQL_C_CHAR, 1234, consumed, target, length));
    // The empty source sets length and consumed to 0 and leaves the target untouched, as target[0]
    // still being 'a' shows.
    EXPECT_EQ(0, length);
    EXPECT_EQ(0, consumed);
    EXPECT_EQ('a', target[0]);
}

TEST(ConversionSpecial, NullTargetOrNoRoomWritesNothing) {
    ODBCTypeTranslator translator;
    translator.setSource("abc", 3);
    SQLLEN consumed = 0;
    SQLLEN length = 10;
    // A null target writes nothing but still reports the length needed, 3, without moving
    // consumed.
    EXPECT_EQ(PARSER_SUCCESS, translator.convertTypeValue(SQL_C_CHAR, SQL_C_CHAR, consumed, nullptr, length));
    EXPECT_EQ(3, length);
    EXPECT_EQ(0, consumed);
    // A wide source into a narrow target with no room is not an error.
    translator.setSource(u"a", 2);
    length = 0;
    EXPECT_EQ(PARSER_SUCCESS,
              translator.convertTypeValue(SQL_C_WCHAR, SQL_C_CHAR, consumed, nullptr, length));
}

TEST(ConversionSpecial, NumberTextBeyondSixtyFourBitsToDouble) {
    // 30 whole digits are far past 64 bits, yet the text still converts to a double.
    const std::string text = "123456789012345678901234567890.5";
    ODBCTypeTranslator translator;
    translator.setSource(text.data(), static_cast<SQLLEN>(text.size()));
    double value = 0;
    SQLLEN consumed = 0;
    SQLLEN length = 8;
    translator.convertTypeValue(SQL_C_CHAR, SQL_C_DOUBLE, consumed, &value, length);
    // The tolerance of 1e15 on a value near 1.2e29 allows for the rounding of a 53-bit mantissa.
    EXPECT_NEAR(1.2345678901234568e29, value, 1e15);
}

// A long text read in parts, as SQLGetData does: the read position advances by what each call wrote.
TEST(ConversionSpecial, TextReadInParts) {
    const std::string field = "0123456789";
    ODBCTypeTranslator translator;
    SQLLEN offset = 0;
    std::vector<std::pair<std::string, SQLLEN>> parts;
    // offset is passed as consumed, so each call advances it by the source bytes it used.
    while (offset < static_cast<SQLLEN>(field.size())) {
        char buffer[6];
        SQLLEN length = sizeof(buffer);
        // The same translator is kept while the source is re-set to the bytes not yet read.
        translator.setSource(field.data() + offset, static_cast<SQLLEN>(field.size()) - offset);
        translator.convertTypeValue(SQL_C_CHAR, SQL_C_CHAR, offset, buffer, length);
        // Each part records the text written up to its terminator and the length that call
        // reported.
        parts.emplace_back(buffer, length);
    }
    // A 6-byte buffer holds 5 characters and a terminator, so 10 characters take two parts. The
    // first reports the 10 left and the second the 5 left.
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ("01234", parts[0].first);
    EXPECT_EQ(10, parts[0].second);
    EXPECT_EQ("56789", parts[1].first);
    EXPECT_EQ(5, parts[1].second);
    // Non-ASCII text read in parts into UTF-16 resumes at a character boundary.
    const std::string accented = "\xC3\xA9\xC3\xA8\xC3\xAA";  // three two-byte characters
    offset = 0;
    std::u16string joined;
    while (offset < static_cast<SQLLEN>(accented.size())) {
        // Three units hold two characters and a terminator. The three two-byte characters
        // therefore come back as two parts, and no part starts in the middle of a character.
        char16_t buffer[3];
        SQLLEN length = sizeof(buffer);
        translator.setSource(accented.data() + offset, static_cast<SQLLEN>(accented.size()) - offset);
        translator.convertTypeValue(SQL_C_CHAR, SQL_C_WCHAR, offset, buffer, length);
        // Appending relies on the terminator each part writes.
        joined += buffer;
    }
    EXPECT_EQ(u"\u00E9\u00E8\u00EA", joined);
    // Characters outside the BMP read in parts of one UTF-16 unit: every part moves on.
    const std::string faces = "a\xF0\x9F\x98\x80\xF0\x9F\x98\x81z";
    offset = 0;
    joined.clear();
    // The limit of 20 calls ends the loop if offset stops advancing.
    for (int calls = 0; offset < static_cast<SQLLEN>(faces.size()) && calls < 20; ++calls) {
        // Two units hold one unit and a terminator, so each emoji comes out as its high surrogate
        // in one call and its low surrogate in the next.
        char16_t buffer[2];
        SQLLEN length = sizeof(buffer);
        translator.setSource(faces.data() + offset, static_cast<SQLLEN>(faces.size()) - offset);
        translator.convertTypeValue(SQL_C_CHAR, SQL_C_WCHAR, offset, buffer, length);
        // A zero first unit would mean a call wrote nothing.
        ASSERT_NE(0, buffer[0]);
        joined += buffer[0];
    }
    EXPECT_EQ(u"a\U0001F600\U0001F601z", joined);
    // Bytes read in parts.
    const std::string bytes("\x00\x01\xFE\xFF\x7F", 5);
    offset = 0;
    std::string gathered;
    while (offset < static_cast<SQLLEN>(bytes.size())) {
        char buffer[2];
        SQLLEN length = sizeof(buffer);
        translator.setSource(bytes.data() + offset, static_cast<SQLLEN>(bytes.size()) - offset);
        translator.convertTypeValue(SQL_C_BINARY, SQL_C_BINARY, offset, buffer, length);
        // length reports the whole rest, so only the at most 2 bytes actually written are taken.
        gathered.append(buffer, static_cast<size_t>(std::min<SQLLEN>(length, 2)));
    }
    EXPECT_EQ(bytes, gathered);
}

// Every part of a text read in parts reports the length of the whole rest, as a fresh read of the rest
// would; the text ends at its first zero byte. A new value at the same place is measured anew.
TEST(ConversionSpecial, PartsReportTheLengthOfTheRest) {
    // Mixes one-, two-, three- and four-byte UTF-8 sequences with an ASCII run.
    const std::string mixed = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z0123456789\xF0\x9F\x98\x81";
    // Each case reads one text in parts of bufferBytes into target.
    const struct {
        std::string text;
        SQLSMALLINT target;
        SQLLEN bufferBytes;
    } cases[] = {{mixed, SQL_C_WCHAR, 4},
                 {mixed, SQL_C_WCHAR, 6},
                 {mixed, SQL_C_WCHAR, 10},
                 {mixed, SQL_C_CHAR, 4},
                 {std::string("abcdef\0ghij", 11), SQL_C_CHAR, 3},
                 {std::string("abcdef\0ghij", 11), SQL_C_WCHAR, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target == SQL_C_WCHAR ? "wide" : "narrow");
        ODBCTypeTranslator translator;
        SQLLEN offset = 0;
        for (int calls = 0; calls < 40; ++calls) {
            const SQLLEN rest = static_cast<SQLLEN>(c.text.size()) - offset;
            // The length a fresh translator, which knows nothing of the earlier parts, gives the rest.
            ODBCTypeTranslator fresh;
            SQLLEN from = offset;
            SQLLEN expected = 0;
            fresh.setSource(c.text.data() + offset, rest);
            fresh.convertTypeValue(SQL_C_CHAR, c.target, from, nullptr, expected);
            char buffer[16];
            SQLLEN length = c.bufferBytes;
            translator.setSource(c.text.data() + offset, rest);
            const SQLLEN before = offset;
            translator.convertTypeValue(SQL_C_CHAR, c.target, offset, buffer, length);
            EXPECT_EQ(expected, length) << "at byte " << before;
            // Stops at the end of the text, or when a call made no progress.
            if (offset >= static_cast<SQLLEN>(c.text.size()) || offset == before) break;
        }
        // consumed runs over the whole source, past a zero byte too, as it does in
        // TextStopsAtZeroByte, where 5 bytes are consumed for a length of 2.
        EXPECT_EQ(static_cast<SQLLEN>(c.text.size()), offset);
    }
    // Another value of the same size at the same address, read from its start.
    std::string value = "aaaaaaaa";
    ODBCTypeTranslator translator;
    SQLLEN offset = 0;
    char buffer[4];
    SQLLEN length = sizeof buffer;
    // The first read measures all 8 bytes.
    translator.setSource(value.data(), 8);
    translator.convertTypeValue(SQL_C_CHAR, SQL_C_CHAR, offset, buffer, length);
    EXPECT_EQ(8, length);
    value[2] = '\0';
    offset = 0;
    length = sizeof buffer;
    // The pointer and size are the same, but a zero at index 2 now makes the reported length 2
    // instead of 8.
    translator.setSource(value.data(), 8);
    translator.convertTypeValue(SQL_C_CHAR, SQL_C_CHAR, offset, buffer, length);
    EXPECT_EQ(2, length);
}

// Tests mallocLocalBuf, which copies the source into a buffer owned by the translator.
TEST(LocalBuffer, IsATerminatedZeroPaddedCopy) {
    ODBCTypeTranslator translator;
    translator.setSource("abc", 3);
    // Asking for 0 bytes copies the 3 source bytes, sets the size to 3 and zero-fills past them.
    EXPECT_EQ(PARSER_LOCAL_BUFFER_READY, translator.mallocLocalBuf(0));
    EXPECT_EQ(3, translator.localBufferSize());
    EXPECT_EQ(0, std::memcmp("abc\0\0", translator.localBuffer(), 5));
    // Asking for 8 bytes sets the size to 8, with zeros after "abc" and one more zero after the 8
    // bytes.
    EXPECT_EQ(PARSER_LOCAL_BUFFER_READY, translator.mallocLocalBuf(8));
    EXPECT_EQ(8, translator.localBufferSize());
    EXPECT_EQ(0, std::memcmp("abc\0\0\0\0\0\0\0", translator.localBuffer(), 10));
    // A source longer than the size asked for is copied whole, also beyond the small inline buffer.
    std::string big(1000, 'x');
    translator.setSource(big.data(), 1000);
    // The larger source wins, so the size is 1000 and the copy is zero-terminated, which the
    // std::string comparison needs.
    translator.mallocLocalBuf(8);
    EXPECT_EQ(1000, translator.localBufferSize());
    EXPECT_EQ(big, std::string(reinterpret_cast<const char*>(translator.localBuffer())));
    // A copy keeps the source but not the local buffer.
    ODBCTypeTranslator copy(translator);
    EXPECT_EQ(translator.sourcePointer(), copy.sourcePointer());
    EXPECT_EQ(1000, copy.sourceLength());
    EXPECT_EQ(nullptr, copy.localBuffer());
}

}  // namespace
