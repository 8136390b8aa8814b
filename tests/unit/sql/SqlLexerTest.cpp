// The one lexer of SQL text: what it takes for literals, names and comments decides the markers, the
// statements of a text and whether a text may be sent again after its reply was lost.
#include <gtest/gtest.h>

#include <string>

#include "common/SqlLexer.h"

namespace {

using quintrel::sql::isOneReadOnlyStatement;
using quintrel::sql::lex;
using quintrel::sql::Token;

size_t markers(const std::string& text) {
    size_t count = 0;
    for (const Token& token : lex(text).tokens) count += token.kind == Token::Marker;
    return count;
}

TEST(SqlLexer, MarkersStandOutsideLiteralsNamesAndComments) {
    const struct {
        const char* text;
        size_t markers;
    } cases[] = {
        {"select ? from t where a = '?' and b = \"?\" and `?` = ?", 2},
        {"select 'it\\'s ?' , ?", 1},              // an escaped apostrophe stays inside the literal
        {"select 'it''s ?', ?", 1},                // so does a doubled one
        {"select \"a\\\"?\", ?", 1},               // and an escaped double quote
        {"select ? -- it's ? a comment\n, ?", 2},  // an apostrophe in a comment opens nothing
        {"select ? /* ? ' ? */ , ?", 2},
        {"select ? /*/ ? */ ?", 2},  // "/*/" does not close the comment
        {"select `a``?` , ?", 1},
        {"select 1 -- ?", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.markers, markers(c.text)) << c.text;
}

TEST(SqlLexer, StatementsAndTheirKeywords) {
    const std::string text = "  /* a */ (SELECT 1); ; -- x\n insert into t values (';') ; -- done";
    const auto lexed = lex(text);
    const auto statements = lexed.statements();
    ASSERT_EQ(2u, statements.size());
    EXPECT_EQ("select", lexed.keyword(text, statements[0]));
    EXPECT_EQ("insert", lexed.keyword(text, statements[1]));
    EXPECT_FALSE(lexed.unterminated);
    EXPECT_TRUE(lex(std::string("select 'open")).unterminated);
    EXPECT_TRUE(lex(std::string("select 1 /* open")).unterminated);
    EXPECT_FALSE(lex(std::string("select 1 -- to the end")).unterminated);
    // UTF-16 text lexes alike.
    const std::u16string wide = u"select '\u00e9;' ; select ?";
    EXPECT_EQ(2u, lex(wide).statements().size());
}

TEST(SqlLexer, OnlyOneProvablyReadOnlyStatementMayBeSentAgain) {
    const struct {
        const char* text;
        bool repeatable;
    } cases[] = {
        {"select 1", true},
        {"  (select * from t);  -- trailing comment", true},
        {"/* lead */ SHOW tables", true},
        {"describe t", true},
        {"use db", true},
        {"set a=1", true},
        {"explain select 1", true},
        {"explain analyze insert into t values (1)", false},
        {"select 1 -- it's a comment\n; insert into t values (1)", false},
        {"select 1 /* it's */ ; insert into t values (1)", false},
        {"select 'a;b' ; insert into t values (1)", false},
        {"select 'it\\'s' ; delete from t", false},
        {"select 1; select 2", false},  // not one statement
        {"insert into t select 1", false},
        {"with x as (select 1) insert into t select * from x", false},
        {"select 'unterminated ; insert into t values (1)", false},
        {"select 1 /* unterminated ; insert into t values (1)", false},
        {"", false},
        {"-- nothing but a comment", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.repeatable, isOneReadOnlyStatement(std::string(c.text))) << c.text;
    EXPECT_FALSE(isOneReadOnlyStatement(std::string("select '\0'; drop table t", 25)));
}

}  // namespace
