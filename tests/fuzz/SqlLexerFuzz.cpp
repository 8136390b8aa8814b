// The SQL lexer on its own: the input is the text, lexed as UTF-8 and as UTF-16 (each byte one code unit).
// Checks: the tokens cover the text without gaps, each opens (and, when closed, ends) with the marks of its
// kind, both forms give the same tokens, and the statements hold no blank, comment or semicolon at their
// edges and no semicolon inside.
#include <string>

#include "FuzzSupport.h"
#include "common/SqlLexer.h"

using namespace quintrel::sql;
using quintrel::fuzz::fail;

namespace {

void checkTokens(const std::string& text, const Lexed<std::string>& lexed) {
    size_t expected = 0;
    for (size_t t = 0; t < lexed.tokens.size(); ++t) {
        const Token& token = lexed.tokens[t];
        if (token.begin != expected || token.end <= token.begin || token.end > text.size())
            fail("tokens leave a gap, overlap or are empty");
        expected = token.end;
        const char first = text[token.begin];
        const char last = text[token.end - 1];
        const size_t length = token.end - token.begin;
        // The last token of an unterminated text is cut off by the end of the text.
        const bool closed = !(lexed.unterminated && t + 1 == lexed.tokens.size());
        switch (token.kind) {
            case Token::Literal:
                if ((first != '\'' && first != '"') || (closed && (length < 2 || last != first)))
                    fail("a literal without its quotes");
                break;
            case Token::QuotedName:
                if (first != '`' || (closed && (length < 2 || last != '`'))) fail("a quoted name without backquotes");
                break;
            case Token::Comment:
                if (text.compare(token.begin, 2, "--") != 0 && text.compare(token.begin, 2, "/*") != 0)
                    fail("a comment that opens without a comment mark");
                if (first == '/' && closed && (length < 4 || text.compare(token.end - 2, 2, "*/") != 0))
                    fail("a closed block comment without its end mark");
                break;
            case Token::Marker:
            case Token::Semicolon:
            case Token::Nul:
            case Token::Other:
                if (length != 1) fail("a one-character token of another length");
                break;
            default:
                break;
        }
    }
    if (expected != text.size()) fail("the tokens stop before the end of the text");
    if (lexed.unterminated && lexed.tokens.empty()) fail("an empty text is unterminated");

    for (const StatementSpan& statement : lexed.statements()) {
        if (statement.firstToken >= statement.endToken || statement.endToken > lexed.tokens.size())
            fail("a statement outside the tokens");
        for (size_t t = statement.firstToken; t < statement.endToken; ++t) {
            const Token::Kind kind = lexed.tokens[t].kind;
            const bool edge = t == statement.firstToken || t + 1 == statement.endToken;
            if (kind == Token::Semicolon || (edge && (kind == Token::Blank || kind == Token::Comment)))
                fail("a statement holds a semicolon or starts or ends with a blank or comment");
        }
        lexed.keyword(text, statement);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Lexed<std::string> lexed = lex(text);
    checkTokens(text, lexed);

    std::u16string wide(size, u'\0');
    for (size_t i = 0; i < size; ++i) wide[i] = data[i];
    const Lexed<std::u16string> lexedWide = lex(wide);
    if (lexedWide.unterminated != lexed.unterminated || lexedWide.tokens.size() != lexed.tokens.size())
        fail("UTF-8 and UTF-16 forms lex differently");
    for (size_t t = 0; t < lexed.tokens.size(); ++t) {
        const Token& a = lexed.tokens[t];
        const Token& b = lexedWide.tokens[t];
        if (a.kind != b.kind || a.begin != b.begin || a.end != b.end)
            fail("UTF-8 and UTF-16 forms lex differently");
    }
    if (findNul(text) != text.find('\0') || findNul(wide) != findNul(text))
        fail("findNul misses the first NUL");
    if (isOneReadOnlyStatement(text) != isOneReadOnlyStatement(wide))
        fail("UTF-8 and UTF-16 forms differ on being one read-only statement");
    return 0;
}
