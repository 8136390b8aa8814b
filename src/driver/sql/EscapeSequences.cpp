#include "driver/sql/EscapeSequences.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "common/Logging.h"
#include "driver/sql/EscapeRewrite.h"

// The generated headers define a macro per token type (WS, COMMENT, ...) and undefine EOF: keep them last.
#include "driver/sql/EscapeParserLexer.h"
#include "driver/sql/EscapeParserParser.h"

namespace {

void setTokenText(pANTLR3_COMMON_TOKEN token, const std::string& text) {
    if (!token) return;
    if (token->strFactory) {
        pANTLR3_STRING replacement = token->strFactory->newPtr8(
            token->strFactory, reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(text.data())),
            static_cast<ANTLR3_UINT32>(text.size()));
        if (replacement) token->setText(token, replacement);
    }
}

std::string tokenText(pANTLR3_COMMON_TOKEN token) {
    pANTLR3_STRING text = token->getText(token);
    if (!text || !text->chars) return std::string();
    return std::string(reinterpret_cast<const char*>(text->chars), text->len);
}

// The runtime prints recognition errors to stderr by default; they belong in the driver's log.
void logRecognitionError(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8* /*tokenNames*/) {
    pANTLR3_EXCEPTION exception = recognizer->state->exception;
    if (!exception) {
        QLOG_DEBUG("escape parser: syntax error");
        return;
    }
    const char* kind = recognizer->type == ANTLR3_TYPE_LEXER ? "lexical" : "syntax";
    QLOG_DEBUG("escape parser: " << kind << " error at line " << exception->line << ":"
                                 << exception->charPositionInLine << ": "
                                 << (exception->message ? static_cast<const char*>(exception->message) : "")
                                 << " (expecting token type " << exception->expecting << ")");
}

// Owns the recognizer chain and frees it in reverse order of creation.
struct Recognizers {
    pANTLR3_INPUT_STREAM input = nullptr;
    pEscapeParserLexer lexer = nullptr;
    pANTLR3_COMMON_TOKEN_STREAM tokens = nullptr;
    pEscapeParserParser parser = nullptr;

    ~Recognizers() {
        if (parser) parser->free(parser);
        if (tokens) tokens->free(tokens);
        if (lexer) lexer->free(lexer);
        if (input) input->close(input);
    }
};

quintrel::EscapeParseResult failure(const char16_t* message) {
    quintrel::EscapeParseResult result;
    result.failed = -1;
    result.message = message;
    return result;
}

}  // namespace

extern "C" void escapeRewriteText(pANTLR3_COMMON_TOKEN token, const char* text) {
    setTokenText(token, text ? std::string(text) : std::string());
}

extern "C" void escapeRewriteLikePattern(pANTLR3_COMMON_TOKEN pattern,
                                         pANTLR3_COMMON_TOKEN escapeCharLiteral) {
    if (!pattern || !escapeCharLiteral) return;
    const std::string literal = tokenText(escapeCharLiteral);
    if (literal.size() < 2) return;
    // The character after the opening quote; for the form '\x' that is the backslash.
    const char escapeChar = literal[1];
    std::string text = tokenText(pattern);
    for (char& c : text) {
        if (c == escapeChar) c = '\\';
    }
    setTokenText(pattern, text);
}

namespace quintrel {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters that end a keyword (the lexer's delimiters).
bool isDelimiter(char c) {
    return isBlank(c) || c == '"' || c == '\'' || c == '-' || c == '/' || c == '=' || c == '?' || c == '{' ||
           c == '}';
}

// Position after the comment that starts at i, or i when none starts there; npos when it is not closed.
size_t skipComment(const std::string& text, size_t i) {
    if (i + 1 >= text.size()) return i;
    const char a = text[i];
    const char b = text[i + 1];
    if ((a == '-' && b == '-') || (a == '/' && b == '/')) {
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        return i;
    }
    if (a == '/' && b == '*') {
        const size_t end = text.find("*/", i + 2);
        return end == std::string::npos ? std::string::npos : end + 2;
    }
    return i;
}

// True when the text at i (after a "{" and any blanks or comments) starts an escape head.
bool startsEscapeHead(const std::string& text, size_t i) {
    if (i < text.size() && text[i] == '?') return true;
    static const char* const keywords[] = {"FN", "CALL", "D", "T", "TS", "OJ", "ESCAPE"};
    for (const char* keyword : keywords) {
        size_t n = 0;
        while (keyword[n] && i + n < text.size() &&
               (text[i + n] == keyword[n] || text[i + n] == keyword[n] + ('a' - 'A'))) {
            ++n;
        }
        if (keyword[n] == '\0' && (i + n == text.size() || isDelimiter(text[i + n]))) return true;
    }
    return false;
}

}  // namespace

int32_t escapeNestingDepth(const std::string& text) {
    int64_t depth = 0;
    int64_t deepest = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A quoted literal: a backslash takes the next character with it.
            size_t j = i + 1;
            while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
            if (j >= text.size()) return -1;
            i = j + 1;
            continue;
        }
        const size_t afterComment = skipComment(text, i);
        if (afterComment == std::string::npos) return -1;
        if (afterComment != i) {
            i = afterComment;
            continue;
        }
        if (c == '{') {
            size_t j = i + 1;
            for (;;) {
                while (j < text.size() && isBlank(text[j])) ++j;
                const size_t next = skipComment(text, j);
                if (next == std::string::npos) return -1;
                if (next == j) break;
                j = next;
            }
            if (startsEscapeHead(text, j)) deepest = std::max(deepest, ++depth);
        } else if (c == '}' && depth > 0) {
            --depth;
        }
        ++i;
    }
    return static_cast<int32_t>(std::min<int64_t>(deepest, std::numeric_limits<int32_t>::max()));
}

EscapeParseResult parseEscapeSequences(const std::string& sqlUtf8) {
    if (sqlUtf8.size() > std::numeric_limits<ANTLR3_UINT32>::max()) {
        return failure(u"EscapeSyntaxException: There are syntax errors.");
    }
    // The parser recurses once per level and its error recovery grows with the square of the depth: the
    // depth is bounded before it runs, and a text the lexer refuses fails here in one pass.
    const int32_t depth = escapeNestingDepth(sqlUtf8);
    if (depth < 0) return failure(u"EscapeSyntaxException: There are syntax errors.");
    if (depth > kMaxEscapeNesting) {
        EscapeParseResult result;
        result.failed = ESCAPE_NESTED_TOO_DEEP;
        result.message = u"Escape sequences nested " + widen(std::to_string(depth)) +
                         u" levels deep; at most " + widen(std::to_string(kMaxEscapeNesting)) +
                         u" levels are allowed";
        return result;
    }
    // Without braces there is no escape to rewrite: the text is its own result, and the recognisers are not
    // built.
    if (depth == 0 && sqlUtf8.find_first_of("{}") == std::string::npos) {
        EscapeParseResult result;
        result.text = fromUtf8(sqlUtf8);
        result.length = static_cast<int32_t>(sqlUtf8.size());
        return result;
    }
    Recognizers r;
    // Bytes, not code points: every byte of a multi-byte character is an ordinary character to the
    // lexer, so non-ASCII text passes through unchanged whatever it contains.
    static char streamName[] = "command";
    r.input = antlr3StringStreamNew(reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(sqlUtf8.data())),
                                    ANTLR3_ENC_8BIT, static_cast<ANTLR3_UINT32>(sqlUtf8.size()),
                                    reinterpret_cast<pANTLR3_UINT8>(streamName));
    if (r.input) r.lexer = EscapeParserLexerNew(r.input);
    if (!r.lexer)
        return failure(u"EscapeSyntaxException: Unable to create the lexer due to malloc() failure");
    r.lexer->pLexer->rec->displayRecognitionError = logRecognitionError;

    r.tokens = antlr3CommonTokenStreamSourceNew(ANTLR3_SIZE_HINT, TOKENSOURCE(r.lexer));
    if (r.tokens) r.parser = EscapeParserParserNew(r.tokens);
    if (!r.parser) return failure(u"EscapeSyntaxException: Out of memory trying to allocate parser");
    r.parser->pParser->rec->displayRecognitionError = logRecognitionError;

    r.parser->statement(r.parser);

    if (r.parser->pParser->rec->state->errorCount > 0 || r.lexer->pLexer->rec->state->errorCount > 0) {
        return failure(u"EscapeSyntaxException: There are syntax errors.");
    }

    std::string rewritten;
    rewritten.reserve(sqlUtf8.size() + 16);
    pANTLR3_VECTOR all = r.tokens->getTokens(r.tokens);
    for (ANTLR3_UINT32 i = 0; all && i < all->count; ++i) {
        auto token = static_cast<pANTLR3_COMMON_TOKEN>(all->get(all, i));
        if (!token || token->getType(token) == ANTLR3_TOKEN_EOF) continue;
        rewritten += tokenText(token);
    }

    EscapeParseResult result;
    result.text = fromUtf8(rewritten);
    result.length = static_cast<int32_t>(rewritten.size());
    return result;
}

}  // namespace quintrel
