// The SQLite side: the data directory (one SQLite file per database), a session's SQLite connection with
// the databases it attaches and the functions of the dialect, values and SQLite error mapping.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SqlLexer.h"

namespace quintrel::devserver {

struct Statement;

// A value read from or bound to SQLite.
struct Value {
    enum class Kind { Null, Int, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double d = 0;
    std::string s;

    static Value null() { return {}; }
    static Value integer(int64_t v) { return {Kind::Int, v, 0, {}}; }
    static Value real(double v) { return {Kind::Real, 0, v, {}}; }
    static Value text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
    static Value blob(std::string v) { return {Kind::Blob, 0, 0, std::move(v)}; }
    static Value fromColumn(sqlite3_stmt* stmt, int column);

    bool isNull() const { return kind == Kind::Null; }
    std::string asText() const;
    int64_t asInteger() const;
    double asReal() const;
    void bind(sqlite3_stmt* stmt, int index) const;
};

// Raises the SqlError that stands for SQLite's last error on db.
[[noreturn]] void throwSqliteError(sqlite3* db, int rc);

// RAII for a prepared statement.
struct StatementHandle {
    sqlite3_stmt* stmt = nullptr;
    StatementHandle() = default;
    explicit StatementHandle(sqlite3_stmt* s) : stmt(s) {}
    StatementHandle(StatementHandle&& o) noexcept : stmt(o.stmt) { o.stmt = nullptr; }
    StatementHandle& operator=(StatementHandle&& o) noexcept;
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    ~StatementHandle() { sqlite3_finalize(stmt); }
    sqlite3_stmt* release() {
        sqlite3_stmt* s = stmt;
        stmt = nullptr;
        return s;
    }
};

// Opens a SQLite file for a short task (catalog reads, creation); closes it when destroyed.
class SqliteFile {
  public:
    SqliteFile(const std::string& path, bool readOnly);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;
    sqlite3* handle() const { return db_; }
    void exec(const std::string& sql);
    // Rows of a query as values, parameters bound in order.
    std::vector<std::vector<Value>> query(const std::string& sql, const std::vector<Value>& parameters = {});

  private:
    sqlite3* db_ = nullptr;
};

// Names of the server's own tables inside every database file.
extern const char* const kCommentsTable;    // (table_name, column_name, comment)
extern const char* const kProceduresTable;  // (name, definition)
bool isHiddenTable(const std::string& name);

// The directory of database files: <dir>/<name>.db, "default" always present.
class DataDirectory {
  public:
    explicit DataDirectory(std::string directory);
    const std::string& directory() const { return directory_; }
    bool exists(const std::string& name) const;
    std::vector<std::string> names() const;
    std::string path(const std::string& name) const;
    void create(const std::string& name, bool ifNotExists, const std::string& comment);
    void drop(const std::string& name, bool ifExists, bool cascade);
    static bool validName(const std::string& name);

  private:
    void initializeFile(const std::string& name, const std::string& comment);
    std::string directory_;
    mutable std::mutex mutex_;
    std::set<std::string> names_;
};

// One session's SQLite connection: "main" is the session's current database, other databases are
// attached under their own names when a statement names them, "system" holds the system views.
// Callers hold mutex() around every use of handle() and the statements prepared on it.
class SqliteSession {
  public:
    SqliteSession(DataDirectory& data, const std::string& database);
    ~SqliteSession();
    SqliteSession(const SqliteSession&) = delete;
    SqliteSession& operator=(const SqliteSession&) = delete;

    sqlite3* handle() const { return db_; }
    std::recursive_mutex& mutex() { return mutex_; }
    const std::string& database() const { return database_; }
    DataDirectory& data() { return data_; }

    // Attaches the databases the statement names and refreshes the system views it reads.
    void prepareFor(const Statement& statement);
    // Schema name under which a database is reachable ("main" or the attached name); attaches it.
    std::string schemaOf(const std::string& database);
    // Names of the functions a statement can call, in order.
    std::vector<std::string> functionNames();

    // While set, long statements (and quintrel_sleep) stop when the flag turns true.
    void setCancelFlag(const std::atomic<bool>* flag) { cancelFlag_.store(flag); }
    const std::atomic<bool>* cancelFlag() const { return cancelFlag_.load(); }
    bool cancelRequested() const {
        const std::atomic<bool>* flag = cancelFlag_.load();
        return flag != nullptr && flag->load();
    }

  private:
    void attach(const std::string& database);
    void refreshSystemViews();
    void registerFunctions();

    DataDirectory& data_;
    std::string database_;
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    std::set<std::string> attached_;
    std::atomic<const std::atomic<bool>*> cancelFlag_{nullptr};
};

// Holds an operation's cancel flag on the connection for the lifetime of the guard (scopes nest).
class CancelScope {
  public:
    CancelScope(SqliteSession& session, const std::atomic<bool>* flag)
        : session_(session), previous_(session.cancelFlag()) {
        session_.setCancelFlag(flag);
    }
    ~CancelScope() { session_.setCancelFlag(previous_); }
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    SqliteSession& session_;
    const std::atomic<bool>* previous_;
};

// ODBC search pattern: % any text, _ any character, backslash escapes; "*" is accepted for "%".
// Comparison ignores ASCII case.
bool matchesPattern(const std::string& value, const std::string& pattern);

}  // namespace quintrel::devserver
