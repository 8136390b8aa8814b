// Wide (UTF-16) text as the ODBC layer keeps it, and the conversions at its edges.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quintrel {

// The driver's wide string: UTF-16 code units, the layout of SQLWCHAR.
using WString = std::u16string;
static_assert(sizeof(char16_t) == sizeof(SQLWCHAR), "SQLWCHAR must be 16 bits");

// Characters of a SQLWCHAR argument: `length` characters, or up to the terminator for SQL_NTS
// (and for any other negative length). A null pointer gives an empty string.
WString fromSqlWChar(const SQLWCHAR* text, SQLINTEGER length = SQL_NTS);

// Number of characters before the terminator.
size_t sqlWCharLength(const SQLWCHAR* text);

// Copies `text` into a SQLWCHAR buffer of `capacity` characters, always terminated when capacity > 0.
// Returns the number of characters written (without the terminator).
size_t copyToSqlWChar(const WString& text, SQLWCHAR* buffer, size_t capacity);

// Copies `text` into a buffer of `capacity` characters (cut and terminated) as an ODBC output of the W
// functions counted in characters; true when the buffer could not take the text and its terminator. A null
// buffer takes nothing and is not a cut.
bool putCharacters(const WString& text, SQLWCHAR* buffer, size_t capacity);

// UTF-16 <-> UTF-8. Unpaired surrogates become U+FFFD; invalid UTF-8 bytes become U+FFFD.
std::string toUtf8(const WString& text);
std::string toUtf8(const char16_t* text, size_t length);
WString fromUtf8(const std::string& text);
WString fromUtf8(const char* text, size_t length);

// Decodes the UTF-8 sequence at text[i] (i < length) into codePoint and returns its length in bytes.
// An invalid, overlong or cut sequence decodes one byte at a time as U+FFFD.
size_t decodeUtf8(const unsigned char* text, size_t length, size_t i, uint32_t& codePoint);

// Splits at every separator; adjacent separators give empty pieces.
std::vector<WString> splitAt(const WString& text, char16_t separator);

// A switch setting: 1/0, true/false, yes/no or on/off in any case, blanks around it ignored. False when the
// text is none of these (value is then left alone).
bool parseSwitch(const std::string& text, bool& value);

// ASCII-only widening for literals built at run time.
WString widen(const std::string& ascii);

}  // namespace quintrel
