// Column types of the dialect: how a declared type is stored in SQLite, read back from SQLite's declared
// type text, described on the wire (TTypeId and qualifiers) and described to catalog listings.
#pragma once

#include <cmath>
#include <string>

#include "protocol/gen-cpp/TCLIService_types.h"

namespace quintrel::devserver {

namespace cli = quintrel::cli;

// How the values of a column travel in a TColumn.
enum class WireKind { Bool, Byte, I16, I32, I64, Double, Binary, String };

struct ColumnType {
    cli::TTypeId::type id = cli::TTypeId::STRING_TYPE;
    int length = 0;  // VARCHAR, VARCHAR2, CHAR
    int precision = 0;
    int scale = 0;
    std::string name;  // type name for catalogs: "INT", "VARCHAR", ... or the whole text of a struct type

    WireKind wireKind() const;
    cli::TTypeDesc typeDesc() const;
    // Reads a type from SQLite's declared type text (as CREATE TABLE stored it). Empty text: STRING.
    static ColumnType fromDeclared(const std::string& declared);
    static ColumnType of(cli::TTypeId::type id);
};

// The declared type written into SQLite for a type of the dialect, chosen so that SQLite's column affinity
// keeps the values as the dialect means them (STRING as text, BINARY as blob) and fromDeclared reads the
// same type back.
std::string sqliteDeclaredType(const std::string& dialectType);

// Name of the constraint that keeps texts that are no numbers out of a numeric column.
inline constexpr const char* kNumericValueConstraint = "numeric_value";

// Whether a column of this type holds numbers (integers, approximate and exact numbers).
inline bool isNumericColumn(const ColumnType& type) {
    switch (type.wireKind()) {
        case WireKind::Byte:
        case WireKind::I16:
        case WireKind::I32:
        case WireKind::I64:
        case WireKind::Double:
            return true;
        default:
            return type.id == cli::TTypeId::DECIMAL_TYPE;
    }
}

// Exact decimals are stored as their text in a column of TEXT affinity whose collation compares them as
// numbers, so that no digit passes through a double.
inline constexpr const char* kDecimalCollation = "quintrel_decimal";
// SQL function: whether a value is NULL, a number or a text that is a decimal number.
inline constexpr const char* kIsDecimalFunction = "quintrel_is_decimal";

// An exact decimal number: digits * 10^exponent, digits without leading or trailing zeros ("" is zero).
struct ExactDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;

    // Parses [blanks][sign]digits[.digits][e[sign]digits][blanks]; false for anything else.
    static bool parse(const char* text, size_t length, ExactDecimal& out);
    // Fixed point with exactly `scale` digits after the point, rounded half away from zero.
    std::string fixed(int scale) const;
};
// A stored DECIMAL text as it travels: fixed point at the column's scale; a text that is no number as it is.
std::string decimalColumnText(const char* text, size_t length, int scale);
// Orders two texts numerically where both are decimal numbers; others after numbers, by their bytes.
int compareDecimalTexts(const char* a, size_t aLength, const char* b, size_t bLength);

// SQLite stores a REAL -0.0 as the integer 0. A negative zero is kept as this blob instead and read back
// as -0.0 (it compares equal only to itself and orders after the numbers).
const std::string& negativeZeroMarker();
// The marker as an SQLite blob literal.
std::string negativeZeroLiteral();
bool isNegativeZeroMarker(const void* bytes, int length);
inline bool isNegativeZero(double d) {
    return d == 0 && std::signbit(d);
}

// Catalog facts of a type, ODBC style.
struct CatalogTypeFacts {
    short odbcType;     // ODBC SQL type (SQL_TYPE_DATE style codes)
    short listedType;   // DATA_TYPE of column listings (16 for BOOLEAN, as the client expects to rewrite)
    int columnSize;     // 0: none
    int decimalDigits;  // -1: none
    int radix;          // 0: none
    short sqlDataType;  // verbose type
    short datetimeSub;  // 0: none
    int octetLength;    // 0: none
    const char* literalPrefix;
    const char* literalSuffix;
    const char* createParams;
    bool caseSensitive;
    bool unsignedAttr;  // only meaningful for numeric types
    bool numeric;
};
CatalogTypeFacts catalogFacts(const ColumnType& type);

}  // namespace quintrel::devserver
