/*
 * Carries out the fetch conversions whose rule depends on a column's SQL type, and answers which
 * SQL-to-C pairs are supported at all. sqlFamilyOf sorts an SQL type into a family, classOf sorts
 * a C type into a class bit, and kSupported joins the two for fetchConversionSupported.
 * convertBySqlType dispatches by class to toNumber, toBinary, toDateTime, toGuid or toInterval;
 * they write through store, set produced to the value's size and raise ODBC errors on bad or
 * oversized input. A false return leaves the bytes to the plain C-to-C conversion, and text
 * targets only get a check that their whole digits fit.
 */
#include "driver/descriptors/FetchConversion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/descriptors/DateTimeText.h"
#include "driver/descriptors/NumericText.h"
#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

// Kinds of C types, as the columns of the conversion tables.
enum CClass : unsigned {
    // Each class is its own bit, so a row of kSupported holds a set of classes and a lookup is a
    // single AND.
    kText = 1u << 0,
    kInteger = 1u << 1,
    kBit = 1u << 2,
    kFloating = 1u << 3,
    kNumeric = 1u << 4,
    kBinary = 1u << 5,
    kDate = 1u << 6,
    kTime = 1u << 7,
    kTimestamp = 1u << 8,
    kIntervalSingle = 1u << 9,
    kIntervalMulti = 1u << 10,
    kGuid = 1u << 11,
    // Unknown C types map to 0, which meets no row's set, so fetchConversionSupported answers
    // false for them.
    kNone = 0,
};

// One row of kSupported: the classes a family converts into, as an OR of CClass bits.
struct FamilyTargets {
    SqlFamily family;
    unsigned targets;
};

// The targets every numeric and bit family shares; Character adds dates, times, intervals and
// GUIDs on top.
constexpr unsigned kNumberTargets = kText | kInteger | kBit | kFloating | kNumeric | kBinary;

// The cells of ODBC's tables that are not marked unsupported.
constexpr FamilyTargets kSupported[] = {
    {SqlFamily::Character,
     kNumberTargets | kDate | kTime | kTimestamp | kIntervalSingle | kIntervalMulti | kGuid},
    {SqlFamily::ExactNumeric, kNumberTargets | kIntervalSingle},
    {SqlFamily::ApproximateNumeric, kNumberTargets},
    {SqlFamily::Bit, kNumberTargets},
    {SqlFamily::Binary, kText | kBinary},
    {SqlFamily::Date, kText | kBinary | kDate | kTimestamp},
    {SqlFamily::Time, kText | kBinary | kTime | kTimestamp},
    {SqlFamily::Timestamp, kText | kBinary | kDate | kTime | kTimestamp},
    {SqlFamily::Interval, kText},
    {SqlFamily::Guid, kText | kBinary | kGuid},
};

CClass classOf(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
            return kText;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return kInteger;
        case SQL_C_BIT:
            return kBit;
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE:
            return kFloating;
        case SQL_C_NUMERIC:
            return kNumeric;
        case SQL_C_BINARY:
            return kBinary;
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
            return kDate;
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
            return kTime;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
            return kTimestamp;
        case SQL_C_INTERVAL_YEAR:
        case SQL_C_INTERVAL_MONTH:
        case SQL_C_INTERVAL_DAY:
        case SQL_C_INTERVAL_HOUR:
        case SQL_C_INTERVAL_MINUTE:
        case SQL_C_INTERVAL_SECOND:
            return kIntervalSingle;
        case SQL_C_INTERVAL_YEAR_TO_MONTH:
        case SQL_C_INTERVAL_DAY_TO_HOUR:
        case SQL_C_INTERVAL_DAY_TO_MINUTE:
        case SQL_C_INTERVAL_DAY_TO_SECOND:
        case SQL_C_INTERVAL_HOUR_TO_MINUTE:
        case SQL_C_INTERVAL_HOUR_TO_SECOND:
        case SQL_C_INTERVAL_MINUTE_TO_SECOND:
            return kIntervalMulti;
        case SQL_C_GUID:
            return kGuid;
        default:
            return kNone;
    }
}

struct IntegerTarget {
    unsigned bits;
    bool isUnsigned;
};

// The default arm serves SQL_C_SBIGINT, the one integer C type not listed, as signed 64-bit.
IntegerTarget integerTargetOf(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
            return {8, false};
        case SQL_C_UTINYINT:
            return {8, true};
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            return {16, false};
        case SQL_C_USHORT:
            return {16, true};
        case SQL_C_LONG:
        case SQL_C_SLONG:
            return {32, false};
        case SQL_C_ULONG:
            return {32, true};
        case SQL_C_UBIGINT:
            return {64, true};
        default:
            return {64, false};
    }
}

[[noreturn]] void outOfRange() {
    THROW_ODBC(MYERR_22003, u"Numeric value out of range");
}
[[noreturn]] void notANumber() {
    THROW_ODBC(MYERR_22018, u"The text is not a number");
}

template <typename T>
T load(const char* bytes) {
    // memcpy reads field bytes at any alignment without breaking aliasing rules.
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T>
SQLLEN store(void* target, const T& value) {
    // A null target still yields the size, so a caller learns the length without a buffer.
    if (target) std::memcpy(target, &value, sizeof value);
    return static_cast<SQLLEN>(sizeof value);
}

bool isFloatingSource(SQLSMALLINT type) {
    return type == SQL_C_FLOAT || type == SQL_C_DOUBLE;
}

double loadFloating(const FetchedField& field) {
    // Eight or more bytes are read as a double, anything shorter as a float widened to double.
    return field.length >= 8 ? load<double>(field.bytes) : static_cast<double>(load<float>(field.bytes));
}

// A signed integer of the field's width (bits as 0 or 1).
DecimalNumber integerOf(const FetchedField& field) {
    int64_t value = 0;
    // The width comes from the field's length; any length other than 1, 2 or 4 is read as eight
    // bytes.
    switch (field.length) {
        case 1:
            // A one-byte bit becomes 0 or 1 whatever nonzero byte arrived; other one-byte values
            // are signed.
            value = field.sourceType == SQL_C_BIT ? (field.bytes[0] != 0) : load<int8_t>(field.bytes);
            break;
        case 2:
            value = load<int16_t>(field.bytes);
            break;
        case 4:
            value = load<int32_t>(field.bytes);
            break;
        default:
            value = load<int64_t>(field.bytes);
            break;
    }
    // Negating in unsigned arithmetic turns INT64_MIN into 9223372036854775808 without signed
    // overflow.
    const uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    return decimalOfInteger(value < 0, magnitude);
}

// The field's value as a decimal number, whatever form it arrived in.
DecimalNumber numberOf(const FetchedField& field) {
    DecimalNumber number;
    // Text goes through the decimal parser and raises 22018 when it is no number; infinities and
    // NaN raise 22003 because they have no decimal form.
    if (field.sourceType == SQL_C_CHAR) {
        if (!parseNumericText(field.bytes, static_cast<size_t>(field.length), number)) notANumber();
        return number;
    }
    if (isFloatingSource(field.sourceType)) {
        const double value = loadFloating(field);
        if (!std::isfinite(value)) outOfRange();
        return decimalOfDouble(value);
    }
    return integerOf(field);
}

SQLLEN storeWhole(const FetchTarget& target, const WholeNumber& whole) {
    // Two's complement rebuilt from sign and magnitude: -1 becomes all ones, and the narrowing
    // casts keep the low bits, so an 8-bit target gets 0xFF.
    const uint64_t bits = whole.negative ? ~whole.magnitude + 1 : whole.magnitude;
    switch (integerTargetOf(target.cType).bits) {
        case 8:
            return store(target.data, static_cast<uint8_t>(bits));
        case 16:
            return store(target.data, static_cast<uint16_t>(bits));
        case 32:
            return store(target.data, static_cast<uint32_t>(bits));
        default:
            return store(target.data, bits);
    }
}

// Numbers into integers, bits, floating values and numeric structures.
bool toNumber(const FetchedField& field, const FetchTarget& target, CClass cls, SQLLEN& produced,
              bool& fractionDropped) {
    const bool textSource = field.sourceType == SQL_C_CHAR;
    // Moves between binary numbers without a fraction stay with the plain conversion.
    if (!textSource && cls == kFloating) return false;
    if (!textSource && !isFloatingSource(field.sourceType) && cls != kNumeric) return false;
    const DecimalNumber number = numberOf(field);
    switch (cls) {
        case kInteger: {
            const IntegerTarget it = integerTargetOf(target.cType);
            produced = storeWhole(target, decimalToWhole(number, it.bits, it.isUnsigned, fractionDropped));
            return true;
        }
        case kBit:
            produced = store(target.data, static_cast<unsigned char>(decimalToBit(number, fractionDropped)));
            return true;
        case kFloating:
            // The second argument tells decimalToDouble that the target is single precision.
            if (target.cType == SQL_C_FLOAT) {
                produced = store(target.data, static_cast<float>(decimalToDouble(number, true)));
            } else {
                produced = store(target.data, decimalToDouble(number, false));
            }
            return true;
        // kNumeric: precision and scale come from the target, not from the column.
        default:
            produced = store(target.data,
                             decimalToNumericStruct(number, target.precision, target.scale, fractionDropped));
            return true;
    }
}

// A value as bytes in its own binary form: the integer or floating value, or the date and time structure.
bool toBinary(const FetchedField& field, const FetchTarget& target, SQLLEN& produced) {
    // Sized for the largest fixed form built here, the timestamp structure.
    unsigned char bytes[sizeof(SQL_TIMESTAMP_STRUCT)];
    size_t size = 0;
    // The binary form is the structure itself, so parts a structure cannot hold are not reported.
    bool ignored = false;
    const char* text = field.bytes;
    const auto length = static_cast<size_t>(field.length);
    switch (field.family) {
        case SqlFamily::Date: {
            const SQL_DATE_STRUCT date = dateOfText(text, length, ignored);
            size = sizeof date;
            std::memcpy(bytes, &date, size);
            break;
        }
        case SqlFamily::Time: {
            const SQL_TIME_STRUCT time = timeOfText(text, length, ignored);
            size = sizeof time;
            std::memcpy(bytes, &time, size);
            break;
        }
        case SqlFamily::Timestamp: {
            const SQL_TIMESTAMP_STRUCT stamp = timestampOfText(text, length, ignored);
            size = sizeof stamp;
            std::memcpy(bytes, &stamp, size);
            break;
        }
        case SqlFamily::ApproximateNumeric:
            // SQL_REAL yields four bytes and the other approximate types eight, whatever width
            // arrived.
            if (field.sqlType == SQL_REAL) {
                const auto value = static_cast<float>(loadFloating(field));
                size = sizeof value;
                std::memcpy(bytes, &value, size);
            } else {
                const double value = loadFloating(field);
                size = sizeof value;
                std::memcpy(bytes, &value, size);
            }
            break;
        default:
            // Integers and bits in their own width; decimals as their text.
            if (field.sourceType == SQL_C_CHAR) {
                // Decimal text is copied as it stands and must fit whole; too small a buffer
                // raises 22003 rather than copying a part.
                if (target.data && target.capacity < field.length) outOfRange();
                if (target.data) std::memcpy(target.data, field.bytes, static_cast<size_t>(field.length));
                produced = field.length;
                return true;
            }
            size = static_cast<size_t>(field.length);
            // Fields wider than the local buffer return false and fall back to the plain
            // conversion.
            if (size > sizeof bytes) return false;
            std::memcpy(bytes, field.bytes, size);
            break;
    }
    // A part of a number or a date is no value.
    if (target.data && target.capacity < static_cast<SQLLEN>(size)) outOfRange();
    if (target.data) std::memcpy(target.data, bytes, size);
    produced = static_cast<SQLLEN>(size);
    return true;
}

int hexValue(char c) {
    // Accepts digits in either case and returns -1 for anything else.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, optionally in braces, with blanks around it.
bool toGuid(const FetchedField& field, const FetchTarget& target, SQLLEN& produced) {
    std::string text(field.bytes, static_cast<size_t>(field.length));
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    // Blanks are trimmed from both ends; text of blanks only becomes empty and fails the length
    // check.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // Braces are removed only when both are present and enclose exactly 36 characters.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    // A wrong length raises 22018, the same state as a bad character.
    if (text.size() != 36) notANumber();
    unsigned char nibbles[32];
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Hyphens sit at positions 8, 13, 18 and 23 of the 36 characters; the other 32 are hex
        // digits, which fills nibbles exactly.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') THROW_ODBC(MYERR_22018, u"The text is not a GUID");
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) THROW_ODBC(MYERR_22018, u"The text is not a GUID");
        nibbles[n++] = static_cast<unsigned char>(v);
    }
    // part packs count nibbles with the first one highest: part(0, 8) is Data1, and each Data4
    // byte takes two nibbles from position 16 on.
    auto part = [&](size_t from, size_t count) {
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i) value = value << 4 | nibbles[from + i];
        return value;
    };
    SQLGUID guid;
    guid.Data1 = part(0, 8);
    guid.Data2 = static_cast<unsigned short>(part(8, 4));
    guid.Data3 = static_cast<unsigned short>(part(12, 4));
    for (size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<unsigned char>(part(16 + 2 * i, 2));
    produced = store(target.data, guid);
    return true;
}

bool toDateTime(const FetchedField& field, const FetchTarget& target, CClass cls, SQLLEN& produced,
                bool& fractionDropped) {
    const auto length = static_cast<size_t>(field.length);
    if (cls == kDate) {
        // A text of the wrong form raises 22007; the converters set fractionDropped when the
        // target cannot hold a time part or a fraction.
        produced = store(target.data, dateOfText(field.bytes, length, fractionDropped));
    } else if (cls == kTime) {
        produced = store(target.data, timeOfText(field.bytes, length, fractionDropped));
    } else {
        produced = store(target.data, timestampOfText(field.bytes, length, fractionDropped));
    }
    return true;
}

// A number or date as text must keep its whole digits (the date and the time of day); only the fraction
// may be cut.
void checkWholeDigitsFit(const FetchedField& field, const FetchTarget& target) {
    // Only the first piece of a text fetch into a buffer is checked; later pieces continue a value
    // already accepted.
    if (!field.firstPart || !target.data || field.sourceType != SQL_C_CHAR) return;
    if (field.family != SqlFamily::ExactNumeric && field.family != SqlFamily::Date &&
        field.family != SqlFamily::Time && field.family != SqlFamily::Timestamp) {
        return;
    }
    const auto length = static_cast<size_t>(field.length);
    // Dates have no fraction, so their whole text must fit; numbers and times must fit everything
    // before the '.'.
    const void* point = field.family == SqlFamily::Date ? nullptr : std::memchr(field.bytes, '.', length);
    const size_t whole = point ? static_cast<size_t>(static_cast<const char*>(point) - field.bytes) : length;
    const SQLLEN unit = target.cType == SQL_C_WCHAR ? 2 : 1;
    // Characters of room less one for the terminator: a 20-byte SQL_C_WCHAR buffer holds 9, so
    // "1234567890.5" raises 22003 while "123456789.55" passes and only its fraction may be cut.
    const SQLLEN room = target.capacity / unit - 1;
    if (room < static_cast<SQLLEN>(whole)) outOfRange();
}

// The fields of an interval C type: its code and the separator before each field after the first.
struct IntervalLayout {
    SQLSMALLINT cType;
    SQLINTERVAL code;
    const char* separators;  // "" for one field; the last field may be seconds with a fraction
};

// separators holds, for each field after the leading one, the character that must precede it: "
// ::" for DAY TO SECOND reads day, space, hour, colon, minute, colon, second.
constexpr IntervalLayout kIntervalLayouts[] = {
    {SQL_C_INTERVAL_YEAR, SQL_IS_YEAR, ""},
    {SQL_C_INTERVAL_MONTH, SQL_IS_MONTH, ""},
    {SQL_C_INTERVAL_DAY, SQL_IS_DAY, ""},
    {SQL_C_INTERVAL_HOUR, SQL_IS_HOUR, ""},
    {SQL_C_INTERVAL_MINUTE, SQL_IS_MINUTE, ""},
    {SQL_C_INTERVAL_SECOND, SQL_IS_SECOND, ""},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_IS_YEAR_TO_MONTH, "-"},
    {SQL_C_INTERVAL_DAY_TO_HOUR, SQL_IS_DAY_TO_HOUR, " "},
    {SQL_C_INTERVAL_DAY_TO_MINUTE, SQL_IS_DAY_TO_MINUTE, " :"},
    {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_IS_DAY_TO_SECOND, " ::"},
    {SQL_C_INTERVAL_HOUR_TO_MINUTE, SQL_IS_HOUR_TO_MINUTE, ":"},
    {SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_IS_HOUR_TO_SECOND, "::"},
    {SQL_C_INTERVAL_MINUTE_TO_SECOND, SQL_IS_MINUTE_TO_SECOND, ":"},
};

// Interval seconds carry six fractional digits (the default interval seconds precision).
constexpr int kIntervalFractionDigits = 6;

[[noreturn]] void notAnInterval() {
    THROW_ODBC(MYERR_22018, u"The text is not an interval of the target type");
}

// Puts field `index` of the layout's interval (counted from its leading field) into the structure.
void setIntervalField(SQL_INTERVAL_STRUCT& interval, SQLINTERVAL code, size_t index, SQLUINTEGER value) {
    // The leading field's unit, then each further field one unit smaller.
    static const SQLINTERVAL kLeading[] = {
        SQL_IS_YEAR, SQL_IS_MONTH, SQL_IS_DAY, SQL_IS_HOUR, SQL_IS_MINUTE, SQL_IS_SECOND, SQL_IS_YEAR,
        SQL_IS_DAY,  SQL_IS_DAY,   SQL_IS_DAY, SQL_IS_HOUR, SQL_IS_HOUR,   SQL_IS_MINUTE};
    // kLeading is indexed by code - 1 and relies on the SQL_IS_ codes running 1 to 13 in table
    // order; adding index walks to smaller units, so DAY TO SECOND at index 2 lands on
    // SQL_IS_MINUTE.
    int unit = kLeading[code - 1] + static_cast<int>(index);
    switch (unit) {
        case SQL_IS_YEAR:
            interval.intval.year_month.year = value;
            break;
        case SQL_IS_MONTH:
            interval.intval.year_month.month = value;
            break;
        case SQL_IS_DAY:
            interval.intval.day_second.day = value;
            break;
        case SQL_IS_HOUR:
            interval.intval.day_second.hour = value;
            break;
        case SQL_IS_MINUTE:
            interval.intval.day_second.minute = value;
            break;
        // Any unit past minutes is the seconds field.
        default:
            interval.intval.day_second.second = value;
            break;
    }
}

// Largest value of a field after the leading one (months, hours, minutes, seconds).
SQLUINTEGER trailingLimit(SQLINTERVAL code, size_t index) {
    // YEAR TO MONTH allows months 0..11; for day-based intervals field 1 is hours (0..23); every
    // other trailing field is minutes or seconds (0..59).
    if (code == SQL_IS_YEAR_TO_MONTH) return 11;
    const bool fromDay =
        code == SQL_IS_DAY_TO_HOUR || code == SQL_IS_DAY_TO_MINUTE || code == SQL_IS_DAY_TO_SECOND;
    return fromDay && index == 1 ? 23 : 59;
}

// An interval written as text ("-1 02:03:04.5" for DAY TO SECOND), or one field from a number.
bool toInterval(const FetchedField& field, const FetchTarget& target, SQLLEN& produced,
                bool& fractionDropped) {
    const IntervalLayout* layout = nullptr;
    // Scans the whole table; the cTypes are distinct, so at most one layout matches.
    for (const IntervalLayout& candidate : kIntervalLayouts) {
        if (candidate.cType == target.cType) layout = &candidate;
    }
    if (!layout) return false;
    SQL_INTERVAL_STRUCT interval;
    std::memset(&interval, 0, sizeof interval);
    interval.interval_type = layout->code;
    const bool lastIsSeconds = layout->code == SQL_IS_SECOND || layout->code == SQL_IS_DAY_TO_SECOND ||
                               layout->code == SQL_IS_HOUR_TO_SECOND ||
                               layout->code == SQL_IS_MINUTE_TO_SECOND;
    // Non-text sources, and text for single-field intervals other than SECOND, take the number
    // path; text for SECOND goes below so its fraction can be read.
    if (field.sourceType != SQL_C_CHAR || (layout->separators[0] == '\0' && !lastIsSeconds)) {
        // One field: the whole digits of the number.
        if (layout->separators[0] != '\0') return false;
        const DecimalNumber number = numberOf(field);
        // Minus zero keeps a positive sign, and the magnitude must fit the unsigned 32-bit field.
        interval.interval_sign = number.negative && !number.isZero() ? SQL_TRUE : SQL_FALSE;
        DecimalNumber magnitude = number;
        magnitude.negative = false;
        const WholeNumber whole = decimalToWhole(magnitude, 32, true, fractionDropped);
        setIntervalField(interval, layout->code, 0, static_cast<SQLUINTEGER>(whole.magnitude));
        produced = store(target.data, interval);
        return true;
    }
    // Worked case: "-1 02:03:04.5" for DAY TO SECOND gives sign true, day 1, hour 2, minute 3,
    // second 4 and fraction 500000.
    const char* p = field.bytes;
    const char* end = field.bytes + field.length;
    while (p < end && *p == ' ') ++p;
    while (end > p && end[-1] == ' ') --end;
    // At most one sign, before the leading field; a sign anywhere else fails as a missing digit or
    // separator.
    if (p < end && (*p == '-' || *p == '+')) interval.interval_sign = *p++ == '-' ? SQL_TRUE : SQL_FALSE;
    const size_t fields = std::strlen(layout->separators) + 1;
    for (size_t index = 0; index < fields; ++index) {
        if (index > 0) {
            if (p >= end || *p != layout->separators[index - 1]) notAnInterval();
            ++p;
        }
        uint64_t value = 0;
        const char* digits = p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            // Checked after every digit, so the value stays far below the uint64_t limit and
            // cannot wrap; anything over 32 bits raises 22003.
            if (value > 0xFFFFFFFFu) outOfRange();
        }
        if (p == digits) notAnInterval();
        // Only trailing fields are bounded; the leading field takes any 32-bit value, as in "100
        // 23:59" for DAY TO MINUTE.
        if (index > 0 && value > trailingLimit(layout->code, index)) notAnInterval();
        setIntervalField(interval, layout->code, index, static_cast<SQLUINTEGER>(value));
    }
    // Six digits kept as microseconds: ".5" becomes 500000; later digits are read, and only
    // nonzero ones set fractionDropped.
    if (lastIsSeconds && p < end && *p == '.') {
        ++p;
        SQLUINTEGER fraction = 0;
        int digits = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (digits < kIntervalFractionDigits) {
                fraction = fraction * 10 + static_cast<SQLUINTEGER>(*p - '0');
            } else if (*p != '0') {
                fractionDropped = true;
            }
        }
        if (digits == 0) notAnInterval();
        for (; digits < kIntervalFractionDigits; ++digits) fraction *= 10;
        interval.intval.day_second.fraction = fraction;
    }
    // Anything left, such as a fraction on a layout that does not end in seconds, makes the text
    // invalid.
    if (p != end) notAnInterval();
    produced = store(target.data, interval);
    return true;
}

}  // namespace

SqlFamily sqlFamilyOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_DECIMAL:
        case SQL_NUMERIC:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return SqlFamily::ExactNumeric;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return SqlFamily::ApproximateNumeric;
        case SQL_BIT:
            return SqlFamily::Bit;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return SqlFamily::Binary;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return SqlFamily::Date;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return SqlFamily::Time;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return SqlFamily::Timestamp;
        case SQL_GUID:
            return SqlFamily::Guid;
        default:
            // The interval codes form one contiguous range in sqlext.h; every other type not named
            // above, character types included, falls to Character.
            return sqlType >= SQL_INTERVAL_YEAR && sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND
                       ? SqlFamily::Interval
                       : SqlFamily::Character;
    }
}

bool fetchConversionSupported(SqlFamily family, SQLSMALLINT cType) {
    for (const FamilyTargets& row : kSupported) {
        // Every SqlFamily has exactly one row, so the first match decides and the final false is
        // reached for none of them.
        if (row.family == family) return (row.targets & classOf(cType)) != 0;
    }
    return false;
}

bool convertBySqlType(const FetchedField& field, const FetchTarget& target, SQLLEN& produced,
                      bool& fractionDropped) {
    const CClass cls = classOf(target.cType);
    switch (cls) {
        case kInteger:
        case kBit:
        case kFloating:
        case kNumeric:
            return toNumber(field, target, cls, produced, fractionDropped);
        case kBinary:
            // Character and binary columns arrive as bytes already, so the plain conversion copies
            // them.
            if (field.family == SqlFamily::Character || field.family == SqlFamily::Binary) return false;
            return toBinary(field, target, produced);
        case kDate:
        case kTime:
        case kTimestamp:
            return toDateTime(field, target, cls, produced, fractionDropped);
        case kGuid:
            return toGuid(field, target, produced);
        case kIntervalSingle:
        case kIntervalMulti:
            return toInterval(field, target, produced, fractionDropped);
        case kText:
            // Text targets are converted elsewhere; this only raises 22003 when the whole digits
            // cannot fit, and then returns false.
            checkWholeDigitsFit(field, target);
            return false;
        default:
            return false;
    }
}

}  // namespace quintrel
