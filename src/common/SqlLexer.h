// The lexical structure of SQL text as the server's dialect has it, for every decision the driver takes on
// a statement's text (parameter markers, the statement's kind, NUL characters, whether a lost reply may be
// answered by sending the text again):
//   string literals in apostrophes or double quotes: a backslash escapes the next character, a doubled
//     quote stands for one quote;
//   names in backquotes: a doubled backquote stands for one;
//   "--" comments to the end of the line ("\n" or "\r"), "/* */" comments (not nested).
// Works on UTF-8 (std::string) and UTF-16 (std::u16string) text alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quintrel::sql {

// Follows the regions of a text one character at a time.
class RegionTracker {
  public:
    enum Region : uint8_t { Outside, Apostrophes, DoubleQuotes, Backquotes, LineComment, BlockComment };

    Region current() const { return region_; }

    // The region character `c` belongs to, `next` being the character after it (0 at the end); opening and
    // closing quotes and comment marks belong to their region.
    Region feed(char32_t c, char32_t next);

  private:
    Region region_ = Outside;
    bool escaped_ = false;
    bool openingStar_ = false;   // the "*" of "/*" comes next
    bool closingSlash_ = false;  // the "/" of "*/" comes next
};

inline bool isLiteral(RegionTracker::Region region) {
    return region == RegionTracker::Apostrophes || region == RegionTracker::DoubleQuotes;
}
inline bool isComment(RegionTracker::Region region) {
    return region == RegionTracker::LineComment || region == RegionTracker::BlockComment;
}

struct Token {
    enum Kind : uint8_t {
        Blank,       // white space
        Comment,     // "--" or "/* */" comment
        Literal,     // '...' or "..."
        QuotedName,  // `...`
        Word,        // letters, digits, "_", "$" and characters beyond ASCII
        Marker,      // "?"
        Semicolon,
        Nul,    // a NUL character, anywhere but inside a literal, name or comment
        Other,  // any other character
    };
    Kind kind;
    size_t begin;  // [begin, end) in the text
    size_t end;
};

// One statement of a text: its tokens without the blanks and comments around them.
struct StatementSpan {
    size_t firstToken;
    size_t endToken;  // one past the last
};

template <typename Text>
struct Lexed {
    std::vector<Token> tokens;
    // The text ends inside a literal, a quoted name or a "/*" comment: where it ends is not known.
    bool unterminated = false;

    // The statements, split at the semicolons outside literals, names and comments; empty ones are left out.
    std::vector<StatementSpan> statements() const;
    // The first word of a statement in ASCII lower case, after any opening parentheses ("" when it starts
    // otherwise); `after` receives the index of the token after it.
    std::string keyword(const Text& text, const StatementSpan& statement, size_t* after = nullptr) const;
};

template <typename Text>
Lexed<Text> lex(const Text& text);

// Where the first NUL character stands (npos without one). Refused anywhere: inside a literal it would cut
// the text short on its way through C strings, and run another statement than the one given.
template <typename Text>
size_t findNul(const Text& text);

// Whether the text is provably one statement that changes no data (a query, a listing, "use" or "set"), so
// that it may be sent again when its reply was lost: it lexes to its end, holds no NUL and exactly one
// statement, whose first word is one of select, show, describe, desc, values, use, set, or explain (not
// "explain analyze", which runs what it explains).
template <typename Text>
bool isOneReadOnlyStatement(const Text& text);

extern template struct Lexed<std::string>;
extern template struct Lexed<std::u16string>;
extern template Lexed<std::string> lex(const std::string&);
extern template Lexed<std::u16string> lex(const std::u16string&);
extern template size_t findNul(const std::string&);
extern template size_t findNul(const std::u16string&);
extern template bool isOneReadOnlyStatement(const std::string&);
extern template bool isOneReadOnlyStatement(const std::u16string&);

}  // namespace quintrel::sql
