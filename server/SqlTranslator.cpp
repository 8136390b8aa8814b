/*
 * Translates one statement of the server's SQL dialect, given as tokens, into SQLite text plus a
 * Statement record of facts about it. translateStatement first marks negative zeros, then picks a
 * path by the leading keyword. Queries and data changes keep their tokens and go through render,
 * which applies the general rewrites (casts, database qualifiers, typed literals, LIKE escapes,
 * operator names) before renderSqlite; table definitions are rebuilt column by column. Statements
 * the server handles itself (USE, SET, SHOW, DESCRIBE, CALL, database and procedure DDL) are only
 * parsed into Statement fields. While rendering, the Statement passed along collects databases to
 * attach, column comments and whether system views are read.
 */
#include "SqlTranslator.h"

#include <algorithm>
#include <regex>

#include "ColumnTypes.h"

namespace quintrel::devserver {
namespace {

constexpr size_t npos = std::string::npos;

bool isName(const Token& t) {
    return t.kind == TokenKind::Word || t.kind == TokenKind::Quoted;
}

// A Raw token has no source span (pos and len stay 0) and is emitted exactly as written.
Token raw(std::string text) {
    return {TokenKind::Raw, std::move(text)};
}

// Overwriting a token with kEmpty keeps every index into the vector valid, and renderSqlite skips
// it because its text is empty.
const Token kEmpty{TokenKind::Space, ""};

// Strips the whitespace that rendering leaves around a statement or fragment; all-blank input
// gives "".
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n\f");
    if (b == npos) return "";
    const size_t e = s.find_last_not_of(" \t\r\n\f");
    return s.substr(b, e - b + 1);
}

// Net change of angle-bracket depth by an operator token ("<", ">>", ...).
int angleDelta(const Token& t) {
    // Comparison operators built from angle characters move nothing, and >> counts twice, so
    // ARRAY<MAP<STRING,INT>> nets +1 +1 -2 = 0 at its last token.
    if (t.kind != TokenKind::Punct || t.text == "<>" || t.text == "<=" || t.text == ">=" || t.text == "<=>")
        return 0;
    int delta = 0;
    for (char c : t.text) {
        if (c == '<') ++delta;
        if (c == '>') --delta;
    }
    return delta;
}

// Text of a type written as tokens: words apart, everything else joined.
std::string typeTextOf(const std::vector<Token>& tokens, size_t begin, size_t end) {
    std::string text;
    bool lastWord = false;
    for (size_t k = begin; k < end; ++k) {
        const Token& t = tokens[k];
        if (!t.isSignificant()) continue;
        // Words and numbers need a blank between them, so DOUBLE PRECISION stays two words, while
        // punctuation glues: ( 10 , 2 ) becomes (10,2). Quoted names get their backquotes back.
        const bool word = t.kind == TokenKind::Word || t.kind == TokenKind::Number;
        if (word && lastWord) text += ' ';
        text += t.kind == TokenKind::Quoted ? "`" + t.text + "`" : t.text;
        lastWord = word;
    }
    return text;
}

std::string castType(const std::string& typeText) {
    // The base name is the text up to the first (, < or blank, upper-cased: VARCHAR(10) gives
    // VARCHAR and maps to TEXT, while DECIMAL(10,2) is not listed and is returned unchanged.
    std::string base = toUpper(typeText.substr(0, typeText.find_first_of("(< ")));
    if (base == "STRING" || base == "VARCHAR" || base == "CHAR" || base == "VARCHAR2" || base == "DATE" ||
        base == "TIMESTAMP" || base == "TIME")
        return "TEXT";
    if (base == "BINARY") return "BLOB";
    if (base == "BOOLEAN") return "INTEGER";
    return typeText;
}

// Keeps each database once in facts.attach, in order of first use.
void addAttach(Statement& facts, const std::string& database) {
    if (std::find(facts.attach.begin(), facts.attach.end(), database) == facts.attach.end())
        facts.attach.push_back(database);
}

// Target text of a database qualifier.
std::string qualifierTarget(const std::string& database, const DialectContext& context, Statement& facts) {
    // The empty qualifier and the current database both mean SQLite's main schema. Any other name
    // must pass isDatabase and is then recorded for attaching; e.g. sales becomes "sales" in the
    // text and an entry in facts.attach.
    if (database.empty() || database == context.currentDatabase) return "main";
    // system is honoured only when the context enables the system database; otherwise it falls
    // into the existence check below like any other name.
    if (database == "system" && context.systemDatabase) return "system";
    if (!context.isDatabase || !context.isDatabase(database))
        throw SqlError("Database does not exist: " + database, "42000", 10072);
    addAttach(facts, database);
    return sqliteIdentifier(database);
}

// CAST(x AS STRING) and the like: SQLite's affinity of the dialect's type names would change the value.
std::vector<Token> rewriteCasts(const std::vector<Token>& tokens) {
    std::vector<Token> out;
    out.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        out.push_back(tokens[i]);
        // Tokens are copied as they come. Only a CAST followed by a balanced parenthesis that
        // holds a top-level AS is rebuilt; otherwise the loop just keeps copying.
        if (!tokens[i].isWord("CAST")) continue;
        const size_t open = nextSignificant(tokens, i + 1);
        if (open == npos || !tokens[open].isPunct("(")) continue;
        const size_t close = matchingClose(tokens, open);
        if (close == npos) continue;
        size_t as = npos;
        int depth = 0;
        // The last AS at depth 0 inside the parentheses separates expression and type, and an AS
        // inside a nested call is passed over by the depth count.
        for (size_t k = open + 1; k < close; ++k) {
            if (tokens[k].isPunct("(")) ++depth;
            if (tokens[k].isPunct(")")) --depth;
            if (depth == 0 && tokens[k].isWord("AS")) as = k;
        }
        if (as == npos) continue;
        // The inner part runs through the AS word and is rewritten recursively, so CAST(CAST(x AS
        // STRING) AS BINARY) becomes CAST(CAST(x AS TEXT) AS BLOB).
        const std::vector<Token> inner(tokens.begin() + static_cast<long>(open + 1),
                                       tokens.begin() + static_cast<long>(as + 1));
        out.push_back(tokens[open]);
        for (const Token& t : rewriteCasts(inner)) out.push_back(t);
        // The type tokens are replaced by one Raw token: CAST(d AS DATE) gives CAST(d AS TEXT).
        // Tokens between CAST and ( are not copied.
        out.push_back(raw(" " + castType(typeTextOf(tokens, as + 1, close))));
        out.push_back(tokens[close]);
        // Resume after the closing parenthesis, which has already been copied.
        i = close;
    }
    return out;
}

std::vector<Token> rewriteTokens(const std::vector<Token>& input, const DialectContext& context,
                                 Statement& facts) {
    // Casts are rewritten first, so the loop below meets their type text as Raw tokens and leaves
    // it alone.
    const std::vector<Token> tokens = rewriteCasts(input);
    std::vector<Token> out;
    out.reserve(tokens.size() + 4);
    const size_t n = tokens.size();
    for (size_t i = 0; i < n; ++i) {
        const Token& t = tokens[i];
        // A name followed by a dot and another name is a qualifier candidate unless a dot precedes
        // it, so in a.b.c only a is checked. Only the qualifier token is replaced; the dot and the
        // table name are copied by later rounds. A name that matches no database, such as an alias
        // in t.col, falls through unchanged.
        if (isName(t) && i + 2 < n && tokens[i + 1].isPunct(".") && isName(tokens[i + 2]) &&
            !(i > 0 && tokens[i - 1].isPunct("."))) {
            // Database names compare lower-cased; the table name keeps its case.
            const std::string database = toLower(t.text);
            if (database == "system") {
                if (!context.systemDatabase)
                    throw SqlError("Database does not exist: " + database, "42000", 10072);
                // system.dual does not count as reading system views.
                if (toLower(tokens[i + 2].text) != "dual") facts.readsSystemViews = true;
                out.push_back(raw("system"));
                continue;
            }
            if (database == context.currentDatabase) {
                out.push_back(raw("main"));
                continue;
            }
            // When isDatabase is unset or rejects the name, the qualifier stays as written.
            if (context.isDatabase && context.isDatabase(database)) {
                addAttach(facts, database);
                out.push_back(raw(sqliteIdentifier(database)));
                continue;
            }
        }
        if (t.isWord("DATE") || t.isWord("TIMESTAMP") || t.isWord("TIME")) {
            // DATE '2020-01-01': a typed literal is its text.
            const size_t next = nextSignificant(tokens, i + 1);
            if (next != npos && tokens[next].kind == TokenKind::String) {
                // Setting i to next - 1 drops the keyword and the blanks after it, and the loop's
                // increment lands on the string, which is copied alone: DATE '2020-01-01' becomes
                // '2020-01-01'.
                i = next - 1;
                continue;
            }
        }
        if (t.isWord("LIKE")) {
            // The dialect escapes LIKE patterns with a backslash.
            out.push_back(t);
            // Only a string-literal pattern gets the clause; a column or parameter pattern passes
            // unchanged, and so does a literal already followed by ESCAPE.
            const size_t pattern = nextSignificant(tokens, i + 1);
            if (pattern != npos && tokens[pattern].kind == TokenKind::String) {
                const size_t after = nextSignificant(tokens, pattern + 1);
                if (after == npos || !tokens[after].isWord("ESCAPE")) {
                    // Copies the tokens after LIKE through the pattern unchanged, so x LIKE 'a\%'
                    // becomes x LIKE 'a\%' ESCAPE '\', matching the backslash the lexer keeps
                    // before % and _.
                    for (size_t k = i + 1; k <= pattern; ++k) out.push_back(tokens[k]);
                    out.push_back(raw(" ESCAPE '\\'"));
                    i = pattern;
                }
            }
            continue;
        }
        if (t.isWord("RLIKE")) {
            out.push_back(raw("REGEXP"));
            continue;
        }
        if (t.isWord("NAMED_STRUCT")) {
            // Only a call is renamed: named_struct followed by ( becomes json_object(, and a bare
            // word named_struct is kept.
            const size_t open = nextSignificant(tokens, i + 1);
            if (open != npos && tokens[open].isPunct("(")) {
                out.push_back(raw("json_object"));
                continue;
            }
        }
        // The blanks around IS keep it apart from neighbouring words; SQLite's IS treats two NULLs
        // as equal.
        if (t.isPunct("<=>")) {
            out.push_back(raw(" IS "));
            continue;
        }
        out.push_back(t);
    }
    return out;
}

std::string render(const std::vector<Token>& tokens, const DialectContext& context, Statement& facts) {
    // Rewrites, renders and trims, so whitespace at either end of the slice drops out.
    return trim(renderSqlite(rewriteTokens(tokens, context, facts)));
}

// Copies tokens [begin, end) with end clamped to the size; an empty or reversed range gives an
// empty vector.
std::vector<Token> slice(const std::vector<Token>& tokens, size_t begin, size_t end) {
    if (end > tokens.size()) end = tokens.size();
    if (begin >= end) return {};
    return std::vector<Token>(tokens.begin() + static_cast<long>(begin),
                              tokens.begin() + static_cast<long>(end));
}

size_t lastSignificant(const std::vector<Token>& tokens) {
    // Index of the last non-Space token, or npos when the list holds only blanks and comments.
    for (size_t k = tokens.size(); k > 0; --k) {
        if (tokens[k - 1].isSignificant()) return k - 1;
    }
    return npos;
}

// Source text from token begin to the end of the statement.
std::string sourceFrom(const std::vector<Token>& tokens, size_t begin, const std::string& source) {
    // Cuts the statement's own text from the source by token spans, so st.text keeps the client's
    // spelling, casing and inner comments; npos or an all-blank list gives "".
    const size_t last = lastSignificant(tokens);
    if (begin == npos || last == npos || begin > last) return "";
    const size_t from = tokens[begin].pos;
    if (from >= source.size()) return "";
    return source.substr(from, tokens[last].pos + tokens[last].len - from);
}

// Words that open a column constraint, so they are never taken for a type name: in id NOT NULL the
// column gets no declared type.
bool isColumnConstraintWord(const Token& t) {
    for (const char* w : {"NOT", "NULL", "PRIMARY", "DEFAULT", "UNIQUE", "CHECK", "REFERENCES", "COLLATE",
                          "COMMENT", "GENERATED", "AS", "CONSTRAINT"}) {
        if (t.isWord(w)) return true;
    }
    return false;
}

// One column definition of CREATE TABLE: the type is rewritten for SQLite, a COMMENT clause is taken out.
std::string columnDefinition(const std::vector<Token>& tokens, size_t begin, size_t end,
                             const DialectContext& context, Statement& facts) {
    // Table-level constraints in the column list pass through the general rendering unchanged.
    const size_t first = nextSignificant(tokens, begin);
    for (const char* w : {"PRIMARY", "UNIQUE", "CHECK", "FOREIGN", "CONSTRAINT"}) {
        if (tokens[first].isWord(w)) return render(slice(tokens, first, end), context, facts);
    }
    if (!isName(tokens[first])) throw SqlError("column name expected in CREATE TABLE");
    const std::string column = tokens[first].text;
    std::string definition = sqliteIdentifier(column);
    bool numericColumn = false, decimalColumn = false;
    size_t k = nextSignificant(tokens, first + 1);
    // The type starts at the first token after the name only when that is a plain Word that opens
    // no constraint; otherwise no type is declared and k stays on that token.
    if (k != npos && k < end && tokens[k].kind == TokenKind::Word && !isColumnConstraintWord(tokens[k])) {
        std::string typeText = tokens[k].text;
        size_t after = k + 1;
        const size_t next = nextSignificant(tokens, after);
        // DOUBLE PRECISION and CHARACTER VARYING are two-word type names kept together.
        if (next != npos && next < end &&
            ((tokens[k].isWord("DOUBLE") && tokens[next].isWord("PRECISION")) ||
             (tokens[k].isWord("CHARACTER") && tokens[next].isWord("VARYING")))) {
            typeText += " " + tokens[next].text;
            after = next + 1;
        }
        size_t m = nextSignificant(tokens, after);
        // A generic part such as <STRING,INT> is collected until the angle depth returns to zero,
        // where >> closes two levels at once; running into end first is an error.
        if (m != npos && m < end && angleDelta(tokens[m]) > 0) {
            int depth = 0;
            size_t close = m;
            for (; close < end; ++close) {
                depth += angleDelta(tokens[close]);
                if (depth <= 0) break;
            }
            if (close >= end) throw SqlError("unbalanced < > in the type of column " + column);
            typeText += typeTextOf(tokens, m, close + 1);
            after = close + 1;
            m = nextSignificant(tokens, after);
        }
        // Type parameters follow: VARCHAR(20) gives typeText VARCHAR(20), and DECIMAL<...>(...)
        // would collect both parts.
        if (m != npos && m < end && tokens[m].isPunct("(")) {
            const size_t close = matchingClose(tokens, m);
            if (close == npos || close >= end)
                throw SqlError("unbalanced parentheses in the type of column " + column);
            typeText += typeTextOf(tokens, m, close + 1);
            after = close + 1;
        }
        // sqliteDeclaredType turns the collected dialect text into the declared type written into
        // the SQLite definition.
        const std::string declared = sqliteDeclaredType(typeText);
        definition += " " + declared;
        // Types with a generic part get no value check; for the others the declared type decides
        // between the DECIMAL constraint and the other numeric constraint below.
        if (typeText.find('<') == std::string::npos) {
            const ColumnType type = ColumnType::fromDeclared(declared);
            numericColumn = isNumericColumn(type);
            decimalColumn = type.id == cli::TTypeId::DECIMAL_TYPE;
        }
        k = after;
    } else if (k == npos || k >= end) {
        // A bare name with nothing after it yields only the quoted name.
        return definition;
    }
    std::vector<Token> rest = slice(tokens, k, end);
    // Each COMMENT 'text' is removed from the column tail and recorded as (column, text) in
    // facts.comments; blanking instead of erasing keeps r and literal valid for the rest of the
    // scan.
    for (size_t r = 0; r < rest.size(); ++r) {
        if (!rest[r].isWord("COMMENT")) continue;
        const size_t literal = nextSignificant(rest, r + 1);
        if (literal == npos || rest[literal].kind != TokenKind::String)
            throw SqlError("COMMENT needs a string");
        facts.comments.push_back({column, rest[literal].text});
        for (size_t e = r; e <= literal; ++e) rest[e] = kEmpty;
    }
    // The remaining constraints, such as NOT NULL DEFAULT 0, render with the general rewrites and
    // follow the type.
    const std::string tail = render(rest, context, facts);
    if (!tail.empty()) definition += " " + tail;
    // Like a real engine, a numeric column refuses a text that is no number (SQLite would keep the text).
    if (decimalColumn) {
        // Stored as text, compared and ordered as numbers.
        definition += " COLLATE " + std::string(kDecimalCollation) + " CONSTRAINT " +
                      std::string(kNumericValueConstraint) + " CHECK (" + kIsDecimalFunction + "(" +
                      sqliteIdentifier(column) + "))";
    } else if (numericColumn) {
        // The check lets integers, reals and NULL through, plus values equal to the negative zero
        // marker, so a text that is no number fails the insert.
        const std::string name = sqliteIdentifier(column);
        definition += " CONSTRAINT " + std::string(kNumericValueConstraint) + " CHECK (typeof(" + name +
                      ") IN ('integer', 'real', 'null') OR " + name + " IS " + negativeZeroLiteral() + ")";
    }
    return definition;
}

// Column definitions between tokens[begin] and tokens[end] (exclusive), split at top-level commas.
std::vector<std::string> columnDefinitions(const std::vector<Token>& tokens, size_t begin, size_t end,
                                           const DialectContext& context, Statement& facts) {
    std::vector<std::string> definitions;
    size_t k = begin;
    while (k < end) {
        const size_t first = nextSignificant(tokens, k);
        if (first == npos || first >= end) break;
        // Commas split only outside parentheses and, at depth 0, outside angle brackets, so
        // STRUCT<a:INT,b:STRING> and DECIMAL(10,2) each stay inside one definition.
        int depth = 0, angle = 0;
        size_t stop = first;
        for (; stop < end; ++stop) {
            const Token& t = tokens[stop];
            if (t.isPunct("(")) ++depth;
            if (t.isPunct(")")) --depth;
            if (depth == 0) angle += angleDelta(t);
            if (depth == 0 && angle == 0 && t.isPunct(",")) break;
        }
        definitions.push_back(columnDefinition(tokens, first, stop, context, facts));
        // Past the comma; after the last definition stop equals end and the loop ends.
        k = stop + 1;
    }
    return definitions;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string qualifiedTarget(const std::string& database, const std::string& name,
                            const DialectContext& context, Statement& facts) {
    // Writing into the system database is refused before any other check.
    if (database == "system") throw SqlError("the system database is read-only");
    const std::string target = qualifierTarget(database, context, facts);
    // A table in main is named bare, one in an attached database as "db"."name": sales.orders
    // gives "sales"."orders".
    return target == "main" ? sqliteIdentifier(name) : target + "." + sqliteIdentifier(name);
}

Statement createTable(const std::vector<Token>& tokens, size_t i, bool temporary,
                      const DialectContext& context) {
    Statement st;
    st.kind = StatementKind::CreateTable;
    size_t k = nextSignificant(tokens, i);
    bool ifNotExists = false;
    if (k != npos && tokens[k].isWord("IF")) {
        const size_t notWord = nextSignificant(tokens, k + 1);
        const size_t exists = notWord == npos ? npos : nextSignificant(tokens, notWord + 1);
        // Once IF is seen, NOT and EXISTS are both required.
        if (exists == npos || !tokens[notWord].isWord("NOT") || !tokens[exists].isWord("EXISTS"))
            throw SqlError("IF NOT EXISTS expected");
        ifNotExists = true;
        i = exists + 1;
    }
    // readQualifiedName moves i past the table name, so open below is the token after it.
    if (!readQualifiedName(tokens, i, st.database, st.name))
        throw SqlError("table name expected in CREATE TABLE");
    const size_t open = nextSignificant(tokens, i);
    if (open == npos) throw SqlError("CREATE TABLE needs a column list");
    if (tokens[open].isWord("LIKE")) throw SqlError("CREATE TABLE ... LIKE is not supported", "0A000", 10000);
    // Building the head resolves the qualifier here, so an unknown or system database fails before
    // the column list is read.
    std::string head = std::string("CREATE ") + (temporary ? "TEMP " : "") + "TABLE " +
                       (ifNotExists ? "IF NOT EXISTS " : "") +
                       qualifiedTarget(st.database, st.name, context, st);
    // CREATE TABLE ... AS SELECT passes the rest through render and is run as a Ddl statement.
    if (tokens[open].isWord("AS")) {
        st.kind = StatementKind::Ddl;
        st.sqlite = head + " " + render(slice(tokens, open, tokens.size()), context, st);
        return st;
    }
    if (!tokens[open].isPunct("(")) throw SqlError("CREATE TABLE needs a column list");
    const size_t close = matchingClose(tokens, open);
    if (close == npos) throw SqlError("unbalanced parentheses in CREATE TABLE");
    std::vector<std::string> definitions = columnDefinitions(tokens, open + 1, close, context, st);
    std::string suffix;
    // Clauses after the column list: only COMMENT, PARTITIONED BY, WITHOUT, AS and parenthesized
    // groups are acted on; every other word is skipped one at a time.
    for (size_t k2 = nextSignificant(tokens, close + 1); k2 != npos; k2 = nextSignificant(tokens, k2 + 1)) {
        const Token& t = tokens[k2];
        if (t.isWord("COMMENT")) {
            const size_t literal = nextSignificant(tokens, k2 + 1);
            if (literal == npos || tokens[literal].kind != TokenKind::String)
                throw SqlError("COMMENT needs a string");
            // The table comment goes to value with hasValue set, for the caller to store.
            st.value = tokens[literal].text;
            st.hasValue = true;
            k2 = literal;
        } else if (t.isWord("PARTITIONED")) {
            const size_t by = nextSignificant(tokens, k2 + 1);
            const size_t list = by == npos ? npos : nextSignificant(tokens, by + 1);
            if (list == npos || !tokens[list].isPunct("("))
                throw SqlError("PARTITIONED BY needs a column list");
            const size_t listEnd = matchingClose(tokens, list);
            if (listEnd == npos) throw SqlError("unbalanced parentheses in PARTITIONED BY");
            // Partition columns become ordinary columns appended after the others: (a INT)
            // PARTITIONED BY (dt STRING) gives columns a and dt.
            for (std::string& d : columnDefinitions(tokens, list + 1, listEnd, context, st))
                definitions.push_back(std::move(d));
            k2 = listEnd;
        } else if (t.isWord("WITHOUT")) {
            // The word after WITHOUT is skipped whatever it is; if nothing follows, the clause
            // loop ends.
            suffix = " WITHOUT ROWID";
            k2 = nextSignificant(tokens, k2 + 1);
            if (k2 == npos) break;
        } else if (t.isWord("AS")) {
            // STORED AS ORC passes because ORC is neither SELECT, WITH nor (; only an AS that
            // starts a query, or ends the statement, is rejected.
            const size_t next = nextSignificant(tokens, k2 + 1);
            if (next == npos || tokens[next].isWord("SELECT") || tokens[next].isWord("WITH") ||
                tokens[next].isPunct("("))
                throw SqlError("CREATE TABLE with both a column list and AS SELECT is not supported", "0A000",
                               10000);
        } else if (t.isPunct("(")) {
            // Storage clauses (ROW FORMAT, STORED AS, TBLPROPERTIES (...)) mean nothing here.
            const size_t groupEnd = matchingClose(tokens, k2);
            if (groupEnd == npos) throw SqlError("unbalanced parentheses in CREATE TABLE");
            k2 = groupEnd;
        }
    }
    // The final text is the rebuilt head, the joined definitions and the WITHOUT ROWID suffix, if
    // any; the skipped storage clauses are dropped.
    st.sqlite = head + " (" + joined(definitions, ", ") + ")" + suffix;
    return st;
}

// Adds the columns of ALTER TABLE t ADD COLUMNS (...) one statement each; other ALTERs pass through.
Statement alterTable(const std::vector<Token>& tokens, size_t first, const DialectContext& context) {
    Statement st;
    st.kind = StatementKind::Ddl;
    // i is the first significant token after ALTER; only ALTER TABLE name ADD is rebuilt here.
    size_t i = nextSignificant(tokens, first + 1);
    if (i != npos && tokens[i].isWord("TABLE")) {
        size_t k = i + 1;
        std::string database, name;
        if (readQualifiedName(tokens, k, database, name)) {
            const size_t add = nextSignificant(tokens, k);
            if (add != npos && tokens[add].isWord("ADD")) {
                const std::string target = qualifiedTarget(database, name, context, st);
                size_t m = nextSignificant(tokens, add + 1);
                // COLUMNS takes a parenthesized list; COLUMN or no keyword takes the rest of the
                // statement, which columnDefinitions also splits at top-level commas.
                const bool many = m != npos && tokens[m].isWord("COLUMNS");
                if (m != npos && (many || tokens[m].isWord("COLUMN"))) m = nextSignificant(tokens, m + 1);
                std::vector<std::string> definitions;
                if (many) {
                    if (m == npos || !tokens[m].isPunct("("))
                        throw SqlError("ADD COLUMNS needs a column list");
                    const size_t close = matchingClose(tokens, m);
                    if (close == npos) throw SqlError("unbalanced parentheses in ALTER TABLE");
                    definitions = columnDefinitions(tokens, m + 1, close, context, st);
                } else if (m != npos && !tokens[m].isWord("CONSTRAINT")) {
                    // ADD CONSTRAINT, or ADD with nothing after it, leaves definitions empty and
                    // falls through to the pass-through below.
                    definitions = columnDefinitions(tokens, m, tokens.size(), context, st);
                }
                if (!definitions.empty()) {
                    for (const std::string& d : definitions) {
                        // Each column becomes its own statement joined by ";", since an SQLite
                        // ALTER TABLE adds one column: ADD COLUMNS (a INT, b STRING) gives two
                        // ALTER TABLE statements.
                        if (!st.sqlite.empty()) st.sqlite += ";";
                        st.sqlite += "ALTER TABLE " + target + " ADD COLUMN " + d;
                    }
                    return st;
                }
            }
        }
    }
    // Other ALTERs, such as RENAME or DROP COLUMN, render as written with the general rewrites.
    st.sqlite = render(slice(tokens, first, tokens.size()), context, st);
    return st;
}

// select ... limit 5 limit 10: the client appends a row limit to any query; the outer limit wins as a
// subquery limit so that the statement stays valid SQLite.
void wrapDoubleLimit(std::vector<Token>& tokens) {
    // Only LIMIT words outside parentheses count, so a LIMIT inside a subquery never triggers the
    // wrap.
    std::vector<size_t> limits;
    int depth = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].isPunct("(")) ++depth;
        if (tokens[k].isPunct(")")) --depth;
        if (depth == 0 && tokens[k].isWord("LIMIT")) limits.push_back(k);
    }
    if (limits.size() < 2) return;
    const size_t last = limits.back();
    // Applies only when the last top-level LIMIT is followed by one number and nothing else; LIMIT
    // ? or LIMIT 5 OFFSET 2 as the last clause leaves the tokens alone.
    const size_t number = nextSignificant(tokens, last + 1);
    if (number == npos || tokens[number].kind != TokenKind::Number ||
        nextSignificant(tokens, number + 1) != npos)
        return;
    std::vector<Token> wrapped;
    // select * from t limit 5 limit 10 becomes SELECT * FROM (select * from t limit 5 ) LIMIT 10,
    // which returns at most 5 rows.
    wrapped.push_back(raw("SELECT * FROM ("));
    wrapped.insert(wrapped.end(), tokens.begin(), tokens.begin() + static_cast<long>(last));
    wrapped.push_back(raw(") LIMIT " + tokens[number].text));
    tokens = std::move(wrapped);
}

// delete from t where a=1,b='x': conditions separated by commas are joined with AND.
void joinDeleteConditions(std::vector<Token>& tokens) {
    // Depth counts parentheses so commas in calls or IN lists stay; once WHERE appears at depth 0,
    // every later top-level comma becomes AND.
    int depth = 0;
    bool inWhere = false;
    for (Token& t : tokens) {
        if (t.isPunct("(")) ++depth;
        if (t.isPunct(")")) --depth;
        if (depth != 0) continue;
        if (t.isWord("WHERE")) inWhere = true;
        if (inWhere && t.isPunct(",")) t = raw(" AND ");
    }
}

// batchinsert into t(a,b) batchvalues(values(1,2),values(3,4)) -> insert into t(a,b) values (1,2),(3,4)
void rewriteBatchInsert(std::vector<Token>& tokens, size_t first) {
    // The leading word is replaced in place; its position is the one translateStatement found.
    tokens[first] = raw("INSERT");
    int depth = 0;
    size_t batch = npos;
    for (size_t k = first + 1; k < tokens.size(); ++k) {
        if (tokens[k].isPunct("(")) ++depth;
        if (tokens[k].isPunct(")")) --depth;
        // Only the first BATCHVALUES outside parentheses is rewritten.
        if (depth == 0 && tokens[k].isWord("BATCHVALUES")) {
            batch = k;
            break;
        }
    }
    const size_t open = batch == npos ? npos : nextSignificant(tokens, batch + 1);
    const size_t close = open == npos ? npos : matchingClose(tokens, open);
    // A missing BATCHVALUES, a missing parenthesis after it or an unbalanced list all raise the
    // same error.
    if (close == npos || !tokens[open].isPunct("("))
        throw SqlError("batchinsert needs batchvalues(values(...), ...)");
    tokens[batch] = raw("VALUES ");
    depth = 0;
    // Inside the batch parentheses, VALUES words at depth 0 are blanked and the outer pair is
    // emptied, leaving each row's own parentheses separated by the commas already there.
    for (size_t k = open + 1; k < close; ++k) {
        if (tokens[k].isPunct("(")) ++depth;
        if (tokens[k].isPunct(")")) --depth;
        if (depth == 0 && tokens[k].isWord("VALUES")) tokens[k] = kEmpty;
    }
    tokens[open] = kEmpty;
    tokens[close] = kEmpty;
}

// Nothing significant may follow from k on; npos means there is nothing to check.
void requireEnd(const std::vector<Token>& tokens, size_t k, const char* what) {
    if (k != npos && nextSignificant(tokens, k) != npos)
        throw SqlError(std::string("unexpected text after ") + what);
}

// IF EXISTS / IF NOT EXISTS at tokens[i]; moves i past it.
bool readIfExists(const std::vector<Token>& tokens, size_t& i, bool withNot) {
    // Without IF, i stays unchanged and false is returned; after IF the rest of the phrase is
    // mandatory.
    const size_t k = nextSignificant(tokens, i);
    if (k == npos || !tokens[k].isWord("IF")) return false;
    size_t m = nextSignificant(tokens, k + 1);
    if (withNot) {
        if (m == npos || !tokens[m].isWord("NOT")) throw SqlError("IF NOT EXISTS expected");
        m = nextSignificant(tokens, m + 1);
    }
    if (m == npos || !tokens[m].isWord("EXISTS"))
        throw SqlError(withNot ? "IF NOT EXISTS expected" : "IF EXISTS expected");
    i = m + 1;
    return true;
}

// Database names are lower-cased, as readQualifiedName does with qualifiers.
std::string databaseName(const std::vector<Token>& tokens, size_t& i, const char* statement) {
    const size_t k = nextSignificant(tokens, i);
    if (k == npos || !isName(tokens[k])) throw SqlError(std::string(statement) + " needs a database name");
    i = k + 1;
    return toLower(tokens[k].text);
}

Statement callStatement(const std::vector<Token>& tokens, size_t first, const DialectContext& context) {
    Statement st;
    st.kind = StatementKind::Call;
    size_t i = first + 1;
    if (!readQualifiedName(tokens, i, st.database, st.name)) throw SqlError("CALL needs a procedure name");
    // A procedure name with nothing after it is a call without arguments.
    const size_t open = nextSignificant(tokens, i);
    if (open == npos) return st;
    if (!tokens[open].isPunct("(")) throw SqlError("CALL: ( expected after the procedure name");
    const size_t close = matchingClose(tokens, open);
    if (close == npos) throw SqlError("CALL: unbalanced parentheses");
    // Nothing may follow the argument list.
    requireEnd(tokens, close + 1, "CALL");
    // Empty parentheses also mean no arguments.
    if (nextSignificant(tokens, open + 1) == close) return st;
    size_t begin = open + 1;
    int depth = 0;
    // The loop runs through close so the last argument is cut there; neither the opening nor the
    // closing parenthesis changes depth, so it is 0 at every top-level comma.
    for (size_t k = open + 1; k <= close; ++k) {
        if (tokens[k].isPunct("(")) ++depth;
        if (k < close && tokens[k].isPunct(")")) --depth;
        if ((depth == 0 && tokens[k].isPunct(",")) || k == close) {
            const std::vector<Token> argument = slice(tokens, begin, k);
            const size_t a = nextSignificant(argument, 0);
            if (a == npos) throw SqlError("CALL: empty argument");
            // A lone ? is kept as a parameter marker; any other argument is rendered as SQLite
            // text: CALL p(?, 'a', x + 1) gives "?", "'a'" and "x + 1".
            if (argument[a].kind == TokenKind::Parameter && argument[a].text == "?" &&
                nextSignificant(argument, a + 1) == npos) {
                st.arguments.push_back("?");
            } else {
                st.arguments.push_back(render(argument, context, st));
            }
            begin = k + 1;
        }
    }
    return st;
}

Statement setStatement(const std::vector<Token>& tokens, size_t first, const std::string& source) {
    Statement st;
    st.kind = StatementKind::Set;
    // Works on the source text rather than tokens, so dotted keys like a.b.c and values stay
    // exactly as written.
    std::string text = trim(sourceFrom(tokens, nextSignificant(tokens, first + 1), source));
    // The client appends " limit n" to set statements as to queries.
    static const std::regex trailingLimit("\\s+limit\\s+[0-9]+\\s*$", std::regex::icase);
    // set a = 1 limit 100 keeps a = 1; text that is only limit or limit 100, from a bare SET, is
    // emptied by the next check.
    text = std::regex_replace(text, trailingLimit, "");
    if (toLower(text) == "limit" || std::regex_match(text, std::regex("limit\\s+[0-9]+", std::regex::icase)))
        text.clear();
    // Split at the first '=': key = value sets name and value with hasValue; text without '=' only
    // names a key to read, and empty text names none.
    const size_t equals = text.find('=');
    if (equals == npos) {
        st.name = trim(text);
    } else {
        st.name = trim(text.substr(0, equals));
        st.value = trim(text.substr(equals + 1));
        st.hasValue = true;
        if (st.name.empty()) throw SqlError("SET needs a key before =");
    }
    return st;
}

Statement showStatement(const std::vector<Token>& tokens, size_t first) {
    Statement st;
    size_t k = nextSignificant(tokens, first + 1);
    // SCHEMAS is taken as a synonym of DATABASES.
    if (k != npos && (tokens[k].isWord("DATABASES") || tokens[k].isWord("SCHEMAS"))) {
        st.kind = StatementKind::ShowDatabases;
    } else if (k != npos && tokens[k].isWord("TABLES")) {
        st.kind = StatementKind::ShowTables;
        const size_t in = nextSignificant(tokens, k + 1);
        if (in != npos && (tokens[in].isWord("IN") || tokens[in].isWord("FROM"))) {
            size_t i = in + 1;
            st.database = databaseName(tokens, i, "SHOW TABLES IN");
            // k = i - 1 makes the pattern scan below start right after the database name.
            k = i - 1;
        }
    } else {
        throw SqlError("SHOW supports DATABASES, SCHEMAS and TABLES", "0A000", 10000);
    }
    size_t p = nextSignificant(tokens, k + 1);
    // LIKE is optional before the pattern: SHOW TABLES 'o*' and SHOW TABLES LIKE 'o*' both store
    // o* in name with hasValue set; any other token there raises an error.
    if (p != npos && tokens[p].isWord("LIKE")) p = nextSignificant(tokens, p + 1);
    if (p != npos) {
        if (tokens[p].kind != TokenKind::String) throw SqlError("SHOW: pattern string expected");
        st.name = tokens[p].text;
        st.hasValue = true;
        requireEnd(tokens, p + 1, "SHOW");
    }
    return st;
}

}  // namespace

// SET yields rows only as a read of a key, without a value; every kind not listed yields none.
bool Statement::producesResult() const {
    switch (kind) {
        case StatementKind::Query:
        case StatementKind::Dml:
        case StatementKind::ShowDatabases:
        case StatementKind::ShowTables:
        case StatementKind::Describe:
            return true;
        case StatementKind::Set:
            return !hasValue;
        default:
            return false;
    }
}

// Index of the first non-Space token at or after i, or npos when there is none; i may already lie
// past the end.
size_t nextSignificant(const std::vector<Token>& tokens, size_t i) {
    for (; i < tokens.size(); ++i) {
        if (tokens[i].isSignificant()) return i;
    }
    return npos;
}

// tokens[open] must be "(" because it is counted itself; returns the index of its partner, or npos
// when the parentheses never balance.
size_t matchingClose(const std::vector<Token>& tokens, size_t open) {
    int depth = 0;
    for (size_t k = open; k < tokens.size(); ++k) {
        if (tokens[k].isPunct("(")) ++depth;
        if (tokens[k].isPunct(")") && --depth == 0) return k;
    }
    return npos;
}

// Accepts name or db.name and lower-cases only the database part; on false, i stays unchanged, and
// a third part (a.b.c) is not consumed.
bool readQualifiedName(const std::vector<Token>& tokens, size_t& i, std::string& database,
                       std::string& name) {
    const size_t k = nextSignificant(tokens, i);
    if (k == npos || !isName(tokens[k])) return false;
    if (k + 2 < tokens.size() && tokens[k + 1].isPunct(".") && isName(tokens[k + 2])) {
        database = toLower(tokens[k].text);
        name = tokens[k + 2].text;
        i = k + 3;
    } else {
        database.clear();
        name = tokens[k].text;
        i = k + 1;
    }
    return true;
}

// Splits a script at semicolons outside parentheses; the semicolons are dropped and pieces holding
// only blanks or comments vanish.
std::vector<std::vector<Token>> splitStatements(const std::vector<Token>& tokens) {
    std::vector<std::vector<Token>> pieces;
    std::vector<Token> current;
    int depth = 0, block = 0;
    bool blockMode = false, started = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!started && t.isSignificant()) {
            started = true;
            // For CREATE [OR x] [TEMP|TEMPORARY] PROCEDURE or TRIGGER, semicolons inside BEGIN or
            // CASE ... END blocks don't end the statement: in CREATE TRIGGER tr ... BEGIN a; b;
            // END; SELECT 1 the cut comes after END.
            if (t.isWord("CREATE")) {
                size_t k = nextSignificant(tokens, i + 1);
                if (k != npos && tokens[k].isWord("OR")) {
                    k = nextSignificant(tokens, k + 1);
                    // Skips OR and the word after it before looking for TEMP and the object kind.
                    if (k != npos) k = nextSignificant(tokens, k + 1);
                }
                if (k != npos && (tokens[k].isWord("TEMP") || tokens[k].isWord("TEMPORARY")))
                    k = nextSignificant(tokens, k + 1);
                blockMode = k != npos && (tokens[k].isWord("PROCEDURE") || tokens[k].isWord("TRIGGER"));
            }
        }
        if (t.isPunct("(")) ++depth;
        if (t.isPunct(")")) --depth;
        if (blockMode && (t.isWord("BEGIN") || t.isWord("CASE"))) ++block;
        if (blockMode && t.isWord("END") && block > 0) --block;
        // depth <= 0 keeps a stray ) from blocking later splits, and both counters reset for the
        // next statement.
        if (t.isPunct(";") && depth <= 0 && block == 0) {
            if (started) pieces.push_back(std::move(current));
            current.clear();
            depth = 0;
            blockMode = started = false;
            continue;
        }
        current.push_back(t);
    }
    if (started) pieces.push_back(std::move(current));
    return pieces;
}

// Applies only the general rewrites, without the statement-level dispatch of translateStatement.
std::string translateFragment(std::vector<Token> tokens, const DialectContext& context, Statement& facts) {
    return render(tokens, context, facts);
}

// Whether a number token is an approximate zero (0.0, 0e0, .0): integers have no negative zero.
bool isApproximateZero(const Token& t) {
    // Only the mantissa matters: 0.0e-3 qualifies because before the e it holds just zeros and
    // dots, while 0.1 does not.
    if (t.kind != TokenKind::Number || t.text.find_first_of(".eE") == std::string::npos) return false;
    const std::string mantissa = t.text.substr(0, t.text.find_first_of("eE"));
    return mantissa.find_first_not_of("0.") == std::string::npos;
}

// "-0.0" where a value starts becomes the negative zero marker: SQLite would store it as the integer 0.
void keepNegativeZeros(std::vector<Token>& tokens) {
    // A minus counts as a sign when nothing precedes it, or the previous significant token is
    // punctuation other than ) or a keyword after which a value begins: SELECT -0.0 and (a, -0.0)
    // are rewritten, a - 0.0 and (a) - 0.0 stay subtractions.
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (!tokens[k].isPunct("-")) continue;
        const size_t number = nextSignificant(tokens, k + 1);
        if (number == npos || !isApproximateZero(tokens[number])) continue;
        size_t before = npos;
        for (size_t b = k; b > 0; --b) {
            if (tokens[b - 1].isSignificant()) {
                before = b - 1;
                break;
            }
        }
        const bool valueStarts =
            before == npos || (tokens[before].kind == TokenKind::Punct && !tokens[before].isPunct(")")) ||
            tokens[before].isWord("SELECT") || tokens[before].isWord("VALUES") ||
            tokens[before].isWord("WHERE") || tokens[before].isWord("AND") || tokens[before].isWord("OR") ||
            tokens[before].isWord("WHEN") || tokens[before].isWord("THEN") || tokens[before].isWord("ELSE") ||
            tokens[before].isWord("DEFAULT");
        if (!valueStarts) continue;
        // The marker takes the minus's place, and the tokens up to and including the number are
        // emptied, keeping indices valid.
        tokens[k] = Token{TokenKind::Raw, negativeZeroLiteral()};
        for (size_t e = k + 1; e <= number; ++e) tokens[e] = kEmpty;
    }
}

Statement translateStatement(const std::vector<Token>& input, const std::string& source,
                             const DialectContext& context) {
    std::vector<Token> tokens = input;
    // Runs before the dispatch on every kind of statement, so DEFAULT -0.0 in a CREATE TABLE and
    // VALUES (-0.0) both carry the marker.
    keepNegativeZeros(tokens);
    Statement st;
    const size_t first = nextSignificant(tokens, 0);
    // Only blanks and comments: there is nothing to run.
    if (first == npos) {
        st.kind = StatementKind::NoOp;
        return st;
    }
    // text is the statement's source from its first significant token, as the client wrote it.
    st.text = sourceFrom(tokens, first, source);
    const Token& w = tokens[first];
    const size_t second = nextSignificant(tokens, first + 1);
    auto secondIs = [&](const char* word) { return second != npos && tokens[second].isWord(word); };

    if (w.isPunct("(") || w.isWord("SELECT") || w.isWord("WITH") || w.isWord("VALUES") ||
        w.isWord("EXPLAIN") || w.isWord("PRAGMA")) {
        st.kind = StatementKind::Query;
        // Only queries get the double-LIMIT wrapping.
        wrapDoubleLimit(tokens);
        st.sqlite = render(tokens, context, st);
        return st;
    }
    if (w.isWord("INSERT")) {
        st.kind = StatementKind::Dml;
        // INSERT OVERWRITE [TABLE] t SELECT ... becomes DELETE FROM t;INSERT INTO t SELECT ...;
        // the name tokens are copied twice, so both halves get the same qualifier rewrite.
        if (secondIs("OVERWRITE")) {
            size_t i = second + 1;
            const size_t table = nextSignificant(tokens, i);
            if (table != npos && tokens[table].isWord("TABLE")) i = table + 1;
            const size_t nameStart = nextSignificant(tokens, i);
            std::string database, name;
            if (!readQualifiedName(tokens, i, database, name))
                throw SqlError("INSERT OVERWRITE needs a table name");
            std::vector<Token> rewritten{raw("DELETE FROM ")};
            for (size_t k = nameStart; k < i; ++k) rewritten.push_back(tokens[k]);
            rewritten.push_back(raw(";INSERT INTO "));
            for (size_t k = nameStart; k < tokens.size(); ++k) rewritten.push_back(tokens[k]);
            st.sqlite = render(rewritten, context, st);
            return st;
        }
        if (secondIs("INTO")) {
            const size_t table = nextSignificant(tokens, second + 1);
            // Blanking TABLE turns INSERT INTO TABLE t into INSERT INTO t.
            if (table != npos && tokens[table].isWord("TABLE")) tokens[table] = kEmpty;
        }
        st.sqlite = render(tokens, context, st);
        return st;
    }
    if (w.isWord("BATCHINSERT")) {
        st.kind = StatementKind::Dml;
        rewriteBatchInsert(tokens, first);
        st.sqlite = render(tokens, context, st);
        return st;
    }
    if (w.isWord("DELETE")) {
        st.kind = StatementKind::Dml;
        joinDeleteConditions(tokens);
        st.sqlite = render(tokens, context, st);
        return st;
    }
    if (w.isWord("UPDATE") || w.isWord("REPLACE") || w.isWord("UPSERT")) {
        st.kind = StatementKind::Dml;
        st.sqlite = render(tokens, context, st);
        return st;
    }
    // TRUNCATE [TABLE] t becomes DELETE FROM t; anything after the name is an error.
    if (w.isWord("TRUNCATE")) {
        st.kind = StatementKind::Ddl;
        size_t i = first + 1;
        const size_t table = nextSignificant(tokens, i);
        if (table != npos && tokens[table].isWord("TABLE")) i = table + 1;
        std::string database, name;
        if (!readQualifiedName(tokens, i, database, name)) throw SqlError("TRUNCATE needs a table name");
        requireEnd(tokens, i, "TRUNCATE");
        st.sqlite = "DELETE FROM " + qualifiedTarget(database, name, context, st);
        return st;
    }
    if (w.isWord("CREATE")) {
        size_t k = second;
        bool orReplace = false;
        if (secondIs("OR")) {
            const size_t replace = nextSignificant(tokens, second + 1);
            if (replace == npos || !tokens[replace].isWord("REPLACE")) throw SqlError("OR REPLACE expected");
            orReplace = true;
            k = nextSignificant(tokens, replace + 1);
        }
        if (k != npos && (tokens[k].isWord("DATABASE") || tokens[k].isWord("SCHEMA"))) {
            st.kind = StatementKind::CreateDatabase;
            size_t i = k + 1;
            // For CREATE DATABASE, ifExists carries IF NOT EXISTS and the COMMENT text goes to
            // value; text after that is not checked.
            st.ifExists = readIfExists(tokens, i, true);
            st.database = databaseName(tokens, i, "CREATE DATABASE");
            const size_t comment = nextSignificant(tokens, i);
            if (comment != npos && tokens[comment].isWord("COMMENT")) {
                const size_t literal = nextSignificant(tokens, comment + 1);
                if (literal == npos || tokens[literal].kind != TokenKind::String)
                    throw SqlError("COMMENT needs a string");
                st.value = tokens[literal].text;
            }
            return st;
        }
        if (k != npos && tokens[k].isWord("PROCEDURE")) {
            st.kind = StatementKind::CreateProcedure;
            // For procedures ifExists carries OR REPLACE; only the name is parsed here, and the
            // body stays in st.text.
            st.ifExists = orReplace;
            size_t i = k + 1;
            if (!readQualifiedName(tokens, i, st.database, st.name))
                throw SqlError("CREATE PROCEDURE needs a name");
            return st;
        }
        bool temporary = false;
        if (k != npos &&
            (tokens[k].isWord("TEMPORARY") || tokens[k].isWord("TEMP") || tokens[k].isWord("EXTERNAL"))) {
            // EXTERNAL is accepted and dropped, so the table is created as an ordinary one.
            temporary = !tokens[k].isWord("EXTERNAL");
            k = nextSignificant(tokens, k + 1);
        }
        if (k != npos && tokens[k].isWord("TABLE")) return createTable(tokens, k + 1, temporary, context);
        // Other CREATEs, such as VIEW, INDEX or TRIGGER, pass through render.
        st.kind = StatementKind::Ddl;
        st.sqlite = render(tokens, context, st);
        return st;
    }
    if (w.isWord("DROP")) {
        if (secondIs("DATABASE") || secondIs("SCHEMA")) {
            st.kind = StatementKind::DropDatabase;
            size_t i = second + 1;
            st.ifExists = readIfExists(tokens, i, false);
            st.database = databaseName(tokens, i, "DROP DATABASE");
            const size_t mode = nextSignificant(tokens, i);
            // Only CASCADE or RESTRICT may follow the name, and CASCADE sets cascade.
            if (mode != npos) {
                if (tokens[mode].isWord("CASCADE"))
                    st.cascade = true;
                else if (!tokens[mode].isWord("RESTRICT"))
                    throw SqlError("unexpected text after DROP DATABASE");
            }
            return st;
        }
        if (secondIs("PROCEDURE")) {
            st.kind = StatementKind::DropProcedure;
            size_t i = second + 1;
            st.ifExists = readIfExists(tokens, i, false);
            if (!readQualifiedName(tokens, i, st.database, st.name))
                throw SqlError("DROP PROCEDURE needs a name");
            requireEnd(tokens, i, "DROP PROCEDURE");
            return st;
        }
        st.kind = StatementKind::Ddl;
        st.sqlite = render(tokens, context, st);
        return st;
    }
    if (w.isWord("ALTER")) return alterTable(tokens, first, context);
    if (w.isWord("USE")) {
        st.kind = StatementKind::Use;
        size_t i = first + 1;
        st.database = databaseName(tokens, i, "USE");
        requireEnd(tokens, i, "USE");
        return st;
    }
    if (w.isWord("SET")) return setStatement(tokens, first, source);
    if (w.isWord("SHOW")) return showStatement(tokens, first);
    if (w.isWord("DESCRIBE") || w.isWord("DESC")) {
        st.kind = StatementKind::Describe;
        size_t i = first + 1;
        // EXTENDED, FORMATTED and TABLE are skipped in any order and number before the name; text
        // after the name is ignored.
        for (size_t k = nextSignificant(tokens, i);
             k != npos &&
             (tokens[k].isWord("EXTENDED") || tokens[k].isWord("FORMATTED") || tokens[k].isWord("TABLE"));
             k = nextSignificant(tokens, i))
            i = k + 1;
        if (!readQualifiedName(tokens, i, st.database, st.name))
            throw SqlError("DESCRIBE needs a table name");
        return st;
    }
    if (w.isWord("CALL")) return callStatement(tokens, first, context);
    // BEGIN followed by a word other than the transaction words counts as a block; a bare BEGIN
    // falls through to the NoOp below.
    if (w.isWord("BEGIN") && second != npos && !secondIs("TRANSACTION") && !secondIs("WORK") &&
        !secondIs("DEFERRED") && !secondIs("IMMEDIATE") && !secondIs("EXCLUSIVE")) {
        // The {? = call f(?)} escape arrives as such a block.
        throw SqlError("BEGIN ... END blocks are not supported by this server", "0A000", 10000);
    }
    // Transaction control, START with any second word and ANALYZE TABLE are accepted and do
    // nothing.
    if (w.isWord("COMMIT") || w.isWord("ROLLBACK") || w.isWord("BEGIN") || w.isWord("START") ||
        (w.isWord("ANALYZE") && secondIs("TABLE"))) {
        st.kind = StatementKind::NoOp;
        return st;
    }
    for (const char* unsupported :
         {"LOAD", "EXPORT", "IMPORT", "MSCK", "GRANT", "REVOKE", "ATTACH", "DETACH"}) {
        if (w.isWord(unsupported))
            throw SqlError(toUpper(w.text) + " is not supported by this server", "0A000", 10000);
    }
    if (w.isWord("VACUUM")) {
        // VACUUM INTO writes a file wherever the client names.
        for (const Token& t : tokens) {
            // Any INTO word anywhere in a VACUUM statement rejects it.
            if (t.isWord("INTO"))
                throw SqlError("VACUUM INTO is not supported by this server", "0A000", 10000);
        }
    }
    // ANALYZE without TABLE, VACUUM and REINDEX run as Ddl with the general rewrites applied.
    if (w.isWord("ANALYZE") || w.isWord("VACUUM") || w.isWord("REINDEX")) {
        st.kind = StatementKind::Ddl;
        st.sqlite = render(tokens, context, st);
        return st;
    }
    // Anything else goes to SQLite as a query; SQLite decides whether it is valid.
    st.kind = StatementKind::Query;
    st.sqlite = render(tokens, context, st);
    return st;
}

}  // namespace quintrel::devserver
