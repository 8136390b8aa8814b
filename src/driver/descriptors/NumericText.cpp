/*
 * Reads numeric literals into a sign, significant digits and power-of-ten form, and converts that
 * form into whole numbers, bits, doubles and SQL_NUMERIC_STRUCTs. parseNumericText,
 * decimalOfInteger and decimalOfDouble all drop leading and trailing zeros, so zero is an empty
 * digit string with exponent 0. The converters that need exact digits share scaledMagnitude, which
 * builds the magnitude times a power of ten as a 128-bit integer. Each converter throws 22003
 * through outOfRange when whole digits would be lost, and reports cut fractional digits through a
 * flag the caller passes in.
 */
#include "driver/descriptors/NumericText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

using uint128 = unsigned __int128;

// Exponents beyond this plus the text's length give zero or out of range for every target, whatever the
// digits before them; keeps the arithmetic small.
constexpr int64_t kExponentLimit = 100000;

// Only space, tab, newline and carriage return count as blanks; any other character, form feed
// included, ends the number and so makes the text invalid unless it is the end.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void outOfRange() {
    THROW_ODBC(MYERR_22003, u"The value does not fit the target type");
}

// value = value * 10 + digit; false when the result passes 128 bits.
bool appendDigit(uint128& value, unsigned digit) {
    const uint128 largest = ~uint128{0};
    // (largest - digit) / 10 is the biggest value whose ten-fold plus digit still fits, so the
    // check comes before the multiply and nothing wraps.
    if (value > (largest - digit) / 10) return false;
    value = value * 10 + digit;
    return true;
}

// The number's magnitude times 10^shift, cut toward zero: its digits as a 128-bit integer and their count.
// False when more than 39 digits would be needed (the value passes every target). dropped is set when nonzero
// digits were cut.
bool scaledMagnitude(const DecimalNumber& number, int64_t shift, uint128& value, int64_t& count,
                     bool& dropped) {
    // dropped is only ever set here, never cleared, so a flag that is already true stays true.
    value = 0;
    count = 0;
    if (number.isZero()) return true;
    // Example: 12.34 is digits "1234", exponent -2. With shift 0, keep is 2 and value 12, with
    // dropped set. With shift 3, the exponent is 1, keep is 4, count 5 and value 12340.
    const int64_t exponent = number.exponent + shift;
    const auto digits = static_cast<int64_t>(number.digits.size());
    int64_t keep = digits;
    if (exponent < 0) {
        // The digits carry no trailing zeros, so cutting any of them drops a nonzero fraction.
        dropped = true;
        keep = digits + exponent;
        // Every digit lies below the units place: the result is zero with count 0, and dropped is
        // already set.
        if (keep <= 0) return true;
    }
    count = keep + (exponent > 0 ? exponent : 0);
    // 2^128 has 39 decimal digits, so a longer count can never fit. A 39-digit count may still
    // pass 128 bits, which appendDigit catches.
    if (count > 39) return false;
    for (int64_t i = 0; i < keep; ++i) {
        if (!appendDigit(value, static_cast<unsigned>(number.digits[static_cast<size_t>(i)] - '0')))
            return false;
    }
    // Runs only for a positive exponent, appending its zeros.
    for (int64_t i = 0; i < exponent; ++i) {
        if (!appendDigit(value, 0)) return false;
    }
    return true;
}

}  // namespace

bool parseNumericText(const char* text, size_t length, DecimalNumber& out) {
    // Reset first so that a false return leaves a plain zero in out.
    out = DecimalNumber();
    size_t i = 0;
    while (i < length && isBlank(text[i])) ++i;
    if (i < length && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
    std::string digits;
    int64_t fractionDigits = 0;
    bool point = false;
    size_t mantissaDigits = 0;
    for (; i < length; ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            ++mantissaDigits;
            if (point) ++fractionDigits;
            // Leading zeros are counted as digits of the mantissa but not stored, so "000" is
            // valid and gives zero.
            if (!digits.empty() || c != '0') digits += c;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Rejects texts with no digit at all, such as "", "+" or ".".
    if (mantissaDigits == 0) return false;
    int64_t exponent = 0;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        // An exponent marker must be followed by at least one digit: "1e" and "1e+" are rejected.
        if (i >= length || !isDigit(text[i])) return false;
        for (; i < length && isDigit(text[i]); ++i) {
            // Once the exponent reaches the limit plus the text's length, further digits are read
            // but ignored, so the int64 never overflows and the value stays large enough to give
            // zero or out of range.
            if (exponent < kExponentLimit + static_cast<int64_t>(length))
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (i < length && isBlank(text[i])) ++i;
    if (i != length) return false;
    // Example: "1.5e-2" has one fractional digit and exponent -2, so writtenScale is 3.
    out.writtenScale = fractionDigits - exponent;
    // Example: for "12.50" the digits are "1250" and the exponent becomes -2; the loop below turns
    // this into "125" with exponent -1.
    exponent -= fractionDigits;
    // Leading zeros were not kept; trailing zeros move into the exponent.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // An all-zero text gets exponent 0, so every zero has the same form. A leading '-' still
    // leaves negative set, which the converters ignore when the magnitude is zero.
    if (digits.empty()) exponent = 0;
    out.digits = digits;
    out.exponent = exponent;
    return true;
}

DecimalNumber decimalOfInteger(bool negative, uint64_t magnitude) {
    DecimalNumber out;
    // Zero keeps the default: no digits, not negative.
    if (magnitude == 0) return out;
    out.negative = negative;
    out.digits = std::to_string(magnitude);
    // Example: 1200 becomes digits "12" with exponent 2.
    while (out.digits.back() == '0') {
        out.digits.pop_back();
        ++out.exponent;
    }
    return out;
}

DecimalNumber decimalOfDouble(double value) {
    char text[64];
    // Scientific format without a precision writes the shortest text that reads back as the same
    // double, which 64 chars always hold. For infinity or NaN the text has no digits, parsing
    // fails and out stays zero.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    DecimalNumber out;
    parseNumericText(text, static_cast<size_t>(end - text), out);
    return out;
}

WholeNumber decimalToWhole(const DecimalNumber& number, unsigned bits, bool isUnsigned,
                           bool& fractionDropped) {
    uint128 value = 0;
    int64_t count = 0;
    // More than 20 whole digits passes the largest uint64_t, the widest target.
    if (!scaledMagnitude(number, 0, value, count, fractionDropped) || count > 20) outOfRange();
    WholeNumber out;
    // A value cut to zero, such as -0.5, is not negative, so it fits unsigned targets.
    out.negative = number.negative && value != 0;
    if (isUnsigned) {
        if (out.negative) outOfRange();
        // Example: 8 bits allow at most 255.
        if (bits < 64 && value > (uint128{1} << bits) - 1) outOfRange();
        if (value > std::numeric_limits<uint64_t>::max()) outOfRange();
    } else {
        // Example: 8 bits give 127, and 128 is allowed when the value is negative.
        const uint128 largest = (uint128{1} << (bits - 1)) - 1;
        if (value > (out.negative ? largest + 1 : largest)) outOfRange();
    }
    // Only the magnitude is stored; the caller builds two's complement from negative.
    out.magnitude = static_cast<uint64_t>(value);
    return out;
}

unsigned char decimalToBit(const DecimalNumber& number, bool& fractionDropped) {
    if (number.isZero()) return 0;
    // Any nonzero negative number is rejected, even one like -0.5 that decimalToWhole would cut to
    // zero.
    if (number.negative) outOfRange();
    bool dropped = false;
    // Example: 1.7 gives magnitude 1 with the fraction dropped; 2.0 passes here and is rejected
    // below.
    const WholeNumber whole = decimalToWhole(number, 64, true, dropped);
    if (whole.magnitude >= 2) outOfRange();
    fractionDropped = fractionDropped || dropped;
    return static_cast<unsigned char>(whole.magnitude);
}

double decimalToDouble(const DecimalNumber& number, bool asFloat) {
    if (number.isZero()) return 0.0;
    // The number of places before the point: 12345e-2 gives 5 - 2 = 3, for 123.45.
    const auto magnitude = static_cast<int64_t>(number.digits.size()) + number.exponent;
    // Beyond 400 places the value is far above the largest double, and below -400 far under the
    // smallest subnormal, so both are settled without building text.
    if (magnitude > 400) outOfRange();
    if (magnitude < -400) return number.negative ? -0.0 : 0.0;
    // "[-]digits e exponent" read by the locale-independent reader, exactly rounded.
    char small[80];
    std::string large;
    char* text = small;
    // The digits plus a sign, the 'e' and an int64 exponent of at most 20 characters.
    const size_t room = number.digits.size() + 24;
    if (room > sizeof small) {
        large.resize(room);
        text = &large[0];
    }
    char* p = text;
    if (number.negative) *p++ = '-';
    std::memcpy(p, number.digits.data(), number.digits.size());
    p += number.digits.size();
    *p++ = 'e';
    p = std::to_chars(p, text + room, number.exponent).ptr;
    double value = 0;
    const auto result = std::from_chars(text, p, value);
    // Out of range at this magnitude is an underflow below the smallest subnormal.
    if (result.ec == std::errc::result_out_of_range) {
        // With a positive magnitude an out-of-range result is an overflow.
        if (magnitude > 0) outOfRange();
        return number.negative ? -0.0 : 0.0;
    }
    if (std::isinf(value)) outOfRange();
    // Checked on the double so the caller's narrowing to float stays finite.
    if (asFloat && std::fabs(value) > std::numeric_limits<float>::max()) outOfRange();
    return value;
}

SQL_NUMERIC_STRUCT decimalToNumericStruct(const DecimalNumber& number, int precision, int scale,
                                          bool& fractionDropped) {
    uint128 value = 0;
    int64_t count = 0;
    // Example: 12.345 at scale 2 gives value 1234 (four digits) and sets fractionDropped; with
    // precision 3 it is out of range.
    if (!scaledMagnitude(number, scale, value, count, fractionDropped) || count > precision) outOfRange();
    SQL_NUMERIC_STRUCT out;
    std::memset(&out, 0, sizeof out);
    out.precision = static_cast<SQLCHAR>(precision);
    out.scale = static_cast<SQLSCHAR>(scale);
    // SQL_NUMERIC_STRUCT uses 1 for positive and 0 for negative; a value cut to zero is positive.
    out.sign = number.negative && value != 0 ? 0 : 1;
    // All 16 bytes of val, least significant first.
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) out.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
    return out;
}

}  // namespace quintrel
