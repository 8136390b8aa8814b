/*
 * Implements ODBCTypeTranslator: type support checks, the split of concise type codes, default C
 * types for SQL types, C type sizes and a two-way table between Hive type codes and SQL types.
 * Conversions enter through convertTypeValue or convertSupportedTypes, which reset the truncation
 * flags, settle an empty source and hand a Conversion object the translator's source bytes.
 * Conversion::run dispatches on the source's conversion group to a from* method, which dispatches
 * again on the target group. Results go to the caller's buffer, targetLength gets the full result
 * length, and consumed advances by the source bytes used, so long text and binary values can be
 * fetched in parts with the help of the translator's PartMemo. Fixed-width sources are read from
 * mallocLocalBuf's zero-padded copy, and every failure is an ODBCException from THROW_ODBC.
 */
#include "driver/descriptors/ODBCTypeTranslator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/Logging.h"
#include "driver/descriptors/DateTimeText.h"
#include "driver/descriptors/NumericText.h"
#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

using uint128 = unsigned __int128;

// ---- Type tables ----

struct HiveSqlPair {
    int hiveType;
    SQLSMALLINT sqlType;
};

// Searched from the top, first match wins, in both directions.
constexpr HiveSqlPair kHiveToSql[] = {
    {0, 0},  {2, -7},  {3, -6},  {4, 5},   {5, 4},   {5, -16},  {6, -5},   {6, -25}, {7, 6},  {8, 8},
    {9, 12}, {10, 91}, {11, 93}, {12, 93}, {13, 12}, {14, 12},  {15, 12},  {16, 3},  {16, 2}, {1, 12},
    {21, 1}, {21, -8}, {22, 10}, {23, -2}, {18, 1},  {19, 107}, {20, 110}, {25, 0},
};

struct CTypeSize {
    SQLSMALLINT cType;
    SQLLEN size;
};

// Byte sizes of the fixed-size C types; cTypeSize answers SQL_NTS for any type not listed.
constexpr CTypeSize kCTypeSizes[] = {
    {SQL_C_BIT, 1},      {SQL_C_TINYINT, 1},   {SQL_C_STINYINT, 1},   {SQL_C_UTINYINT, 1},
    {SQL_C_SHORT, 2},    {SQL_C_SSHORT, 2},    {SQL_C_USHORT, 2},     {SQL_C_LONG, 4},
    {SQL_C_SLONG, 4},    {SQL_C_ULONG, 4},     {SQL_C_FLOAT, 4},      {SQL_C_DOUBLE, 8},
    {SQL_C_SBIGINT, 8},  {SQL_C_UBIGINT, 8},   {SQL_C_DATE, 6},       {SQL_C_TYPE_DATE, 6},
    {SQL_C_TIME, 6},     {SQL_C_TYPE_TIME, 6}, {SQL_C_TIMESTAMP, 16}, {SQL_C_TYPE_TIMESTAMP, 16},
    {SQL_C_NUMERIC, 19},
};

// The interval codes, accepted both as SQL types and as C types.
bool isIntervalCode(SQLSMALLINT code) {
    return code >= 101 && code <= 113;
}

// Splits a concise type into the verbose type and the interval code.
void splitConcise(SQLSMALLINT code, SQLSMALLINT& verboseType, SQLSMALLINT& intervalCode) {
    // 9 and 91, 10 and 92, 11 and 93 each give verbose type 9, with interval codes 1, 2 and 3.
    switch (code) {
        case 9:
        case 91:
            verboseType = 9;
            intervalCode = 1;
            return;
        case 10:
        case 92:
            verboseType = 9;
            intervalCode = 2;
            return;
        case 11:
        case 93:
            verboseType = 9;
            intervalCode = 3;
            return;
        default:
            break;
    }
    // Example: 103 gives verbose type 10 with interval code 3. Any other code is its own verbose
    // type with interval code 0.
    if (isIntervalCode(code)) {
        verboseType = 10;
        intervalCode = static_cast<SQLSMALLINT>(code - 100);
        return;
    }
    verboseType = code;
    intervalCode = 0;
}

// ---- Conversion groups ----

enum class Group {
    // groupOf gives None for every unlisted type, and run and each from* method send None to
    // notImplemented.
    None,
    Bit,
    Tiny,
    Short,
    Long,
    Float,
    Double,
    Bigint,
    Char,
    WChar,
    Numeric,
    Binary,
    Date,
    Time,
    Timestamp,
    Guid
};

// Signed and unsigned variants share a group; signedness is taken from isUnsignedCType on the
// original type code.
Group groupOf(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_BIT:
            return Group::Bit;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
            return Group::Tiny;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return Group::Short;
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
            return Group::Long;
        case SQL_C_FLOAT:
            return Group::Float;
        case SQL_C_DOUBLE:
            return Group::Double;
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return Group::Bigint;
        case SQL_C_CHAR:
            return Group::Char;
        case SQL_C_WCHAR:
            return Group::WChar;
        case SQL_C_NUMERIC:
        // SQL_DECIMAL is taken as a C type too and treated like SQL_C_NUMERIC.
        case SQL_DECIMAL:
            return Group::Numeric;
        case SQL_C_BINARY:
            return Group::Binary;
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
            return Group::Date;
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
            return Group::Time;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
            return Group::Timestamp;
        case SQL_C_GUID:
            return Group::Guid;
        default:
            return Group::None;
    }
}

// SQL_C_BIT counts as unsigned, so a bit source read through readInteger is a plain byte value.
bool isUnsignedCType(SQLSMALLINT cType) {
    return cType == SQL_C_UTINYINT || cType == SQL_C_USHORT || cType == SQL_C_ULONG ||
           cType == SQL_C_UBIGINT || cType == SQL_C_BIT;
}

[[noreturn]] void notImplemented() {
    THROW_ODBC(MYERR_HY000, u"not yet implemented type convert");
}
[[noreturn]] void conversionFails() {
    THROW_ODBC(MYERR_HY000, u"failed to convert type");
}

// ---- Small helpers ----

template <typename T>
T loadAs(const unsigned char* bytes) {
    T value;
    // memcpy reads from any alignment, as source bytes need not be aligned for T.
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <typename T>
void storeAs(SQLPOINTER target, T value) {
    // A null target gets nothing written; callers still set the result length.
    if (target) std::memcpy(target, &value, sizeof(T));
}

// An integer as sign and magnitude, so that unsigned 64-bit values and INT64_MIN are both exact.
struct IntegerValue {
    bool negative = false;
    uint64_t magnitude = 0;

    // Two's complement of a negative magnitude: for -5 the low byte is 0xFB, which storeInteger
    // keeps at any width. For INT64_MIN the magnitude 2^63 gives the same bit pattern.
    uint64_t bits() const { return negative ? (~magnitude + 1) : magnitude; }
    double asDouble() const {
        // Magnitudes above 2^53 are rounded by the conversion to double.
        return negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
    }
    bool isZero() const { return magnitude == 0; }
};

IntegerValue fromSigned(int64_t v) {
    IntegerValue out;
    out.negative = v < 0;
    // Negating in unsigned arithmetic gives INT64_MIN its magnitude 2^63 without signed overflow.
    out.magnitude = out.negative ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
    return out;
}

IntegerValue fromUnsigned(uint64_t v) {
    IntegerValue out;
    out.magnitude = v;
    return out;
}

// Decimal digits of a 128-bit magnitude ("0" for zero), most significant first; returns the count.
size_t decimalDigits(uint128 value, char* out) {
    // 48 chars hold the at most 39 digits of a 128-bit value; out must hold as many. The do-while
    // writes "0" for zero.
    char reversed[48];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// Writes n ASCII characters as 8-bit or UTF-16 characters.
void putAscii(SQLPOINTER target, bool wide, const char* text, size_t n) {
    // Each byte becomes one UTF-16 unit in native byte order, written with memcpy because target
    // may be unaligned; the caller must provide 2 * n bytes.
    if (wide) {
        auto* out = static_cast<unsigned char*>(target);
        for (size_t i = 0; i < n; ++i) {
            char16_t c = static_cast<unsigned char>(text[i]);
            std::memcpy(out + 2 * i, &c, 2);
        }
    } else {
        std::memcpy(target, text, n);
    }
}

void putTerminator(SQLPOINTER target, bool wide, size_t position) {
    if (wide) {
        char16_t zero = 0;
        std::memcpy(static_cast<unsigned char*>(target) + 2 * position, &zero, 2);
    } else {
        static_cast<char*>(target)[position] = 0;
    }
}

// Copies an ASCII text that is delivered whole or cut to the capacity: as many characters as fit,
// a terminator when there is room for one. Returns the number of characters written.
size_t putAsciiCut(SQLPOINTER target, SQLLEN capacity, bool wide, const char* text, size_t n) {
    // capacity is in bytes; a wide target holds capacity / 2 characters.
    if (!target || capacity <= 0) return 0;
    size_t capacityChars = static_cast<size_t>(wide ? capacity / 2 : capacity);
    size_t written = n < capacityChars ? n : capacityChars;
    putAscii(target, wide, text, written);
    // A text that fills the buffer gets no terminator: with capacity 4 and six characters, four
    // are written unterminated.
    if (written < capacityChars) putTerminator(target, wide, written);
    return written;
}

// Length of a text field: up to its first zero byte.
size_t textLength(const unsigned char* s, SQLLEN length) {
    // Never looks past length, which must not be negative; without a zero byte the whole field is
    // the text.
    const void* zero = std::memchr(s, 0, static_cast<size_t>(length));
    return zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - s)
                : static_cast<size_t>(length);
}

[[noreturn]] void outOfRange() {
    THROW_ODBC(MYERR_22003, u"The value does not fit the target type");
}
[[noreturn]] void notANumber() {
    THROW_ODBC(MYERR_22018, u"The text is not a number");
}

// Bigint and every non-integer group give 64.
unsigned widthBits(Group target) {
    switch (target) {
        case Group::Tiny:
            return 8;
        case Group::Short:
            return 16;
        case Group::Long:
            return 32;
        default:
            return 64;
    }
}

// Whether a value fits an integer target (signed unless the C type is one of the unsigned ones).
bool fitsInteger(Group target, bool unsignedTarget, const IntegerValue& value) {
    const unsigned bits = widthBits(target);
    if (unsignedTarget) {
        if (value.negative && value.magnitude != 0) return false;
        // The 64-bit case is settled first because shifting a uint64_t by 64 is undefined. A
        // negative zero is accepted.
        return bits == 64 || value.magnitude <= (uint64_t{1} << bits) - 1;
    }
    // Example: 16 bits give 32767, and 32768 is allowed for a negative value.
    const uint64_t largest = (uint64_t{1} << (bits - 1)) - 1;
    return value.magnitude <= (value.negative ? largest + 1 : largest);
}

// A whole number checked against an integer target (NaN fits none).
IntegerValue wholeInRange(long double whole, Group target, bool unsignedTarget) {
    const unsigned bits = widthBits(target);
    // The upper bound is exclusive: signed 8 bits accept -128 through 127, unsigned 8 bits 0
    // through 255.
    const long double upper = std::ldexp(1.0L, static_cast<int>(unsignedTarget ? bits : bits - 1));
    const long double lower = unsignedTarget ? 0.0L : -upper;
    // Written as a negated conjunction so that NaN, failing every comparison, is out of range.
    if (!(whole < upper && whole >= lower)) outOfRange();
    IntegerValue out;
    out.negative = whole < 0;
    out.magnitude = static_cast<uint64_t>(out.negative ? -whole : whole);
    return out;
}

// Rounds half away from zero (in the source's own precision) and checks the result against the target.
template <typename F>
IntegerValue roundToInteger(F value, Group target, bool unsignedTarget) {
    // Examples: 2.5 gives 3, -2.5 gives -3, 2.4 gives 2. For a float source both the addition and
    // trunc run in float.
    return wholeInRange(std::trunc(value >= 0 ? value + F(0.5) : value - F(0.5)), target, unsignedTarget);
}

// Stores the low-order bits of a value in an integer target group; returns the target width.
SQLLEN storeInteger(Group target, SQLPOINTER out, uint64_t bits) {
    // Only the low-order bytes of bits are written, so a two's complement pattern from
    // IntegerValue::bits gives the right signed value at every width.
    switch (target) {
        case Group::Tiny:
            storeAs<uint8_t>(out, static_cast<uint8_t>(bits));
            return 1;
        case Group::Short:
            storeAs<uint16_t>(out, static_cast<uint16_t>(bits));
            return 2;
        case Group::Long:
            storeAs<uint32_t>(out, static_cast<uint32_t>(bits));
            return 4;
        case Group::Bigint:
            storeAs<uint64_t>(out, bits);
            return 8;
        default:
            // notImplemented never returns, so no value is missing on this path.
            notImplemented();
    }
}

void putNumericStruct(SQLPOINTER target, const IntegerValue& value, int32_t precision, int32_t scale) {
    // Zeroed so that val[8..15] are 0, as only 64 bits of magnitude are filled below.
    SQL_NUMERIC_STRUCT numeric;
    std::memset(&numeric, 0, sizeof(numeric));
    numeric.precision = static_cast<SQLCHAR>(precision);
    numeric.scale = static_cast<SQLSCHAR>(scale);
    numeric.sign = value.negative ? 0 : 1;
    // val holds the integer itself, least significant byte first; precision and scale are only
    // copied into the structure.
    for (int i = 0; i < 8; ++i) numeric.val[i] = static_cast<SQLCHAR>(value.magnitude >> (8 * i));
    storeAs(target, numeric);
}

// Day number counted from 1858-11-17 to a calendar date.
void dayNumberToDate(int64_t d, int& year, int& month, int& day) {
    // Integer-only calendar arithmetic. Traced for d = 0: c = 18, t = 85780, e = 58, then t = 1310
    // and m = 8, so day 17, month 11 and year 1858, the first day of the count.
    int64_t b = 4 * d + 2715528;
    int64_t c = (b - 1) / 146097;
    int64_t t = ((b - 1 - 146097 * c) / 4) * 4;
    int64_t e = (t + 3) / 1461;
    t = ((t - 1461 * e + 7) / 4) * 5;
    int64_t m = (t - 3) / 153;
    day = static_cast<int>((t - 153 * m + 2) / 5);
    month = static_cast<int>(m > 9 ? m - 9 : m + 3);
    year = static_cast<int>(100 * c + e + (m > 9 ? 1 : 0));
}

}  // namespace

// ---- Translator state ----

ODBCTypeTranslator::ODBCTypeTranslator(const ODBCTypeTranslator& other)
    : source_(other.source_), sourceLength_(other.sourceLength_) {}

// Only the source is copied. localBuffer_ may point into the other object's inline_ or heap_
// storage, so it is cleared; mallocLocalBuf must run again before the local buffer is read.
ODBCTypeTranslator& ODBCTypeTranslator::operator=(const ODBCTypeTranslator& other) {
    if (this != &other) {
        source_ = other.source_;
        sourceLength_ = other.sourceLength_;
        localBuffer_ = nullptr;
        localBufferSize_ = 0;
    }
    return *this;
}

tParserRetCode ODBCTypeTranslator::mallocLocalBuf(SQLLEN size) {
    // The buffer is at least as large as the source, so the whole source is always copied.
    SQLLEN sourceBytes = sourceLength_ > 0 && source_ ? sourceLength_ : 0;
    SQLLEN wanted = size > 0 ? size : sourceBytes;
    if (sourceBytes > wanted) wanted = sourceBytes;
    unsigned char* buffer = inline_;
    // Sizes up to kInlineSize use the inline storage. Larger ones use heap_, which is only
    // replaced when it is too small, so repeated calls of the same size reuse it.
    if (wanted > kInlineSize) {
        if (wanted > heapCapacity_) {
            heap_.reset(new (std::nothrow) unsigned char[static_cast<size_t>(wanted) + 2]);
            // On failure the state is cleared before the throw, so no pointer to freed or absent
            // storage remains.
            if (!heap_) {
                heapCapacity_ = 0;
                localBuffer_ = nullptr;
                localBufferSize_ = 0;
                THROW_ODBC(MYERR_HY000, u"Fail to allocate local buffer!");
            }
            heapCapacity_ = wanted;
        }
        buffer = heap_.get();
    }
    if (sourceBytes > 0) std::memcpy(buffer, source_, static_cast<size_t>(sourceBytes));
    // Zeros after the copy, plus two extra bytes, so fixed-width reads of short sources see zeros
    // and text in the buffer ends in a narrow or wide terminator. Example: a 4-byte source with
    // size 8 gets 4 copied bytes and 6 zero bytes.
    std::memset(buffer + sourceBytes, 0, static_cast<size_t>(wanted - sourceBytes) + 2);
    localBuffer_ = buffer;
    localBufferSize_ = wanted;
    return PARSER_LOCAL_BUFFER_READY;
}

// ---- Type tables ----

bool ODBCTypeTranslator::isSupportedSQLType(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_DECIMAL:
        case SQL_NUMERIC:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
        case SQL_DATETIME:
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
            return true;
        default:
            // Every other code is supported only if it is an interval code.
            return isIntervalCode(sqlType);
    }
}

bool ODBCTypeTranslator::isSupportedCType(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE:
        case SQL_C_BIT:
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
        case SQL_C_BINARY:
        case SQL_C_DATE:
        case SQL_C_TIME:
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_DATE:
        case SQL_C_TYPE_TIME:
        case SQL_C_TYPE_TIMESTAMP:
        case SQL_C_NUMERIC:
        case SQL_DECIMAL:
        case SQL_C_GUID:
        // SQL_C_DEFAULT passes this check, but groupOf has no group for it, so a conversion with
        // it as source or target reaches notImplemented.
        case SQL_C_DEFAULT:
            return true;
        default:
            return isIntervalCode(cType);
    }
}

tParserRetCode ODBCTypeTranslator::ifSupportedSQLType(SQLSMALLINT sqlType) {
    // Unsupported types throw HY000 rather than returning a code; the return value is always
    // PARSER_TYPE_SUPPORTED.
    if (!isSupportedSQLType(sqlType)) THROW_ODBC(MYERR_HY000, u"unknown SQL type");
    return PARSER_TYPE_SUPPORTED;
}

tParserRetCode ODBCTypeTranslator::ifSupportedCType(SQLSMALLINT cType) {
    if (!isSupportedCType(cType)) THROW_ODBC(MYERR_HY000, u"unknown SQL type");
    return PARSER_TYPE_SUPPORTED;
}

tParserRetCode ODBCTypeTranslator::mapSQLtoC(SQLSMALLINT sqlType, SQLSMALLINT& cType) {
    SQLSMALLINT mapped = 0;
    switch (sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            mapped = SQL_C_CHAR;
            break;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
            mapped = SQL_C_WCHAR;
            break;
        case SQL_BIT:
            mapped = SQL_C_BIT;
            break;
        case SQL_TINYINT:
            mapped = SQL_C_STINYINT;
            break;
        case SQL_SMALLINT:
            mapped = SQL_C_SSHORT;
            break;
        case SQL_INTEGER:
        case SQL_BIGINT:
            // Both SQL_INTEGER and SQL_BIGINT get SQL_C_SLONG.
            mapped = SQL_C_SLONG;
            break;
        case SQL_REAL:
            mapped = SQL_C_FLOAT;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            mapped = SQL_C_DOUBLE;
            break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            mapped = SQL_C_BINARY;
            break;
        case 9:
        case 10:
        case 11:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
            // These date, time and timestamp codes are their own C type, as are the interval codes
            // below.
            mapped = sqlType;
            break;
        default:
            if (isIntervalCode(sqlType)) {
                mapped = sqlType;
                break;
            }
            // The message shows cType as it came in, which stays unchanged because it is only
            // assigned after the switch.
            THROW_ODBC(MYERR_HY000,
                       widen("failed to map SQL type to C type, the SQL type is " + std::to_string(sqlType) +
                             ", the C type is " + std::to_string(cType)));
    }
    cType = mapped;
    return PARSER_SUCCESS;
}

tParserRetCode ODBCTypeTranslator::mapFromSQLType(SQLSMALLINT sqlType, SQLSMALLINT& verboseType,
                                                  SQLSMALLINT& intervalCode) {
    // Throws before splitting, so the outputs are untouched for an unsupported type.
    ifSupportedSQLType(sqlType);
    splitConcise(sqlType, verboseType, intervalCode);
    return PARSER_SUCCESS;
}

tParserRetCode ODBCTypeTranslator::mapFromCType(SQLSMALLINT cType, SQLSMALLINT& verboseType,
                                                SQLSMALLINT& intervalCode) {
    ifSupportedCType(cType);
    splitConcise(cType, verboseType, intervalCode);
    return PARSER_SUCCESS;
}

SQLLEN ODBCTypeTranslator::cTypeSize(SQLSMALLINT cType) {
    for (const CTypeSize& entry : kCTypeSizes) {
        if (entry.cType == cType) return entry.size;
    }
    // Variable-length types such as SQL_C_CHAR and SQL_C_BINARY are not in the table and give
    // SQL_NTS.
    return SQL_NTS;
}

SQLSMALLINT ODBCTypeTranslator::sqlTypeOfHiveType(int hiveType) {
    for (const HiveSqlPair& pair : kHiveToSql) {
        // The first pair wins, so for a Hive type listed twice, such as 5, only its first SQL type
        // is returned. Types not in the table give 107.
        if (pair.hiveType == hiveType) return pair.sqlType;
    }
    return 107;
}

HiveType ODBCTypeTranslator::hiveTypeOfSqlType(SQLSMALLINT sqlType) {
    for (const HiveSqlPair& pair : kHiveToSql) {
        // The first pair with this SQL type wins: 12 maps back to Hive type 9 and 93 to 11. SQL
        // types not in the table give HT_UNKNOWN.
        if (pair.sqlType == sqlType) return static_cast<HiveType>(pair.hiveType);
    }
    return HT_UNKNOWN;
}

// ---- Conversion ----

namespace {

// One conversion call: the source bytes, the target and its capacity.
class Conversion {
  public:
    // capacity_ keeps the incoming targetLength, the buffer's size in bytes, while targetLength_
    // refers to the same caller variable and receives the result length, so capacity must be read
    // from capacity_ once a length has been written. source_ and sourceLength_ are taken from the
    // translator once, here.
    Conversion(ODBCTypeTranslator& translator, SQLSMALLINT sourceType, SQLSMALLINT targetType,
               SQLLEN& consumed, SQLPOINTER target, SQLLEN& targetLength)
        : translator_(translator),
          sourceType_(sourceType),
          targetType_(targetType),
          source_(static_cast<const unsigned char*>(translator.sourcePointer())),
          sourceLength_(translator.sourceLength()),
          consumed_(consumed),
          target_(target),
          capacity_(targetLength),
          targetLength_(targetLength) {}

    tParserRetCode run();

  private:
    // A zero-padded copy of the source of at least `size` bytes.
    const unsigned char* padded(SQLLEN size) {
        // The returned pointer stays valid until the next mallocLocalBuf on the same translator.
        translator_.mallocLocalBuf(size);
        return translator_.localBuffer();
    }

    IntegerValue readInteger(Group group);
    double readFloating(Group group);

    tParserRetCode fromInteger(Group source, Group target);
    tParserRetCode fromFloating(Group source, Group target);
    tParserRetCode fromText(Group target);
    tParserRetCode fromBinary(Group target);
    tParserRetCode fromWideText(Group target);
    tParserRetCode fromNumeric(Group target);
    tParserRetCode fromGuid(Group target);
    tParserRetCode fromDayTime(Group source, Group target);

    tParserRetCode integerToText(const IntegerValue& value, SQLLEN width, bool wide);
    tParserRetCode floatingToText(double value, int precision, SQLLEN width, bool wide);
    tParserRetCode textToNumber(Group target);
    tParserRetCode textToText(bool wide);
    // Bytes of the source up to the text's end (its first zero byte).
    size_t textLengthOfPart();
    tParserRetCode textToNumeric();
    tParserRetCode textToDateTime(Group target);
    tParserRetCode binaryToHex(bool wide);
    tParserRetCode binaryToBinary();
    tParserRetCode numericToText(bool wide);
    tParserRetCode wideToWide();
    tParserRetCode guidToText(bool wide);

    ODBCTypeTranslator& translator_;
    SQLSMALLINT sourceType_;
    SQLSMALLINT targetType_;
    const unsigned char* source_;
    SQLLEN sourceLength_;
    SQLLEN& consumed_;
    SQLPOINTER target_;
    SQLLEN capacity_;
    SQLLEN& targetLength_;
};

// Bit sources go through the Tiny paths; sourceType_ is still SQL_C_BIT, so readInteger reads them
// as unsigned.
tParserRetCode Conversion::run() {
    Group source = groupOf(sourceType_);
    Group target = groupOf(targetType_);
    switch (source) {
        case Group::Bit:
        case Group::Tiny:
        case Group::Short:
        case Group::Long:
        case Group::Bigint:
            return fromInteger(source == Group::Bit ? Group::Tiny : source, target);
        case Group::Float:
        case Group::Double:
            return fromFloating(source, target);
        case Group::Char:
            return fromText(target);
        case Group::WChar:
            return fromWideText(target);
        case Group::Binary:
            return fromBinary(target);
        case Group::Numeric:
            return fromNumeric(target);
        case Group::Guid:
            return fromGuid(target);
        case Group::Date:
        case Group::Time:
        case Group::Timestamp:
            return fromDayTime(source, target);
        default:
            notImplemented();
    }
}

IntegerValue Conversion::readInteger(Group group) {
    // The copy is padded to 8 bytes, so every load below stays in bounds and bytes beyond a short
    // source read as zero.
    const unsigned char* bytes = padded(8);
    bool isUnsigned = isUnsignedCType(sourceType_);
    switch (group) {
        case Group::Tiny:
            return isUnsigned ? fromUnsigned(bytes[0]) : fromSigned(loadAs<int8_t>(bytes));
        case Group::Short:
            return isUnsigned ? fromUnsigned(loadAs<uint16_t>(bytes)) : fromSigned(loadAs<int16_t>(bytes));
        case Group::Long:
            // A Long source longer than 4 bytes is read as a 64-bit integer.
            if (sourceLength_ > 4) {
                return isUnsigned ? fromUnsigned(loadAs<uint64_t>(bytes))
                                  : fromSigned(loadAs<int64_t>(bytes));
            }
            return isUnsigned ? fromUnsigned(loadAs<uint32_t>(bytes)) : fromSigned(loadAs<int32_t>(bytes));
        default:
            return isUnsigned ? fromUnsigned(loadAs<uint64_t>(bytes)) : fromSigned(loadAs<int64_t>(bytes));
    }
}

double Conversion::readFloating(Group group) {
    const unsigned char* bytes = padded(8);
    // A float widens to double exactly.
    return group == Group::Float ? static_cast<double>(loadAs<float>(bytes)) : loadAs<double>(bytes);
}

// Integer sources: numeric moves, decimal text, numeric structures.
tParserRetCode Conversion::fromInteger(Group source, Group target) {
    switch (target) {
        case Group::Bit: {
            // A Bigint source cannot become a bit and fails with HY000.
            if (source == Group::Bigint) conversionFails();
            // A bit is 0 or 1; any other number would change.
            const IntegerValue value = readInteger(source);
            if (value.magnitude > 1 || (value.negative && !value.isZero())) outOfRange();
            storeAs<uint8_t>(target_, static_cast<uint8_t>(value.magnitude));
            targetLength_ = 1;
            return PARSER_SUCCESS;
        }
        case Group::Tiny:
        case Group::Short:
        case Group::Long:
        case Group::Bigint: {
            const IntegerValue value = readInteger(source);
            // The range comes from the target's own C type: 200 fits SQL_C_UTINYINT but not
            // SQL_C_STINYINT.
            if (!fitsInteger(target, isUnsignedCType(targetType_), value)) outOfRange();
            // Example: -1 into SQL_C_STINYINT stores 0xFF.
            targetLength_ = storeInteger(target, target_, value.bits());
            return PARSER_SUCCESS;
        }
        case Group::Float:
            storeAs<float>(target_, static_cast<float>(readInteger(source).asDouble()));
            targetLength_ = 4;
            return PARSER_SUCCESS;
        case Group::Double:
            storeAs<double>(target_, readInteger(source).asDouble());
            targetLength_ = 8;
            return PARSER_SUCCESS;
        case Group::Char:
            // Bigint to narrow text fails, while the wide text below is allowed.
            if (source == Group::Bigint) conversionFails();
            // The source width is what consumed advances by: 1, 2, or 8 for Long and Bigint
            // sources.
            return integerToText(readInteger(source),
                                 source == Group::Tiny    ? 1
                                 : source == Group::Short ? 2
                                                          : 8,
                                 false);
        case Group::WChar:
            return integerToText(readInteger(source),
                                 source == Group::Tiny    ? 1
                                 : source == Group::Short ? 2
                                                          : 8,
                                 true);
        case Group::Numeric:
            putNumericStruct(target_, readInteger(source), translator_.numericPrecision(),
                             translator_.numericScale());
            // 19 is the size of SQL_NUMERIC_STRUCT: precision, scale and sign bytes plus 16 bytes
            // of val.
            targetLength_ = 19;
            return PARSER_SUCCESS;
        case Group::Binary:
            if (source == Group::Bigint) {
                // The UTF-16 decimal text; the length counts characters.
                integerToText(readInteger(source), 8, true);
                // integerToText set the length in bytes; halving gives the count of UTF-16
                // characters.
                targetLength_ /= 2;
                return PARSER_SUCCESS;
            }
            notImplemented();
        default:
            notImplemented();
    }
}

tParserRetCode Conversion::integerToText(const IntegerValue& value, SQLLEN width, bool wide) {
    // consumed advances before the capacity check, so it has moved even when the call throws.
    consumed_ += width;
    // A sign and at most 20 digits of a uint64_t.
    char text[24];
    size_t n = 0;
    if (value.negative) text[n++] = '-';
    n += decimalDigits(value.magnitude, text + n);
    // Without a buffer only the length of the text is reported.
    if (!target_) {
        targetLength_ = static_cast<SQLLEN>(wide ? 2 * n : n);
        return PARSER_SUCCESS;
    }
    size_t capacityChars = capacity_ > 0 ? static_cast<size_t>(wide ? capacity_ / 2 : capacity_) : 0;
    // An integer has only whole digits: cutting any of them would change the value.
    if (n + 1 > capacityChars) THROW_ODBC(MYERR_22003, u"Numeric value out of range");
    putAscii(target_, wide, text, n);
    putTerminator(target_, wide, n);
    targetLength_ = static_cast<SQLLEN>(wide ? 2 * n : n);
    return PARSER_SUCCESS;
}

// Floating sources: numeric moves, rounding to integers, text.
tParserRetCode Conversion::fromFloating(Group source, Group target) {
    switch (target) {
        case Group::Bit: {
            // From 0 up to 2 the fraction is cut; anything else is no bit.
            const double value = readFloating(source);
            // Negative numbers, numbers of 2 or more and NaN all fail this test.
            if (!(value >= 0.0 && value < 2.0)) outOfRange();
            // Example: 1.5 stores 1.
            storeAs<uint8_t>(target_, value >= 1.0 ? 1 : 0);
            targetLength_ = 1;
            return PARSER_SUCCESS;
        }
        case Group::Tiny:
        case Group::Short:
        case Group::Long:
        case Group::Bigint: {
            const double value = readFloating(source);
            const bool unsignedTarget = isUnsignedCType(targetType_);
            // A float source going to a Long or Bigint target is rounded in float precision; every
            // other pair in double.
            const IntegerValue rounded =
                source == Group::Float && (target == Group::Long || target == Group::Bigint)
                    ? roundToInteger(static_cast<float>(value), target, unsignedTarget)
                    : roundToInteger(value, target, unsignedTarget);
            // No fitsInteger here: wholeInRange inside roundToInteger has already checked the
            // range.
            targetLength_ = storeInteger(target, target_, rounded.bits());
            return PARSER_SUCCESS;
        }
        case Group::Float:
            storeAs<float>(target_, static_cast<float>(readFloating(source)));
            targetLength_ = 4;
            return PARSER_SUCCESS;
        case Group::Double:
            storeAs<double>(target_, readFloating(source));
            targetLength_ = 8;
            return PARSER_SUCCESS;
        case Group::Char:
            // 9 and 17 significant digits are enough for a float and a double to read back
            // unchanged; 4 and 8 are the source widths added to consumed.
            return source == Group::Float ? floatingToText(readFloating(source), 9, 4, false)
                                          : floatingToText(readFloating(source), 17, 8, false);
        case Group::WChar:
            return source == Group::Float ? floatingToText(readFloating(source), 9, 4, true)
                                          : floatingToText(readFloating(source), 17, 8, true);
        case Group::Numeric: {
            if (source == Group::Float) notImplemented();
            // The value rounded to the structure's scale (0): a 64-bit magnitude in val[0..7].
            double value = readFloating(source);
            // The literal rounds to 2^64 as a double, so every value that passes is below 2^64 and
            // the cast to uint64_t below is defined.
            if (!std::isfinite(value) || std::fabs(value) >= 18446744073709551615.0) conversionFails();
            double rounded = std::trunc(value >= 0 ? value + 0.5 : value - 0.5);
            IntegerValue integer;
            integer.negative = rounded < 0;
            integer.magnitude = static_cast<uint64_t>(std::fabs(rounded));
            putNumericStruct(target_, integer, translator_.numericPrecision(), translator_.numericScale());
            targetLength_ = 19;
            return PARSER_SUCCESS;
        }
        default:
            notImplemented();
    }
}

tParserRetCode Conversion::floatingToText(double value, int precision, SQLLEN width, bool wide) {
    // As in integerToText, consumed advances before any check.
    consumed_ += width;
    char text[40];
    size_t n;
    if (std::isnan(value) || std::isinf(value)) {
        n = 0;
        if (std::signbit(value)) text[n++] = '-';
        std::memcpy(text + n, std::isnan(value) ? "nan" : "inf", 3);
        n += 3;
    } else {
        // The same text as printf's "%.*g", without the locale and format parsing.
        n = static_cast<size_t>(
            std::to_chars(text, text + sizeof(text), value, std::chars_format::general, precision).ptr -
            text);
    }
    const SQLLEN unit = wide ? 2 : 1;
    // The full length is reported even when the text is cut below.
    targetLength_ = static_cast<SQLLEN>(n) * unit;
    if (!target_) return PARSER_SUCCESS;
    size_t capacityChars = capacity_ > 0 ? static_cast<size_t>(capacity_ / unit) : 0;
    // Fewer characters than the capacity leaves room for the terminator.
    if (n < capacityChars) {
        putAsciiCut(target_, capacity_, wide, text, n);
        return PARSER_SUCCESS;
    }
    // Only fractional digits may be cut; whole digits or an exponent that do not fit change the value.
    size_t whole = 0;
    while (whole < n && text[whole] != '.' && text[whole] != 'e') ++whole;
    const bool exponent = std::memchr(text, 'e', n) != nullptr;
    // Example: "123.456" with capacity 5 becomes "123." and is flagged truncated; with capacity 3
    // the whole digits do not fit and it throws, as does any text with an exponent such as
    // "1e+20".
    if (exponent || whole >= capacityChars) THROW_ODBC(MYERR_22003, u"Numeric value out of range");
    putAscii(target_, wide, text, capacityChars - 1);
    putTerminator(target_, wide, capacityChars - 1);
    translator_.setTruncated();
    return PARSER_SUCCESS;
}

tParserRetCode Conversion::fromText(Group target) {
    // A Bit target is not listed, so text to bit reaches notImplemented.
    switch (target) {
        case Group::Tiny:
        case Group::Short:
        case Group::Long:
        case Group::Float:
        case Group::Double:
        case Group::Bigint:
            return textToNumber(target);
        case Group::Char:
            return textToText(false);
        case Group::WChar:
            return textToText(true);
        case Group::Numeric:
            return textToNumeric();
        case Group::Binary:
            conversionFails();
        case Group::Date:
        case Group::Time:
        case Group::Timestamp:
            return textToDateTime(target);
        default:
            notImplemented();
    }
}

tParserRetCode Conversion::textToNumber(Group target) {
    DecimalNumber number;
    // The text ends at the first zero byte of the field.
    if (!parseNumericText(reinterpret_cast<const char*>(source_), textLength(source_, sourceLength_), number))
        notANumber();
    bool fractionDropped = false;
    if (target == Group::Float) {
        // decimalToDouble checks the float range, so the narrowing is finite.
        storeAs<float>(target_, static_cast<float>(decimalToDouble(number, true)));
        targetLength_ = 4;
    } else if (target == Group::Double) {
        storeAs<double>(target_, decimalToDouble(number, false));
        targetLength_ = 8;
    } else {
        const WholeNumber whole =
            decimalToWhole(number, widthBits(target), isUnsignedCType(targetType_), fractionDropped);
        // Negative values are stored as the two's complement of their magnitude, cut to the target
        // width.
        targetLength_ =
            storeInteger(target, target_, whole.negative ? ~whole.magnitude + 1 : whole.magnitude);
    }
    // Only integer targets can set the flag. consumed is not advanced by this conversion.
    if (fractionDropped) translator_.setFractionTruncated();
    return PARSER_SUCCESS;
}

// Text to text. On this platform the narrow code page is UTF-8, so CHAR targets receive the bytes unchanged;
// a cut never splits a character, and consumed counts source bytes for both targets.
size_t Conversion::textLengthOfPart() {
    // The source is the value from byte `consumed` on: a later part of a value searched before is not
    // searched again.
    const auto from = static_cast<size_t>(consumed_);
    // source_ points consumed bytes into the value, so value and size recover the whole value's
    // start and length, which key the memo.
    const unsigned char* value = source_ - from;
    const size_t size = from + static_cast<size_t>(sourceLength_);
    ODBCTypeTranslator::PartMemo& memo = translator_.partMemo();
    // The memo is rebuilt on a value's first part, for a different value, or when the read
    // position has passed its recorded text end.
    if (from == 0 || memo.value != value || memo.size != size || memo.textEnd < from) {
        memo = ODBCTypeTranslator::PartMemo();
        memo.value = value;
        memo.size = size;
        // textEnd is an offset from the value's start. Example: in a 100-byte value with a zero at
        // 60, the first part records 60, and a later part from byte 40 gets 20 without scanning
        // again.
        memo.textEnd = from + textLength(source_, sourceLength_);
    }
    return memo.textEnd - from;
}

tParserRetCode Conversion::textToText(bool wide) {
    size_t length = textLengthOfPart();
    if (!wide) {
        // Without a usable buffer only the full length is reported; truncation is flagged when a
        // buffer was given with no room at all.
        if (!target_ || capacity_ <= 0) {
            targetLength_ = static_cast<SQLLEN>(length);
            if (target_ && length > 0) translator_.setTruncated();
            return PARSER_SUCCESS;
        }
        // One byte is kept for the terminator.
        size_t room = static_cast<size_t>(capacity_) - 1;
        if (length <= room) {
            std::memcpy(target_, source_, length);
            static_cast<char*>(target_)[length] = 0;
            consumed_ += sourceLength_;  // the whole field, also what follows a zero byte
            targetLength_ = static_cast<SQLLEN>(length);
            return PARSER_SUCCESS;
        }
        // The buffer is filled: applications take a cut part as capacity - 1 bytes, so a character may be
        // split between two parts.
        size_t cut = room;
        std::memcpy(target_, source_, cut);
        static_cast<char*>(target_)[cut] = 0;
        consumed_ += static_cast<SQLLEN>(cut);
        targetLength_ = static_cast<SQLLEN>(length);
        translator_.setTruncated();
        return PARSER_SUCCESS;
    }
    // Capacity in UTF-16 units, and room is that less one unit for the terminator.
    size_t capacityChars = target_ && capacity_ > 0 ? static_cast<size_t>(capacity_) / 2 : 0;
    size_t room = capacityChars > 0 ? capacityChars - 1 : 0;
    auto* out = static_cast<unsigned char*>(target_);
    size_t units = 0;      // UTF-16 units of the whole text
    size_t written = 0;    // units written
    size_t usedBytes = 0;  // source bytes of the written units
    // Writing stops at the first unit that does not fit, but counting goes on so the full length
    // can be reported.
    bool writing = capacityChars > 0;
    size_t i = 0;
    // The units of the rest are known when the previous part counted them.
    ODBCTypeTranslator::PartMemo& memo = translator_.partMemo();
    const auto from = static_cast<size_t>(consumed_);
    // The memo's unit count is only valid when the previous part ended exactly at this position.
    const bool unitsKnown = from > 0 && memo.unitsFrom == from;
    // A previous part ended between the two halves of a surrogate pair: the read position stands on the
    // last two bytes of a four-byte sequence, which hold the low surrogate's ten bits.
    if (consumed_ > 0 && length >= 2 && (source_[0] & 0xC0) == 0x80 && (source_[1] & 0xC0) == 0x80 &&
        (length == 2 || (source_[2] & 0xC0) != 0x80)) {
        if (writing && room > 0) {
            // Subtracting 0x10000 leaves the low ten bits untouched, so they come straight from
            // the bytes: 4 from the third byte, 6 from the fourth.
            auto low = static_cast<char16_t>(0xDC00 + (((source_[0] & 0x0F) << 6) | (source_[1] & 0x3F)));
            std::memcpy(out, &low, 2);
            written = 1;
            usedBytes = 2;
        } else {
            // Not even this one unit fits; it is still counted.
            writing = false;
        }
        units = 1;
        i = 2;
    }
    while (i < length) {
        // Once writing has stopped and the remaining units are known from the memo, the rest need
        // not be scanned.
        if (!writing && unitsKnown) break;
        unsigned char b = source_[i];
        if (b < 0x80) {
            if (writing && written < room) {
                char16_t c = b;
                std::memcpy(out + 2 * written, &c, 2);
                ++written;
                // usedBytes counts from the start of this part and is what consumed advances by
                // when the text is cut.
                usedBytes = i + 1;
            } else {
                writing = false;
            }
            ++units;
            ++i;
            continue;
        }
        uint32_t codePoint;
        // Its result is used as the length of the UTF-8 sequence at i, and codePoint as its value.
        size_t bytes = decodeUtf8(source_, length, i, codePoint);
        // Code points above the basic plane take a surrogate pair of two units.
        size_t need = codePoint >= 0x10000 ? 2 : 1;
        if (writing && need == 2 && written + 1 == room && bytes == 4) {
            // Room for one unit only: the part is filled with the high surrogate (applications take a cut
            // part as filling its buffer), the low one starts the next part.
            uint32_t v = codePoint - 0x10000;
            auto high = static_cast<char16_t>(0xD800 + (v >> 10));
            std::memcpy(out + 2 * written, &high, 2);
            ++written;
            // The part ends two bytes into the four-byte sequence, where the opening check of the
            // next part picks up the low surrogate.
            usedBytes = i + 2;
            writing = false;
        } else if (writing && written + need <= room) {
            if (need == 2) {
                uint32_t v = codePoint - 0x10000;
                char16_t pair[2] = {static_cast<char16_t>(0xD800 + (v >> 10)),
                                    static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
                std::memcpy(out + 2 * written, pair, 4);
            } else {
                char16_t c = static_cast<char16_t>(codePoint);
                std::memcpy(out + 2 * written, &c, 2);
            }
            written += need;
            usedBytes = i + bytes;
        } else {
            writing = false;
        }
        // Counts every unit of the text, written or not.
        units += need;
        i += bytes;
    }
    // When the scan stopped early, the total comes from the count the previous part recorded.
    if (unitsKnown && i < length) units = memo.units;
    targetLength_ = static_cast<SQLLEN>(2 * units);
    // Without a buffer only the length is reported, and a given buffer with no room is flagged
    // truncated.
    if (capacityChars == 0) {
        if (target_ && units > 0) translator_.setTruncated();
        return PARSER_SUCCESS;
    }
    putTerminator(target_, true, written);
    bool fits = units <= room;
    // A text that fits consumes the whole field, bytes after a zero byte included; a cut one
    // consumes only the bytes of the units written.
    consumed_ += fits ? sourceLength_ : static_cast<SQLLEN>(usedBytes);
    if (!fits) {
        translator_.setTruncated();
        // The next part starts where this one ended, with the units not written here.
        memo.unitsFrom = from + usedBytes;
        memo.units = units - written;
    }
    return PARSER_SUCCESS;
}

// The structure holds the number as written: its scale is the count of digits after the point (less the
// exponent), its precision the count of digits of the scaled value (at least the scale).
tParserRetCode Conversion::textToNumeric() {
    DecimalNumber number;
    if (!parseNumericText(reinterpret_cast<const char*>(source_), textLength(source_, sourceLength_), number))
        notANumber();
    // A negative written scale, as in "1e3", becomes scale 0.
    const int64_t scale = std::max<int64_t>(number.writtenScale, 0);
    // 127 is the largest value the signed scale byte holds.
    if (scale > 127) outOfRange();
    // Example: "12.50" has digits "125", exponent -1 and scale 2, so 3 - 1 + 2 = 4 digits:
    // precision 4, val 1250. "0.05" gives 1 - 2 + 2 = 1, raised to the scale: precision 2, val 5.
    const int64_t digits =
        std::max<int64_t>({static_cast<int64_t>(number.digits.size()) + number.exponent + scale, scale, 1});
    if (digits > 39) outOfRange();
    // The scale covers every written fractional digit, so the exponent plus scale is never
    // negative, nothing is cut and the flag is not used.
    bool ignored = false;
    SQL_NUMERIC_STRUCT numeric =
        decimalToNumericStruct(number, static_cast<int>(digits), static_cast<int>(scale), ignored);
    storeAs(target_, numeric);
    targetLength_ = 19;
    return PARSER_SUCCESS;
}

tParserRetCode Conversion::textToDateTime(Group target) {
    const char* text = reinterpret_cast<const char*>(source_);
    const size_t length = textLength(source_, sourceLength_);
    bool fractionDropped = false;
    if (target == Group::Date) {
        storeAs(target_, dateOfText(text, length, fractionDropped));
        // 6, 6 and 16 bytes match the date, time and timestamp sizes in kCTypeSizes.
        targetLength_ = 6;
    } else if (target == Group::Time) {
        storeAs(target_, timeOfText(text, length, fractionDropped));
        targetLength_ = 6;
    } else {
        storeAs(target_, timestampOfText(text, length, fractionDropped));
        targetLength_ = 16;
    }
    if (fractionDropped) translator_.setFractionTruncated();
    return PARSER_SUCCESS;
}

tParserRetCode Conversion::fromBinary(Group target) {
    switch (target) {
        case Group::Tiny:
        case Group::Short:
        case Group::Long:
        case Group::Float:
        case Group::Double:
        case Group::Bigint:
            // Binary never converts to numbers; Bit, Numeric and date targets reach
            // notImplemented.
            conversionFails();
        case Group::Char:
            return binaryToHex(false);
        case Group::WChar:
            return binaryToHex(true);
        case Group::Binary:
            return binaryToBinary();
        default:
            notImplemented();
    }
}

tParserRetCode Conversion::binaryToHex(bool wide) {
    // Uppercase digits, two characters per byte.
    static const char kDigits[] = "0123456789ABCDEF";
    size_t length = static_cast<size_t>(sourceLength_);
    // The full length is two characters per byte, in bytes: 2 narrow, 4 wide.
    targetLength_ = static_cast<SQLLEN>(length * (wide ? 4 : 2));
    if (!target_ || capacity_ <= 0) {
        if (target_ && length > 0) translator_.setTruncated();
        return PARSER_SUCCESS;
    }
    // Whole digit pairs and a terminator.
    size_t capacityChars = static_cast<size_t>(capacity_) / (wide ? 2 : 1);
    // Only whole pairs are written, less one character for the terminator: 8 narrow bytes take 3
    // pairs, 6 digits and the terminator.
    size_t pairs = capacityChars > 0 ? (capacityChars - 1) / 2 : 0;
    if (pairs >= length) {
        pairs = length;
    } else {
        translator_.setTruncated();
    }
    auto* out = static_cast<unsigned char*>(target_);
    for (size_t i = 0; i < pairs; ++i) {
        char pair[2] = {kDigits[source_[i] >> 4], kDigits[source_[i] & 0x0F]};
        putAscii(wide ? out + 4 * i : out + 2 * i, wide, pair, 2);
    }
    if (capacityChars > 0) putTerminator(target_, wide, 2 * pairs);
    // consumed advances by source bytes, one per pair written.
    consumed_ += static_cast<SQLLEN>(pairs);
    return PARSER_SUCCESS;
}

// The bytes as they are, as many as fit; the rest can be read from `consumed` on.
tParserRetCode Conversion::binaryToBinary() {
    const auto length = static_cast<size_t>(sourceLength_);
    // The full length is reported even when the copy is cut; no terminator is added to binary
    // data.
    targetLength_ = sourceLength_;
    const size_t room = target_ && capacity_ > 0 ? static_cast<size_t>(capacity_) : 0;
    const size_t copied = std::min(room, length);
    if (copied > 0) std::memcpy(target_, source_, copied);
    if (target_ && copied < length) translator_.setTruncated();
    consumed_ += static_cast<SQLLEN>(copied);
    return PARSER_SUCCESS;
}

tParserRetCode Conversion::fromWideText(Group target) {
    switch (target) {
        case Group::WChar:
            return wideToWide();
        case Group::Char:
            // A narrow target only succeeds when there is no buffer to write into; any real buffer
            // fails with HY000.
            if (!target_ || capacity_ <= 0) return PARSER_SUCCESS;
            conversionFails();
        case Group::Binary:
            conversionFails();
        default:
            notImplemented();
    }
}

tParserRetCode Conversion::wideToWide() {
    if (!target_ || capacity_ <= 0) return PARSER_SUCCESS;
    // The whole buffer is zeroed first, so the copied text is always followed by a wide
    // terminator.
    std::memset(target_, 0, static_cast<size_t>(capacity_));
    SQLLEN copied = capacity_ - 2 < sourceLength_ ? capacity_ - 2 : sourceLength_;
    // Two bytes are kept for the terminator and the count is made even: capacity 7 with a 10-byte
    // source copies 4 bytes.
    copied &= ~static_cast<SQLLEN>(1);  // whole characters only
    if (copied > 0)
        std::memcpy(target_, source_, static_cast<size_t>(copied));
    else
        copied = 0;
    consumed_ += copied;
    targetLength_ = sourceLength_ + 2;
    return PARSER_SUCCESS;
}

tParserRetCode Conversion::fromNumeric(Group target) {
    switch (target) {
        case Group::Char:
            return numericToText(false);
        case Group::WChar:
            return numericToText(true);
        default:
            notImplemented();
    }
}

tParserRetCode Conversion::numericToText(bool wide) {
    // The structure's 19 bytes are consumed, and the padded copy lets a shorter source read as
    // zeros.
    consumed_ += 19;
    const unsigned char* bytes = padded(19);
    SQL_NUMERIC_STRUCT numeric;
    std::memcpy(&numeric, bytes, sizeof(numeric));
    uint128 magnitude = 0;
    // val is little-endian, so it is read from its last byte down into the 128-bit magnitude.
    for (int i = 15; i >= 0; --i) magnitude = (magnitude << 8) | numeric.val[i];
    char digits[48];
    size_t n = decimalDigits(magnitude, digits);
    std::string text(digits, n);
    bool zero = magnitude == 0;
    int scale = numeric.scale;
    // Examples: 12345 at scale 2 gives "123.45", 5 at scale 3 gives "0.005", and 12 at scale -2
    // gives "1200". Zero stays "0" at any scale.
    if (scale != 0 && !zero) {
        if (scale < 0) {
            text.append(static_cast<size_t>(-scale), '0');
        } else if (n > static_cast<size_t>(scale)) {
            text.insert(n - static_cast<size_t>(scale), 1, '.');
        } else {
            text = "0." + std::string(static_cast<size_t>(scale) - n, '0') + text;
        }
    }
    // Sign 0 means negative; zero is written without a sign.
    if (numeric.sign == 0 && !zero) text.insert(0, 1, '-');
    size_t bytesNeeded = wide ? 2 * text.size() : text.size();
    // A text that does not fit throws HY000 instead of being cut; the terminator is only added
    // when there is room after it.
    if (target_ && static_cast<SQLLEN>(bytesNeeded) > capacity_) {
        THROW_ODBC(MYERR_HY000, u"not enough space to store the data in the target!");
    }
    if (target_) {
        putAscii(target_, wide, text.data(), text.size());
        if (static_cast<SQLLEN>(bytesNeeded) + (wide ? 2 : 1) <= capacity_)
            putTerminator(target_, wide, text.size());
    }
    targetLength_ = static_cast<SQLLEN>(bytesNeeded);
    return PARSER_SUCCESS;
}

tParserRetCode Conversion::fromGuid(Group target) {
    switch (target) {
        case Group::Char:
            return guidToText(false);
        case Group::WChar:
            return guidToText(true);
        default:
            notImplemented();
    }
}

tParserRetCode Conversion::guidToText(bool wide) {
    // The 16 GUID bytes are consumed and read from the padded copy.
    consumed_ += 16;
    SQLGUID guid;
    std::memcpy(&guid, padded(16), sizeof(guid));
    char text[64];
    // The 8-4-4-4-12 layout in uppercase hex, 36 characters.
    int n = std::snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                          static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                          guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                          guid.Data4[6], guid.Data4[7]);
    SQLLEN capacityChars = capacity_ > 0 ? (wide ? capacity_ / 2 : capacity_) : 0;
    // The text and its terminator must fit, so narrow targets need 37 characters; a null target
    // throws too.
    if (!target_ || n >= capacityChars) THROW_ODBC(MYERR_HY000, u"fail to format the string");
    putAscii(target_, wide, text, static_cast<size_t>(n));
    putTerminator(target_, wide, static_cast<size_t>(n));
    targetLength_ = wide ? 2 * n : n;
    return PARSER_SUCCESS;
}

// Day numbers (from 1858-11-17) and hundredths of a second since midnight, to text.
tParserRetCode Conversion::fromDayTime(Group source, Group target) {
    if (target == Group::WChar || target == Group::Binary) conversionFails();
    // Date to timestamp fails; every target other than narrow text reaches notImplemented below.
    if (source == Group::Date && target == Group::Timestamp) conversionFails();
    if (target != Group::Char) notImplemented();
    const unsigned char* bytes = padded(8);
    char text[64];
    int n;
    int year, month, day;
    if (source == Group::Date) {
        consumed_ += 4;
        // A date source is a 4-byte day number.
        dayNumberToDate(loadAs<int32_t>(bytes), year, month, day);
        n = std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
    } else {
        int64_t hundredths;
        if (source == Group::Time) {
            consumed_ += 4;
            hundredths = loadAs<int32_t>(bytes);
        } else {
            consumed_ += 8;
            uint64_t packed = loadAs<uint64_t>(bytes);
            dayNumberToDate(static_cast<int32_t>(packed & 0xFFFFFFFFu), year, month, day);
            // A timestamp packs the day number in its low 32 bits and the hundredths of a second
            // in its high 32.
            hundredths = static_cast<int32_t>(packed >> 32);
        }
        // Example: 4523456 hundredths give hour 12, minute 753 % 60 = 33, second 45234 % 60 = 54
        // and rest 56, written as "12:33:54.56".
        int hour = static_cast<int>(hundredths / 360000);
        int minute = static_cast<int>(hundredths / 6000 % 60);
        int second = static_cast<int>(hundredths / 100 % 60);
        unsigned long rest = static_cast<unsigned long>(hundredths % 100);
        if (source == Group::Time) {
            n = rest ? std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%lu", hour, minute, second, rest)
                     : std::snprintf(text, sizeof(text), "%02d:%02d:%02d", hour, minute, second);
        } else {
            n = rest ? std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%lu", year, month,
                                     day, hour, minute, second, rest)
                     : std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                                     hour, minute, second);
        }
    }
    // The text is cut to capacity - 1 bytes with a terminator, while targetLength reports its full
    // length.
    if (target_ && capacity_ > 0) {
        size_t written = static_cast<size_t>(n) < static_cast<size_t>(capacity_)
                             ? static_cast<size_t>(n)
                             : static_cast<size_t>(capacity_) - 1;
        std::memcpy(target_, text, written);
        static_cast<char*>(target_)[written] = 0;
    }
    targetLength_ = n;
    return PARSER_SUCCESS;
}

}  // namespace

tParserRetCode ODBCTypeTranslator::convertTypeValue(SQLSMALLINT sourceType, SQLSMALLINT targetType,
                                                    SQLLEN& consumed, SQLPOINTER target,
                                                    SQLLEN& targetLength) {
    // The flags describe only the latest conversion.
    truncated_ = false;
    fractionTruncated_ = false;
    // A missing or empty source writes nothing and reports length 0.
    if (sourceLength_ <= 0 || !source_) {
        targetLength = 0;
        return PARSER_EMPTY_SOURCE;
    }
    // Both codes must pass isSupportedCType, or HY000 is thrown before any conversion.
    ifSupportedCType(sourceType);
    ifSupportedCType(targetType);
    return Conversion(*this, sourceType, targetType, consumed, target, targetLength).run();
}

tParserRetCode ODBCTypeTranslator::convertSupportedTypes(SQLSMALLINT sourceType, SQLSMALLINT targetType,
                                                         SQLLEN& consumed, SQLPOINTER target,
                                                         SQLLEN& targetLength) {
    // Same as convertTypeValue but without the support checks; an unsupported code reaches
    // groupOf's None and then notImplemented.
    truncated_ = false;
    fractionTruncated_ = false;
    if (sourceLength_ <= 0 || !source_) {
        targetLength = 0;
        return PARSER_EMPTY_SOURCE;
    }
    return Conversion(*this, sourceType, targetType, consumed, target, targetLength).run();
}

}  // namespace quintrel
