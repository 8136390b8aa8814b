// Converting a fetched value by its SQL type: which C types each kind of SQL type converts into, and the
// conversions whose rule depends on the SQL type rather than on the bytes alone.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace quintrel {

// The rows of ODBC's SQL-to-C conversion tables.
enum class SqlFamily {
    Character,
    ExactNumeric,
    ApproximateNumeric,
    Bit,
    Binary,
    Date,
    Time,
    Timestamp,
    Interval,
    Guid
};

SqlFamily sqlFamilyOf(SQLSMALLINT sqlType);
// Whether a value of the family converts into the C type at all (else 07006).
bool fetchConversionSupported(SqlFamily family, SQLSMALLINT cType);

// One field as it arrived: its remaining bytes and the C type they are in (text for decimals, dates and
// times; the native width for integers, bits and floating values).
struct FetchedField {
    SqlFamily family;
    SQLSMALLINT sqlType;
    const char* bytes;
    SQLLEN length;
    SQLSMALLINT sourceType;
    bool firstPart;  // nothing of the field was read before
};

struct FetchTarget {
    SQLSMALLINT cType;
    void* data;
    SQLLEN capacity;
    int precision;  // SQL_C_NUMERIC
    int scale;
};

// Converts the field when its rule depends on the SQL type; false when the plain C-to-C conversion of its
// bytes applies. Raises 22003, 22007, 22018 as ODBCException. produced receives the length of the value;
// fractionDropped is set when nonzero digits of the value had no place in the target.
bool convertBySqlType(const FetchedField& field, const FetchTarget& target, SQLLEN& produced,
                      bool& fractionDropped);

}  // namespace quintrel
