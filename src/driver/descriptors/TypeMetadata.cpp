/*
 * Maps each Hive column type to ODBC type metadata: concise and verbose SQL types, column size,
 * octet and display lengths, precision, scale, radix, literal affixes and type name. Small
 * builders set the fields shared by a family of types (exact and approximate numbers, text,
 * datetimes, intervals), and typeMetadata picks one builder per Hive type and then adjusts its
 * result. The column overload reads the length, precision and scale qualifiers and the default
 * string length from a column description. typeFacts repacks the same result, reporting -1 decimal
 * digits for types that have none.
 */
#include "driver/descriptors/TypeMetadata.h"

#include <algorithm>

namespace quintrel {
namespace {

// Characters travel as UTF-8: up to four bytes each.
constexpr int64_t kBytesPerCharacter = 4;

// Exact numbers have radix 10, scale bounds of 0 and a precision equal to the digit count; e.g.
// INT has 10 digits, 4 octets and a display size of 11 (a sign plus ten digits).
TypeMetadata exactNumber(SQLSMALLINT type, const char16_t* name, int64_t digits, int64_t octets,
                         int64_t display) {
    TypeMetadata m;
    m.conciseType = m.verboseType = type;
    m.columnSize = digits;
    m.hasDecimalDigits = true;
    m.octetLength = octets;
    m.displaySize = display;
    m.precision = static_cast<SQLSMALLINT>(digits);
    m.radix = 10;
    m.minimumScale = m.maximumScale = 0;
    m.typeName = name;
    return m;
}

// REAL and DOUBLE: the column size counts decimal digits (radix 10); SQL_DESC_PRECISION counts the bits of
// the mantissa, as the descriptor field is defined for approximate numbers.
TypeMetadata approximateNumber(SQLSMALLINT type, const char16_t* name, int64_t digits, int64_t octets,
                               int64_t display, SQLSMALLINT bits) {
    // E.g. DOUBLE has 15 decimal digits, 8 octets, 24 display characters and 53 mantissa bits.
    TypeMetadata m;
    m.conciseType = m.verboseType = type;
    m.columnSize = digits;
    m.octetLength = octets;
    m.displaySize = display;
    m.precision = bits;
    m.radix = 10;
    m.typeName = name;
    return m;
}

TypeMetadata text(SQLSMALLINT type, const char16_t* name, int64_t length) {
    TypeMetadata m;
    m.conciseType = m.verboseType = type;
    m.columnSize = length;
    // Octet length allows four bytes per character, so a VARCHAR(100) reports 400 octets; text is
    // also marked unsigned and case sensitive.
    m.octetLength = length * kBytesPerCharacter;
    m.displaySize = length;
    m.isUnsigned = true;
    m.caseSensitive = true;
    m.characterOrBinary = true;
    m.typeName = name;
    m.literalPrefix = m.literalSuffix = u"'";
    return m;
}

TypeMetadata dateTime(SQLSMALLINT type, SQLSMALLINT code, const char16_t* name, int64_t size, int fraction,
                      int64_t octets) {
    TypeMetadata m;
    m.conciseType = type;
    m.verboseType = SQL_DATETIME;
    m.intervalCode = code;
    m.columnSize = size;
    // Dates have no fractional seconds, so among the datetime types they alone report no decimal
    // digits and get no scale bounds set.
    m.hasDecimalDigits = code != SQL_CODE_DATE;
    m.decimalDigits = static_cast<SQLSMALLINT>(fraction);
    m.precision = static_cast<SQLSMALLINT>(fraction);
    m.octetLength = octets;
    m.displaySize = size;
    m.isUnsigned = true;
    m.typeName = name;
    m.literalPrefix = m.literalSuffix = u"'";
    if (m.hasDecimalDigits) m.minimumScale = m.maximumScale = static_cast<SQLSMALLINT>(fraction);
    return m;
}

TypeMetadata interval(SQLSMALLINT type, const char16_t* name, int64_t size, int fraction) {
    TypeMetadata m;
    m.conciseType = type;
    m.verboseType = SQL_INTERVAL;
    // Interval concise types lie 100 above their interval codes, so subtracting 100 gives the
    // code.
    m.intervalCode = static_cast<SQLSMALLINT>(type - 100);
    m.columnSize = size;
    m.hasDecimalDigits = true;
    m.decimalDigits = static_cast<SQLSMALLINT>(fraction);
    m.precision = static_cast<SQLSMALLINT>(fraction);
    m.intervalPrecision = kIntervalLeadingPrecision;
    // The octet length is that of the ODBC interval structure, whatever the display form.
    m.octetLength = sizeof(SQL_INTERVAL_STRUCT);
    m.displaySize = size;
    m.typeName = name;
    m.literalPrefix = m.literalSuffix = u"'";
    return m;
}

}  // namespace

TypeMetadata typeMetadata(HiveType type, int64_t length, int64_t precision, int64_t scale,
                          int64_t stringLength) {
    // A default string length of zero or less falls back to the column class's default.
    if (stringLength <= 0) stringLength = HiveColumnDesc::DEFAULT_STRING_LENGTH;
    switch (static_cast<int>(type)) {
        case HT_BOOLEAN: {
            // Built as an exact number, then stripped of decimal digits and radix, with scale
            // bounds of -1.
            TypeMetadata m = exactNumber(SQL_BIT, u"BOOLEAN", 1, 1, 1);
            m.hasDecimalDigits = false;
            m.radix = 0;
            m.precision = 1;
            m.isUnsigned = true;
            m.minimumScale = m.maximumScale = -1;
            return m;
        }
        case HT_TINYINT:
            return exactNumber(SQL_TINYINT, u"TINYINT", 3, 1, 4);
        case HT_SMALLINT:
            return exactNumber(SQL_SMALLINT, u"SMALLINT", 5, 2, 6);
        case HT_INT:
            return exactNumber(SQL_INTEGER, u"INT", 10, 4, 11);
        case HT_BIGINT:
            return exactNumber(SQL_BIGINT, u"BIGINT", 19, 8, 20);
        case HT_FLOAT:
            return approximateNumber(SQL_REAL, u"FLOAT", 7, 4, 14, 24);
        case HT_DOUBLE:
            return approximateNumber(SQL_DOUBLE, u"DOUBLE", 15, 8, 24, 53);
        case HT_DECIMAL: {
            // An unset precision takes the maximum, and the scale is clamped into 0..p; e.g.
            // precision 10 with scale 12 gives DECIMAL(10,10) with 12 octets and a display size of
            // 12, room for a sign and a point.
            const int64_t p = precision > 0 ? precision : kDecimalMaximumPrecision;
            const int64_t s = std::clamp<int64_t>(scale, 0, p);
            TypeMetadata m = exactNumber(SQL_DECIMAL, u"DECIMAL", p, p + 2, p + 2);
            m.decimalDigits = m.scale = static_cast<SQLSMALLINT>(s);
            m.maximumScale = static_cast<SQLSMALLINT>(kDecimalMaximumPrecision);
            return m;
        }
        case HT_CHAR:
            // A CHAR without a length is one character; a VARCHAR without one takes the string
            // length.
            return text(SQL_CHAR, u"CHAR", length > 0 ? length : 1);
        case HT_VARCHAR:
            return text(SQL_VARCHAR, u"VARCHAR", length > 0 ? length : stringLength);
        case HT_DATE:
            return dateTime(SQL_TYPE_DATE, SQL_CODE_DATE, u"DATE", 10, 0, sizeof(SQL_DATE_STRUCT));
        case HT_TIME:
            return dateTime(SQL_TYPE_TIME, SQL_CODE_TIME, u"TIME", 8, 0, sizeof(SQL_TIME_STRUCT));
        case 11:  // timestamps of parameters
        case HT_TIMESTAMP:
            // The column size is 19 characters of date and time, one for the point, then the
            // fraction digits.
            return dateTime(SQL_TYPE_TIMESTAMP, SQL_CODE_TIMESTAMP, u"TIMESTAMP",
                            20 + kTimestampFractionDigits, kTimestampFractionDigits,
                            sizeof(SQL_TIMESTAMP_STRUCT));
        case HT_BINARY: {
            TypeMetadata m;
            m.conciseType = m.verboseType = SQL_BINARY;
            // Binary columns take the string length as both their size and their octet length.
            m.columnSize = stringLength;
            m.octetLength = stringLength;
            m.displaySize = 2 * stringLength;  // two hexadecimal digits a byte
            m.isUnsigned = true;
            m.characterOrBinary = true;
            m.typeName = u"BINARY";
            return m;
        }
        case HT_INTERVAL_YEAR_TO_MONTH:
            // "yyyyyyyyy-mm"
            return interval(SQL_INTERVAL_YEAR_TO_MONTH, u"INTERVAL_YEAR_MONTH", kIntervalLeadingPrecision + 3,
                            0);
        case HT_INTERVAL_DAY_TO_SECOND:
            // "ddddddddd hh:mm:ss.fffffffff"
            return interval(SQL_INTERVAL_DAY_TO_SECOND, u"INTERVAL_DAY_TIME",
                            kIntervalLeadingPrecision + 10 + kTimestampFractionDigits,
                            kTimestampFractionDigits);
        case HT_STRING:
            return text(SQL_VARCHAR, u"STRING", stringLength);
        case HT_ARRAY:
            return text(SQL_VARCHAR, u"ARRAY", stringLength);
        case HT_MAP:
            return text(SQL_VARCHAR, u"MAP", stringLength);
        case HT_STRUCT:
            return text(SQL_VARCHAR, u"STRUCT", stringLength);
        case HT_UNION:
            return text(SQL_VARCHAR, u"UNIONTYPE", stringLength);
        case HT_NULL:
            // A column of NULLs only (the type of a bare NULL).
            return text(SQL_VARCHAR, u"VOID", 1);
        default:
            // Types the driver does not know travel as text.
            return text(SQL_VARCHAR, u"STRING", stringLength);
    }
}

TypeMetadata typeMetadata(const HiveColumnDesc& column) {
    // Qualifiers of zero or less fall back inside typeMetadata: CHAR to 1, VARCHAR to the string
    // length, DECIMAL to the maximum precision.
    return typeMetadata(column.getHiveType(), column.getTypeQualifier("characterMaximumLength"),
                        column.getTypeQualifier("precision"), column.getTypeQualifier("scale"),
                        column.getDefaultStringLength());
}

HiveTypeFacts typeFacts(const HiveColumnDesc& column) {
    const TypeMetadata m = typeMetadata(column);
    HiveTypeFacts facts;
    facts.sqlType = m.conciseType;
    facts.verboseType = m.verboseType;
    facts.datetimeSub = m.intervalCode;
    facts.columnSize = m.columnSize;
    // Types without decimal digits report -1 instead of 0.
    facts.decimalDigits = m.hasDecimalDigits ? m.decimalDigits : -1;
    facts.radix = m.radix;
    facts.octetLength = m.octetLength;
    // The character octet length is given for text and binary types and is 0 for all others.
    facts.charOctetLength = m.characterOrBinary ? m.octetLength : 0;
    facts.minimumScale = m.minimumScale;
    facts.maximumScale = m.maximumScale;
    return facts;
}

}  // namespace quintrel
