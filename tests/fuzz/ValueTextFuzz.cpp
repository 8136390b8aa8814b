// Values of a fetched row as the server writes them (numbers, dates and times, GUIDs, intervals as text;
// integers, bits and floating values in their native width, as the row set delivers them) converted into every
// C type by the SQL type's rule.
// Input: five option bytes, then the value's bytes.
//   0: the C target type; 1: the column's SQL type;
//   2: bit 0 a float rather than a double (floating columns), bit 1 a later part of a text,
//      bit 2 no target buffer, bits 3-5 the buffer size; 3: SQL_C_NUMERIC precision; 4: its scale.
// The target buffer has exactly its size, so a write past it is caught. A failure must be an ODBCException.
// Checks: the numeric and date/time readers read their own plain forms back to the same value, the numeric
// reader's doubles equal strtod's, and a GUID written back gives the text it came from.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "driver/descriptors/DateTimeText.h"
#include "driver/descriptors/FetchConversion.h"
#include "driver/descriptors/NumericText.h"
#include "driver/handles/ODBCException.h"

using namespace quintrel;
using quintrel::fuzz::fail;

namespace {

const SQLSMALLINT kCTypes[] = {
    SQL_C_CHAR,          SQL_C_WCHAR,
    SQL_C_STINYINT,      SQL_C_UTINYINT,
    SQL_C_SSHORT,        SQL_C_USHORT,
    SQL_C_SLONG,         SQL_C_ULONG,
    SQL_C_SBIGINT,       SQL_C_UBIGINT,
    SQL_C_BIT,           SQL_C_FLOAT,
    SQL_C_DOUBLE,        SQL_C_NUMERIC,
    SQL_C_BINARY,        SQL_C_TYPE_DATE,
    SQL_C_TYPE_TIME,     SQL_C_TYPE_TIMESTAMP,
    SQL_C_GUID,          SQL_C_INTERVAL_YEAR,
    SQL_C_INTERVAL_MONTH, SQL_C_INTERVAL_DAY,
    SQL_C_INTERVAL_HOUR, SQL_C_INTERVAL_MINUTE,
    SQL_C_INTERVAL_SECOND, SQL_C_INTERVAL_YEAR_TO_MONTH,
    SQL_C_INTERVAL_DAY_TO_HOUR, SQL_C_INTERVAL_DAY_TO_MINUTE,
    SQL_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_HOUR_TO_MINUTE,
    SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_C_INTERVAL_MINUTE_TO_SECOND,
};

// A column's SQL type and the native form its values arrive in (SQL_C_CHAR: as text).
struct Column {
    SQLSMALLINT sqlType;
    SQLSMALLINT nativeType;
    SQLLEN nativeWidth;
};

const Column kColumns[] = {
    {SQL_VARCHAR, SQL_C_CHAR, 0},
    {SQL_WVARCHAR, SQL_C_CHAR, 0},
    {SQL_DECIMAL, SQL_C_CHAR, 0},
    {SQL_TINYINT, SQL_C_STINYINT, 1},
    {SQL_SMALLINT, SQL_C_SSHORT, 2},
    {SQL_INTEGER, SQL_C_SLONG, 4},
    {SQL_BIGINT, SQL_C_SBIGINT, 8},
    {SQL_BIT, SQL_C_BIT, 1},
    {SQL_REAL, SQL_C_FLOAT, 4},
    {SQL_DOUBLE, SQL_C_DOUBLE, 8},
    {SQL_VARBINARY, SQL_C_CHAR, 0},
    {SQL_TYPE_DATE, SQL_C_CHAR, 0},
    {SQL_TYPE_TIME, SQL_C_CHAR, 0},
    {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, 0},
    {SQL_GUID, SQL_C_CHAR, 0},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_CHAR, 0},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_CHAR, 0},
};

const SQLLEN kCapacities[] = {0, 1, 2, 5, 8, 11, 37, 300};

// The size a fixed-length C type writes whatever the buffer length says; 0 for texts and binaries.
size_t fixedSize(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
        case SQL_C_BIT:
            return 1;
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return 2;
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_FLOAT:
            return 4;
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
        case SQL_C_DOUBLE:
            return 8;
        case SQL_C_NUMERIC:
            return sizeof(SQL_NUMERIC_STRUCT);
        case SQL_C_TYPE_DATE:
            return sizeof(SQL_DATE_STRUCT);
        case SQL_C_TYPE_TIME:
            return sizeof(SQL_TIME_STRUCT);
        case SQL_C_TYPE_TIMESTAMP:
            return sizeof(SQL_TIMESTAMP_STRUCT);
        case SQL_C_GUID:
            return sizeof(SQLGUID);
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
        case SQL_C_BINARY:
            return 0;
        default:
            return sizeof(SQL_INTERVAL_STRUCT);
    }
}

void checkNumericReader(const char* text, size_t length) {
    DecimalNumber number;
    if (!parseNumericText(text, length, number)) return;
    if (!number.digits.empty() && (number.digits.front() == '0' || number.digits.back() == '0'))
        fail("numeric digits keep a leading or trailing zero");
    // Its plain form reads back as the same number (exponents this large are cut short on reading: the
    // value is zero or out of range for every target either way).
    if (number.exponent > 100000 || number.exponent < -100000) return;
    const std::string plain =
        (number.negative ? "-" : "") + (number.isZero() ? "0" : number.digits) + "e" + std::to_string(number.exponent);
    DecimalNumber again;
    if (!parseNumericText(plain.data(), plain.size(), again) || again.digits != number.digits ||
        again.exponent != number.exponent || again.negative != number.negative) {
        fail("numeric plain form reads back differently: " + plain);
    }
    // The nearest double is the C library's.
    const std::string terminated(text, length);
    const double expected = std::strtod(terminated.c_str(), nullptr);
    try {
        const double value = decimalToDouble(number, false);
        if (std::memcmp(&value, &expected, sizeof value) != 0 && !(value == 0 && expected == 0)) {
            char message[160];
            std::snprintf(message, sizeof message, "double %.17g differs from strtod's %.17g", value, expected);
            fail(message);
        }
    } catch (const ODBCException&) {
        if (std::isfinite(expected)) fail("a finite double was out of range");
    }
}

void checkDateTimeReader(const char* text, size_t length) {
    DateTimeText read;
    if (!parseDateTimeText(text, length, read)) return;
    const SQL_TIMESTAMP_STRUCT& v = read.value;
    char plain[64];
    int n = 0;
    if (read.hasDate) n += std::snprintf(plain, sizeof plain, "%04d-%02u-%02u ", v.year, v.month, v.day);
    if (read.hasTime)
        n += std::snprintf(plain + n, sizeof plain - static_cast<size_t>(n), "%02u:%02u:%02u.%09u", v.hour,
                           v.minute, v.second, static_cast<unsigned>(v.fraction));
    DateTimeText again;
    if (!parseDateTimeText(plain, static_cast<size_t>(n), again) || again.hasDate != read.hasDate ||
        again.hasTime != read.hasTime || std::memcmp(&again.value, &read.value, sizeof read.value) != 0) {
        fail(std::string("date/time plain form reads back differently: ") + plain);
    }
}

void checkGuid(const char* text, size_t length, const SQLGUID& guid) {
    char plain[40];
    std::snprintf(plain, sizeof plain, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    std::string given(text, length);
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (given.find(plain) == std::string::npos) fail(std::string("GUID written back differs: ") + plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quintrel::fuzz::Options options(data, size);
    const SQLSMALLINT cType = kCTypes[options.next() % (sizeof kCTypes / sizeof kCTypes[0])];
    const Column& column = kColumns[options.next() % (sizeof kColumns / sizeof kColumns[0])];
    const uint8_t flags = options.next();
    const int precision = 1 + options.next() % 40;
    const int scale = static_cast<int8_t>(options.next());
    const char* text = reinterpret_cast<const char*>(data);

    checkNumericReader(text, size);
    checkDateTimeReader(text, size);

    // The cell exactly as long as the value, native values in their own width (floating values as doubles or
    // floats whatever the column's declared width).
    const bool native = column.nativeType != SQL_C_CHAR;
    SQLSMALLINT sourceType = column.nativeType;
    SQLLEN length = native ? column.nativeWidth : static_cast<SQLLEN>(size);
    if (sourceType == SQL_C_FLOAT || sourceType == SQL_C_DOUBLE) {
        sourceType = (flags & 1) ? SQLSMALLINT(SQL_C_FLOAT) : SQLSMALLINT(SQL_C_DOUBLE);
        length = (flags & 1) ? 4 : 8;
    }
    std::unique_ptr<char[]> cell(new char[static_cast<size_t>(length) + 1]);
    std::memset(cell.get(), 0, static_cast<size_t>(length));
    std::memcpy(cell.get(), data, std::min(size, static_cast<size_t>(length)));

    const SqlFamily family = sqlFamilyOf(column.sqlType);
    if (!fetchConversionSupported(family, cType)) return 0;
    // The caller hands over no empty value for a type that needs one.
    if (length == 0 && fixedSize(cType) != 0) return 0;
    const SQLLEN capacity = kCapacities[(flags >> 3) & 7];
    const size_t bufferSize = fixedSize(cType) ? fixedSize(cType) : static_cast<size_t>(capacity);
    std::unique_ptr<char[]> buffer(new char[bufferSize]);

    const FetchedField field{family, column.sqlType, cell.get(), length,
                             sourceType, !native && !(flags & 2)};
    const FetchTarget target{cType, (flags & 4) ? nullptr : buffer.get(), capacity, precision, scale};
    SQLLEN produced = -1;
    bool fractionDropped = false;
    try {
        if (!convertBySqlType(field, target, produced, fractionDropped)) return 0;
    } catch (const ODBCException&) {
        return 0;
    }
    if (fixedSize(cType) && produced != static_cast<SQLLEN>(fixedSize(cType)))
        fail("a fixed-length target reported another length");
    if (cType == SQL_C_GUID && target.data) {
        SQLGUID guid;
        std::memcpy(&guid, buffer.get(), sizeof guid);
        checkGuid(cell.get(), static_cast<size_t>(length), guid);
    }
    return 0;
}
