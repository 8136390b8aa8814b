// Dates, times and timestamps written as text: the one reader that validates them, and their conversion
// into the ODBC date and time structures with the truncation rules of a fetch.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

namespace quintrel {

// A date (yyyy-mm-dd), a time (hh:mm:ss[.f...]) or a timestamp (both, separated by blanks),
// with blanks around it allowed.
struct DateTimeText {
    bool hasDate = false;
    bool hasTime = false;
    SQL_TIMESTAMP_STRUCT value{};  // fraction in nanoseconds
    bool fractionCut = false;      // nonzero digits after the ninth fractional digit were dropped
};

// False when the text is none of the forms or names no real date or time (2020-02-30, 10:99:99).
bool parseDateTimeText(const char* text, size_t length, DateTimeText& out);

// The structures of a fetch (22007 when the text is not a value of that kind); fractionDropped is set
// when a nonzero part of the value had no place in the target.
SQL_DATE_STRUCT dateOfText(const char* text, size_t length, bool& fractionDropped);
SQL_TIME_STRUCT timeOfText(const char* text, size_t length, bool& fractionDropped);
// A time of day alone takes today's date.
SQL_TIMESTAMP_STRUCT timestampOfText(const char* text, size_t length, bool& fractionDropped);

}  // namespace quintrel
