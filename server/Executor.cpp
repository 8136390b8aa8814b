/*
 * Runs scripts of the dialect against a session's SQLite connection. runScript tokenizes and
 * splits a script, translates each piece with the session's dialect and passes it to executeOne,
 * which handles server-side statements (USE, SET, database creation and drop, catalog listings,
 * procedures) itself and sends SQL kinds to runSqlite. runSqlite prepares and steps SQLite text
 * under the connection's recursive mutex and a CancelScope. One `next` index is shared by every
 * piece, so positional values are used up in script order. checkScript judges a script without
 * running it, callOf picks out a lone CALL, and callProcedure interprets a stored procedure's
 * steps with its parameters bound by name. SessionContext keeps the current SqliteSession and the
 * settings behind its own mutex, and callers hold a shared_ptr copy so that a USE cannot free a
 * connection still in use.
 */
#include "Executor.h"

#include <cstring>

#include "Catalog.h"

namespace quintrel::devserver {
namespace {

using Binder = std::function<void(sqlite3_stmt*)>;

// A null flag means the operation cannot be canceled. The flag is checked between script pieces
// and procedure steps, not during a SQLite step.
void checkCancel(const std::atomic<bool>* cancel) {
    if (cancel != nullptr && cancel->load()) throw SqlError("Query was canceled", "HY008", 1000);
}

// Whether only blanks, semicolons and comments remain.
bool isBlank(const char* p, const char* end) {
    // Skips whitespace, semicolons and comments. This decides whether a query statement is the
    // last real one of a SQLite text; for example, a tail of "; -- done\n" is blank, so the query
    // in front of it becomes the result.
    while (p < end) {
        if (std::isspace(static_cast<unsigned char>(*p)) || *p == ';') {
            ++p;
        } else if (p + 1 < end && p[0] == '-' && p[1] == '-') {
            while (p < end && *p != '\n') ++p;
        } else if (p + 1 < end && p[0] == '/' && p[1] == '*') {
            const char* close = std::strstr(p + 2, "*/");
            if (close == nullptr || close >= end) return true;
            p = close + 2;
        } else {
            return false;
        }
    }
    return true;
}

// A failed prepare, for example on an unknown schema, is reported as "not there" instead of being
// thrown. The name is matched ignoring case, and StatementHandle finalizes the statement on every
// return.
bool tableExists(SqliteSession& db, const std::string& schema, const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    const std::string sql =
        "SELECT 1 FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE";
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return false;
    StatementHandle stmt(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(raw) == SQLITE_ROW;
}

// Compiles only the first statement of sql, binds values to parameters 1..n in order and steps to
// completion, discarding any rows. A prepare or step failure becomes a SqlError.
void execute(SqliteSession& db, const std::string& sql, const std::vector<Value>& values) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr);
    if (rc != SQLITE_OK) throwSqliteError(db.handle(), rc);
    StatementHandle stmt(raw);
    for (size_t i = 0; i < values.size(); ++i) values[i].bind(raw, static_cast<int>(i + 1));
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throwSqliteError(db.handle(), rc);
}

// Deletes every old comment row of the table first, so comments left by an earlier table of the
// same name go away. The table comment is then stored with an empty column name, followed by one
// row for each column comment.
void recordComments(SqliteSession& db, const Statement& st) {
    const std::string schema = db.schemaOf(st.database);
    const std::string table = std::string(schema) + "." + kCommentsTable;
    execute(db, "DELETE FROM " + table + " WHERE table_name = ?", {Value::text(st.name)});
    if (st.hasValue)
        execute(db, "INSERT INTO " + table + " VALUES (?, '', ?)",
                {Value::text(st.name), Value::text(st.value)});
    for (const ColumnComment& c : st.comments) {
        execute(db, "INSERT OR REPLACE INTO " + table + " VALUES (?, ?, ?)",
                {Value::text(st.name), Value::text(c.column), Value::text(c.comment)});
    }
}

// Runs the SQLite text of a statement (several statements separated by semicolons run in turn); a query
// keeps its last statement open as the result.
std::unique_ptr<ResultSource> runSqlite(SessionContext& context, const Statement& st, const Binder& bind,
                                        const std::atomic<bool>* cancel) {
    // The local copy keeps this connection alive even if a concurrent USE replaces the context's
    // session while the statement runs.
    const std::shared_ptr<SqliteSession> db = context.db();
    // The lock is recursive because callProcedure already holds it when it calls back into
    // runSqlite.
    std::lock_guard<std::recursive_mutex> lock(db->mutex());
    // The previous flag is restored on every exit, including throws, so a nested run from a
    // procedure leaves the outer operation's flag in place.
    CancelScope scope(*db, cancel);
    // Attaches the databases the statement names before any compilation, because SQLite resolves
    // schema names at prepare time.
    db->prepareFor(st);
    bool recordTableComments = false;
    // Comments are recorded only for a non-temporary CREATE TABLE that carries a table or column
    // comment. The check runs before the text, because afterwards the table would always exist, so
    // a table that was already there keeps its comments.
    if (st.kind == StatementKind::CreateTable && st.sqlite.rfind("CREATE TEMP", 0) != 0 &&
        (st.hasValue || !st.comments.empty())) {
        recordTableComments = !tableExists(*db, db->schemaOf(st.database), st.name);
    }
    const char* sql = st.sqlite.c_str();
    const char* end = sql + st.sqlite.size();
    while (sql < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // Passing the remaining length limits compilation to the rest of the text. tail points
        // just past the compiled statement, so each turn of the loop compiles the next one.
        int rc = sqlite3_prepare_v2(db->handle(), sql, static_cast<int>(end - sql), &raw, &tail);
        if (rc != SQLITE_OK) throwSqliteError(db->handle(), rc);
        // SQLite stops at a NUL character: a statement that does not move on would never end.
        if (raw == nullptr && tail == sql)
            throw SqlError("the statement holds a NUL character", "42000", 40000);
        sql = tail;
        // A null statement with progress means the piece held only blanks or comments.
        if (raw == nullptr) continue;
        StatementHandle stmt(raw);
        bind(raw);
        // Only a query's last statement becomes the result. Its first step runs here so that
        // errors surface now, and the open statement passes to SqliteResult together with that
        // step's code (ROW or DONE), after which SqliteResult owns it. Earlier statements of a
        // query run to completion like any others.
        if (st.kind == StatementKind::Query && isBlank(tail, end)) {
            rc = sqlite3_step(raw);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) throwSqliteError(db->handle(), rc);
            return std::make_unique<SqliteResult>(db, stmt.release(), rc);
        }
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) throwSqliteError(db->handle(), rc);
    }
    // The count reported is sqlite3_changes64 for the most recent completed INSERT, UPDATE or
    // DELETE on the connection.
    if (st.kind == StatementKind::Dml) return TableResult::rowCount(sqlite3_changes64(db->handle()));
    if (recordTableComments) recordComments(*db, st);
    return nullptr;
}

// Binds the statement's "?" markers to the given values in order. Like the real engine, the server
// rejects any other parameter of SQLite's own syntax (?NNN, :name, @name, $name) and a "?" without a
// value, instead of binding NULL.
Binder positionalBinder(const Parameters& parameters, size_t& next) {
    // The lambda captures parameters and next by reference, so both must outlive the binder. next
    // keeps advancing across every statement it binds. Example: with values A, B, C and two
    // statements holding one and two "?" markers, the first gets A and the second gets B and C.
    return [&parameters, &next](sqlite3_stmt* stmt) {
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int k = 1; k <= count; ++k) {
            const char* name = sqlite3_bind_parameter_name(stmt, k);
            // A bare "?" has a null name. Any named or numbered form, or running out of values, is
            // a compile error.
            if (name != nullptr || next >= parameters.size()) {
                throw SqlError(std::string("compile error: the statement holds the parameter ") +
                                   (name != nullptr ? name : "?") + " that no value was given for",
                               "42000", 40000);
            }
            parameters[next++].bind(stmt, k);
        }
    };
}

// Converts a value to the SQLite storage class of the column type's wire kind, and NULL passes
// through unchanged. Integral kinds including Bool become integers, Double becomes real and Binary
// becomes a blob of the text form. A DECIMAL that is not text keeps its numeric value, while every
// other string kind becomes text.
Value coerce(const Value& v, const ColumnType& type) {
    if (v.isNull()) return v;
    switch (type.wireKind()) {
        case WireKind::Bool:
        case WireKind::Byte:
        case WireKind::I16:
        case WireKind::I32:
        case WireKind::I64:
            return Value::integer(v.asInteger());
        case WireKind::Double:
            return Value::real(v.asReal());
        case WireKind::Binary:
            return Value::blob(v.asText());
        case WireKind::String:
            if (type.id == cli::TTypeId::DECIMAL_TYPE && v.kind != Value::Kind::Text) return v;
            return Value::text(v.asText());
    }
    return v;
}

// Computes one expression by compiling "SELECT expression". It returns the first column of the
// first row, or NULL when no row comes back.
Value evaluate(SqliteSession& db, const std::string& expression, const Binder& bind) {
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "SELECT " + expression;
    int rc = sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr);
    if (rc != SQLITE_OK) throwSqliteError(db.handle(), rc);
    StatementHandle stmt(raw);
    bind(raw);
    rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) return Value::fromColumn(raw, 0);
    if (rc != SQLITE_DONE) throwSqliteError(db.handle(), rc);
    return Value::null();
}

// An empty key lists every setting as key=value in the map's key order. Otherwise it shows the one
// key, or "key is undefined" when that key is absent.
std::unique_ptr<ResultSource> showSettings(SessionContext& context, const std::string& key) {
    auto result = std::make_unique<TableResult>(
        std::vector<ResultColumn>{{"set", ColumnType::of(cli::TTypeId::STRING_TYPE), {}}});
    if (key.empty()) {
        for (const auto& [k, v] : context.settings()) result->addRow({Value::text(k + "=" + v)});
    } else if (const auto value = context.setting(key)) {
        result->addRow({Value::text(key + "=" + *value)});
    } else {
        result->addRow({Value::text(key + " is undefined")});
    }
    return result;
}

// The text is parsed first, so a malformed definition fails before anything is written. Unless the
// statement's ifExists flag is set, an existing procedure of the same name is an error (10000).
// With the flag set, INSERT OR REPLACE overwrites it with the full statement text.
void storeProcedure(SessionContext& context, const Statement& st) {
    const Procedure procedure = parseProcedure(st.text);
    const std::string database = st.database.empty() ? context.database() : st.database;
    if (!context.data().exists(database))
        throw SqlError("Database does not exist: " + database, "42000", 10072);
    const std::shared_ptr<SqliteSession> db = context.db();
    std::lock_guard<std::recursive_mutex> lock(db->mutex());
    const std::string table = db->schemaOf(database) + "." + kProceduresTable;
    if (!st.ifExists && findProcedure(context.data(), database, procedure.name))
        throw SqlError("Procedure " + procedure.name + " already exists", "42000", 10000);
    execute(*db, "INSERT OR REPLACE INTO " + table + " VALUES (?, ?)",
            {Value::text(procedure.name), Value::text(st.text)});
}

// sqlite3_changes from the DELETE shows whether a row was removed. With ifExists set, a missing
// procedure is accepted silently.
void dropProcedure(SessionContext& context, const Statement& st) {
    const std::string database = st.database.empty() ? context.database() : st.database;
    if (!context.data().exists(database))
        throw SqlError("Database does not exist: " + database, "42000", 10072);
    const std::shared_ptr<SqliteSession> db = context.db();
    std::lock_guard<std::recursive_mutex> lock(db->mutex());
    execute(*db, "DELETE FROM " + db->schemaOf(database) + "." + kProceduresTable + " WHERE name = ?",
            {Value::text(st.name)});
    if (sqlite3_changes(db->handle()) == 0 && !st.ifExists)
        throw SqlError("Procedure not found: " + st.name, "42000", 10011);
}

// Takes one value from the shared list for each "?" argument, or NULL once the list runs out, so
// later statements continue after them. The first non-null cursor in parameter order becomes the
// result. Otherwise the non-cursor output parameters form a single row, and with none there is no
// result.
std::unique_ptr<ResultSource> directCall(SessionContext& context, const Statement& st,
                                         const Parameters& parameters, size_t& next,
                                         const std::atomic<bool>* cancel) {
    size_t markers = 0;
    for (const std::string& a : st.arguments) markers += a == "?" ? 1 : 0;
    Parameters values;
    for (size_t k = 0; k < markers; ++k)
        values.push_back(next < parameters.size() ? parameters[next++] : Value::null());
    CallOutcome outcome = callProcedure(context, st, values, cancel);
    for (auto& cursor : outcome.cursors) {
        if (cursor) return std::move(cursor);
    }
    std::vector<ResultColumn> columns;
    std::vector<Value> row;
    for (size_t i = 0; i < outcome.procedure.params.size(); ++i) {
        const ProcedureParam& p = outcome.procedure.params[i];
        if (!p.isOutput() || p.cursor) continue;
        columns.push_back({p.name, p.type, {}});
        row.push_back(outcome.values[i]);
    }
    if (columns.empty()) return nullptr;
    auto result = std::make_unique<TableResult>(std::move(columns));
    result->addRow(std::move(row));
    return result;
}

// A statement kind not listed falls through to a null result.
std::unique_ptr<ResultSource> executeOne(SessionContext& context, const Statement& st,
                                         const Parameters& parameters, size_t& next,
                                         const std::atomic<bool>* cancel) {
    DataDirectory& data = context.data();
    switch (st.kind) {
        case StatementKind::NoOp:
            return nullptr;
        case StatementKind::Use:
            if (!data.exists(st.database))
                throw SqlError("Database does not exist: " + st.database, "42000", 10072);
            context.use(st.database);
            return nullptr;
        case StatementKind::Set:
            if (!st.hasValue) return showSettings(context, st.name);
            // The hook sees the new value before it is stored.
            if (context.settingHook) context.settingHook(st.name, st.value);
            context.setSetting(st.name, st.value);
            return nullptr;
        case StatementKind::CreateDatabase:
            data.create(st.database, st.ifExists, st.value);
            return nullptr;
        case StatementKind::DropDatabase:
            // The refusal applies only when the database exists; a missing one falls through to
            // drop, which applies ifExists.
            if (st.database == context.database() && data.exists(st.database))
                throw SqlError("Cannot drop the current database " + st.database, "42000", 10000);
            data.drop(st.database, st.ifExists, st.cascade);
            return nullptr;
        case StatementKind::ShowDatabases:
            return catalog::showDatabases(data, st.name);
        case StatementKind::ShowTables:
            return catalog::showTables(data, st.database.empty() ? context.database() : st.database, st.name);
        case StatementKind::Describe:
            return catalog::describe(data, st.database.empty() ? context.database() : st.database, st.name);
        case StatementKind::CreateProcedure:
            storeProcedure(context, st);
            return nullptr;
        case StatementKind::DropProcedure:
            dropProcedure(context, st);
            return nullptr;
        case StatementKind::Call:
            return directCall(context, st, parameters, next, cancel);
        case StatementKind::Query:
        case StatementKind::Dml:
        case StatementKind::Ddl:
        case StatementKind::CreateTable:
            return runSqlite(context, st, positionalBinder(parameters, next), cancel);
    }
    return nullptr;
}

}  // namespace

// ---- SessionContext ----

SessionContext::SessionContext(DataDirectory& data, const std::string& database)
    : data_(data), db_(std::make_shared<SqliteSession>(data, database)) {}

// Callers should keep the returned copy across their use of the connection, since use() may
// replace db_ at any time.
std::shared_ptr<SqliteSession> SessionContext::db() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_;
}

std::string SessionContext::database() const {
    return db()->database();
}

// The new connection opens before the lock is taken, so other readers are not blocked while it
// opens. The old session is freed when its last holder lets go.
void SessionContext::use(const std::string& database) {
    auto fresh = std::make_shared<SqliteSession>(data_, database);
    std::lock_guard<std::mutex> lock(mutex_);
    db_ = std::move(fresh);
}

// The lambda keeps a raw pointer to the data directory, so the DialectContext must not outlive
// that directory.
DialectContext SessionContext::dialect() const {
    DialectContext d;
    d.currentDatabase = database();
    DataDirectory* data = &data_;
    d.isDatabase = [data](const std::string& name) { return data->exists(name); };
    d.systemDatabase = systemDatabase;
    return d;
}

void SessionContext::setSetting(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_[key] = value;
}

std::optional<std::string> SessionContext::setting(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = settings_.find(key);
    if (it == settings_.end()) return std::nullopt;
    return it->second;
}

// Returns a copy, so callers can iterate without holding the lock.
std::map<std::string, std::string> SessionContext::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

// ---- scripts ----

std::unique_ptr<ResultSource> runScript(SessionContext& context, const std::string& script,
                                        const Parameters& parameters, const std::atomic<bool>* cancel) {
    // Each piece is translated just before it runs, so it sees the database chosen by an earlier
    // USE. Only the last piece's result is returned, and an empty script returns null.
    const std::vector<std::vector<Token>> pieces = splitStatements(tokenize(script));
    std::unique_ptr<ResultSource> result;
    size_t next = 0;
    for (const std::vector<Token>& piece : pieces) {
        checkCancel(cancel);
        // Frees the previous piece's result, with any open SQLite statement it holds, before the
        // next piece runs.
        result.reset();
        const Statement st = translateStatement(piece, script, context.dialect());
        result = executeOne(context, st, parameters, next, cancel);
    }
    return result;
}

// Reports whether the script yields a result, judged from its last piece. A NUL byte is reported
// with its 1-based position, and an empty script yields false.
bool checkScript(SessionContext& context, const std::string& script) {
    const size_t nul = script.find('\0');
    if (nul != std::string::npos) {
        throw SqlError(
            "compile error: the statement holds a NUL character at byte " + std::to_string(nul + 1), "42000",
            40000);
    }
    const std::vector<std::vector<Token>> pieces = splitStatements(tokenize(script));
    if (pieces.empty()) return false;
    Statement st;
    try {
        st = translateStatement(pieces.back(), script, context.dialect());
    } catch (const SqlError&) {
        // In a multi-piece script, a failed translation of the last piece is not an error, because
        // it may depend on earlier pieces; the script is then assumed to return a result.
        if (pieces.size() == 1) throw;
        return true;  // may depend on earlier statements of the script
    }
    if (pieces.size() == 1 &&
        (st.kind == StatementKind::Query || st.kind == StatementKind::Dml || st.kind == StatementKind::Ddl)) {
        // Compile it now so that errors come back with the execute call.
        const std::shared_ptr<SqliteSession> db = context.db();
        std::lock_guard<std::recursive_mutex> lock(db->mutex());
        db->prepareFor(st);
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db->handle(), st.sqlite.c_str(), -1, &raw, nullptr);
        StatementHandle compiled(raw);
        // The handle already owns raw, so a statement that did compile is finalized if the
        // parameter check throws.
        if (rc != SQLITE_OK) throwSqliteError(db->handle(), rc);
        // Only "?" markers take values; a named parameter can never be bound.
        for (int k = 1; raw != nullptr && k <= sqlite3_bind_parameter_count(raw); ++k) {
            if (const char* name = sqlite3_bind_parameter_name(raw, k)) {
                throw SqlError(std::string("compile error: the statement holds the parameter ") + name +
                                   " that no value can be given for",
                               "42000", 40000);
            }
        }
    }
    // Only a lone USE is checked, since earlier pieces could create the database.
    if (pieces.size() == 1 && st.kind == StatementKind::Use && !context.data().exists(st.database))
        throw SqlError("Database does not exist: " + st.database, "42000", 10072);
    // A CALL counts as producing a result when the procedure has any output parameter, cursors
    // included.
    if (st.kind == StatementKind::Call) {
        const std::string database = st.database.empty() ? context.database() : st.database;
        const auto procedure = findProcedure(context.data(), database, st.name);
        if (!procedure) throw SqlError("Procedure not found: " + st.name, "42000", 10011);
        for (const ProcedureParam& p : procedure->params) {
            if (p.isOutput()) return true;
        }
        return false;
    }
    return st.producesResult();
}

std::optional<Statement> callOf(SessionContext& context, const std::string& script) {
    const std::vector<std::vector<Token>> pieces = splitStatements(tokenize(script));
    // Only a script that is exactly one CALL yields a statement.
    if (pieces.size() != 1) return std::nullopt;
    Statement st = translateStatement(pieces[0], script, context.dialect());
    if (st.kind != StatementKind::Call) return std::nullopt;
    return st;
}

CallOutcome callProcedure(SessionContext& context, const Statement& call, const Parameters& markerValues,
                          const std::atomic<bool>* cancel) {
    const std::string database = call.database.empty() ? context.database() : call.database;
    std::optional<Procedure> found = findProcedure(context.data(), database, call.name);
    if (!found) throw SqlError("Procedure not found: " + call.name, "42000", 10011);
    CallOutcome outcome;
    outcome.procedure = std::move(*found);
    const Procedure& p = outcome.procedure;
    // The argument count must match the declared parameters exactly.
    if (call.arguments.size() != p.params.size()) {
        throw SqlError("procedure " + p.name + " takes " + std::to_string(p.params.size()) + " arguments, " +
                           std::to_string(call.arguments.size()) + " given",
                       "42000", 10000);
    }
    outcome.values.resize(p.params.size());
    outcome.cursors.resize(p.params.size());
    const std::shared_ptr<SqliteSession> db = context.db();
    std::lock_guard<std::recursive_mutex> lock(db->mutex());
    CancelScope scope(*db, cancel);
    const Binder none = [](sqlite3_stmt*) {};
    size_t marker = 0;
    // Arguments are taken in order. "?" takes the next marker value, or NULL when none is left,
    // and any other argument is evaluated as SQL with nothing bound. Only non-cursor inputs keep a
    // value, coerced to the declared type, and outputs start as NULL. The marker counter advances
    // for every "?", even on output parameters.
    for (size_t i = 0; i < p.params.size(); ++i) {
        Value v;
        if (call.arguments[i] == "?") {
            if (marker < markerValues.size()) v = markerValues[marker];
            ++marker;
        } else {
            v = evaluate(*db, call.arguments[i], none);
        }
        if (p.params[i].isInput() && !p.params[i].cursor) outcome.values[i] = coerce(v, p.params[i].type);
    }
    // Binds each ":name" parameter to the current value of the procedure parameter of that name,
    // so a value assigned in one step is seen by later steps. The other forms stay unbound.
    const Binder named = [&outcome](sqlite3_stmt* stmt) {
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int k = 1; k <= count; ++k) {
            const char* name = sqlite3_bind_parameter_name(stmt, k);
            if (name == nullptr || name[0] != ':') continue;
            const auto index = outcome.procedure.paramIndex(name + 1);
            if (!index || outcome.procedure.params[*index].cursor)
                throw SqlError("procedure " + outcome.procedure.name + ": unknown parameter " + name, "42000",
                               10000);
            outcome.values[*index].bind(stmt, k);
        }
    };
    const DialectContext dialect = context.dialect();
    // Steps run in order, and cancellation is checked before each one.
    for (const ProcedureStep& step : p.steps) {
        checkCancel(cancel);
        switch (step.kind) {
            case ProcedureStep::Kind::Assign: {
                Statement facts;
                // Fills facts with the databases the fragment names, so prepareFor can attach
                // them.
                const std::string expression = translateFragment(step.tokens, dialect, facts);
                db->prepareFor(facts);
                outcome.values[step.target] =
                    coerce(evaluate(*db, expression, named), p.params[step.target].type);
                break;
            }
            case ProcedureStep::Kind::Open: {
                const Statement query = translateStatement(step.tokens, p.definition, dialect);
                if (query.kind != StatementKind::Query)
                    throw SqlError("procedure " + p.name + ": OPEN needs a query", "42000", 10000);
                // The cursor is an open statement on the same connection, stored at the target
                // parameter.
                outcome.cursors[step.target] = runSqlite(context, query, named, cancel);
                break;
            }
            case ProcedureStep::Kind::Execute: {
                const Statement st = translateStatement(step.tokens, p.definition, dialect);
                if (st.kind == StatementKind::Query || st.kind == StatementKind::Dml ||
                    st.kind == StatementKind::Ddl || st.kind == StatementKind::CreateTable) {
                    // The SQL kinds run with the named binder and their result is discarded.
                    runSqlite(context, st, named, cancel);
                } else {
                    size_t next = 0;
                    // Other kinds get no positional values, so a nested CALL receives NULL for its
                    // "?" markers.
                    executeOne(context, st, {}, next, cancel);
                }
                break;
            }
        }
    }
    return outcome;
}

}  // namespace quintrel::devserver
