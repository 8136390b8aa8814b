// Fetched values against ODBC's SQL-to-C conversion tables: for each SQL type (a value the server returns
// with that type) and C type, the value, length/indicator, return code and SQLSTATE an application gets,
// read with SQLGetData and with a bound column, under both server dialects.
#include <cstring>
#include <iostream>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// Copies the raw object bytes in host order. These are compared with the leading bytes the driver
// wrote into the cell's buffer.
template <typename T>
std::string bytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
// Each helper fixes the width of the expected value, so i32(12) is four bytes and i64(-3) is
// eight, matching the C type of the cell.
std::string i8(int8_t v) {
    return bytesOf(v);
}
std::string i16(int16_t v) {
    return bytesOf(v);
}
std::string i32(int32_t v) {
    return bytesOf(v);
}
std::string i64(int64_t v) {
    return bytesOf(v);
}
std::string f32(float v) {
    return bytesOf(v);
}
std::string f64(double v) {
    return bytesOf(v);
}
std::string u8(uint8_t v) {
    return bytesOf(v);
}
// A narrow text with its terminator.
std::string z(const std::string& text) {
    // Expected narrow text includes its terminator, so z("12") is three bytes and the check also
    // proves the driver terminated the text.
    return text + std::string(1, '\0');
}
// A UTF-16 text with its terminator.
std::string wz(const std::u16string& text) {
    // Two bytes per UTF-16 unit plus a two-byte terminator, in host order. For example, wz(u"abc")
    // is eight bytes.
    return std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size()) + std::string(2, '\0');
}
// Builds the 19-byte struct (precision, scale, sign, then a 16-byte value) that every
// SQL_C_NUMERIC cell compares in full. The unscaled value is stored little-endian in the first
// eight val bytes, and the rest stay zero. Sign 1 means positive and 0 negative, so numeric(10, 2,
// 0, 225) stands for -2.25.
std::string numeric(int precision, int scale, int sign, uint64_t value) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = static_cast<SQLCHAR>(precision);
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = static_cast<SQLCHAR>(sign);
    for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
    return bytesOf(n);
}
// Six bytes: year, month and day as shorts, matching the six-byte buffers of the date cells.
std::string date(int y, int m, int d) {
    return bytesOf(SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                                   static_cast<SQLUSMALLINT>(d)});
}
std::string time(int h, int m, int s) {
    return bytesOf(SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m),
                                   static_cast<SQLUSMALLINT>(s)});
}
// Sixteen bytes, matching the timestamp cells. The fraction is in nanoseconds, so ".123" becomes
// 123000000.
std::string stamp(int y, int mo, int d, int h, int mi, int s, unsigned fraction) {
    return bytesOf(SQL_TIMESTAMP_STRUCT{
        static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo), static_cast<SQLUSMALLINT>(d),
        static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s), fraction});
}
// The same GUID as the text in the VARCHAR-to-GUID cell, with its fields in host order.
std::string guid() {
    SQLGUID g{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    return bytesOf(g);
}
// The fraction is counted as the cells expect: '-1 02:03:04.5' gives 500000. The sign is stored
// apart from the unsigned fields.
std::string dayToSecond(bool negative, unsigned d, unsigned h, unsigned m, unsigned s, unsigned fraction) {
    SQL_INTERVAL_STRUCT v{};
    v.interval_type = SQL_IS_DAY_TO_SECOND;
    v.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    v.intval.day_second = {d, h, m, s, fraction};
    return bytesOf(v);
}
// The sign stays false through value-initialisation, so only non-negative year-month intervals can
// be expressed.
std::string yearToMonth(unsigned y, unsigned m) {
    SQL_INTERVAL_STRUCT v{};
    v.interval_type = SQL_IS_YEAR_TO_MONTH;
    v.intval.year_month = {y, m};
    return bytesOf(v);
}
// A single-field day interval. Text '-42' becomes days 42 with the negative sign set.
std::string dayInterval(unsigned days, bool negative) {
    SQL_INTERVAL_STRUCT v{};
    v.interval_type = SQL_IS_DAY;
    v.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    v.intval.day_second.day = days;
    return bytesOf(v);
}

// One cell of the tables. `value` is a select list of one expression of the SQL type.
struct Cell {
    // A label printed only in failure messages. The SQL type actually returned comes from the
    // query in value.
    const char* sqlType;
    const char* value;
    SQLSMALLINT cType;
    // Passed as BufferLength to both SQLBindCol and SQLGetData. The check puts an eight-byte guard
    // right after it.
    SQLLEN bufferLength;
    SQLRETURN rc;
    // Compared with the first five characters of the diagnostic whenever the call does not return
    // plain SQL_SUCCESS.
    const char* state;  // "" for none
    // Only this many leading bytes are compared, and only when both the expected and the actual
    // result succeed.
    std::string bytes;  // leading bytes of the buffer when the call succeeds
    SQLLEN indicator;
    // Where the cell applies: the standard dialect has no TIME type, its times are text.
    enum Dialects { Both, QuintrelOnly, StandardOnly } dialects = Both;
};

// Stands for no SQLSTATE: check yields an empty state exactly when rc is SQL_SUCCESS.
const char* const kErr = "";
// Short aliases keep each table row on one line.
constexpr SQLRETURN E = SQL_ERROR;
constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;

// Values of each SQL type: the sample table's first two rows and casts.
#define ROW1(column) "select " column " from sample.all_types where id = 1"
// Relies on literal concatenation, so the column must be a string literal. ROW1("price") becomes
// "select price from sample.all_types where id = 1".
#define ROW2(column) "select " column " from sample.all_types where id = 2"

// Each row's position is the index printed when it differs. For example, DECIMAL 12.50 needs six
// bytes as text with its terminator: a three-byte buffer gets "12" with 01004 and indicator 5, but
// a two-byte buffer cannot hold the whole digits and fails with 22003. A cell marked QuintrelOnly
// or StandardOnly is skipped by the other dialect's run.
const Cell kCells[] = {
    // ---- Character: only a numeric literal (blanks around it) converts into a number ----
    {"VARCHAR", "select '  42 '", SQL_C_SLONG, 4, OK, kErr, i32(42), 4},
    {"VARCHAR", "select '2020-01-31'", SQL_C_SLONG, 4, E, "22018", "", 0},
    {"VARCHAR", "select '5-'", SQL_C_SLONG, 4, E, "22018", "", 0},
    {"VARCHAR", "select '1 2'", SQL_C_SLONG, 4, E, "22018", "", 0},
    {"VARCHAR", "select '1,5'", SQL_C_DOUBLE, 8, E, "22018", "", 0},
    {"VARCHAR", "select '1.2.3'", SQL_C_SSHORT, 2, E, "22018", "", 0},
    {"VARCHAR", "select '12.7'", SQL_C_SLONG, 4, INFO, "01S07", i32(12), 4},
    {"VARCHAR", "select '-3.9'", SQL_C_SBIGINT, 8, INFO, "01S07", i64(-3), 8},
    {"VARCHAR", "select '1e5'", SQL_C_SLONG, 4, OK, kErr, i32(100000), 4},
    {"VARCHAR", "select '-1.5E3'", SQL_C_DOUBLE, 8, OK, kErr, f64(-1500.0), 8},
    {"VARCHAR", "select '1e400'", SQL_C_DOUBLE, 8, E, "22003", "", 0},
    {"VARCHAR", "select '128'", SQL_C_STINYINT, 1, E, "22003", "", 0},
    {"VARCHAR", "select '255'", SQL_C_UTINYINT, 1, OK, kErr, u8(255), 1},
    {"VARCHAR", "select '-1'", SQL_C_ULONG, 4, E, "22003", "", 0},
    {"VARCHAR", "select '0.5'", SQL_C_BIT, 1, INFO, "01S07", u8(0), 1},
    {"VARCHAR", "select '1'", SQL_C_BIT, 1, OK, kErr, u8(1), 1},
    {"VARCHAR", "select '2'", SQL_C_BIT, 1, E, "22003", "", 0},
    {"VARCHAR", "select '-12.50'", SQL_C_NUMERIC, 19, INFO, "01S07", numeric(38, 0, 0, 12), 19},
    {"VARCHAR", "select '42'", SQL_C_NUMERIC, 19, OK, kErr, numeric(38, 0, 1, 42), 19},
    // ... dates and times only when they are real ones
    {"VARCHAR", "select '2020-02-29'", SQL_C_TYPE_DATE, 6, OK, kErr, date(2020, 2, 29), 6},
    {"VARCHAR", "select '2020-02-30'", SQL_C_TYPE_DATE, 6, E, "22007", "", 0},
    {"VARCHAR", "select '2020-13-45'", SQL_C_TYPE_DATE, 6, E, "22007", "", 0},
    {"VARCHAR", "select '10:99:99'", SQL_C_TYPE_TIME, 6, E, "22007", "", 0},
    {"VARCHAR", "select '2021-02-29 25:61:61'", SQL_C_TYPE_TIMESTAMP, 16, E, "22007", "", 0},
    {"VARCHAR", "select '2020-01-31 10:20:30'", SQL_C_TYPE_DATE, 6, INFO, "01S07", date(2020, 1, 31), 6},
    {"VARCHAR", "select '2020-01-31 00:00:00'", SQL_C_TYPE_DATE, 6, OK, kErr, date(2020, 1, 31), 6},
    {"VARCHAR", "select '2020-01-31 10:20:30.1234567891'", SQL_C_TYPE_TIMESTAMP, 16, INFO, "01S07",
     stamp(2020, 1, 31, 10, 20, 30, 123456789), 16},
    {"VARCHAR", "select '2020-01-31'", SQL_C_TYPE_TIMESTAMP, 16, OK, kErr, stamp(2020, 1, 31, 0, 0, 0, 0),
     16},
    {"VARCHAR", "select '10:20:30.5'", SQL_C_TYPE_TIME, 6, INFO, "01S07", time(10, 20, 30), 6},
    {"VARCHAR", "select '2020-01-31 10:20:30'", SQL_C_TYPE_TIME, 6, OK, kErr, time(10, 20, 30), 6},
    // ... GUIDs, bytes and intervals
    {"VARCHAR", "select '6F9619FF-8B86-D011-B42D-00C04FC964FF'", SQL_C_GUID, 16, OK, kErr, guid(), 16},
    {"VARCHAR", "select 'not a guid'", SQL_C_GUID, 16, E, "22018", "", 0},
    {"VARCHAR", "select 'abc'", SQL_C_BINARY, 8, OK, kErr, "abc", 3},
    {"VARCHAR", "select 'abc'", SQL_C_BINARY, 2, INFO, "01004", "ab", 3},
    {"VARCHAR", "select '-42'", SQL_C_INTERVAL_DAY, sizeof(SQL_INTERVAL_STRUCT), OK, kErr,
     dayInterval(42, true), sizeof(SQL_INTERVAL_STRUCT)},
    {"VARCHAR", "select '-1 02:03:04.5'", SQL_C_INTERVAL_DAY_TO_SECOND, sizeof(SQL_INTERVAL_STRUCT), OK, kErr,
     dayToSecond(true, 1, 2, 3, 4, 500000), sizeof(SQL_INTERVAL_STRUCT)},
    {"VARCHAR", "select '2-3'", SQL_C_INTERVAL_YEAR_TO_MONTH, sizeof(SQL_INTERVAL_STRUCT), OK, kErr,
     yearToMonth(2, 3), sizeof(SQL_INTERVAL_STRUCT)},
    {"VARCHAR", "select '1-12'", SQL_C_INTERVAL_YEAR_TO_MONTH, sizeof(SQL_INTERVAL_STRUCT), E, "22018", "",
     0},
    {"VARCHAR", "select 'abcdef'", SQL_C_WCHAR, 8, INFO, "01004", wz(u"abc"), 12},

    // ---- Exact numeric: whole digits are never cut, the fraction is cut with a warning ----
    {"DECIMAL", ROW1("price"), SQL_C_CHAR, 6, OK, kErr, z("12.50"), 5},
    {"DECIMAL", ROW1("price"), SQL_C_CHAR, 3, INFO, "01004", z("12"), 5},
    {"DECIMAL", ROW1("price"), SQL_C_CHAR, 2, E, "22003", "", 0},
    {"DECIMAL", ROW1("price"), SQL_C_WCHAR, 4, E, "22003", "", 0},
    {"DECIMAL", ROW1("price"), SQL_C_WCHAR, 12, OK, kErr, wz(u"12.50"), 10},
    {"DECIMAL", ROW1("price"), SQL_C_SLONG, 4, INFO, "01S07", i32(12), 4},
    {"DECIMAL", ROW2("price"), SQL_C_SLONG, 4, INFO, "01S07", i32(0), 4},
    {"DECIMAL", ROW1("price"), SQL_C_DOUBLE, 8, OK, kErr, f64(12.5), 8},
    {"DECIMAL", ROW1("price"), SQL_C_FLOAT, 4, OK, kErr, f32(12.5f), 4},
    {"DECIMAL", ROW1("price"), SQL_C_NUMERIC, 19, INFO, "01S07", numeric(38, 0, 1, 12), 19},
    {"DECIMAL", ROW1("price"), SQL_C_BIT, 1, E, "22003", "", 0},
    {"DECIMAL", ROW1("price"), SQL_C_TYPE_DATE, 6, E, "07006", "", 0},
    {"DECIMAL", ROW1("price"), SQL_C_TYPE_TIMESTAMP, 16, E, "07006", "", 0},
    {"DECIMAL", ROW1("price"), SQL_C_GUID, 16, E, "07006", "", 0},
    {"DECIMAL", ROW1("price"), SQL_C_BINARY, 8, OK, kErr, "12.50", 5},
    {"DECIMAL", ROW1("price"), SQL_C_BINARY, 4, E, "22003", "", 0},
    {"INTEGER", ROW1("id"), SQL_C_CHAR, 8, OK, kErr, z("1"), 1},
    {"INTEGER", ROW1("id"), SQL_C_WCHAR, 8, OK, kErr, wz(u"1"), 2},
    {"INTEGER", ROW1("id"), SQL_C_CHAR, 1, E, "22003", "", 0},
    {"INTEGER", ROW1("id"), SQL_C_BINARY, 8, OK, kErr, i32(1), 4},
    {"INTEGER", ROW1("id"), SQL_C_BINARY, 2, E, "22003", "", 0},
    {"INTEGER", ROW1("id"), SQL_C_NUMERIC, 19, OK, kErr, numeric(38, 0, 1, 1), 19},
    {"INTEGER", ROW1("id"), SQL_C_BIT, 1, OK, kErr, u8(1), 1},
    {"INTEGER", ROW1("id"), SQL_C_DOUBLE, 8, OK, kErr, f64(1.0), 8},
    {"INTEGER", ROW1("id"), SQL_C_TYPE_DATE, 6, E, "07006", "", 0},
    {"INTEGER", ROW1("id"), SQL_C_TYPE_TIME, 6, E, "07006", "", 0},
    {"INTEGER", ROW1("id"), SQL_C_GUID, 16, E, "07006", "", 0},
    {"INTEGER", ROW1("id"), SQL_C_INTERVAL_DAY, sizeof(SQL_INTERVAL_STRUCT), OK, kErr, dayInterval(1, false),
     sizeof(SQL_INTERVAL_STRUCT)},
    {"BIGINT", ROW1("big"), SQL_C_SLONG, 4, E, "22003", "", 0},
    {"BIGINT", ROW1("big"), SQL_C_SBIGINT, 8, OK, kErr, i64(10000000000), 8},
    {"BIGINT", ROW2("big"), SQL_C_CHAR, 16, OK, kErr, z("-10000000000"), 12},
    {"BIGINT", ROW1("big"), SQL_C_BIT, 1, E, "22003", "", 0},
    {"BIGINT", ROW1("big"), SQL_C_BINARY, 8, OK, kErr, i64(10000000000), 8},
    {"TINYINT", ROW2("tiny"), SQL_C_UTINYINT, 1, E, "22003", "", 0},
    {"TINYINT", ROW2("tiny"), SQL_C_SSHORT, 2, OK, kErr, i16(-1), 2},
    {"TINYINT", ROW2("tiny"), SQL_C_BINARY, 1, OK, kErr, i8(-1), 1},
    {"SMALLINT", ROW1("small"), SQL_C_STINYINT, 1, OK, kErr, i8(100), 1},
    {"SMALLINT", ROW1("small"), SQL_C_BIT, 1, E, "22003", "", 0},

    // ---- Approximate numeric: toward zero with 01S07 into integers ----
    {"DOUBLE", "select cast(2.75 as double)", SQL_C_SLONG, 4, INFO, "01S07", i32(2), 4},
    {"DOUBLE", "select cast(-2.5 as double)", SQL_C_SLONG, 4, INFO, "01S07", i32(-2), 4},
    {"DOUBLE", "select cast(-2.5 as double)", SQL_C_SBIGINT, 8, INFO, "01S07", i64(-2), 8},
    {"DOUBLE", "select cast(2.0 as double)", SQL_C_SSHORT, 2, OK, kErr, i16(2), 2},
    {"DOUBLE", "select cast(1e10 as double)", SQL_C_SSHORT, 2, E, "22003", "", 0},
    {"DOUBLE", "select cast(0.5 as double)", SQL_C_BIT, 1, INFO, "01S07", u8(0), 1},
    {"DOUBLE", ROW1("amount"), SQL_C_NUMERIC, 19, INFO, "01S07", numeric(38, 0, 1, 2), 19},
    {"DOUBLE", ROW1("amount"), SQL_C_CHAR, 8, OK, kErr, z("2.25"), 4},
    {"DOUBLE", ROW1("amount"), SQL_C_CHAR, 3, INFO, "01004", z("2."), 4},
    {"DOUBLE", "select cast(12345.5 as double)", SQL_C_CHAR, 4, E, "22003", "", 0},
    {"DOUBLE", ROW1("amount"), SQL_C_WCHAR, 6, INFO, "01004", wz(u"2."), 8},
    {"DOUBLE", "select cast(12345.5 as double)", SQL_C_WCHAR, 8, E, "22003", "", 0},
    {"DOUBLE", ROW1("amount"), SQL_C_BINARY, 8, OK, kErr, f64(2.25), 8},
    {"DOUBLE", ROW1("amount"), SQL_C_TYPE_DATE, 6, E, "07006", "", 0},
    {"DOUBLE", ROW1("amount"), SQL_C_INTERVAL_DAY, sizeof(SQL_INTERVAL_STRUCT), E, "07006", "", 0},
    {"FLOAT", ROW2("ratio"), SQL_C_WCHAR, 16, OK, kErr, wz(u"-1.5"), 8},
    {"FLOAT", ROW2("ratio"), SQL_C_SLONG, 4, INFO, "01S07", i32(-1), 4},
    {"FLOAT", ROW1("ratio"), SQL_C_DOUBLE, 8, OK, kErr, f64(1.5), 8},

    // ---- Bit ----
    {"BIT", ROW1("flag"), SQL_C_CHAR, 2, OK, kErr, z("1"), 1},
    {"BIT", ROW1("flag"), SQL_C_WCHAR, 4, OK, kErr, wz(u"1"), 2},
    {"BIT", ROW1("flag"), SQL_C_SLONG, 4, OK, kErr, i32(1), 4},
    {"BIT", ROW2("flag"), SQL_C_DOUBLE, 8, OK, kErr, f64(0.0), 8},
    {"BIT", ROW1("flag"), SQL_C_NUMERIC, 19, OK, kErr, numeric(38, 0, 1, 1), 19},
    {"BIT", ROW1("flag"), SQL_C_BINARY, 1, OK, kErr, u8(1), 1},
    {"BIT", ROW1("flag"), SQL_C_TYPE_DATE, 6, E, "07006", "", 0},

    // ---- Binary: text (hexadecimal) and bytes only ----
    {"BINARY", ROW1("payload"), SQL_C_CHAR, 8, OK, kErr, z("000102"), 6},
    {"BINARY", ROW1("payload"), SQL_C_WCHAR, 14, OK, kErr, wz(u"000102"), 12},
    {"BINARY", ROW1("payload"), SQL_C_WCHAR, 10, INFO, "01004", wz(u"0001"), 12},
    {"BINARY", ROW1("payload"), SQL_C_BINARY, 8, OK, kErr, std::string("\x00\x01\x02", 3), 3},
    {"BINARY", ROW1("payload"), SQL_C_SLONG, 4, E, "07006", "", 0},
    {"BINARY", ROW1("payload"), SQL_C_DOUBLE, 8, E, "07006", "", 0},
    {"BINARY", ROW1("payload"), SQL_C_TYPE_DATE, 6, E, "07006", "", 0},
    {"BINARY", ROW1("payload"), SQL_C_GUID, 16, E, "07006", "", 0},

    // ---- Date, time, timestamp ----
    {"DATE", ROW1("birthday"), SQL_C_CHAR, 11, OK, kErr, z("2020-01-31"), 10},
    {"DATE", ROW1("birthday"), SQL_C_CHAR, 10, E, "22003", "", 0},
    {"DATE", ROW1("birthday"), SQL_C_WCHAR, 22, OK, kErr, wz(u"2020-01-31"), 20},
    {"DATE", ROW1("birthday"), SQL_C_WCHAR, 20, E, "22003", "", 0},
    {"DATE", ROW1("birthday"), SQL_C_TYPE_DATE, 6, OK, kErr, date(2020, 1, 31), 6},
    {"DATE", ROW1("birthday"), SQL_C_TYPE_TIMESTAMP, 16, OK, kErr, stamp(2020, 1, 31, 0, 0, 0, 0), 16},
    {"DATE", ROW1("birthday"), SQL_C_BINARY, 6, OK, kErr, date(2020, 1, 31), 6},
    {"DATE", ROW1("birthday"), SQL_C_TYPE_TIME, 6, E, "07006", "", 0},
    {"DATE", ROW1("birthday"), SQL_C_SLONG, 4, E, "07006", "", 0},
    {"TIME", ROW1("alarm"), SQL_C_CHAR, 9, OK, kErr, z("10:20:30"), 8},
    {"TIME", ROW1("alarm"), SQL_C_CHAR, 8, E, "22003", "", 0, Cell::QuintrelOnly},
    {"TIME", ROW1("alarm"), SQL_C_TYPE_TIME, 6, OK, kErr, time(10, 20, 30), 6},
    {"TIME", ROW1("alarm"), SQL_C_TYPE_DATE, 6, E, "07006", "", 0, Cell::QuintrelOnly},
    {"TIME", ROW1("alarm"), SQL_C_DOUBLE, 8, E, "07006", "", 0, Cell::QuintrelOnly},
    {"VARCHAR", ROW1("alarm"), SQL_C_CHAR, 8, INFO, "01004", z("10:20:3"), 8, Cell::StandardOnly},
    {"VARCHAR", ROW1("alarm"), SQL_C_TYPE_DATE, 6, E, "22007", "", 0, Cell::StandardOnly},
    {"VARCHAR", ROW1("alarm"), SQL_C_DOUBLE, 8, E, "22018", "", 0, Cell::StandardOnly},
    {"TIMESTAMP", ROW2("updated"), SQL_C_TYPE_TIMESTAMP, 16, OK, kErr,
     stamp(1999, 12, 31, 23, 59, 59, 123000000), 16},
    {"TIMESTAMP", ROW2("updated"), SQL_C_TYPE_DATE, 6, INFO, "01S07", date(1999, 12, 31), 6},
    {"TIMESTAMP", ROW2("updated"), SQL_C_TYPE_TIME, 6, INFO, "01S07", time(23, 59, 59), 6},
    {"TIMESTAMP", ROW1("updated"), SQL_C_TYPE_TIME, 6, OK, kErr, time(10, 20, 30), 6},
    {"TIMESTAMP", ROW1("updated"), SQL_C_TYPE_DATE, 6, INFO, "01S07", date(2020, 1, 31), 6},
    {"TIMESTAMP", ROW2("updated"), SQL_C_CHAR, 20, INFO, "01004", z("1999-12-31 23:59:59"), 23},
    {"TIMESTAMP", ROW2("updated"), SQL_C_CHAR, 19, E, "22003", "", 0},
    {"TIMESTAMP", ROW2("updated"), SQL_C_WCHAR, 44, INFO, "01004", wz(u"1999-12-31 23:59:59.1"), 46},
    {"TIMESTAMP", ROW2("updated"), SQL_C_WCHAR, 38, E, "22003", "", 0},
    {"TIMESTAMP", ROW1("updated"), SQL_C_BINARY, 16, OK, kErr, stamp(2020, 1, 31, 10, 20, 30, 0), 16},
    {"TIMESTAMP", ROW1("updated"), SQL_C_SLONG, 4, E, "07006", "", 0},
};

class ConversionConformance : public ServerSession {
  protected:
    // The first five characters of the latest diagnostic, its SQLSTATE.
    std::string state() const { return diag().substr(0, 5); }

    // What differs from the cell, read by SQLGetData (bound = false) or a bound column; "" when nothing.
    std::string check(const Cell& c, bool bound) {
        std::string out;
        // exec is called anew for each reading, so the two readings of a cell are independent
        // result sets.
        if (exec(c.value) != SQL_SUCCESS) return "query failed: " + diag();
        // Filled with 0x5A and eight bytes longer than the length passed to the driver. Those
        // trailing guard bytes must still hold 0x5A afterwards.
        std::string buffer(static_cast<size_t>(c.bufferLength) + 8, '\x5A');
        // A sentinel that shows whether the driver wrote the indicator at all.
        SQLLEN indicator = -77;
        SQLRETURN rc;
        if (bound) {
            // When bound, the conversion happens inside SQLFetch, so its return code and state are
            // the ones compared.
            SQLBindCol(stmt, 1, c.cType, &buffer[0], c.bufferLength, &indicator);
            rc = SQLFetch(stmt);
        } else {
            // When unbound, the fetch itself must succeed, and SQLGetData alone carries the
            // conversion's outcome.
            if (SQLFetch(stmt) != SQL_SUCCESS) return "fetch failed: " + diag();
            rc = SQLGetData(stmt, 1, c.cType, &buffer[0], c.bufferLength, &indicator);
        }
        // SQL_SUCCESS_WITH_INFO still reads the state, so warnings such as 01004 and 01S07 are
        // compared.
        const std::string got = rc == SQL_SUCCESS ? "" : state();
        if (rc != c.rc) out += " rc " + std::to_string(rc) + " (want " + std::to_string(c.rc) + ")";
        if (got != c.state) out += " state '" + got + "' (want '" + c.state + "') " + diag();
        // A failed call's buffer and indicator are not compared, so error cells carry "" and 0
        // only as placeholders.
        if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(c.rc)) {
            // A prefix comparison: z("12") checks only '1', '2' and the terminator, and any bytes
            // after them are ignored.
            if (buffer.compare(0, c.bytes.size(), c.bytes) != 0) out += " value differs";
            if (indicator != c.indicator)
                out +=
                    " indicator " + std::to_string(indicator) + " (want " + std::to_string(c.indicator) + ")";
        }
        // Checked even after an error, since a failing conversion must not write past BufferLength
        // either.
        if (buffer.compare(static_cast<size_t>(c.bufferLength), 8, std::string(8, '\x5A')) != 0)
            out += " wrote past the buffer";
        // Closing the cursor and removing bindings lets the next reading reuse stmt with no bound
        // column left from this cell.
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
        return out;
    }

    // The sample table's first row, every column into every kind of C type, against ODBC's table.
    void everySqlTypeIntoEveryCType();

    // Reads every applicable cell twice, first with SQLGetData and then bound. Each differing
    // reading is reported as its own failure, and the count is printed at the end.
    void checkAllCells(const char* dialect, Cell::Dialects skipped) {
        size_t differing = 0;
        size_t index = 0;
        for (const Cell& c : kCells) {
            // The index still advances for skipped cells, so it always equals the cell's position
            // in kCells.
            if (c.dialects == skipped) {
                ++index;
                continue;
            }
            for (bool bound : {false, true}) {
                const std::string difference = check(c, bound);
                if (difference.empty()) continue;
                ++differing;
                ADD_FAILURE() << "cell " << index << " " << c.sqlType << " [" << c.value << "] -> C type "
                              << c.cType << " (" << c.bufferLength << " bytes) "
                              << (bound ? "bound" : "SQLGetData") << ":" << difference;
            }
            ++index;
        }
        // Printed even when zero, so each dialect run shows its tally.
        std::cout << dialect << ": " << differing << " readings differ" << std::endl;
    }
};

TEST_F(ConversionConformance, EveryCellAsTheOdbcTablesSay) {
    // The standard dialect's cells are skipped here.
    checkAllCells("Quintrel dialect", Cell::StandardOnly);
}

// Every SQL type of the sample table x every kind of C type: the pairs ODBC's tables mark unsupported give
// 07006, all others convert or fail only for the value (22003, 22007, 22018), never with a general error.
std::string familyOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_DECIMAL:
        case SQL_NUMERIC:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return "exact";
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return "approximate";
        case SQL_BIT:
            return "bit";
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return "binary";
        case SQL_TYPE_DATE:
            return "date";
        case SQL_TYPE_TIME:
            return "time";
        case SQL_TYPE_TIMESTAMP:
            return "timestamp";
        default:
            return "character";
    }
}

// Encodes which pairs the tables allow. For example, "date" with SQL_C_TYPE_TIME is false, so that
// pair must give 07006, as the DATE cells expect.
bool odbcConverts(const std::string& family, SQLSMALLINT cType) {
    const bool text = cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
    const bool binary = cType == SQL_C_BINARY;
    const bool number = cType == SQL_C_BIT || cType == SQL_C_STINYINT || cType == SQL_C_UTINYINT ||
                        cType == SQL_C_SSHORT || cType == SQL_C_USHORT || cType == SQL_C_SLONG ||
                        cType == SQL_C_ULONG || cType == SQL_C_SBIGINT || cType == SQL_C_UBIGINT ||
                        cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE || cType == SQL_C_NUMERIC;
    // Character data comes first because it may be converted to every C type in the list,
    // including GUID and intervals.
    if (family == "character") return true;
    // Text and bytes are allowed for every family, so only the typed targets below depend on the
    // family.
    if (text || binary) return true;
    // Among the interval targets only the single-field day interval is allowed, and only from
    // exact numerics. The INTEGER cell giving one day shows this.
    if (family == "exact") return number || cType == SQL_C_INTERVAL_DAY;
    if (family == "approximate" || family == "bit") return number;
    if (family == "date") return cType == SQL_C_TYPE_DATE || cType == SQL_C_TYPE_TIMESTAMP;
    if (family == "time") return cType == SQL_C_TYPE_TIME || cType == SQL_C_TYPE_TIMESTAMP;
    if (family == "timestamp")
        return cType == SQL_C_TYPE_DATE || cType == SQL_C_TYPE_TIME || cType == SQL_C_TYPE_TIMESTAMP;
    return false;
}

// SQLGetData reads each column once per fetch, in ascending order. That is why every C type needs
// its own execution and fetch, while the inner loop walks columns 1..n once.
void ConversionConformance::everySqlTypeIntoEveryCType() {
    const SQLSMALLINT cTypes[] = {SQL_C_CHAR,      SQL_C_WCHAR,        SQL_C_BIT,
                                  SQL_C_STINYINT,  SQL_C_UTINYINT,     SQL_C_SSHORT,
                                  SQL_C_USHORT,    SQL_C_SLONG,        SQL_C_ULONG,
                                  SQL_C_SBIGINT,   SQL_C_UBIGINT,      SQL_C_FLOAT,
                                  SQL_C_DOUBLE,    SQL_C_NUMERIC,      SQL_C_BINARY,
                                  SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,    SQL_C_TYPE_TIMESTAMP,
                                  SQL_C_GUID,      SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_DAY_TO_SECOND};
    for (SQLSMALLINT cType : cTypes) {
        ASSERT_EQ(SQL_SUCCESS, exec("select * from sample.all_types where id = 1"))
            << diagnostics(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diagnostics(SQL_HANDLE_STMT, stmt);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            char name[64] = {0};
            SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            // The described SQL type decides the family. The name is used only in the trace text.
            SQLDescribeCol(stmt, column, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength, &sqlType,
                           &size, &digits, &nullable);
            const std::string family = familyOf(sqlType);
            // 64 bytes is larger than any fixed C struct tried here. Text that does not fit comes
            // back with 01004, which counts as success.
            unsigned char buffer[64];
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(stmt, column, cType, buffer, sizeof buffer, &indicator);
            // The state is read only when rc is not plain SQL_SUCCESS. Otherwise it is empty.
            const std::string state =
                SQL_SUCCEEDED(rc) && rc == SQL_SUCCESS ? "" : diagnostics(SQL_HANDLE_STMT, stmt).substr(0, 5);
            SCOPED_TRACE(std::string(name) + " (" + family + ") -> C type " + std::to_string(cType) + ": " +
                         diagnostics(SQL_HANDLE_STMT, stmt));
            // An unsupported pair must fail with exactly 07006. A supported pair may fail only
            // because of the value, never with any other state.
            if (!odbcConverts(family, cType)) {
                EXPECT_EQ(SQL_ERROR, rc);
                EXPECT_EQ("07006", state);
            } else if (rc == SQL_ERROR) {
                EXPECT_TRUE(state == "22003" || state == "22007" || state == "22018") << state;
            } else {
                EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
            }
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

TEST_F(ConversionConformance, EverySqlTypeIntoEveryCType) {
    everySqlTypeIntoEveryCType();
}

// NULL needs an indicator (22002 without one); a separate indicator element gets SQL_NULL_DATA or 0 and the
// length element the length; SQLGetData returns a NULL once, then SQL_NO_DATA.
TEST_F(ConversionConformance, NullsAndSeparateIndicators) {
    // -5 shows whether the driver touched the target when the value is NULL.
    SQLINTEGER value = -5;
    ASSERT_EQ(SQL_SUCCESS, exec("select tiny from sample.all_types where id = 3")) << diag();
    // Binding with no indicator pointer means a NULL has nowhere to be reported, so the fetch must
    // fail with 22002.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("22002", state()) << diag();
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);

    // Rows 1..3 of a text column, with the indicator and length elements apart.
    char text[16];
    SQLLEN length = -77;
    SQLLEN indicator = -77;
    SQLHDESC ard = nullptr;
    // The ARD handle is fetched once here. The same handle serves the later binding of the name
    // column.
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, exec("select name from sample.all_types order by id")) << diag();
    // SQLBindCol points both the length and the indicator fields at length. The SQLSetDescField
    // that follows then redirects only the indicator, so the order of these two calls matters.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_CHAR, text, sizeof text, &length));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, &indicator, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    EXPECT_STREQ("first", text);
    // The length of "first" without its terminator.
    EXPECT_EQ(5, length);
    EXPECT_EQ(0, indicator);
    // Row 2 is fetched without checks. The sentinel is reset next, so row 3 shows whether length
    // was touched.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    length = -77;
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    EXPECT_EQ(SQL_NULL_DATA, indicator);
    // On NULL only the indicator element receives SQL_NULL_DATA, and the separate length element
    // keeps -77.
    EXPECT_EQ(-77, length) << "the length element is not the indicator";
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);

    // SQLGetData: a NULL once, then no more data, for text and fixed targets alike.
    for (SQLSMALLINT type : {SQL_C_CHAR, SQL_C_SLONG, SQL_C_BINARY}) {
        // Adds the C type to any failure inside this iteration.
        SCOPED_TRACE(type);
        ASSERT_EQ(SQL_SUCCESS, exec("select name from sample.all_types where id = 3")) << diag();
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
        // Reset so that SQL_NULL_DATA afterwards proves the driver wrote it.
        indicator = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, type, text, sizeof text, &indicator)) << diag();
        EXPECT_EQ(SQL_NULL_DATA, indicator);
        // The NULL counts as the column's whole data, so a second read of the same column returns
        // SQL_NO_DATA.
        EXPECT_EQ(SQL_NO_DATA, SQLGetData(stmt, 1, type, text, sizeof text, &indicator));
        // Only the cursor is closed, since nothing is bound in this loop.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

// SQL_C_NUMERIC takes the precision and scale of the ARD record when the application sets them, and
// SQL_ARD_TYPE reads with them; otherwise the driver's precision and scale 0.
TEST_F(ConversionConformance, NumericPrecisionAndScaleFromTheArd) {
    SQL_NUMERIC_STRUCT amount{};
    SQL_NUMERIC_STRUCT price{};
    SQLLEN amountInd = 0;
    SQLLEN priceInd = 0;
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, exec("select amount, price from sample.all_types where id = 2")) << diag();
    // Both columns are bound first. The descriptor fields set next override the precision and
    // scale.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_NUMERIC, &amount, sizeof amount, &amountInd));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 2, SQL_C_NUMERIC, &price, sizeof price, &priceInd));
    for (SQLSMALLINT column : {1, 2}) {
        // Under ODBC rules, changing any ARD field other than SQL_DESC_DATA_PTR unbinds the
        // record. The data pointer is therefore set last, after the type, precision and scale.
        ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, column, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_NUMERIC, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, column, SQL_DESC_PRECISION, (SQLPOINTER)10, 0));
        // Scale 2 for column 1 (amount) and 3 for column 2 (price), both with precision 10.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetDescField(ard, column, SQL_DESC_SCALE, (SQLPOINTER)(SQLLEN)(column == 1 ? 2 : 3), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, column, SQL_DESC_DATA_PTR,
                                               column == 1 ? (SQLPOINTER)&amount : (SQLPOINTER)&price, 0));
    }
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    // Row 2's amount is -2.25. At scale 2 the unscaled value is 225, and sign 0 marks it negative.
    EXPECT_EQ(numeric(10, 2, 0, 225), bytesOf(amount));  // -2.25
    // Row 2's price is -0.05, stored at scale 3 as unscaled 50.
    EXPECT_EQ(numeric(10, 3, 0, 50), bytesOf(price));    // -0.050
    // SQLGetData with SQL_ARD_TYPE uses the record; with SQL_C_NUMERIC the defaults.
    SQL_NUMERIC_STRUCT read{};
    // SQL_ARD_TYPE takes type, precision and scale from ARD record 1, so the result equals the
    // bound value.
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, SQL_ARD_TYPE, &read, sizeof read, &amountInd)) << diag();
    EXPECT_EQ(numeric(10, 2, 0, 225), bytesOf(read));
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The columns are swapped while the ARD records stay. Column 1 is now price, read with record
    // 1's scale 2, so -0.05 becomes unscaled 5 in amount.
    ASSERT_EQ(SQL_SUCCESS, exec("select price, amount from sample.all_types where id = 2")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    EXPECT_EQ(numeric(10, 2, 0, 5), bytesOf(amount));
    // Plain SQL_C_NUMERIC ignores the record and uses precision 38 and scale 0, so -2.25 loses its
    // fraction to 2 with 01S07.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(stmt, 2, SQL_C_NUMERIC, &read, sizeof read, &amountInd));
    EXPECT_EQ("01S07", state()) << diag();
    EXPECT_EQ(numeric(38, 0, 0, 2), bytesOf(read));
    // Whole digits beyond the precision are out of range.
    SQLFreeStmt(stmt, SQL_CLOSE);
    // Record 1 (precision 10, scale 2) leaves room for eight whole digits. big in row 1 is
    // 10000000000, which has eleven, so the fetch fails with 22003.
    ASSERT_EQ(SQL_SUCCESS, exec("select big, amount from sample.all_types where id = 1")) << diag();
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("22003", state()) << diag();
}

class ConversionConformanceStandard : public ConversionConformance {
  protected:
    // The whole suite's server is started with the standard dialect instead of the default one.
    static void SetUpTestSuite() { startSuite({"--dialect", "hiveserver2"}); }
    void SetUp() override {
        // The base setup runs first. The reconnect then sets the dialect on the connection so that
        // it matches the server.
        ConversionConformance::SetUp();
        reconnect("ServerDialect=HiveServer2;");
    }
};

TEST_F(ConversionConformanceStandard, EveryCellAsTheOdbcTablesSay) {
    // The Quintrel-only cells are skipped here. The StandardOnly cells cover the time values that
    // this dialect returns as text.
    checkAllCells("standard dialect", Cell::QuintrelOnly);
}

TEST_F(ConversionConformanceStandard, EverySqlTypeIntoEveryCType) {
    // The same sweep as in the default dialect. The time column is described as text here, so
    // familyOf classes it as character.
    everySqlTypeIntoEveryCType();
}

}  // namespace
}  // namespace quintrel_test
