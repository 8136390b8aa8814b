#include "common/SqlLexer.h"

#include <type_traits>

namespace quintrel::sql {

// An opening mark switches region_ and is returned as part of the new region. A closing mark is
// returned in the old region and only then switches back, so every character of both marks falls
// inside the region's token.
RegionTracker::Region RegionTracker::feed(char32_t c, char32_t next) {
    switch (region_) {
        case Outside:
            if (c == U'\'')
                region_ = Apostrophes;
            else if (c == U'"')
                region_ = DoubleQuotes;
            else if (c == U'`')
                region_ = Backquotes;
            else if (c == U'-' && next == U'-')
                region_ = LineComment;
            else if (c == U'/' && next == U'*') {
                region_ = BlockComment;
                openingStar_ = true;
            }
            return region_;
        case Apostrophes:
        case DoubleQuotes: {
            const Region region = region_;
            // The escaped character never closes the literal: in 'a\'b' the second apostrophe is
            // read as text.
            if (escaped_) {
                escaped_ = false;
            } else if (c == U'\\') {
                escaped_ = true;
            } else if (c == (region == Apostrophes ? U'\'' : U'"')) {
                // A doubled quote closes the literal and opens it again at once.
                region_ = Outside;
            }
            return region;
        }
        case Backquotes:
            // A doubled backquote closes the name here, and the next character opens it again,
            // which gives two adjacent QuotedName tokens.
            if (c == U'`') region_ = Outside;
            return Backquotes;
        case LineComment:
            // The line break itself belongs to the comment.
            if (c == U'\n' || c == U'\r') region_ = Outside;
            return LineComment;
        case BlockComment:
            if (openingStar_) {
                openingStar_ = false;
            } else if (closingSlash_) {
                closingSlash_ = false;
                region_ = Outside;
            } else if (c == U'*' && next == U'/') {
                closingSlash_ = true;
            }
            return BlockComment;
    }
    return region_;
}

namespace {

template <typename Text>
char32_t at(const Text& text, size_t i) {
    if (i >= text.size()) return 0;
    // Past the end this gives 0, which also means "no next character". Widening through the
    // unsigned type keeps UTF-8 bytes above 0x7F positive rather than sign-extending them.
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(text[i]));
}

bool isBlank(char32_t c) {
    // Space plus tab, line feed, vertical tab, form feed and carriage return (0x09 through 0x0D).
    return c == U' ' || (c >= U'\t' && c <= U'\r');
}

bool isWordCharacter(char32_t c) {
    // Every byte of a multi-byte UTF-8 character, and every UTF-16 unit above 0x7F, counts as part
    // of a word.
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
           c == U'$' || c >= 0x80;
}

Token::Kind kindOf(RegionTracker::Region region) {
    switch (region) {
        case RegionTracker::Apostrophes:
        case RegionTracker::DoubleQuotes:
            return Token::Literal;
        case RegionTracker::Backquotes:
            return Token::QuotedName;
        // Only the two comment regions reach this case, because lex calls this only for regions
        // other than Outside.
        default:
            return Token::Comment;
    }
}

}  // namespace

template <typename Text>
Lexed<Text> lex(const Text& text) {
    Lexed<Text> lexed;
    RegionTracker tracker;
    size_t i = 0;
    while (i < text.size()) {
        const size_t begin = i;
        const char32_t c = at(text, i);
        const RegionTracker::Region region = tracker.feed(c, at(text, i + 1));
        ++i;
        if (region != RegionTracker::Outside) {
            // A quoted or commented region runs to the character that returns the tracker outside.
            while (i < text.size() && tracker.current() != RegionTracker::Outside) {
                tracker.feed(at(text, i), at(text, i + 1));
                ++i;
            }
            // For 'a''b' this token ends after the second apostrophe, and the third one starts a
            // new Literal token, so a doubled quote gives two adjacent literals.
            lexed.tokens.push_back({kindOf(region), begin, i});
            continue;
        }
        Token::Kind kind = Token::Other;
        if (isBlank(c)) {
            while (i < text.size() && isBlank(at(text, i))) ++i;
            kind = Token::Blank;
        } else if (isWordCharacter(c)) {
            while (i < text.size() && isWordCharacter(at(text, i))) ++i;
            kind = Token::Word;
        } else if (c == U'?') {
            kind = Token::Marker;
        } else if (c == U';') {
            kind = Token::Semicolon;
        } else if (c == 0) {
            kind = Token::Nul;
        }
        lexed.tokens.push_back({kind, begin, i});
    }
    // A line comment ends with the text; anything else still open is cut off.
    lexed.unterminated =
        tracker.current() != RegionTracker::Outside && tracker.current() != RegionTracker::LineComment;
    return lexed;
}

template <typename Text>
std::vector<StatementSpan> Lexed<Text>::statements() const {
    std::vector<StatementSpan> found;
    size_t first = tokens.size();  // first significant token of the current statement
    size_t last = 0;               // one past its last significant token
    auto close = [&] {
        // Empty statements are dropped: in "select 1;;" the second semicolon finds first ==
        // tokens.size() and last == 0, so only one span is kept.
        if (first < last) found.push_back({first, last});
        first = tokens.size();
        last = 0;
    };
    for (size_t t = 0; t < tokens.size(); ++t) {
        const Token::Kind kind = tokens[t].kind;
        if (kind == Token::Semicolon) {
            close();
        } else if (kind != Token::Blank && kind != Token::Comment) {
            if (first == tokens.size()) first = t;
            last = t + 1;
        }
    }
    close();
    return found;
}

template <typename Text>
std::string Lexed<Text>::keyword(const Text& text, const StatementSpan& statement, size_t* after) const {
    size_t t = statement.firstToken;
    while (t < statement.endToken &&
           (tokens[t].kind == Token::Blank || tokens[t].kind == Token::Comment ||
            (tokens[t].kind == Token::Other && at(text, tokens[t].begin) == U'('))) {
        ++t;
    }
    std::string word;
    if (t < statement.endToken && tokens[t].kind == Token::Word) {
        for (size_t i = tokens[t].begin; i < tokens[t].end; ++i) {
            const char32_t c = at(text, i);
            // Non-ASCII characters become "?", so a word holding any of them can never equal one
            // of the ASCII keywords it is compared with.
            word += c >= U'A' && c <= U'Z' ? static_cast<char>(c - U'A' + U'a')
                    : c < 0x80             ? static_cast<char>(c)
                                           : '?';
        }
        ++t;
    }
    if (after) *after = t;
    return word;
}

template <typename Text>
size_t findNul(const Text& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 0) return i;
    }
    return Text::npos;
}

template <typename Text>
bool isOneReadOnlyStatement(const Text& text) {
    const Lexed<Text> lexed = lex(text);
    // findNul scans the whole text, so a NUL inside a literal or comment is refused too.
    if (lexed.unterminated || findNul(text) != Text::npos) return false;
    const std::vector<StatementSpan> statements = lexed.statements();
    // Zero statements (only blanks or comments) and two or more statements both fail.
    if (statements.size() != 1) return false;
    size_t next = 0;
    const std::string word = lexed.keyword(text, statements[0], &next);
    static const char* const kReadOnly[] = {"select", "show", "describe", "desc", "values", "use", "set"};
    for (const char* readOnly : kReadOnly) {
        if (word == readOnly) return true;
    }
    if (word != "explain") return false;
    // "explain analyze" runs the statement it explains.
    while (next < statements[0].endToken &&
           (lexed.tokens[next].kind == Token::Blank || lexed.tokens[next].kind == Token::Comment)) {
        ++next;
    }
    const StatementSpan rest{next, statements[0].endToken};
    // keyword skips blanks, comments and parentheses in the rest, so "EXPLAIN ANALYZE select 1"
    // gives "analyze" and false, while "explain select 1" gives "select" and true.
    return lexed.keyword(text, rest) != "analyze";
}

// These explicit instantiations match the extern declarations in the header, so other translation
// units use them instead of instantiating their own.
template struct Lexed<std::string>;
template struct Lexed<std::u16string>;
template Lexed<std::string> lex(const std::string&);
template Lexed<std::u16string> lex(const std::u16string&);
template size_t findNul(const std::string&);
template size_t findNul(const std::u16string&);
template bool isOneReadOnlyStatement(const std::string&);
template bool isOneReadOnlyStatement(const std::u16string&);

}  // namespace quintrel::sql
