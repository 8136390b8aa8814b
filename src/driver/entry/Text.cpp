/*
 * Converts text between SQLWCHAR buffers, the WString type and UTF-8 std::string. The SQLWCHAR
 * helpers copy code units unchanged and assume SQLWCHAR and the WString unit have the same size.
 * The UTF-8 pair encode and decode by hand: surrogate pairs become four-byte sequences and back
 * again, and malformed input becomes U+FFFD instead of failing.
 */
#include "driver/entry/Text.h"

#include <cstring>

namespace quintrel {

// A null pointer counts as length 0, just like an empty terminated string.
size_t sqlWCharLength(const SQLWCHAR* text) {
    size_t n = 0;
    if (text) {
        while (text[n] != 0) ++n;
    }
    return n;
}

// A negative length means the text is terminated, so it is measured instead. A zero length or a
// null pointer yields an empty string.
WString fromSqlWChar(const SQLWCHAR* text, SQLINTEGER length) {
    if (!text) return WString();
    size_t n = length < 0 ? sqlWCharLength(text) : static_cast<size_t>(length);
    WString out(n, u'\0');
    if (n) std::memcpy(&out[0], text, n * sizeof(SQLWCHAR));
    return out;
}

size_t copyToSqlWChar(const WString& text, SQLWCHAR* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    // Truncates to leave room for the terminator, which is always written. A five-unit text with
    // capacity 4 copies three units, writes 0 at buffer[3] and returns 3.
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n) std::memcpy(buffer, text.data(), n * sizeof(SQLWCHAR));
    buffer[n] = 0;
    return n;
}

std::string toUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one joins into one code point. For 0xD83D, 0xDE00 the
        // result is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which the last branch below writes
        // as four bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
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

std::string toUtf8(const WString& text) { return toUtf8(text.data(), text.size()); }

WString fromUtf8(const char* text, size_t length) {
    WString out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char b = s[i];
        uint32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        bool valid = true;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= length || (s[i + k] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // A truncated, overlong, out-of-range or surrogate sequence becomes one U+FFFD and skips
        // only its lead byte. The bytes that follow are then decoded afresh, so one bad byte does
        // not swallow valid characters after it.
        if (!valid || (extra == 1 && c < 0x80) || (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) ||
            c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        // Code points above the 16-bit range are split back into a high and a low surrogate, the
        // inverse of the join in toUtf8.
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

WString fromUtf8(const std::string& text) { return fromUtf8(text.data(), text.size()); }

// Each byte becomes one code unit with no decoding, so multi-byte UTF-8 input is not combined
// here.
WString widen(const std::string& ascii) { return WString(ascii.begin(), ascii.end()); }

}  // namespace quintrel
