// The client library's column and parameter types, and how server type codes map onto them.
#pragma once

#include <cstdint>

enum HiveType {
    HT_NULL = 0,
    HT_VARCHAR = 1,
    HT_BOOLEAN = 2,
    HT_TINYINT = 3,
    HT_SMALLINT = 4,
    HT_INT = 5,
    HT_BIGINT = 6,
    HT_FLOAT = 7,
    HT_DOUBLE = 8,
    HT_STRING = 9,
    HT_DATE = 10,
    // 11 is never produced from a server type; parameters use it for timestamps.
    HT_TIMESTAMP = 12,
    HT_ARRAY = 13,
    HT_MAP = 14,
    HT_STRUCT = 15,
    HT_DECIMAL = 16,
    HT_UNION = 17,
    HT_USER_DEFINED = 18,
    HT_INTERVAL_YEAR_TO_MONTH = 19,
    HT_INTERVAL_DAY_TO_SECOND = 20,
    HT_CHAR = 21,
    HT_TIME = 22,
    HT_BINARY = 23,
    HT_CURSOR = 24,  // parameters only
    HT_UNKNOWN = 25,
};

// The ODBC SQL type the driver gives a column of a HiveType (the same mapping its result descriptions use).
using HiveSqlTypeOf = int16_t (*)(int hiveType);

class HiveColumnDesc;

// How the driver describes a column type in ODBC's terms; the catalog listings write these values.
struct HiveTypeFacts {
    int16_t sqlType = 0;          // concise SQL type
    int16_t verboseType = 0;      // SQL_DATETIME or SQL_INTERVAL for those types, else sqlType
    int16_t datetimeSub = 0;      // date, time and interval subcode; 0: none
    int64_t columnSize = 0;       // 0: not applicable
    int16_t decimalDigits = -1;   // -1: not applicable
    int16_t radix = 0;            // NUM_PREC_RADIX; 0: not applicable
    int64_t octetLength = 0;      // transfer octet length
    int64_t charOctetLength = 0;  // bytes of a character or binary value; 0: not applicable
    int16_t minimumScale = -1;    // -1: not applicable
    int16_t maximumScale = -1;
};
// The driver's description of a column: type, qualifiers and the string length from the description.
using HiveDescribeType = HiveTypeFacts (*)(const HiveColumnDesc& column);

// HiveType of a primitive server type code (the TTypeId number as sent on the wire). Codes the
// client library does not know (GEO_TYPE, 25, and anything newer) give HT_UNKNOWN. A column whose
// type has no primitive entry (array, map, struct, union or user-defined entries) is HT_STRING; that
// decision belongs to the caller, which sees the type entry.
inline HiveType hiveTypeOfServerType(int32_t typeId) {
    switch (typeId) {
        case 0:
            return HT_BOOLEAN;  // BOOLEAN_TYPE
        case 1:
            return HT_TINYINT;  // TINYINT_TYPE
        case 2:
            return HT_SMALLINT;  // SMALLINT_TYPE
        case 3:
            return HT_INT;  // INT_TYPE
        case 4:
            return HT_BIGINT;  // BIGINT_TYPE
        case 5:
            return HT_FLOAT;  // FLOAT_TYPE
        case 6:
            return HT_DOUBLE;  // DOUBLE_TYPE
        case 7:
            return HT_STRING;  // STRING_TYPE
        case 8:
            return HT_TIMESTAMP;  // TIMESTAMP_TYPE
        case 9:
            return HT_BINARY;  // BINARY_TYPE
        case 10:
            return HT_ARRAY;  // ARRAY_TYPE
        case 11:
            return HT_MAP;  // MAP_TYPE
        case 12:
            return HT_STRUCT;  // STRUCT_TYPE
        case 13:
            return HT_UNION;  // UNION_TYPE
        case 14:
            return HT_USER_DEFINED;  // USER_DEFINED_TYPE
        case 15:
            return HT_DECIMAL;  // DECIMAL_TYPE
        case 16:
            return HT_NULL;  // NULL_TYPE
        case 17:
            return HT_DATE;  // DATE_TYPE
        case 18:
            return HT_INTERVAL_YEAR_TO_MONTH;  // INTERVAL_YEAR_TO_MONTH_TYPE
        case 19:
            return HT_INTERVAL_DAY_TO_SECOND;  // INTERVAL_DAY_TO_SECOND_TYPE
        case 20:
            return HT_VARCHAR;  // VARCHAR_TYPE
        case 21:
            return HT_CHAR;  // CHAR_TYPE
        case 22:
            return HT_VARCHAR;  // CURSOR_TYPE
        case 23:
            return HT_TIME;  // TIME_TYPE
        case 24:
            return HT_VARCHAR;  // VARCHAR2_TYPE
        default:
            return HT_UNKNOWN;  // GEO_TYPE and the rest
    }
}
