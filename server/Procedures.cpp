/*
 * Parses CREATE PROCEDURE text into a Procedure with its parameters, optional comment and body
 * steps, and reads stored definitions back from a database file. parseProcedure tokenizes the text
 * and walks the header by significant tokens. It splits the parenthesized list at top-level commas
 * and hands each piece to parseParam. It then finds the END that closes BEGIN and sorts each body
 * statement into an Assign (SET), Open (OPEN ... FOR) or Execute step. Steps refer to parameters
 * by index, so the whole parameter list is parsed before the body. listProcedures and
 * findProcedure query the procedures table, reparse each definition and set its database from
 * their argument.
 */
#include "Procedures.h"

#include "Database.h"
#include "SqlTranslator.h"

namespace quintrel::devserver {
namespace {

constexpr size_t npos = std::string::npos;

// A parameter or SET/OPEN target may be a bare word or a quoted identifier.
bool isName(const Token& t) {
    return t.kind == TokenKind::Word || t.kind == TokenKind::Quoted;
}

// Copies the significant tokens of tokens[begin, end), with end clamped to the vector's size; an
// empty range gives an empty vector.
std::vector<Token> significant(const std::vector<Token>& tokens, size_t begin, size_t end) {
    std::vector<Token> out;
    for (size_t k = begin; k < end && k < tokens.size(); ++k) {
        if (tokens[k].isSignificant()) out.push_back(tokens[k]);
    }
    return out;
}

// Reads one parameter from its significant tokens: an optional mode, the name, then every
// remaining token as the type text.
ProcedureParam parseParam(const std::vector<Token>& t, const std::string& procedure) {
    ProcedureParam param;
    size_t i = 0;
    // Consumes one optional mode keyword at i, reading IN OUT as InOut; without a keyword the mode
    // is left as it was (In by default).
    auto readMode = [&]() {
        if (i < t.size() && t[i].isWord("INOUT")) {
            param.mode = ParamMode::InOut;
            ++i;
        } else if (i < t.size() && t[i].isWord("OUT")) {
            param.mode = ParamMode::Out;
            ++i;
        } else if (i < t.size() && t[i].isWord("IN")) {
            ++i;
            param.mode = ParamMode::In;
            if (i < t.size() && t[i].isWord("OUT")) {
                param.mode = ParamMode::InOut;
                ++i;
            }
        }
    };
    readMode();
    if (i >= t.size() || !isName(t[i]))
        throw SqlError("procedure " + procedure + ": parameter name expected");
    param.name = t[i++].text;
    // Reads a mode after the name only while the mode is still In, so "x OUT INT" works, and an
    // explicit IN before the name can still be overridden here.
    if (param.mode == ParamMode::In) readMode();
    if (i >= t.size())
        throw SqlError("procedure " + procedure + ": parameter " + param.name + " needs a type");
    std::string typeText;
    // Rebuilds the type text with a space only between word-like parts: "DECIMAL ( 10 , 2 )"
    // becomes "DECIMAL(10,2)" while "REF CURSOR" keeps its space.
    for (size_t k = i; k < t.size(); ++k) {
        const bool word = t[k].kind == TokenKind::Word || t[k].kind == TokenKind::Number;
        if (word && !typeText.empty() &&
            (std::isalnum(static_cast<unsigned char>(typeText.back())) || typeText.back() == '_'))
            typeText += ' ';
        typeText += t[k].text;
    }
    const std::string upper = toUpper(typeText);
    // Matched case-insensitively through the upper-cased text; only plain OUT passes, so an INOUT
    // or IN cursor is rejected.
    if (upper == "REF CURSOR" || upper == "SYS_REFCURSOR" || upper == "CURSOR") {
        if (param.mode != ParamMode::Out)
            throw SqlError("procedure " + procedure + ": REF CURSOR parameter " + param.name +
                           " must be OUT");
        param.cursor = true;
        param.type = ColumnType::of(cli::TTypeId::CURSOR_TYPE);
        // The type name reads REF CURSOR whichever of the three spellings was written.
        param.type.name = "REF CURSOR";
    } else {
        param.type = ColumnType::fromDeclared(typeText);
    }
    return param;
}

// Splits tokens[begin, end) at top-level commas; < > of types and ( ) nest.
std::vector<std::vector<Token>> splitTopLevel(const std::vector<Token>& tokens, size_t begin, size_t end) {
    // Starts with one empty piece, so each top-level comma adds one and "a, , b" yields an empty
    // middle piece, which parseProcedure rejects.
    std::vector<std::vector<Token>> pieces(1);
    int depth = 0;
    for (size_t k = begin; k < end; ++k) {
        const Token& t = tokens[k];
        if (t.isPunct("(") || t.isPunct("<")) ++depth;
        if (t.isPunct(")") || t.isPunct(">")) --depth;
        // Two generic closers can arrive as one ">>" token, as in MAP<STRING,ARRAY<INT>>; it
        // counts as two closes so depth returns to 0.
        if (t.isPunct(">>")) depth -= 2;
        if (depth == 0 && t.isPunct(",")) {
            pieces.emplace_back();
            continue;
        }
        pieces.back().push_back(t);
    }
    return pieces;
}

}  // namespace

// Linear search comparing lowercased names; parseProcedure relies on this to reject parameters
// that differ only in case.
std::optional<size_t> Procedure::paramIndex(const std::string& wanted) const {
    const std::string lower = toLower(wanted);
    for (size_t i = 0; i < params.size(); ++i) {
        if (toLower(params[i].name) == lower) return i;
    }
    return std::nullopt;
}

Procedure parseProcedure(const std::string& definition) {
    const std::vector<Token> tokens = tokenize(definition);
    Procedure p;
    p.definition = definition;
    size_t i = nextSignificant(tokens, 0);
    if (i == npos || !tokens[i].isWord("CREATE")) throw SqlError("CREATE PROCEDURE expected");
    i = nextSignificant(tokens, i + 1);
    // After OR the next significant token is skipped without being checked, so OR and one
    // following word are passed over.
    if (i != npos && tokens[i].isWord("OR")) {
        i = nextSignificant(tokens, i + 1);
        if (i != npos) i = nextSignificant(tokens, i + 1);
    }
    if (i == npos || !tokens[i].isWord("PROCEDURE")) throw SqlError("CREATE PROCEDURE expected");
    ++i;
    if (!readQualifiedName(tokens, i, p.database, p.name)) throw SqlError("CREATE PROCEDURE needs a name");
    size_t k = nextSignificant(tokens, i);
    // The parameter list is optional; "()" yields no parameters because the first significant
    // token after "(" is the close.
    if (k != npos && tokens[k].isPunct("(")) {
        const size_t close = matchingClose(tokens, k);
        if (close == npos) throw SqlError("procedure " + p.name + ": unbalanced parentheses");
        if (nextSignificant(tokens, k + 1) != close) {
            for (const std::vector<Token>& piece : splitTopLevel(tokens, k + 1, close)) {
                const std::vector<Token> words = significant(piece, 0, piece.size());
                if (words.empty()) throw SqlError("procedure " + p.name + ": empty parameter");
                ProcedureParam param = parseParam(words, p.name);
                if (p.paramIndex(param.name))
                    throw SqlError("procedure " + p.name + ": parameter " + param.name + " twice");
                p.params.push_back(std::move(param));
            }
        }
        k = nextSignificant(tokens, close + 1);
    }
    // COMMENT is optional but must be followed by a string literal token.
    if (k != npos && tokens[k].isWord("COMMENT")) {
        const size_t literal = nextSignificant(tokens, k + 1);
        if (literal == npos || tokens[literal].kind != TokenKind::String)
            throw SqlError("COMMENT needs a string");
        p.comment = tokens[literal].text;
        k = nextSignificant(tokens, literal + 1);
    }
    // AS and IS are both accepted before BEGIN.
    if (k == npos || !(tokens[k].isWord("AS") || tokens[k].isWord("IS")))
        throw SqlError("procedure " + p.name + ": AS BEGIN ... END expected");
    const size_t begin = nextSignificant(tokens, k + 1);
    if (begin == npos || !tokens[begin].isWord("BEGIN"))
        throw SqlError("procedure " + p.name + ": BEGIN expected");
    // The body ends at the END that closes BEGIN; CASE ... END nests.
    int depth = 0;
    size_t end = npos;
    // BEGIN at begin makes depth 1; in "BEGIN SET x = CASE WHEN ... END; END" the CASE raises it
    // to 2, its END lowers it to 1, and the last END reaches 0.
    for (size_t m = begin; m < tokens.size(); ++m) {
        if (tokens[m].isWord("BEGIN") || tokens[m].isWord("CASE")) ++depth;
        if (tokens[m].isWord("END") && --depth == 0) {
            end = m;
            break;
        }
    }
    if (end == npos) throw SqlError("procedure " + p.name + ": END expected");
    // Only insignificant tokens may follow the closing END.
    if (nextSignificant(tokens, end + 1) != npos) throw SqlError("procedure " + p.name + ": text after END");
    // The body excludes the BEGIN and END tokens themselves.
    const std::vector<Token> body(tokens.begin() + static_cast<long>(begin + 1),
                                  tokens.begin() + static_cast<long>(end));
    for (const std::vector<Token>& piece : splitStatements(body)) {
        const size_t first = nextSignificant(piece, 0);
        // A piece with no significant token produces no step.
        if (first == npos) continue;
        ProcedureStep step;
        step.tokens = piece;
        // Statements other than SET and OPEN stay Execute steps that keep all their tokens.
        if (piece[first].isWord("SET") || piece[first].isWord("OPEN")) {
            const bool open = piece[first].isWord("OPEN");
            const size_t target = nextSignificant(piece, first + 1);
            if (target == npos || !isName(piece[target]))
                throw SqlError("procedure " + p.name + ": parameter name expected after " +
                               toUpper(piece[first].text));
            const auto index = p.paramIndex(piece[target].text);
            if (!index) throw SqlError("procedure " + p.name + ": unknown parameter " + piece[target].text);
            size_t rest = nextSignificant(piece, target + 1);
            if (open) {
                if (!p.params[*index].cursor)
                    throw SqlError("procedure " + p.name + ": OPEN needs a REF CURSOR parameter, not " +
                                   piece[target].text);
                if (rest == npos || !piece[rest].isWord("FOR"))
                    throw SqlError("procedure " + p.name + ": OPEN ... FOR expected");
                step.kind = ProcedureStep::Kind::Open;
            } else {
                if (p.params[*index].cursor)
                    throw SqlError("procedure " + p.name + ": use OPEN ... FOR to set cursor " +
                                   piece[target].text);
                // Accepts both "SET x = ..." and "SET x := ...": an optional ":" token may come
                // before "=".
                if (rest != npos && piece[rest].isPunct(":")) rest = nextSignificant(piece, rest + 1);
                if (rest == npos || !piece[rest].isPunct("="))
                    throw SqlError("procedure " + p.name + ": SET name = expression expected");
                step.kind = ProcedureStep::Kind::Assign;
            }
            step.target = *index;
            // Keeps only what follows "=" or FOR, so "OPEN c FOR SELECT * FROM t" stores "SELECT *
            // FROM t" against c's index.
            step.tokens.assign(piece.begin() + static_cast<long>(rest + 1), piece.end());
            if (nextSignificant(step.tokens, 0) == npos)
                throw SqlError("procedure " + p.name + ": empty SET or OPEN");
        }
        p.steps.push_back(std::move(step));
    }
    return p;
}

std::vector<Procedure> listProcedures(const DataDirectory& data, const std::string& database) {
    std::vector<Procedure> procedures;
    // A database that does not exist yields an empty list rather than an error.
    if (!data.exists(database)) return procedures;
    SqliteFile file(data.path(database), true);
    for (const auto& row :
         file.query(std::string("SELECT definition FROM ") + kProceduresTable + " ORDER BY name")) {
        try {
            Procedure p = parseProcedure(row[0].asText());
            // The database always comes from the argument, replacing any qualifier parsed from the
            // stored text.
            p.database = database;
            procedures.push_back(std::move(p));
        } catch (const SqlError&) {
        }
    }
    return procedures;
}

// Unlike listProcedures, a stored definition that fails to parse raises SqlError here; only the
// first matching row is used.
std::optional<Procedure> findProcedure(const DataDirectory& data, const std::string& database,
                                       const std::string& name) {
    if (!data.exists(database)) return std::nullopt;
    SqliteFile file(data.path(database), true);
    const auto rows = file.query(
        std::string("SELECT definition FROM ") + kProceduresTable + " WHERE name = ?", {Value::text(name)});
    if (rows.empty()) return std::nullopt;
    Procedure p = parseProcedure(rows[0][0].asText());
    p.database = database;
    return p;
}

}  // namespace quintrel::devserver
