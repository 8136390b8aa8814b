#include "driver/descriptors/NumericText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

using uint128 = unsigned __int128;

// Exponents beyond this give zero or out of range for every target; keeps the arithmetic small.
constexpr int64_t kExponentLimit = 100000;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void outOfRange() {
    THROW_ODBC(MYERR_22003, u"The value does not fit the target type");
}

// Digits as a 128-bit integer; false when they pass 128 bits.
bool digitsValue(const std::string& digits, uint128& value) {
    const uint128 largest = ~uint128{0};
    value = 0;
    for (char c : digits) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (largest - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The digits of the number times 10^shift, cut toward zero: whole digits and whether nonzero digits went.
std::string shiftedWhole(const DecimalNumber& number, int64_t shift, bool& dropped) {
    if (number.isZero()) return std::string();
    const int64_t exponent = number.exponent + shift;
    const auto count = static_cast<int64_t>(number.digits.size());
    if (exponent >= 0) {
        // Anything this long is out of range for every target; the caller sees more than 39 digits.
        if (exponent > 64) return std::string(64, '9');
        return number.digits + std::string(static_cast<size_t>(exponent), '0');
    }
    // The digits carry no trailing zeros, so cutting any of them drops a nonzero fraction.
    dropped = true;
    const int64_t keep = count + exponent;
    if (keep <= 0) return std::string();
    return number.digits.substr(0, static_cast<size_t>(keep));
}

}  // namespace

bool parseNumericText(const char* text, size_t length, DecimalNumber& out) {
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
            if (!digits.empty() || c != '0') digits += c;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return false;
    int64_t exponent = 0;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        if (i >= length || !isDigit(text[i])) return false;
        for (; i < length && isDigit(text[i]); ++i) {
            if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (i < length && isBlank(text[i])) ++i;
    if (i != length) return false;
    out.writtenScale = fractionDigits - exponent;
    exponent -= fractionDigits;
    // Leading zeros were not kept; trailing zeros move into the exponent.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty()) exponent = 0;
    out.digits = digits;
    out.exponent = exponent;
    return true;
}

DecimalNumber decimalOfInteger(bool negative, uint64_t magnitude) {
    DecimalNumber out;
    if (magnitude == 0) return out;
    out.negative = negative;
    out.digits = std::to_string(magnitude);
    while (out.digits.back() == '0') {
        out.digits.pop_back();
        ++out.exponent;
    }
    return out;
}

DecimalNumber decimalOfDouble(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    DecimalNumber out;
    parseNumericText(text, static_cast<size_t>(end - text), out);
    return out;
}

WholeNumber decimalToWhole(const DecimalNumber& number, unsigned bits, bool isUnsigned,
                           bool& fractionDropped) {
    const std::string whole = shiftedWhole(number, 0, fractionDropped);
    uint128 value = 0;
    if (whole.size() > 20 || !digitsValue(whole, value)) outOfRange();
    WholeNumber out;
    out.negative = number.negative && value != 0;
    if (isUnsigned) {
        if (out.negative) outOfRange();
        if (bits < 64 && value > (uint128{1} << bits) - 1) outOfRange();
        if (value > std::numeric_limits<uint64_t>::max()) outOfRange();
    } else {
        const uint128 largest = (uint128{1} << (bits - 1)) - 1;
        if (value > (out.negative ? largest + 1 : largest)) outOfRange();
    }
    out.magnitude = static_cast<uint64_t>(value);
    return out;
}

unsigned char decimalToBit(const DecimalNumber& number, bool& fractionDropped) {
    if (number.isZero()) return 0;
    if (number.negative) outOfRange();
    bool dropped = false;
    const WholeNumber whole = decimalToWhole(number, 64, true, dropped);
    if (whole.magnitude >= 2) outOfRange();
    fractionDropped = fractionDropped || dropped;
    return static_cast<unsigned char>(whole.magnitude);
}

double decimalToDouble(const DecimalNumber& number, bool asFloat) {
    if (number.isZero()) return 0.0;
    const auto magnitude = static_cast<int64_t>(number.digits.size()) + number.exponent;
    if (magnitude > 400) outOfRange();
    if (magnitude < -400) return number.negative ? -0.0 : 0.0;
    const std::string text =
        (number.negative ? "-" : "") + number.digits + "e" + std::to_string(number.exponent);
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    if (std::isinf(value)) outOfRange();
    if (asFloat && std::fabs(value) > std::numeric_limits<float>::max()) outOfRange();
    return value;
}

SQL_NUMERIC_STRUCT decimalToNumericStruct(const DecimalNumber& number, int precision, int scale,
                                          bool& fractionDropped) {
    const std::string digits = shiftedWhole(number, scale, fractionDropped);
    uint128 value = 0;
    if (static_cast<int>(digits.size()) > precision || !digitsValue(digits, value)) outOfRange();
    SQL_NUMERIC_STRUCT out;
    std::memset(&out, 0, sizeof out);
    out.precision = static_cast<SQLCHAR>(precision);
    out.scale = static_cast<SQLSCHAR>(scale);
    out.sign = number.negative && value != 0 ? 0 : 1;
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) out.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
    return out;
}

}  // namespace quintrel
