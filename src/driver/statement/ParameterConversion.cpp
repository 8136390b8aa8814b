/*
 * Turns one bound parameter value into the SQL literal and type code sent for it, following ODBC's
 * C-to-SQL conversion rules. convertParameter reads the C type from the APD record and the SQL
 * type from the IPD record, then maps the SQL type to a Target. It routes the bytes by C type:
 * integer, float, numeric and date/time structs are read into a Decimal or a Stamp, while
 * character buffers are checked as UTF-8 or paired UTF-16 and then parsed by fromText.
 * renderNumber and renderStamp check range, fraction and validity against the target and build the
 * literal. Every rejection goes through refuse, which raises instead of returning, so a caller
 * gets either an exact conversion or an exception.
 */
#include "driver/statement/ParameterConversion.h"

#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "HiveClient2/HiveType.h"
#include "driver/descriptors/OdbcDescRec.h"
#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

// What a value becomes on the server's side.
enum class Target { Text, Integer, Bit, Decimal, Approximate, Binary, Date, Time, Timestamp, Other };

// Many SQL types collapse into one target, so later code decides per kind only. The value 0, used
// when no IPD record is given, falls to Other.
Target targetOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
            return Target::Text;
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return Target::Integer;
        case SQL_BIT:
            return Target::Bit;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return Target::Decimal;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return Target::Approximate;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return Target::Binary;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return Target::Date;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return Target::Time;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return Target::Timestamp;
        default:
            return Target::Other;
    }
}

// Puts the 1-based record number in front of the reason, as in "parameter 3: ...", widens the
// message and raises it. [[noreturn]] lets a branch end with this call and no return.
[[noreturn]] void refuse(myodbc_errid id, size_t parameter, const std::string& why) {
    THROW_ODBC(id, widen("parameter " + std::to_string(parameter) + ": " + why));
}

// An exact decimal number: digits * 10^exponent, digits without leading zeros ("" is zero).
struct Decimal {
    bool negative = false;
    // Has no leading zeros but may keep trailing ones, which preserve the scale given: 1.50 is
    // digits "150" with exponent -2.
    std::string digits;
    int exponent = 0;

    bool isZero() const { return digits.empty(); }

    // Plain text without an exponent; fraction digits as given.
    std::string plain() const {
        // The sign is dropped for zero, so a negative zero prints without "-".
        std::string text = negative && !isZero() ? "-" : "";
        // Zero keeps its scale: exponent -2 gives "0.00".
        if (isZero()) return exponent < 0 ? "0." + std::string(static_cast<size_t>(-exponent), '0') : "0";
        // Example: digits "12" with exponent 3 gives "12000".
        if (exponent >= 0) return text + digits + std::string(static_cast<size_t>(exponent), '0');
        const size_t fraction = static_cast<size_t>(-exponent);
        // Example: digits "12345" with exponent -2 split into "123" and "45", giving "123.45".
        // Digits "5" with exponent -3 fall to the padding below and give "0.005".
        if (digits.size() > fraction) {
            return text + digits.substr(0, digits.size() - fraction) + "." +
                   digits.substr(digits.size() - fraction);
        }
        return text + "0." + std::string(fraction - digits.size(), '0') + digits;
    }

    // Whether digits after the decimal point are non-zero.
    bool hasFraction() const {
        if (exponent >= 0 || isZero()) return false;
        const size_t fraction = static_cast<size_t>(-exponent);
        // The search starts at the first digit after the point. Digits "12300" with exponent -2
        // check only "00", so 123.00 counts as whole.
        const size_t from = digits.size() > fraction ? digits.size() - fraction : 0;
        return digits.find_first_not_of('0', from) != std::string::npos;
    }

    // The whole part, when it lies within [low, high].
    bool wholePart(__int128 low, __int128 high, __int128& value) const {
        if (isZero()) {
            value = 0;
            return true;
        }
        // With a negative exponent only the digits left of the point are read, and none when all
        // are fractional (0.75 has whole part 0). Exponents above 40 fail at once because no range
        // used here has that many digits.
        size_t wholeDigits = digits.size();
        if (exponent < 0) {
            const size_t fraction = static_cast<size_t>(-exponent);
            wholeDigits = digits.size() > fraction ? digits.size() - fraction : 0;
        } else if (exponent > 40) {
            return false;
        }
        __int128 magnitude = 0;
        for (size_t i = 0; i < wholeDigits; ++i) {
            magnitude = magnitude * 10 + (digits[i] - '0');
            // The 2^100 cap stops the sum long before __int128 overflows, yet lies above every
            // 64-bit bound. A too-long number therefore fails instead of wrapping.
            if (magnitude > (static_cast<__int128>(1) << 100)) return false;
        }
        for (int i = 0; i < exponent; ++i) {
            magnitude *= 10;
            if (magnitude > (static_cast<__int128>(1) << 100)) return false;
        }
        // The fraction is cut toward zero, so -2.7 yields -2. The range test is made on the signed
        // value.
        value = negative ? -magnitude : magnitude;
        return value >= low && value <= high;
    }
};

// Strips leading zeros. An all-zero string such as "000" becomes the empty digits that stand for
// zero.
Decimal decimalOf(bool negative, const std::string& allDigits, int exponent) {
    Decimal d;
    d.negative = negative;
    const size_t first = allDigits.find_first_not_of('0');
    d.digits = first == std::string::npos ? std::string() : allDigits.substr(first);
    d.exponent = exponent;
    return d;
}

// A numeric literal (blanks around it allowed): [+|-] digits [. digits] [E [+|-] digits].
bool parseNumericLiteral(const std::string& text, Decimal& out) {
    size_t i = 0;
    const size_t n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < n && blank(text[i])) ++i;
    bool negative = false;
    // The sign is optional, and "+" leaves negative false.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    size_t mantissaDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') digits += text[i++], ++mantissaDigits;
    int fraction = 0;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') digits += text[i++], ++fraction, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return false;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        size_t exponentDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            // Once the exponent reaches 100000, later digits are consumed but no longer added.
            // This keeps the value well within int for the cast below.
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) return false;
        if (negativeExponent) exponent = -exponent;
    }
    while (i < n && blank(text[i])) ++i;
    // Any leftover character, such as a second point or a letter, rejects the whole text.
    if (i != n) return false;
    // Example: " -1.50E2 " gives digits "150", fraction 2 and exponent 2, so the Decimal is -150
    // with exponent 0.
    out = decimalOf(negative, digits, static_cast<int>(exponent) - fraction);
    return true;
}

// The shortest text that reads back as the same double (or float).
template <typename Real>
std::string shortestText(Real value) {
    char buffer[64];
    // std::to_chars without a precision writes the shortest round-trip form. For float it works in
    // float precision, so 0.1f becomes "0.1" and not the digits of its widened double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A number literal that the server reads as approximate: it has a point or an exponent.
std::string approximateLiteral(std::string text) {
    // Example: "3" becomes "3.0", while "2.5" and "1e+20" are left as they are.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

// Checks strict UTF-8. It rejects lead bytes C0, C1 and F5 to FF, stray continuation bytes,
// sequences cut short, overlong three- and four-byte forms, surrogates, and code points past
// U+10FFFF.
bool validUtf8(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        // Two-byte leads start at C2, which already excludes overlong two-byte forms, so only the
        // longer forms need the value test below.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs `extra` bytes after position i; one cut off by the end of the buffer
        // fails.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Text of a character buffer: narrow text must be UTF-8, wide text paired UTF-16; a NUL inside the given
// length cannot travel in a statement's text or a typed parameter.
WString textOf(SQLSMALLINT cType, const unsigned char* data, SQLLEN length, size_t parameter) {
    // length is the buffer's byte count, not its character count.
    const size_t n = static_cast<size_t>(length);
    if (cType == SQL_C_WCHAR) {
        if (n % 2 != 0) refuse(MYERR_22018, parameter, "wide text with an odd number of bytes");
        // The bytes are copied as char16_t units in the host's byte order.
        WString text(n / 2, u'\0');
        if (n > 0) std::memcpy(&text[0], data, n);
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == 0) refuse(MYERR_22018, parameter, "a NUL character inside the text's length");
            // A high surrogate must be followed by a low one, and the pair is skipped as a unit. A
            // low surrogate reached on its own is therefore unpaired and refused below.
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                    ++i;
                    continue;
                }
                refuse(MYERR_22018, parameter, "an unpaired surrogate in wide text");
            }
            if (c >= 0xDC00 && c <= 0xDFFF)
                refuse(MYERR_22018, parameter, "an unpaired surrogate in wide text");
        }
        return text;
    }
    // Narrow text is checked for an embedded NUL before UTF-8 validation, because validUtf8
    // accepts 0x00 as ASCII.
    if (n > 0 && std::memchr(data, 0, n) != nullptr)
        refuse(MYERR_22018, parameter, "a NUL character inside the text's length");
    if (!validUtf8(data, n)) refuse(MYERR_22018, parameter, "text that is not UTF-8");
    return fromUtf8(reinterpret_cast<const char*>(data), n);
}

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool validDate(int year, int month, int day) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years outside 1 to 9999 fail, matching the four-digit year that dateText prints.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // February gains a day in leap years: the 29th passes in 2024 but fails in 2023 and 1900.
    const int last = kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
    return day <= last;
}

bool validTime(int hour, int minute, int second) {
    // Second 60 is rejected, so leap seconds cannot be expressed.
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// hasDate and hasTime record which parts were given, so a date, a time and a timestamp share one
// type.
struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t fraction = 0;  // nanoseconds
    bool hasDate = false, hasTime = false;
};

std::string dateText(const Stamp& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", s.year, s.month, s.day);
    return text;
}

std::string timeText(const Stamp& s, bool withFraction) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", s.hour, s.minute, s.second);
    // The fraction is printed as nine digits and its trailing zeros are cut, keeping at least one
    // digit. For example, 500000000 becomes ".5" and 120000 becomes ".00012".
    if (withFraction && s.fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%09u", static_cast<unsigned>(s.fraction));
        int kept = 9;
        while (kept > 1 && digits[kept - 1] == '0') --kept;
        // Appends after the n characters already written. 32 bytes hold hh:mm:ss plus a point and
        // nine digits.
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%.*s", kept, digits);
    }
    return text;
}

// Reads exactly `count` digits at text[i].
bool digitsAt(const std::string& text, size_t& i, size_t count, int& value) {
    value = 0;
    for (size_t k = 0; k < count; ++k, ++i) {
        // On failure i is left at the offending position. On success it ends just past the digits.
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// ODBC's date, time and timestamp literals: yyyy-mm-dd, hh:mm:ss[.f...], yyyy-mm-dd hh:mm:ss[.f...]
// (fractions up to nanoseconds), blanks around them allowed. False when the text has none of these forms.
bool parseDateTime(const std::string& raw, Stamp& s) {
    // Only spaces are trimmed here, unlike the numeric parser, which also skips tabs and line
    // breaks.
    size_t begin = raw.find_first_not_of(' ');
    size_t end = raw.find_last_not_of(' ');
    if (begin == std::string::npos) return false;
    const std::string text = raw.substr(begin, end - begin + 1);
    size_t i = 0;
    // Fills hour, minute, second and an optional fraction. hasTime is set only when the whole time
    // form is read.
    auto readTime = [&]() {
        if (!digitsAt(text, i, 2, s.hour) || i >= text.size() || text[i++] != ':' ||
            !digitsAt(text, i, 2, s.minute) || i >= text.size() || text[i++] != ':' ||
            !digitsAt(text, i, 2, s.second)) {
            return false;
        }
        if (i < text.size() && text[i] == '.') {
            ++i;
            size_t digits = 0;
            uint32_t fraction = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                // A tenth fractional digit rejects the text rather than being rounded.
                if (digits == 9) return false;
                fraction = fraction * 10 + static_cast<uint32_t>(text[i] - '0');
                ++digits;
                ++i;
            }
            if (digits == 0) return false;
            // Scales the fraction to nanoseconds: ".5" becomes 500000000.
            for (size_t k = digits; k < 9; ++k) fraction *= 10;
            s.fraction = fraction;
        }
        s.hasTime = true;
        return true;
    };
    // A dash at index 4 selects the date form; text without one is tried as a time alone. The
    // length test ensures that the separator read after the year exists.
    if (text.size() >= 10 && text[4] == '-') {
        if (!digitsAt(text, i, 4, s.year) || text[i++] != '-' || !digitsAt(text, i, 2, s.month) ||
            i >= text.size() || text[i++] != '-' || !digitsAt(text, i, 2, s.day)) {
            return false;
        }
        s.hasDate = true;
        if (i == text.size()) return true;
        // A date may be followed by one or more spaces and then a time; anything else after the
        // date fails.
        if (text[i++] != ' ') return false;
        while (i < text.size() && text[i] == ' ') ++i;
        return readTime() && i == text.size();
    }
    return readTime() && i == text.size();
}

// Returns today's date in local time with hasTime left false. localtime_r is the POSIX reentrant
// form.
Stamp today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Stamp s;
    s.year = local.tm_year + 1900;
    s.month = local.tm_mon + 1;
    s.day = local.tm_mday;
    s.hasDate = true;
    return s;
}

// A date/time value converted to a date, time or timestamp target, or to text.
ConvertedParameter renderStamp(Stamp s, Target target, bool fromText, size_t parameter) {
    // Validity is checked before the target is considered, so February 30 fails with 22007 even
    // when bound as text.
    if ((s.hasDate && !validDate(s.year, s.month, s.day)) ||
        (s.hasTime && (!validTime(s.hour, s.minute, s.second) || s.fraction >= 1000000000u))) {
        refuse(MYERR_22007, parameter, "not a valid date, time or timestamp");
    }
    ConvertedParameter out;
    // HT_CHAR stays for the Time and Text targets; only Date and Timestamp get their own codes.
    out.typeCode = HT_CHAR;
    std::string text;
    switch (target) {
        case Target::Date:
            if (!s.hasDate) refuse(MYERR_07006, parameter, "a time cannot be converted to a date");
            // A timestamp at midnight converts to a date, but any nonzero part of its time raises
            // 22008.
            if (s.hasTime && (s.hour || s.minute || s.second || s.fraction))
                refuse(MYERR_22008, parameter, "the time of day would be lost in a date");
            text = dateText(s);
            out.typeCode = HT_DATE;
            break;
        case Target::Time:
            if (!s.hasTime) {
                // The same mismatch raises 22018 when the value came from text and 07006 when it
                // came from a struct.
                refuse(fromText ? MYERR_22018 : MYERR_07006, parameter,
                       "a date cannot be converted to a time");
            }
            if (s.fraction != 0)
                refuse(MYERR_22008, parameter, "the fraction of a second would be lost in a time");
            text = timeText(s, false);
            break;
        case Target::Timestamp:
            if (!s.hasDate) {
                // A time of today, as ODBC defines it.
                const Stamp now = today();
                s.year = now.year;
                s.month = now.month;
                s.day = now.day;
            }
            text = dateText(s) + " " + timeText(s, true);
            out.typeCode = HT_TIMESTAMP;
            break;
        default:
            // Text keeps only the parts given: yyyy-mm-dd, hh:mm:ss with any fraction, or both
            // joined by a space.
            text = s.hasDate ? dateText(s) : "";
            if (s.hasTime) text += (text.empty() ? "" : " ") + timeText(s, true);
            break;
    }
    // The text built above holds only digits, dashes, colons, points and spaces, so quoting it
    // needs no escaping.
    out.literal = u"'" + widen(text) + u"'";
    return out;
}

// The value of an integer C type, or false for the other C types.
bool integerValue(SQLSMALLINT cType, const unsigned char* data, __int128& value) {
    // memcpy reads the value without assuming the buffer is aligned for it. The lambda's argument
    // only selects width and signedness.
    auto read = [data](auto v) {
        std::memcpy(&v, data, sizeof v);
        return static_cast<__int128>(v);
    };
    switch (cType) {
        // SQL_C_BIT is read as an unsigned byte, so a byte such as 2 reaches the Bit target as the
        // number 2 and is range-checked there.
        case SQL_C_BIT:
        case SQL_C_UTINYINT:
            value = read(uint8_t{});
            return true;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
            value = read(int8_t{});
            return true;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            value = read(int16_t{});
            return true;
        case SQL_C_USHORT:
            value = read(uint16_t{});
            return true;
        case SQL_C_LONG:
        case SQL_C_SLONG:
            value = read(int32_t{});
            return true;
        case SQL_C_ULONG:
            value = read(uint32_t{});
            return true;
        case SQL_C_SBIGINT:
            value = read(int64_t{});
            return true;
        case SQL_C_UBIGINT:
            value = read(uint64_t{});
            return true;
        default:
            return false;
    }
}

std::string integerText(__int128 value) {
    const bool negative = value < 0;
    // The digit loop works on the unsigned magnitude, and its do-while form yields "0" for zero.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-value) : static_cast<unsigned __int128>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
}

Decimal numericStructValue(const SQL_NUMERIC_STRUCT& numeric) {
    unsigned __int128 mantissa = 0;
    // val holds the mantissa least significant byte first, so the loop starts from the top byte.
    // The 16 bytes fit exactly in unsigned __int128. Example: val[0]=0x39 and val[1]=0x30 give
    // 12345, and scale 2 makes it 123.45.
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) mantissa = (mantissa << 8) | numeric.val[i];
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mantissa % 10)));
        mantissa /= 10;
    } while (mantissa != 0);
    // A sign of 0 means negative in this struct, and a negative scale gives a positive exponent.
    return decimalOf(numeric.sign == 0, digits, -static_cast<int>(numeric.scale));
}

// The integer range of an integer SQL type.
void integerRange(SQLSMALLINT sqlType, __int128& low, __int128& high) {
    // Only integer SQL types reach here, so the default serves SQL_BIGINT with the signed 64-bit
    // range.
    switch (sqlType) {
        case SQL_TINYINT:
            low = -128, high = 127;
            break;
        case SQL_SMALLINT:
            low = INT16_MIN, high = INT16_MAX;
            break;
        case SQL_INTEGER:
            low = INT32_MIN, high = INT32_MAX;
            break;
        default:
            low = INT64_MIN, high = INT64_MAX;
            break;
    }
}

// An exact number converted to the target; `approximate` is its text when it came from a double or float.
ConvertedParameter renderNumber(const Decimal& number, SQLSMALLINT sqlType, Target target,
                                const std::string& approximate, int integerCode, size_t parameter) {
    ConvertedParameter out;
    switch (target) {
        case Target::Integer:
        case Target::Bit: {
            __int128 low, high;
            if (target == Target::Bit) {
                low = 0, high = 1;
            } else {
                integerRange(sqlType, low, high);
            }
            __int128 whole = 0;
            // For Bit, wholePart gets [-1, 1]. Then -1 fails the whole < low test, and -0.5, whose
            // whole part is 0, is caught by the sign test. Both raise 22003 rather than a
            // lost-fraction error.
            if (!number.wholePart(target == Target::Bit ? -1 : low, target == Target::Bit ? 1 : high,
                                  whole) ||
                whole < low || (number.negative && target == Target::Bit && !number.isZero())) {
                refuse(MYERR_22003, parameter,
                       number.plain() + " is out of the range of the parameter's type");
            }
            // Range is checked before fraction: 300.5 bound as SQL_TINYINT raises 22003, while
            // 12.5 bound as SQL_INTEGER raises 22001.
            if (number.hasFraction())
                refuse(MYERR_22001, parameter, number.plain() + " would lose its fraction");
            out.literal = widen(integerText(whole));
            // integerCode is HT_UNKNOWN when the value came from an integer C type, keeping that
            // type's code, and HT_BIGINT otherwise.
            out.typeCode = target == Target::Bit ? HT_BOOLEAN : integerCode;
            return out;
        }
        case Target::Decimal:
            // Exact digits travel as text: a typed number would pass through a double.
            out.literal = u"'" + widen(number.plain()) + u"'";
            out.typeCode = HT_CHAR;
            return out;
        case Target::Approximate: {
            // A double or float keeps its shortest text. An exact number is tried with strtod only
            // to refuse magnitudes beyond a double, such as 1E400, and is then sent with all its
            // digits.
            std::string text = approximate;
            if (text.empty()) {
                const std::string plain = number.plain();
                const double value = std::strtod(plain.c_str(), nullptr);
                if (!std::isfinite(value))
                    refuse(MYERR_22003, parameter, plain + " is out of the range of a double");
                text = plain;
            }
            out.literal = widen(approximateLiteral(text));
            out.typeCode = HT_DOUBLE;
            return out;
        }
        case Target::Text:
            // A value from a floating C type appears as its shortest round-trip text rather than
            // its expanded digits.
            out.literal = u"'" + widen(approximate.empty() ? number.plain() : approximate) + u"'";
            out.typeCode = HT_CHAR;
            return out;
        default:
            refuse(MYERR_07006, parameter, "a number cannot be converted to the parameter's SQL type");
    }
}

// Text bound to a numeric target must be a whole numeric literal, bound to a binary target hex
// digits, and bound to a date or time target one of ODBC's literal forms. Text and Other targets
// take it quoted as it is.
ConvertedParameter fromText(const WString& text, SQLSMALLINT sqlType, Target target, size_t parameter) {
    ConvertedParameter out;
    switch (target) {
        case Target::Integer:
        case Target::Bit:
        case Target::Decimal:
        case Target::Approximate: {
            Decimal number;
            const std::string narrow = toUtf8(text);
            if (!parseNumericLiteral(narrow, number))
                refuse(MYERR_22018, parameter, "the text is not a numeric literal");
            // Text has no C type code to keep, so integer targets get HT_BIGINT.
            return renderNumber(number, sqlType, target, std::string(), HT_BIGINT, parameter);
        }
        case Target::Binary: {
            // Two hex digits a byte.
            if (text.size() % 2 != 0)
                refuse(MYERR_22018, parameter, "binary text with an odd number of hex digits");
            for (char16_t c : text) {
                if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
                    refuse(MYERR_22018, parameter, "binary text with a character that is no hex digit");
            }
            // Hex digits keep the case given, whereas bytes from SQL_C_BINARY are written in upper
            // case.
            out.literal = u"X'" + text + u"'";
            out.typeCode = HT_BINARY;
            return out;
        }
        case Target::Date:
        case Target::Time:
        case Target::Timestamp: {
            Stamp s;
            if (!parseDateTime(toUtf8(text), s))
                refuse(MYERR_22018, parameter, "the text is not a date, time or timestamp literal");
            return renderStamp(s, target, true, parameter);
        }
        default:
            // Apostrophes inside the text are not doubled here.
            out.literal = u"'" + text + u"'";
            out.typeCode = HT_CHAR;
            return out;
    }
}

}  // namespace

ConvertedParameter convertParameter(OdbcDescRec& apdRecord, const OdbcDescRec* ipdRecord, SQLULEN row) {
    const auto cType = static_cast<SQLSMALLINT>(apdRecord.number(SQL_DESC_CONCISE_TYPE));
    // Without an IPD record the SQL type is 0, which maps to Other, and only character C types get
    // past the test below.
    const auto sqlType = ipdRecord ? static_cast<SQLSMALLINT>(ipdRecord->number(SQL_DESC_CONCISE_TYPE)) : 0;
    const Target target = targetOf(sqlType);
    const size_t parameter = apdRecord.recordNumber();

    const OdbcDescRec::BoundBytes bound = apdRecord.boundBytes(row);
    ConvertedParameter out;
    // The null indicator is checked before any C type or target; the literal is the bare keyword,
    // not a quoted string.
    if (bound.isNull) {
        out.isNull = true;
        out.literal = u"NULL";
        return out;
    }

    // C types and SQL types outside the conversion table keep the literal of their C type.
    auto legacy = [&] {
        ConvertedParameter kept;
        // The literal the APD record itself produces for this row, typed HT_UNKNOWN so that the C
        // type's code is used.
        kept.literal = apdRecord.getValueNameAsString(row);
        kept.typeCode = HT_UNKNOWN;
        return kept;
    };
    if (target == Target::Other && cType != SQL_C_CHAR && cType != SQL_C_WCHAR) return legacy();

    const unsigned char* data = bound.data;
    __int128 integer = 0;
    // Integer C types are handled before the switch. The Decimal is built from the magnitude's
    // digits with exponent 0, so -42 becomes negative digits "42".
    if (integerValue(cType, data, integer)) {
        if (target == Target::Binary || target == Target::Date || target == Target::Time ||
            target == Target::Timestamp) {
            refuse(MYERR_07006, parameter, "a number cannot be converted to the parameter's SQL type");
        }
        return renderNumber(decimalOf(integer < 0, integerText(integer < 0 ? -integer : integer), 0), sqlType,
                            target, std::string(), HT_UNKNOWN, parameter);
    }
    switch (cType) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
            return fromText(textOf(cType, data, bound.length, parameter), sqlType, target, parameter);
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE: {
            double value;
            std::string text;
            // A float is widened for the finiteness test, but its text comes from the float
            // itself.
            if (cType == SQL_C_FLOAT) {
                float f;
                std::memcpy(&f, data, sizeof f);
                value = f;
                text = shortestText(f);
            } else {
                std::memcpy(&value, data, sizeof value);
                text = shortestText(value);
            }
            if (!std::isfinite(value)) {
                // No literal of the server's dialect stands for these: they would be read as names.
                refuse(MYERR_22003, parameter, "NaN and infinite values have no SQL literal");
            }
            Decimal number;
            // The output of to_chars for a finite value, such as 1e+20 or -1.5, fits the literal
            // grammar parsed here.
            parseNumericLiteral(text, number);
            // Keep the sign of a negative zero.
            if (std::signbit(value)) number.negative = true;
            // Exact targets take the parsed digits, so range and fraction tests apply to the value
            // as printed: 2.5 bound as SQL_INTEGER raises 22001.
            if (target == Target::Decimal || target == Target::Integer || target == Target::Bit) {
                return renderNumber(number, sqlType, target, std::string(), HT_BIGINT, parameter);
            }
            return renderNumber(number, sqlType, target, text, HT_BIGINT, parameter);
        }
        case SQL_C_NUMERIC: {
            SQL_NUMERIC_STRUCT numeric;
            // Copying out keeps the read independent of the buffer's alignment.
            std::memcpy(&numeric, data, sizeof numeric);
            return renderNumber(numericStructValue(numeric), sqlType, target, std::string(), HT_BIGINT,
                                parameter);
        }
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: {
            Stamp s;
            if (cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE) {
                SQL_DATE_STRUCT d;
                std::memcpy(&d, data, sizeof d);
                // Fields are copied unchecked; renderStamp validates them afterward.
                s.year = d.year, s.month = d.month, s.day = d.day, s.hasDate = true;
            } else if (cType == SQL_C_TIME || cType == SQL_C_TYPE_TIME) {
                SQL_TIME_STRUCT t;
                std::memcpy(&t, data, sizeof t);
                // The time struct has no fraction, so fraction stays 0.
                s.hour = t.hour, s.minute = t.minute, s.second = t.second, s.hasTime = true;
            } else {
                SQL_TIMESTAMP_STRUCT t;
                std::memcpy(&t, data, sizeof t);
                s.year = t.year, s.month = t.month, s.day = t.day, s.hasDate = true;
                s.hour = t.hour, s.minute = t.minute, s.second = t.second, s.hasTime = true;
                s.fraction = t.fraction;
                // Tested here as well as in renderStamp so that the message names the fraction.
                if (t.fraction >= 1000000000u) refuse(MYERR_22007, parameter, "a fraction beyond a second");
            }
            // Numeric and binary targets refuse a date or time with 07006, before any validity
            // test runs.
            if (target != Target::Text && target != Target::Date && target != Target::Time &&
                target != Target::Timestamp) {
                refuse(MYERR_07006, parameter,
                       "a date or time cannot be converted to the parameter's SQL type");
            }
            return renderStamp(s, target, false, parameter);
        }
        case SQL_C_BINARY: {
            if (target == Target::Text) {
                // Bytes given for text are its characters.
                return fromText(textOf(SQL_C_CHAR, data, bound.length, parameter), sqlType, target,
                                parameter);
            }
            // Bytes bound to any target other than text or binary keep the record's own literal.
            if (target != Target::Binary) return legacy();
            static const char16_t digits[] = u"0123456789ABCDEF";
            out.literal = u"X'";
            // Two hex characters per byte, plus the X and two apostrophes.
            out.literal.reserve(static_cast<size_t>(bound.length) * 2 + 3);
            for (SQLLEN i = 0; i < bound.length; ++i) {
                out.literal += digits[data[i] >> 4];
                out.literal += digits[data[i] & 0x0f];
            }
            out.literal += u"'";
            out.typeCode = HT_BINARY;
            return out;
        }
        default:
            return legacy();
    }
}

}  // namespace quintrel
