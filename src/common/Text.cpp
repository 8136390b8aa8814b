/*
 * Converts text between SQLWCHAR buffers, the UTF-16 WString and UTF-8, and also holds a few small
 * parsing helpers. Reading from ODBC copies the code units as they are. Writing to a buffer cuts
 * the text to fit and always adds a terminator, and putCharacters reports the cut by comparing the
 * text's length with the capacity. The UTF-8 conversions pair and split surrogates themselves and
 * turn anything they cannot map into U+FFFD.
 */
#include "common/Text.h"

#include <cctype>
#include <cstring>

namespace quintrel {

size_t sqlWCharLength(const SQLWCHAR* text) {
    size_t n = 0;
    if (text) {
        while (text[n] != 0) ++n;
    }
    return n;
}

WString fromSqlWChar(const SQLWCHAR* text, SQLINTEGER length) {
    if (!text) return WString();
    // A negative length counts up to the terminator; a length of 0 gives an empty string without
    // reading the buffer.
    size_t n = length < 0 ? sqlWCharLength(text) : static_cast<size_t>(length);
    WString out(n, u'\0');
    if (n) std::memcpy(&out[0], text, n * sizeof(SQLWCHAR));
    return out;
}

size_t copyToSqlWChar(const WString& text, SQLWCHAR* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    // One slot is kept for the terminator: "hello" with capacity 4 writes "hel" and a 0, and
    // returns 3.
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n) std::memcpy(buffer, text.data(), n * sizeof(SQLWCHAR));
    buffer[n] = 0;
    return n;
}

bool putCharacters(const WString& text, SQLWCHAR* buffer, size_t capacity) {
    if (!buffer) return false;
    copyToSqlWChar(text, buffer, capacity);
    // "hello" needs 6 slots, so capacity 5 reports a cut; capacity 0 writes nothing and also
    // reports one.
    return text.size() >= capacity;
}

std::string toUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A pair joins into one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate with no low one after it, or a low surrogate on its own, is written
            // as U+FFFD.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string toUtf8(const WString& text) {
    return toUtf8(text.data(), text.size());
}

// On any invalid input it consumes a single byte, so the caller starts again at the next byte.
size_t decodeUtf8(const unsigned char* s, size_t n, size_t i, uint32_t& codePoint) {
    unsigned char b = s[i];
    if (b < 0x80) {
        codePoint = b;
        return 1;
    }
    uint32_t c;
    size_t extra;
    if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        extra = 3;
    } else {
        codePoint = 0xFFFD;
        return 1;
    }
    for (size_t k = 1; k <= extra; ++k) {
        // A sequence cut off by the end of the input, or with a byte that is not a continuation
        // byte, fails here.
        if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
            codePoint = 0xFFFD;
            return 1;
        }
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms are refused, along with surrogates and values above U+10FFFF: C0 80 decodes
    // to 0 using one extra byte, which is below 0x80, so it becomes U+FFFD.
    if ((extra == 1 && c < 0x80) || (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) ||
        c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        codePoint = 0xFFFD;
        return 1;
    }
    codePoint = c;
    return extra + 1;
}

WString fromUtf8(const char* text, size_t length) {
    WString out;
    // The output never holds more UTF-16 units than the input has bytes, so this reserve is
    // enough.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        uint32_t c = 0;
        i += decodeUtf8(bytes, length, i, c);
        // Splits back into a pair: 0x1F600 - 0x10000 = 0xF600 gives 0xD800 + 0x3D and 0xDC00 +
        // 0x200.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

WString fromUtf8(const std::string& text) {
    return fromUtf8(text.data(), text.size());
}

// Always returns at least one piece: an empty text gives one empty piece, and "a,,b," gives "a",
// "", "b", "".
std::vector<WString> splitAt(const WString& text, char16_t separator) {
    std::vector<WString> pieces;
    size_t start = 0;
    for (;;) {
        size_t cut = text.find(separator, start);
        pieces.push_back(text.substr(start, cut == WString::npos ? WString::npos : cut - start));
        if (cut == WString::npos) return pieces;
        start = cut + 1;
    }
}

bool parseSwitch(const std::string& text, bool& value) {
    // Only spaces and tabs count as blanks here; text that is empty or all blanks is rejected.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    std::string word = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* on : {"1", "true", "yes", "on"}) {
        if (word == on) return value = true, true;
    }
    for (const char* off : {"0", "false", "no", "off"}) {
        if (word == off) return value = false, true;
    }
    return false;
}

WString widen(const std::string& ascii) {
    return WString(ascii.begin(), ascii.end());
}

}  // namespace quintrel
