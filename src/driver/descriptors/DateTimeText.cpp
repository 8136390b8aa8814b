/*
 * Parses date, time and timestamp text with one hand-written scanner and turns the result into the
 * ODBC date, time and timestamp structures. parseDateTimeText skips blanks and looks at the first
 * run of digits to decide whether a date or a time comes first. It fills a DateTimeText through
 * readDate and readTime, which read fixed fields with readField and expect and reject impossible
 * calendar values. The three public converters go through parsed, which raises 22007 when the text
 * does not parse; they then demand the part they need and report parts they cannot hold through
 * fractionDropped.
 */
#include "driver/descriptors/DateTimeText.h"

#include <ctime>

#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A field of minDigits..maxDigits digits at text[i]; advances i.
bool readField(const char* text, size_t length, size_t& i, int minDigits, int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (i < length && isDigit(text[i]) && digits < maxDigits) {
        value = value * 10 + (text[i] - '0');
        ++i;
        ++digits;
    }
    // A digit right after the field means the field was too long: with maxDigits 2, "123" reads
    // 12, then sees '3' and fails rather than leaving a stray digit behind.
    return digits >= minDigits && !(i < length && isDigit(text[i]));
}

bool expect(const char* text, size_t length, size_t& i, char c) {
    if (i >= length || text[i] != c) return false;
    ++i;
    return true;
}

bool isLeapYear(int year) {
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // kDays is indexed by month - 1, so the month must already lie in 1..12.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool readDate(const char* text, size_t length, size_t& i, SQL_TIMESTAMP_STRUCT& value) {
    int year, month, day;
    if (!readField(text, length, i, 4, 4, year) || !expect(text, length, i, '-') ||
        !readField(text, length, i, 1, 2, month) || !expect(text, length, i, '-') ||
        !readField(text, length, i, 1, 2, day)) {
        return false;
    }
    // The checks short-circuit, so daysInMonth only ever sees months 1..12; 2020-02-30 fails
    // because February 2020 has 29 days.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    value.year = static_cast<SQLSMALLINT>(year);
    value.month = static_cast<SQLUSMALLINT>(month);
    value.day = static_cast<SQLUSMALLINT>(day);
    return true;
}

bool readTime(const char* text, size_t length, size_t& i, DateTimeText& out) {
    int hour, minute, second;
    if (!readField(text, length, i, 1, 2, hour) || !expect(text, length, i, ':') ||
        !readField(text, length, i, 1, 2, minute) || !expect(text, length, i, ':') ||
        !readField(text, length, i, 1, 2, second)) {
        return false;
    }
    // Only upper bounds are checked, because readField never yields a negative value.
    if (hour > 23 || minute > 59 || second > 59) return false;
    out.value.hour = static_cast<SQLUSMALLINT>(hour);
    out.value.minute = static_cast<SQLUSMALLINT>(minute);
    out.value.second = static_cast<SQLUSMALLINT>(second);
    // The fraction is kept in nanoseconds: ".5" reads 5 with one digit and is padded to 500000000;
    // ".1234567891" keeps 123456789 and sets fractionCut for the nonzero tenth digit.
    if (i < length && text[i] == '.') {
        ++i;
        SQLUINTEGER fraction = 0;
        int digits = 0;
        for (; i < length && isDigit(text[i]); ++i, ++digits) {
            if (digits < 9) {
                fraction = fraction * 10 + static_cast<SQLUINTEGER>(text[i] - '0');
            } else if (text[i] != '0') {
                out.fractionCut = true;
            }
        }
        // A point with no digits after it, as in "10:00:00.", is not a time.
        if (digits == 0) return false;
        for (; digits < 9; ++digits) fraction *= 10;
        out.value.fraction = fraction;
    }
    return true;
}

[[noreturn]] void invalid() {
    THROW_ODBC(MYERR_22007, u"Invalid datetime format");
}

DateTimeText parsed(const char* text, size_t length) {
    DateTimeText out;
    // Raises 22007 instead of returning false, which each public converter below relies on.
    if (!parseDateTimeText(text, length, out)) invalid();
    return out;
}

}  // namespace

bool parseDateTimeText(const char* text, size_t length, DateTimeText& out) {
    // Reset first, so flags and fields from an earlier value never survive into this one.
    out = DateTimeText();
    size_t i = 0;
    while (i < length && isBlank(text[i])) ++i;
    // A date starts with four digits and a hyphen, a time with one or two digits and a colon.
    size_t digits = 0;
    while (i + digits < length && isDigit(text[i + digits])) ++digits;
    // Only a run of exactly four digits followed by '-' is read as a date; "12:30:00" and any
    // other text go to readTime, which rejects what is not a time.
    if (digits == 4 && i + digits < length && text[i + digits] == '-') {
        if (!readDate(text, length, i, out.value)) return false;
        out.hasDate = true;
        size_t gap = i;
        while (gap < length && text[gap] == ' ') ++gap;
        // A time joins the date only after at least one space and only when it starts with a
        // digit; "2020-01-02T10:00" takes no time here and then fails the end check below.
        if (gap > i && gap < length && isDigit(text[gap])) {
            i = gap;
            if (!readTime(text, length, i, out)) return false;
            out.hasTime = true;
        }
    } else {
        if (!readTime(text, length, i, out)) return false;
        out.hasTime = true;
    }
    while (i < length && isBlank(text[i])) ++i;
    // Anything left after the value and its trailing blanks makes the whole text invalid.
    return i == length;
}

SQL_DATE_STRUCT dateOfText(const char* text, size_t length, bool& fractionDropped) {
    const DateTimeText t = parsed(text, length);
    if (!t.hasDate) invalid();
    // A date target has no place for a time of day, so any nonzero time part counts as dropped.
    if (t.value.hour || t.value.minute || t.value.second || t.value.fraction || t.fractionCut)
        fractionDropped = true;
    return SQL_DATE_STRUCT{t.value.year, t.value.month, t.value.day};
}

SQL_TIME_STRUCT timeOfText(const char* text, size_t length, bool& fractionDropped) {
    const DateTimeText t = parsed(text, length);
    if (!t.hasTime) invalid();
    // Seconds are the smallest unit a time structure holds, so any fraction counts as dropped.
    if (t.value.fraction || t.fractionCut) fractionDropped = true;
    return SQL_TIME_STRUCT{t.value.hour, t.value.minute, t.value.second};
}

SQL_TIMESTAMP_STRUCT timestampOfText(const char* text, size_t length, bool& fractionDropped) {
    DateTimeText t = parsed(text, length);
    if (t.fractionCut) fractionDropped = true;
    // localtime_r counts years from 1900 and months from 0, hence the adjustments to today's local
    // date.
    if (!t.hasDate) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        t.value.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
        t.value.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
        t.value.day = static_cast<SQLUSMALLINT>(local.tm_mday);
    }
    return t.value;
}

}  // namespace quintrel
