// Numbers written as text: the one reader of numeric literals, and their conversion into integers, floating
// point values, bits and SQL_NUMERIC_STRUCTs with the truncation rules of a fetch.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quintrel {

// A decimal number: sign, significant digits and a power of ten (value = digits x 10^exponent).
struct DecimalNumber {
    bool negative = false;
    std::string digits;  // without leading zeros; empty for zero
    int64_t exponent = 0;
    int64_t writtenScale = 0;  // digits after the point as written, less the exponent (12.50 is 2, 1e3 -3)

    bool isZero() const { return digits.empty(); }
};

// Reads a numeric literal: optional blanks, a sign, digits with at most one decimal point, an optional
// exponent (e or E, a sign, digits), optional blanks. False for any other text.
bool parseNumericText(const char* text, size_t length, DecimalNumber& out);
// The same from an integer, or from a finite double by its shortest text that reads back as the same double.
DecimalNumber decimalOfInteger(bool negative, uint64_t magnitude);
DecimalNumber decimalOfDouble(double value);

// Results of moving a number into a C type: the value, or 22003 when whole digits would be lost (raised
// as ODBCException). fractionDropped is set when nonzero fractional digits were cut.
struct WholeNumber {
    bool negative = false;
    uint64_t magnitude = 0;
};

// The whole part (toward zero) checked against an integer of `bits` bits, signed or not.
WholeNumber decimalToWhole(const DecimalNumber& number, unsigned bits, bool isUnsigned,
                           bool& fractionDropped);
// A bit: 0 and 1 as they are; above 0 and below 2 cut; anything else out of range.
unsigned char decimalToBit(const DecimalNumber& number, bool& fractionDropped);
// The nearest double (out of range when it is beyond the largest finite value of `asFloat ? float : double`).
double decimalToDouble(const DecimalNumber& number, bool asFloat);
// A numeric structure of the given precision and scale: digits beyond the scale are cut, more than
// `precision` digits (or 128 bits) are out of range.
SQL_NUMERIC_STRUCT decimalToNumericStruct(const DecimalNumber& number, int precision, int scale,
                                          bool& fractionDropped);

// The driver's precision for SQL_C_NUMERIC targets without one of their own.
constexpr int kDefaultNumericPrecision = 38;

}  // namespace quintrel
