/*
 * Turns SQL text into a flat list of tokens without losing any character. Blanks and comments
 * become Space tokens, and every token records its span in the source. Quoted strings and
 * backquoted names carry their decoded values. tokenize scans once from left to right, choosing a
 * branch by the current character; string literals go through readString, and a last pass joins
 * adjacent string literals. renderSqlite writes a token list, possibly rewritten by other code,
 * back as SQLite text, requoting strings and names through sqliteLiteral and sqliteIdentifier.
 * Malformed input raises SqlError.
 */
#include "SqlLexer.h"

#include <cctype>
#include <cstring>

namespace quintrel::devserver {
namespace {

// Bytes from 0x80 up count as word characters, so the bytes of a UTF-8 letter in a bare identifier
// stay inside one Word token.
bool isWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80;
}
// Digits may continue a word but never start one; a leading digit is routed to the number branch
// of tokenize.
bool isWordChar(unsigned char c) {
    return isWordStart(c) || std::isdigit(c);
}

// Reads a quoted string starting at text[pos] (the quote). Backslash escapes follow the dialect:
// \' \" \\ \n \t \r \b \Z and \0; \% and \_ keep their backslash for LIKE patterns; a doubled quote
// stands for one quote.
size_t readString(const std::string& text, size_t pos, std::string& value) {
    const char quote = text[pos];
    // The trailing NUL only ends the array as a C string, so find_first_of looks for just the
    // opening quote and the backslash; the other quote kind is copied as plain text, e.g. "it's"
    // keeps its apostrophe.
    const char specials[] = {quote, '\\', '\0'};
    size_t i = pos + 1;
    while (i < text.size()) {
        // Copy the run up to the next quote or backslash at once.
        const size_t stop = text.find_first_of(specials, i);
        // No quote or backslash is left, so the literal has no end and the throw after the loop
        // reports it.
        if (stop == std::string::npos) break;
        value.append(text, i, stop - i);
        i = stop;
        const char c = text[i];
        // A backslash as the very last character fails this test and is copied by the final else
        // branch; the scan then runs out and the literal counts as unterminated.
        if (c == '\\' && i + 1 < text.size()) {
            const char e = text[i + 1];
            switch (e) {
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case 'b':
                    value += '\b';
                    break;
                case 'Z':
                    value += '\x1a';
                    break;
                // An escaped zero is refused instead of putting a NUL byte into the value.
                case '0':
                    throw SqlError("NUL characters in string literals are not supported");
                // The kept backslash makes the ESCAPE '\' clause that the translator adds after
                // LIKE patterns read 'a\%' as a literal percent sign rather than a wildcard.
                case '%':
                case '_':
                    value += '\\';
                    value += e;
                    break;
                default:
                    value += e;
                    break;
            }
            i += 2;
        } else if (c == quote) {
            // A doubled quote decodes to one: 'it''s' gives it's, and the scan continues after
            // both quotes.
            if (i + 1 < text.size() && text[i + 1] == quote) {
                value += quote;
                i += 2;
            } else {
                // Index just past the closing quote, where tokenize resumes.
                return i + 1;
            }
        } else {
            value += c;
            ++i;
        }
    }
    throw SqlError("unterminated string literal");
}

bool isNumericSuffix(const std::string& letters) {
    // Suffix letters compare case-insensitively, so 10l and 10L both qualify.
    const std::string s = toUpper(letters);
    return s == "L" || s == "S" || s == "Y" || s == "BD";
}

// Tried in order and the first prefix match wins, so <=> must stay ahead of <= to be taken whole;
// a character that starts none of these becomes a one-character Punct.
const char* const kOperators[] = {"<=>", "<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};

}  // namespace

std::string toLower(std::string s) {
    // The cast to unsigned char keeps bytes above 0x7F, which are negative as plain char, inside
    // the range std::tolower accepts.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string toUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// upperWord must already be upper case, because only the token's text is folded: isWord("select")
// never matches.
bool Token::isWord(const char* upperWord) const {
    if (kind != TokenKind::Word || text.size() != std::strlen(upperWord)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upperWord[i]) return false;
    }
    return true;
}

std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t start = i;
        // add reads start and i by reference, so each branch must advance i before calling it; the
        // token's len is then i - start.
        auto add = [&tokens, &start, &i](TokenKind kind, std::string value) {
            tokens.push_back({kind, std::move(value), start, i - start});
        };
        if (std::isspace(c)) {
            while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            add(TokenKind::Space, text.substr(start, i - start));
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
            // The line comment stops before the newline, which the next round turns into its own
            // Space token.
            add(TokenKind::Space, text.substr(start, i - start));
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) throw SqlError("unterminated comment");
            i = end + 2;
            add(TokenKind::Space, text.substr(start, i - start));
        } else if (c == '\'' || c == '"') {
            std::string value;
            i = readString(text, i, value);
            add(TokenKind::String, value);
        } else if (c == '`') {
            // Inside backquotes a doubled backquote stands for one, and the text holds the name
            // without the surrounding backquotes.
            std::string name;
            ++i;
            for (;;) {
                if (i >= n) throw SqlError("unterminated quoted identifier");
                if (text[i] == '`') {
                    if (i + 1 < n && text[i + 1] == '`') {
                        name += '`';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text[i++];
            }
            add(TokenKind::Quoted, name);
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            // letters scans the word characters right after the digits, to tell a type suffix from
            // an identifier that starts with digits.
            size_t letters = i;
            while (letters < n && isWordChar(static_cast<unsigned char>(text[letters]))) ++letters;
            // A digit followed by e or E skips this branch so 1e5 reaches the exponent code; for a
            // number that starts with a dot, letters never moves because text[i] is the dot.
            if (letters > i && !(std::isdigit(c) && (text[i] == 'e' || text[i] == 'E'))) {
                // 10L, 2BD: numbers with a type suffix; 1abc: an identifier that starts with digits.
                const bool suffix = isNumericSuffix(text.substr(i, letters - i));
                // With a suffix the token text drops it, so 10L yields Number "10", while i moves
                // past it and the span still covers the L.
                const std::string word = text.substr(start, (suffix ? i : letters) - start);
                i = letters;
                add(suffix ? TokenKind::Number : TokenKind::Word, word);
                continue;
            }
            // An optional fraction: 3.25 and 3. are both read whole.
            if (i < n && text[i] == '.') {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            }
            // The exponent is taken only when a digit follows e and an optional sign; in 1ex the
            // number ends at 1 and ex is read next as a Word.
            if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
                }
            }
            add(TokenKind::Number, text.substr(start, i - start));
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(static_cast<unsigned char>(text[i]))) ++i;
            add(TokenKind::Word, text.substr(start, i - start));
        } else if (c == '?') {
            ++i;
            add(TokenKind::Parameter, "?");
        } else if (c == ':' && i + 1 < n && isWordStart(static_cast<unsigned char>(text[i + 1]))) {
            // A colon starts a named parameter only when a word character follows; the token text
            // keeps the colon, e.g. ":id". Any other colon becomes Punct.
            ++i;
            while (i < n && isWordChar(static_cast<unsigned char>(text[i]))) ++i;
            add(TokenKind::Parameter, text.substr(start, i - start));
        } else {
            std::string op(1, static_cast<char>(c));
            for (const char* candidate : kOperators) {
                if (text.compare(i, std::strlen(candidate), candidate) == 0) {
                    op = candidate;
                    break;
                }
            }
            i += op.size();
            add(TokenKind::Punct, op);
        }
    }
    // Adjacent string literals form one literal.
    std::vector<Token> merged;
    merged.reserve(tokens.size());
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind == TokenKind::String && !merged.empty()) {
            size_t back = merged.size();
            while (back > 0 && merged[back - 1].kind == TokenKind::Space) --back;
            if (back > 0 && merged[back - 1].kind == TokenKind::String) {
                merged[back - 1].text += tokens[k].text;
                merged[back - 1].len = tokens[k].pos + tokens[k].len - merged[back - 1].pos;
                merged.resize(back);
                continue;
            }
        }
        merged.push_back(std::move(tokens[k]));
    }
    return merged;
}

std::string sqliteLiteral(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    size_t from = 0;
    // Each quote found is copied and followed by a second one: it's becomes 'it''s'.
    for (size_t quote = value.find('\''); quote != std::string::npos; quote = value.find('\'', from)) {
        out.append(value, from, quote + 1 - from);
        out += '\'';
        from = quote + 1;
    }
    out.append(value, from, std::string::npos);
    out += '\'';
    return out;
}

std::string sqliteIdentifier(const std::string& name) {
    std::string out = "\"";
    // Double quotes inside a name are doubled: a"b becomes "a""b".
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string renderSqlite(const std::vector<Token>& tokens, size_t begin, size_t end) {
    std::string out;
    // The default end of npos is clamped, so a range past the size renders up to the last token.
    if (end > tokens.size()) end = tokens.size();
    for (size_t k = begin; k < end; ++k) {
        const Token& t = tokens[k];
        std::string piece;
        switch (t.kind) {
            case TokenKind::String:
                piece = sqliteLiteral(t.text);
                break;
            case TokenKind::Quoted:
                piece = sqliteIdentifier(t.text);
                break;
            default:
                piece = t.text;
                break;
        }
        // Only tokens whose rendered text is empty vanish, such as tokens blanked by rewrites;
        // strings and quoted names always produce at least their quotes.
        if (piece.empty()) continue;
        // Keep two words apart when a rewrite removed what stood between them.
        if (!out.empty() && isWordChar(static_cast<unsigned char>(out.back())) &&
            isWordChar(static_cast<unsigned char>(piece.front()))) {
            // Example: SELECT and x, with the blank between them emptied, come out as "SELECT x",
            // not "SELECTx".
            out += ' ';
        }
        out += piece;
    }
    return out;
}

}  // namespace quintrel::devserver
