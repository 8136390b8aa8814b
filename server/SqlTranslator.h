// Translation of the server's SQL dialect into SQLite: statement classification, database qualifiers,
// string literals, batch inserts and deletes, type declarations, row limits and the statements that the
// server answers itself (use, set, show, procedures...).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SqlLexer.h"

namespace quintrel::devserver {

enum class StatementKind {
    Query,  // SQLite statement with a result
    Dml,    // SQLite insert, update or delete: answered with the row count
    Ddl,    // SQLite statement without result
    NoOp,   // commit, rollback and the like
    Use,
    Set,
    CreateTable,  // SQLite CREATE TABLE plus comments to record
    CreateDatabase,
    DropDatabase,
    ShowDatabases,
    ShowTables,
    Describe,
    CreateProcedure,
    DropProcedure,
    Call,
};

struct ColumnComment {
    std::string column;
    std::string comment;
};

struct Statement {
    StatementKind kind = StatementKind::Ddl;
    std::string sqlite;               // SQLite text (Query, Dml, Ddl, CreateTable)
    std::vector<std::string> attach;  // databases named as qualifiers, other than the current one
    bool readsSystemViews = false;    // names system.databases_v, system.tables_v or system.views_v
    std::string database;   // Use, Create/DropDatabase, ShowTables, Describe, CreateTable, procedures
    std::string name;       // table, procedure or set key; pattern of SHOW
    std::string value;      // set value, table comment of CREATE TABLE, database comment
    bool hasValue = false;  // set with "=", SHOW with a pattern
    bool ifExists = false;  // IF [NOT] EXISTS, OR REPLACE
    bool cascade = false;   // DROP DATABASE ... CASCADE
    std::vector<ColumnComment> comments;
    std::string text;                    // the statement as written (CREATE PROCEDURE)
    std::vector<std::string> arguments;  // CALL: SQLite text of each argument; "?" for a marker

    bool producesResult() const;
};

struct DialectContext {
    std::string currentDatabase;                         // lower case
    std::function<bool(const std::string&)> isDatabase;  // takes a lower-case name
    bool systemDatabase = true;                          // false: "system" (views, dual) does not exist
};

// Splits a script at top-level semicolons (not inside BEGIN ... END of CREATE PROCEDURE or TRIGGER).
std::vector<std::vector<Token>> splitStatements(const std::vector<Token>& tokens);

// Translates one statement (the tokens of one piece of splitStatements); raises SqlError on a statement
// the server cannot run. A statement without significant tokens is a NoOp.
Statement translateStatement(const std::vector<Token>& tokens, const std::string& source,
                             const DialectContext& context);

// Rewrites an expression or statement without classifying it (procedure bodies, call arguments).
std::string translateFragment(std::vector<Token> tokens, const DialectContext& context, Statement& facts);

// Reads a qualified name at tokens[i] ([db.]name); returns false when none stands there.
bool readQualifiedName(const std::vector<Token>& tokens, size_t& i, std::string& database, std::string& name);
size_t nextSignificant(const std::vector<Token>& tokens, size_t i);   // first significant index >= i
size_t matchingClose(const std::vector<Token>& tokens, size_t open);  // index of the ")" closing tokens[open]

}  // namespace quintrel::devserver
