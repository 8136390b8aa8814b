// Tokenizer for the server's SQL dialect: backslash escapes in quoted strings, backquoted identifiers,
// comments kept as tokens so that a statement can be written back unchanged around the rewritten parts.
#pragma once

#include <string>
#include <vector>

namespace quintrel::devserver {

enum class TokenKind {
    Space,   // blanks and comments
    Word,    // keyword or bare identifier
    Quoted,  // `identifier`; text holds the name without the backquotes
    String,  // '...' or "..."; text holds the decoded value
    Number,
    Parameter,  // ? or :name
    Punct,      // operators and punctuation, one token per operator ("<=", "(", ",", ...)
    Raw,        // text emitted as it stands (produced by rewrites only)
};

struct Token {
    TokenKind kind;
    std::string text;
    size_t pos = 0;  // span in the source text (empty for tokens made by rewrites)
    size_t len = 0;

    bool isWord(const char* upperWord) const;  // case-insensitive keyword test
    bool isPunct(const char* p) const { return kind == TokenKind::Punct && text == p; }
    bool isSignificant() const { return kind != TokenKind::Space; }
};

class SqlError : public std::exception {
  public:
    SqlError(std::string message, std::string sqlState = "42000", int code = 40000)
        : message_(std::move(message)), sqlState_(std::move(sqlState)), code_(code) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& sqlState() const { return sqlState_; }
    int code() const { return code_; }

  private:
    std::string message_;
    std::string sqlState_;
    int code_;
};

// Splits text into tokens; an unterminated string, identifier or comment raises SqlError.
std::vector<Token> tokenize(const std::string& text);

// Writes tokens back as SQLite text: strings as '...' with doubled quotes, identifiers as "...".
std::string renderSqlite(const std::vector<Token>& tokens, size_t begin = 0, size_t end = std::string::npos);

// Quotes a value as an SQLite string literal.
std::string sqliteLiteral(const std::string& value);
// Quotes a name as an SQLite identifier.
std::string sqliteIdentifier(const std::string& name);

std::string toLower(std::string s);
std::string toUpper(std::string s);

}  // namespace quintrel::devserver
