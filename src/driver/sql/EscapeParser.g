// ODBC escape sequences rewritten into the server's dialect by changing the text of tokens.
// The output is the text of every token in input order (hidden whitespace and comments included),
// so everything outside an escape reaches the server byte for byte.
// Keywords are matched case-insensitively by the rules themselves; the input is read as bytes.
// Actions run only outside syntactic predicates (the generated code guards them).
grammar EscapeParser;

options {
    language = C;
}

tokens {
    Identifier;
}

@parser::header {
#include "driver/sql/EscapeRewrite.h"
}

// ---------------------------------------------------------------------------------------------
// Parser

statement
    :   ( (escapeHead) => escapeSequence | anyToken )+
    |   EOF
    ;

escapeHead
    :   callHead
    |   callWithReturnHead
    |   dateHead
    |   timeHead
    |   timestampHead
    |   likeEscape
    |   functionHead
    |   outerJoinHead
    ;

escapeSequence
    :   callEscape
    |   callWithReturnEscape
    |   dateEscape
    |   timeEscape
    |   timestampEscape
    |   likeEscape
    |   functionEscape
    |   outerJoinEscape
    ;

escapeBody
    :   ( (escapeHead) => escapeSequence | plainToken )+
    ;

callHead
    :   l=LCURLY KW_CALL
        { escapeRewriteText($l, ""); }
    ;

callEscape
    :   callHead escapeBody r=RCURLY
        { escapeRewriteText($r, ""); }
    ;

callWithReturnHead
    :   l=LCURLY QUESTION e=EQUAL c=KW_CALL
        {
            escapeRewriteText($l, " BEGIN");
            escapeRewriteText($e, " := ");
            escapeRewriteText($c, "");
        }
    ;

callWithReturnEscape
    :   callWithReturnHead escapeBody r=RCURLY
        { escapeRewriteText($r, " END "); }
    ;

dateHead
    :   l=LCURLY k=KW_DATE
        { escapeRewriteText($l, ""); escapeRewriteText($k, " DATE"); }
    ;

dateEscape
    :   dateHead escapeBody r=RCURLY
        { escapeRewriteText($r, ""); }
    ;

timeHead
    :   l=LCURLY k=KW_TIME
        { escapeRewriteText($l, ""); escapeRewriteText($k, " TIME"); }
    ;

timeEscape
    :   timeHead escapeBody r=RCURLY
        { escapeRewriteText($r, ""); }
    ;

timestampHead
    :   l=LCURLY k=KW_TIMESTAMP
        { escapeRewriteText($l, ""); escapeRewriteText($k, " TIMESTAMP"); }
    ;

timestampEscape
    :   timestampHead escapeBody r=RCURLY
        { escapeRewriteText($r, ""); }
    ;

likeEscape
    :   KW_LIKE s=StringLiteral l=LCURLY e=KW_ESCAPE c=CharLiteral r=RCURLY
        {
            escapeRewriteLikePattern($s, $c);
            escapeRewriteText($l, "");
            escapeRewriteText($e, "");
            escapeRewriteText($c, "");
            escapeRewriteText($r, "");
        }
    ;

functionHead
    :   l=LCURLY k=KW_FUNCTION
        { escapeRewriteText($l, ""); escapeRewriteText($k, ""); }
    ;

functionEscape
    :   functionHead escapeBody r=RCURLY
        { escapeRewriteText($r, ""); }
    ;

outerJoinHead
    :   l=LCURLY k=KW_OUTERJOIN
        { escapeRewriteText($l, ""); escapeRewriteText($k, ""); }
    ;

outerJoinEscape
    :   outerJoinHead escapeBody r=RCURLY
        { escapeRewriteText($r, ""); }
    ;

anyToken
    :   plainToken
    |   RCURLY
    ;

plainToken
    :   OtherToken
    |   simpleToken
    ;

simpleToken
    :   CharLiteral | EQUAL | KW_CALL | KW_DATE | KW_ESCAPE | KW_FUNCTION | KW_LIKE | KW_OUTERJOIN
    |   KW_TIME | KW_TIMESTAMP | LCURLY | QUESTION | StringLiteral
    ;

// ---------------------------------------------------------------------------------------------
// Lexer (where two rules match the same text, the earlier one wins)

LCURLY : '{' ;
RCURLY : '}' ;
QUESTION : '?' ;
EQUAL : '=' ;

KW_CALL : ('C'|'c') ('A'|'a') ('L'|'l') ('L'|'l') ;
KW_DATE : ('D'|'d') ;
KW_TIME : ('T'|'t') ;
KW_TIMESTAMP : ('T'|'t') ('S'|'s') ;
KW_ESCAPE : ('E'|'e') ('S'|'s') ('C'|'c') ('A'|'a') ('P'|'p') ('E'|'e') ;
KW_FUNCTION : ('F'|'f') ('N'|'n') ;
KW_OUTERJOIN : ('O'|'o') ('J'|'j') ;
KW_LIKE : ('L'|'l') ('I'|'i') ('K'|'k') ('E'|'e') ;

fragment C_COMMENT_LEFT : '/*' ;
fragment C_COMMENT_RIGHT : '*/' ;

CharLiteral
    :   '\'' ( ~('\'' | '\\') | '\\' . ) '\''
    |   '"' ( ~('"' | '\\') | '\\' . ) '"'
    ;

StringLiteral
    :   ( '\'' ( ~('\'' | '\\') | '\\' . )* '\''
        | '"' ( ~('"' | '\\') | '\\' . )* '"'
        )+
    ;

C_COMMENT
    :   C_COMMENT_LEFT ( options { greedy = false; } : . )* C_COMMENT_RIGHT
        { $channel = HIDDEN; }
    ;

WS
    :   (' ' | '\t' | '\r' | '\n')+
        { $channel = HIDDEN; }
    ;

COMMENT
    :   '--' ~('\n' | '\r')*
        { $channel = HIDDEN; }
    ;

CPP_COMMENT
    :   '//' ~('\n' | '\r')*
        { $channel = HIDDEN; }
    ;

fragment OtherTokenWithoutSlashAndMinus
    :   ~('\t' | '\n' | '\r' | ' ' | '"' | '\'' | '-' | '/' | '=' | '?' | '{' | '}')+
    ;

fragment OtherTokenWithSlashOrMinus
    :   '-' | '/'
    ;

OtherToken
    :   OtherTokenWithoutSlashAndMinus
    |   OtherTokenWithSlashOrMinus
    ;
