#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/Logging.h"
#include "driver/sql/EscapeSequences.h"

using namespace quintrel;

namespace {

const bool quietLogging = initLoggingOnce();

const char kSyntaxErrors[] = "EscapeSyntaxException: There are syntax errors.";

struct Rewrite {
    const char* input;
    const char* output;
};

TEST(EscapeParser, RewritesEscapesAndKeepsEverythingElse) {
    const Rewrite cases[] = {
        // The forms, each with the spaces of the input kept.
        {"select * from t where d = {d '2020-01-01'}", "select * from t where d =  DATE '2020-01-01'"},
        {"{ts '2020-01-01 10:00:00'}", " TIMESTAMP '2020-01-01 10:00:00'"},
        {"{t '10:00:00'}", " TIME '10:00:00'"},
        {"{call proc(?, 'x')}", "call proc(?, 'x')"},
        {"{? = call f(?)}", " BEGIN?  :=   f(?) END "},
        {"select {fn ucase(name)} from t", "select  ucase(name) from t"},
        {"select * from a {oj left outer join b on a.x=b.x}",
         "select * from a  left outer join b on a.x=b.x"},
        {"where name like 'a!%' {escape '!'}", "where name like 'a\\%'  "},
        // Keywords in any case; a quote ends a keyword.
        {"{D '2020-01-01'}", " DATE '2020-01-01'"},
        {"{d'2020-01-01'}", " DATE'2020-01-01'"},
        {"{TS'x'} {Fn f()} {CALL p}", " TIMESTAMP'x'  f() CALL p"},
        // Whitespace and comments may stand between the tokens of an escape and are kept.
        {"{ d /* c */ '2020' }", "  DATE /* c */ '2020' "},
        {"{fn\n-- c\nf(1)}", "\n-- c\nf(1)"},
        // Nesting: a "}" closes the innermost escape.
        {"{call p({fn ucase({d 'x'})}, ?)}", "call p( ucase( DATE 'x'), ?)"},
        {"{fn concat('a', {fn ucase('b')})}", " concat('a',  ucase('b'))"},
        // Not escapes: passed through unchanged.
        {"", ""},
        {"  -- only a comment", "  -- only a comment"},
        {"select a -- x {d\n/* {t */ from t // {fn", "select a -- x {d\n/* {t */ from t // {fn"},
        {"{date '2020-01-01'}", "{date '2020-01-01'}"},
        {"{x 1}", "{x 1}"},
        {"select 1 } from t", "select 1 } from t"},
        {"select '{d x}', \"{fn y}\" from t", "select '{d x}', \"{fn y}\" from t"},
        {"select t.d, CALL(1) from t where a like 'x%'", "select t.d, CALL(1) from t where a like 'x%'"},
        {"{call(1)}", "{call(1)}"},
        {"{? x}", "{? x}"},
        // LIKE escape: only a one-character literal; the escape character may be quoted or escaped.
        {"like 'a%' {escape 'ab'}", "like 'a%' {escape 'ab'}"},
        {"like 'a%' 'b' {escape '!'}", "like 'a%' 'b' {escape '!'}"},
        {"x LIKE \"a#%b##\" {ESCAPE \"#\"}", "x LIKE \"a\\%b\\\\\"  "},
        {"x like 'a\\\\%' {escape '\\\\'}", "x like 'a\\\\%'  "},
        {"select {fn f(x like 'a!_' {escape '!'})}", "select  f(x like 'a\\_'  )"},
        // Literals: adjacent quoted strings, backslash escapes.
        {"select 'a''b' {d 'x'}", "select 'a''b'  DATE 'x'"},
        {"select 'it\\'s {d' {d 'x'}", "select 'it\\'s {d'  DATE 'x'"},
    };
    for (const Rewrite& c : cases) {
        const EscapeParseResult result = parseEscapeSequences(c.input);
        EXPECT_EQ(0, result.failed) << c.input << ": " << toUtf8(result.message);
        EXPECT_EQ(c.output, toUtf8(result.text)) << c.input;
        EXPECT_EQ(std::string(c.output).size(), static_cast<size_t>(result.length)) << c.input;
    }
}

TEST(EscapeParser, SyntaxAndLexicalErrorsFail) {
    const char* const inputs[] = {
        "{fn }",              // empty body
        "{d '2020-01-01'",    // missing "}"
        "{call p({fn f(1)}",  // inner escape closed, outer not
        "{? = call}",         // empty body
        "select 'abc",        // unterminated literal
        "select \"abc\\\"",   // the closing quote is escaped
        "select 1 /* open",   // unterminated comment
    };
    for (const char* input : inputs) {
        const EscapeParseResult result = parseEscapeSequences(input);
        EXPECT_EQ(-1, result.failed) << input;
        EXPECT_EQ(kSyntaxErrors, toUtf8(result.message)) << input;
        EXPECT_TRUE(result.text.empty()) << input;
    }
}

TEST(EscapeParser, RecognitionErrorsGoToTheLogNotStderr) {
    testing::internal::CaptureStderr();
    parseEscapeSequences("{fn }");
    parseEscapeSequences("select 'open");
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// "select" and `levels` nested {fn abs(...)} escapes, closed or not.
std::string nested(int levels, bool closed) {
    std::string sql = "select ";
    for (int i = 0; i < levels; ++i) sql += "{fn abs(";
    sql += "1";
    for (int i = 0; closed && i < levels; ++i) sql += ")}";
    return sql;
}

TEST(EscapeParser, NestingIsBoundedBeforeParsing) {
    struct Case {
        std::string input;
        int32_t depth;
        int32_t failed;
    } cases[] = {
        {nested(kMaxEscapeNesting, true), kMaxEscapeNesting, 0},
        {nested(kMaxEscapeNesting, false), kMaxEscapeNesting, -1},
        {nested(kMaxEscapeNesting + 1, true), kMaxEscapeNesting + 1, ESCAPE_NESTED_TOO_DEEP},
        {nested(120000, true), 120000, ESCAPE_NESTED_TOO_DEEP},
        {nested(16000, false), 16000, ESCAPE_NESTED_TOO_DEEP},
        // Only escape heads open a level; literals and comments hide braces; a comment may stand after "{".
        {"select '{fn {fn' , {x {fn 1} } -- {fn\n", 1, 0},
        {"{ /* c */ fn f({d '2020-01-01'}, {FN{fn 1}})}", 3, 0},
        {"x like 'a!%' {escape '!'} and {t '10:00:00'}", 1, 0},
        {"select 'open {fn", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 60));
        EXPECT_EQ(c.depth, escapeNestingDepth(c.input));
        const auto start = std::chrono::steady_clock::now();
        const EscapeParseResult result = parseEscapeSequences(c.input);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(c.failed, result.failed) << toUtf8(result.message);
        if (c.failed == ESCAPE_NESTED_TOO_DEEP) {
            EXPECT_EQ("Escape sequences nested " + std::to_string(c.depth) +
                          " levels deep; at most 256 levels "
                          "are allowed",
                      toUtf8(result.message));
        }
    }
}

TEST(EscapeParser, NonAsciiTextPassesByteForByte) {
    const std::string text = "select 'é€😀', \"名前\" from tàble -- ü\n where x = ";
    const EscapeParseResult plain = parseEscapeSequences(text + "'ß'");
    ASSERT_EQ(0, plain.failed);
    EXPECT_EQ(text + "'ß'", toUtf8(plain.text));

    const EscapeParseResult escaped = parseEscapeSequences(text + "{d '日付'} and {fn upper('ö')}");
    ASSERT_EQ(0, escaped.failed);
    EXPECT_EQ(text + " DATE '日付' and  upper('ö')", toUtf8(escaped.text));
    EXPECT_EQ(toUtf8(escaped.text).size(), static_cast<size_t>(escaped.length));

    // A multi-byte escape character is no one-character literal: the clause is left as written, and the
    // pattern's other characters are never touched byte by byte.
    const EscapeParseResult like = parseEscapeSequences("x like 'àé%' {escape 'é'}");
    ASSERT_EQ(0, like.failed);
    EXPECT_EQ("x like 'àé%' {escape 'é'}", toUtf8(like.text));
}

}  // namespace
