// What the driver says about a column type: one table, from which result descriptions, SQLColumns and
// SQLGetTypeInfo all answer. Sizes follow ODBC's definitions of column size, decimal digits, transfer octet
// length and display size.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "HiveClient2/HiveColumnDesc.h"
#include "HiveClient2/HiveType.h"

namespace quintrel {

struct TypeMetadata {
    SQLSMALLINT conciseType = SQL_VARCHAR;
    SQLSMALLINT verboseType = SQL_VARCHAR;  // SQL_DATETIME or SQL_INTERVAL for those types
    SQLSMALLINT intervalCode = 0;           // SQL_DESC_DATETIME_INTERVAL_CODE
    int64_t columnSize = 0;                 // SQLDescribeCol's ColumnSize, COLUMN_SIZE
    SQLSMALLINT decimalDigits = 0;          // SQLDescribeCol's DecimalDigits; 0 where none applies
    bool hasDecimalDigits = false;          // DECIMAL_DIGITS is NULL without
    int64_t octetLength = 0;                // transfer octet length: SQL_DESC_OCTET_LENGTH, BUFFER_LENGTH
    int64_t displaySize = 0;
    SQLSMALLINT precision = 0;      // SQL_DESC_PRECISION
    SQLSMALLINT scale = 0;          // SQL_DESC_SCALE
    SQLSMALLINT radix = 0;          // SQL_DESC_NUM_PREC_RADIX; 0 for types that are no numbers
    int32_t intervalPrecision = 0;  // SQL_DESC_DATETIME_INTERVAL_PRECISION
    bool isUnsigned = false;
    bool caseSensitive = false;
    bool characterOrBinary = false;  // CHAR_OCTET_LENGTH applies
    SQLSMALLINT minimumScale = -1;   // -1: NULL in SQLGetTypeInfo
    SQLSMALLINT maximumScale = -1;
    const char16_t* typeName = u"";
    const char16_t* literalPrefix = u"";
    const char16_t* literalSuffix = u"";
};

// Fraction digits of a TIMESTAMP value (nanoseconds).
constexpr int kTimestampFractionDigits = 9;
// Leading digits of an interval's first field.
constexpr int kIntervalLeadingPrecision = 9;
// Precision of a DECIMAL column whose description gives none: the largest the server has.
constexpr int64_t kDecimalMaximumPrecision = 38;

// The metadata of a result or table column described by `column`: its type, the qualifiers
// "characterMaximumLength", "precision" and "scale", and the length given to STRING columns (StrColSize).
TypeMetadata typeMetadata(const HiveColumnDesc& column);
TypeMetadata typeMetadata(HiveType type, int64_t length, int64_t precision, int64_t scale,
                          int64_t stringLength);

// The same, in the form the client library writes into catalog listings.
HiveTypeFacts typeFacts(const HiveColumnDesc& column);

}  // namespace quintrel
