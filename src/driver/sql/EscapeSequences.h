// Rewriting of ODBC escape sequences ({d ...}, {fn ...}, {call ...}, LIKE ... {escape ...}, ...)
// into the server's dialect.
#pragma once

#include <cstdint>
#include <string>

#include "common/Text.h"

namespace quintrel {

// Deepest nesting of escape sequences a text may have; deeper texts are refused before they are parsed.
constexpr int32_t kMaxEscapeNesting = 256;

// `failed` of a text whose escape sequences nest deeper than kMaxEscapeNesting.
constexpr int32_t ESCAPE_NESTED_TOO_DEEP = -2;

struct EscapeParseResult {
    WString text;        // the rewritten SQL; empty on failure
    int32_t length = 0;  // bytes of the rewritten UTF-8 text
    int32_t failed = 0;  // 0 on success, -1 on a syntax error, ESCAPE_NESTED_TOO_DEEP
    WString message;     // on failure, why
};

// Rewrites the escape sequences of a UTF-8 SQL text. Text outside escapes is kept byte for byte,
// whitespace and comments included. Syntax errors, also an unterminated literal or comment, fail.
EscapeParseResult parseEscapeSequences(const std::string& sqlUtf8);

// The deepest nesting of escape sequences in a UTF-8 SQL text, in one pass and without recursion: every
// "{" followed by an escape keyword (or "?") opens a level, every "}" closes one. It is never below the
// depth the parser reaches. -1 when a quoted literal or a comment is not terminated (the lexer refuses
// such a text).
int32_t escapeNestingDepth(const std::string& sqlUtf8);

}  // namespace quintrel
