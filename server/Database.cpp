/*
 * Wraps SQLite for the server. Value converts cells and parameters in both directions and keeps a
 * negative zero as a marker blob. throwSqliteError turns SQLite result codes into SqlError with an
 * SQLSTATE and a vendor code. DataDirectory keeps one ".db" file per database name under a mutex,
 * each file holding a comments table and a procedures table. SqliteSession opens a connection on
 * one database, attaches an in-memory "system" schema for catalog views, and registers the
 * dialect's functions and the decimal collation. Before a statement runs, prepareFor attaches the
 * other databases it names, and a progress handler stops work when cancellation is requested.
 */
#include "Database.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <regex>
#include <thread>

#include "Catalog.h"
#include "ColumnTypes.h"
#include "SqlTranslator.h"

namespace quintrel::devserver {

// Declared here because the SqliteFile constructor calls it and its body comes later in the file.
void configureSqlite();

// Both names start with the "__quintrel_" prefix, so isHiddenTable and the catalog count in drop
// leave these tables out.
const char* const kCommentsTable = "__quintrel_comments";
const char* const kProceduresTable = "__quintrel_procedures";

// rfind(prefix, 0) == 0 is a starts-with test. The text is lowered first, so "SQLite_sequence" and
// "__QUINTREL_comments" both count as hidden.
bool isHiddenTable(const std::string& name) {
    const std::string lower = toLower(name);
    return lower.rfind("__quintrel_", 0) == 0 || lower.rfind("sqlite_", 0) == 0;
}

// ---- Value ----

Value Value::fromColumn(sqlite3_stmt* stmt, int column) {
    // Dispatches on the storage class of the cell in the current row, not on the column's declared
    // type.
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return integer(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return real(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT: {
            // The text is taken with its byte count, so embedded NUL bytes survive.
            // sqlite3_column_text is called before sqlite3_column_bytes so that the count
            // describes the UTF-8 form just fetched.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return text(std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, column))));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            const int n = sqlite3_column_bytes(stmt, column);
            // This reverses bind: the marker blob that bind writes for -0.0 comes back as a real.
            if (isNegativeZeroMarker(p, n)) return real(-0.0);
            // For a zero-length blob SQLite may return a null pointer, so the string is built only
            // when n > 0.
            return blob(n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string());
        }
        default:
            return null();
    }
}

std::string Value::asText() const {
    switch (kind) {
        case Kind::Int:
            return std::to_string(i);
        case Kind::Real: {
            char buffer[64];
            // The loop picks the first precision whose text reads back as exactly d. For 0.1,
            // "%.1g" gives "0.1" and the loop stops at once; for 1.0/3 it runs to 17. NaN never
            // compares equal, so it ends at precision 17.
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
            // Shortest text that reads back as the same double.
            for (int precision = 1; precision <= 17; ++precision) {
                std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
                if (std::strtod(buffer, nullptr) == d) break;
            }
            std::string out = buffer;
            // A text like "3" becomes "3.0" so that it still reads as a real. "1e+20" keeps its
            // 'e', and "nan" and "inf" contain an 'n', so none of them gets the suffix.
            if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
            return out;
        }
        case Kind::Text:
        case Kind::Blob:
            return s;
        default:
            return "";
    }
}

int64_t Value::asInteger() const {
    switch (kind) {
        case Kind::Int:
            return i;
        case Kind::Real:
            // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
            return static_cast<int64_t>(d);
        case Kind::Text: {
            // "TRUE" or "False" in any case give 1 or 0. Any other text goes through strtoll,
            // which reads a leading integer: "12abc" gives 12 and "abc" gives 0. Blobs and NULL
            // fall to the default of 0.
            const std::string lower = toLower(s);
            if (lower == "true") return 1;
            if (lower == "false") return 0;
            return static_cast<int64_t>(std::strtoll(s.c_str(), nullptr, 10));
        }
        default:
            return 0;
    }
}

double Value::asReal() const {
    switch (kind) {
        case Kind::Int:
            return static_cast<double>(i);
        case Kind::Real:
            return d;
        case Kind::Text:
            // strtod reads a leading number, so text that is not a number gives 0.
            return std::strtod(s.c_str(), nullptr);
        default:
            return 0;
    }
}

void Value::bind(sqlite3_stmt* stmt, int index) const {
    switch (kind) {
        case Kind::Int:
            sqlite3_bind_int64(stmt, index, i);
            break;
        case Kind::Real:
            // Per the header, SQLite would store -0.0 as the integer 0, so the marker blob is
            // bound instead. SQLITE_STATIC makes SQLite use the marker's bytes without copying
            // them, so the marker must stay alive while the statement uses it.
            if (isNegativeZero(d)) {
                const std::string& marker = negativeZeroMarker();
                sqlite3_bind_blob(stmt, index, marker.data(), static_cast<int>(marker.size()), SQLITE_STATIC);
            } else {
                sqlite3_bind_double(stmt, index, d);
            }
            break;
        case Kind::Text:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so this Value may be destroyed before
            // the statement is stepped.
            sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            break;
        case Kind::Blob:
            sqlite3_bind_blob(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            break;
        default:
            sqlite3_bind_null(stmt, index);
            break;
    }
}

// Always throws. The order of the checks matters: interrupt comes first, and the
// numeric-constraint test must come before the general constraint case.
void throwSqliteError(sqlite3* db, int rc) {
    // sqlite3_errmsg gives the text of the connection's last failure. Without a connection, only
    // the generic text for the code is available.
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Masking with 0xff drops the extended code: SQLITE_CONSTRAINT_UNIQUE (2067) becomes
    // SQLITE_CONSTRAINT (19), so the vendor code becomes 20019.
    const int primary = rc & 0xff;
    if (primary == SQLITE_INTERRUPT) throw SqlError("Query was canceled", "HY008", 1000);
    // A failing CHECK is named in SQLite's message, so kNumericValueConstraint in the text marks a
    // numeric column that rejected a text value.
    if (primary == SQLITE_CONSTRAINT && message.find(kNumericValueConstraint) != std::string::npos)
        throw SqlError("Cannot store a text that is no number in a numeric column", "22018", 20000 + primary);
    if (primary == SQLITE_CONSTRAINT) throw SqlError(message, "23000", 20000 + primary);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw SqlError(message, "HY000", 20000 + primary);
    if (primary == SQLITE_ERROR) {
        // These tests match by prefix on SQLite's message, so "no such table: t" becomes 42S02
        // with the original message appended.
        if (message.rfind("no such table", 0) == 0 || message.rfind("no such view", 0) == 0)
            throw SqlError("Table not found: " + message, "42S02", 10001);
        if (message.rfind("no such column", 0) == 0)
            throw SqlError("Invalid column reference: " + message, "42S22", 10004);
        if (message.find("already exists") != std::string::npos) throw SqlError(message, "42S01", 10000);
        throw SqlError("Error while compiling statement: " + message, "42000", 40000);
    }
    throw SqlError(message, "HY000", 20000 + primary);
}

// The statement held before is finalized before o's is taken over. The self-check prevents
// finalizing a statement and then keeping it. o is left holding nullptr, and sqlite3_finalize on
// nullptr does nothing.
StatementHandle& StatementHandle::operator=(StatementHandle&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(stmt);
        stmt = o.stmt;
        o.stmt = nullptr;
    }
    return *this;
}

// ---- Exact decimals ----

namespace {

// This is the collation callback for DECIMAL text columns. SQLite passes byte counts and the texts
// are not NUL-terminated, so the lengths are passed on.
int decimalCollation(void*, int aLength, const void* a, int bLength, const void* b) {
    return compareDecimalTexts(static_cast<const char*>(a), static_cast<size_t>(aLength),
                               static_cast<const char*>(b), static_cast<size_t>(bLength));
}

// NULL, INTEGER and FLOAT always give 1. Text gives 1 only if ExactDecimal::parse accepts all of
// it: " -1.5e3 " gives 1, "1.5x" gives 0. A blob gives 1 only if it is the negative-zero marker.
void isDecimalFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL:
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return sqlite3_result_int(ctx, 1);
        case SQLITE_TEXT: {
            ExactDecimal number;
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            return sqlite3_result_int(
                ctx, ExactDecimal::parse(text, static_cast<size_t>(sqlite3_value_bytes(argv[0])), number));
        }
        case SQLITE_BLOB:
            return sqlite3_result_int(
                ctx, isNegativeZeroMarker(sqlite3_value_blob(argv[0]), sqlite3_value_bytes(argv[0])));
        default:
            return sqlite3_result_int(ctx, 0);
    }
}

// What a table with DECIMAL columns needs on every connection that reads or writes it.
void registerDecimalSupport(sqlite3* db) {
    // SQLite keeps collations and functions per connection, so each connection that touches a
    // DECIMAL table needs both registered. Without them, SQLite reports an unknown collation or
    // function. The return codes are not checked.
    sqlite3_create_collation_v2(db, kDecimalCollation, SQLITE_UTF8, nullptr, decimalCollation, nullptr);
    sqlite3_create_function_v2(db, kIsDecimalFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               isDecimalFunction, nullptr, nullptr, nullptr);
}

}  // namespace

// ---- SqliteFile ----

SqliteFile::SqliteFile(const std::string& path, bool readOnly) {
    // This must run before the first open, because sqlite3_config only takes effect before SQLite
    // is initialized.
    configureSqlite();
    const int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // NOMUTEX drops SQLite's per-connection lock, so one SqliteFile must not be used from two
    // threads at once.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still allocates a handle. The message is read from it before it is
        // closed, and sqlite3_close(nullptr) does nothing.
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqlError("cannot open " + path + ": " + message, "HY000", 20000 + rc);
    }
    // A locked file is retried for up to 10 seconds before SQLITE_BUSY is returned.
    sqlite3_busy_timeout(db_, 10000);
    registerDecimalSupport(db_);
}

SqliteFile::~SqliteFile() {
    sqlite3_close(db_);
}

void SqliteFile::exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    // The message is freed unread, because throwSqliteError reads the same text again through
    // sqlite3_errmsg.
    sqlite3_free(error);
    if (rc != SQLITE_OK) throwSqliteError(db_, rc);
}

// Only the first statement in sql is prepared, because the tail is ignored. Parameters bind
// 1-based in order, and every row is collected in memory before returning.
std::vector<std::vector<Value>> SqliteFile::query(const std::string& sql,
                                                  const std::vector<Value>& parameters) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    if (rc != SQLITE_OK) throwSqliteError(db_, rc);
    // The handle finalizes raw on every exit, including the throws below.
    StatementHandle stmt(raw);
    for (size_t i = 0; i < parameters.size(); ++i) parameters[i].bind(raw, static_cast<int>(i + 1));
    std::vector<std::vector<Value>> rows;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<Value> row;
        const int n = sqlite3_column_count(raw);
        for (int c = 0; c < n; ++c) row.push_back(Value::fromColumn(raw, c));
        rows.push_back(std::move(row));
    }
    // Any end other than SQLITE_DONE throws, and the rows gathered so far are discarded.
    if (rc != SQLITE_DONE) throwSqliteError(db_, rc);
    return rows;
}

// ---- DataDirectory ----

namespace {

// Its length of 3 is the constant used in the constructor's suffix test.
const char* const kDatabaseSuffix = ".db";

// Comments are keyed case-insensitively by table and column. The row with both keys empty holds
// the database's own comment. IF NOT EXISTS lets this run on every start without harm.
std::string metaTablesSql() {
    return std::string("CREATE TABLE IF NOT EXISTS ") + kCommentsTable +
           " (table_name TEXT NOT NULL COLLATE NOCASE, column_name TEXT NOT NULL COLLATE NOCASE, comment "
           "TEXT,"
           " PRIMARY KEY (table_name, column_name));"
           "CREATE TABLE IF NOT EXISTS " +
           kProceduresTable + " (name TEXT PRIMARY KEY COLLATE NOCASE, definition TEXT NOT NULL);";
}

}  // namespace

// Accepts 1 to 128 characters, each a lowercase ASCII letter, digit or '_': "sales_2" passes,
// "Sales" fails. "main" and "temp" are SQLite's own schema names, and "system" is the schema each
// session attaches in memory.
bool DataDirectory::validName(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
              c == '_'))
            return false;
    }
    return name != "system" && name != "main" && name != "temp";
}

DataDirectory::DataDirectory(std::string directory) : directory_(std::move(directory)) {
    ::mkdir(directory_.c_str(), 0700);
    DIR* dir = ::opendir(directory_.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot open data directory " + directory_);
    while (dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // suffix is where ".db" would start: for "sales.db" (8 bytes) it is 5, giving "sales".
        // Names of 3 bytes or fewer, such as "." and "..", give 0 and are skipped, so a name is
        // never empty.
        const size_t suffix = file.size() > 3 ? file.size() - 3 : 0;
        if (suffix == 0 || file.compare(suffix, 3, kDatabaseSuffix) != 0) continue;
        const std::string name = file.substr(0, suffix);
        // Files whose stem is not a valid name are ignored, such as "Sales.db" or "a-b.db".
        // "x.db-wal" does not end in ".db".
        if (validName(name)) names_.insert(name);
    }
    ::closedir(dir);
    // The default database gets its comment only when its file is new. The loop below covers only
    // files found on disk, and each file gets the meta tables if it lacks them. An empty comment
    // leaves a stored comment untouched.
    if (names_.count("default") == 0) initializeFile("default", "Default database");
    for (const std::string& name : names_) initializeFile(name, "");
    names_.insert("default");
}

void DataDirectory::initializeFile(const std::string& name, const std::string& comment) {
    SqliteFile file(path(name), false);
    // WAL mode is stored in the file itself, so readers on other connections can keep going while
    // one connection writes.
    file.exec("PRAGMA journal_mode=WAL;" + metaTablesSql());
    if (!comment.empty()) {
        // INSERT OR REPLACE overwrites an earlier database comment through the ('', '') primary
        // key.
        file.query(std::string("INSERT OR REPLACE INTO ") + kCommentsTable + " VALUES ('', '', ?)",
                   {Value::text(comment)});
    }
}

bool DataDirectory::exists(const std::string& name) const {
    // names_ is shared by every session, so each read and write of it takes mutex_.
    std::lock_guard<std::mutex> lock(mutex_);
    return names_.count(name) != 0;
}

std::vector<std::string> DataDirectory::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {names_.begin(), names_.end()};
}

// Takes no lock, because directory_ does not change after construction.
std::string DataDirectory::path(const std::string& name) const {
    return directory_ + "/" + name + kDatabaseSuffix;
}

// The lock is held across creating the file, so two creates of the same name cannot both
// initialize it. The name is added only after initializeFile succeeds.
void DataDirectory::create(const std::string& name, bool ifNotExists, const std::string& comment) {
    if (!validName(name))
        throw SqlError("invalid database name '" + name + "': use letters, digits and _", "42000", 10000);
    std::lock_guard<std::mutex> lock(mutex_);
    if (names_.count(name) != 0) {
        if (ifNotExists) return;
        throw SqlError("Database " + name + " already exists", "42000", 10242);
    }
    initializeFile(name, comment);
    names_.insert(name);
}

void DataDirectory::drop(const std::string& name, bool ifExists, bool cascade) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (names_.count(name) == 0) {
        if (ifExists) return;
        throw SqlError("Database does not exist: " + name, "42000", 10072);
    }
    // The default database can never be dropped, even with IF EXISTS or CASCADE.
    if (name == "default") throw SqlError("Can not drop default database", "42000", 10000);
    if (!cascade) {
        SqliteFile file(path(name), true);
        // Counts the user's tables and views. ESCAPE '\' makes each '_' literal; without it '_'
        // would match any character. LIKE ignores ASCII case, as isHiddenTable does.
        const auto rows = file.query(
            "SELECT count(*) FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE "
            "'\\_\\_quintrel\\_%' "
            "ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        if (!rows.empty() && rows[0][0].asInteger() > 0)
            throw SqlError("Database " + name + " is not empty. One or more tables exist.", "42000", 10000);
    }
    // Removes the database file and its WAL and shared-memory side files. Errors from unlink are
    // ignored, so missing side files do not matter.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path(name) + suffix).c_str());
    names_.erase(name);
}

// ---- SqliteSession ----

namespace {

// SQLite calls this every 1000 virtual-machine steps (see the constructor). A nonzero return stops
// the statement with SQLITE_INTERRUPT, which throwSqliteError reports as "Query was canceled".
int progressHandler(void* context) {
    return static_cast<SqliteSession*>(context)->cancelRequested() ? 1 : 0;
}

// sqlite3_value_text returns nullptr for SQL NULL, which gives an empty string. Text is fetched
// before bytes so the length matches.
std::string argText(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p != nullptr ? std::string(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
}

void resultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Most functions below return NULL when any argument is NULL, the usual SQL propagation.
bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    }
    return false;
}

// quintrel_sleep(ms): waits, then returns ms; stops early with an interrupt when the operation is cancelled.
void sleepFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The session pointer comes from the user data given at registration, so the function reaches
    // the cancel flag of its own session.
    auto* session = static_cast<SqliteSession*>(sqlite3_user_data(ctx));
    const int64_t ms = sqlite3_value_int64(argv[0]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Cancellation is polled every 2 ms. A negative ms puts until in the past, so the call returns
    // ms at once.
    while (std::chrono::steady_clock::now() < until) {
        if (session->cancelRequested()) {
            sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sqlite3_result_int64(ctx, ms);
}

// SQLite rewrites "X REGEXP Y" as regexp(Y, X), so argv[0] is the pattern. The pattern is compiled
// on every call, and regex_search matches anywhere in the subject.
void regexpFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    try {
        const std::regex pattern(argText(argv[0]));
        sqlite3_result_int(ctx, std::regex_search(argText(argv[1]), pattern) ? 1 : 0);
    } catch (const std::regex_error& e) {
        sqlite3_result_error(ctx, (std::string("invalid regular expression: ") + e.what()).c_str(), -1);
    }
}

void upperFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    resultText(ctx, toUpper(argText(argv[0])));
}

void lowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    resultText(ctx, toLower(argText(argv[0])));
}

// concat(a, b, ...): NULL when any argument is NULL.
void concatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string out;
    // Each argument is converted through SQLite's text conversion, so concat('a', 1) gives "a1".
    for (int i = 0; i < argc; ++i) out += argText(argv[i]);
    resultText(ctx, out);
}

void concatWsFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A NULL separator gives NULL. NULL values are skipped with no separator added, so
    // concat_ws('-', 'a', NULL, 'b') gives "a-b".
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const std::string separator = argText(argv[0]);
    std::string out;
    bool first = true;
    for (int i = 1; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) continue;
        if (!first) out += separator;
        out += argText(argv[i]);
        first = false;
    }
    resultText(ctx, out);
}

void nvlFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The chosen argument is copied with its own type, so nvl(NULL, 5) returns the integer 5.
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

// locate(needle, haystack [, start]): 1-based position, 0 when absent.
void locateFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string needle = argText(argv[0]), haystack = argText(argv[1]);
    // A start below 1 counts as 1. Positions are in bytes. locate('b', 'abcb', 3) searches from
    // index 2, finds index 3 and returns 4. A start past the end finds nothing and gives 0.
    int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
    if (start < 1) start = 1;
    const size_t at = haystack.find(needle, static_cast<size_t>(start - 1));
    sqlite3_result_int64(ctx, at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1);
}

void leftFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // A negative count gives an empty result. A count longer than the text returns the whole text.
    const int64_t n = std::max<int64_t>(0, sqlite3_value_int64(argv[1]));
    resultText(ctx, argText(argv[0]).substr(0, static_cast<size_t>(n)));
}

void rightFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string s = argText(argv[0]);
    const size_t n = static_cast<size_t>(std::max<int64_t>(0, sqlite3_value_int64(argv[1])));
    // right('hello', 3) gives "llo". A count of at least the length returns the text unchanged.
    resultText(ctx, n >= s.size() ? s : s.substr(s.size() - n));
}

void repeatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string s = argText(argv[0]);
    // At most 1,000,000 copies are made, and copying stops once the result reaches 100,000,000
    // bytes, so the result can pass that by one copy of s. A negative count gives "".
    const int64_t n = std::min<int64_t>(sqlite3_value_int64(argv[1]), 1000000);
    std::string out;
    for (int64_t i = 0; i < n && out.size() < 100000000; ++i) out += s;
    resultText(ctx, out);
}

void spaceFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // The count is clamped to 0 through 1,000,000 spaces.
    resultText(
        ctx,
        std::string(static_cast<size_t>(std::clamp<int64_t>(sqlite3_value_int64(argv[0]), 0, 1000000)), ' '));
}

void padFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // The user data tells the two apart: lpad is registered with &leftFlag, rpad with nullptr.
    const bool left = sqlite3_user_data(ctx) != nullptr;
    std::string s = argText(argv[0]);
    const size_t length = static_cast<size_t>(std::clamp<int64_t>(sqlite3_value_int64(argv[1]), 0, 1000000));
    const std::string pad = argc > 2 ? argText(argv[2]) : " ";
    // The result is never longer than length, and both directions cut from the right:
    // lpad('hello', 3) gives "hel". An empty pad cannot fill, so the text is returned as it is.
    if (s.size() >= length || pad.empty()) return resultText(ctx, s.substr(0, length));
    std::string fill;
    while (fill.size() < length - s.size()) fill += pad;
    fill.resize(length - s.size());
    resultText(ctx, left ? fill + s : s + fill);
}

// year(x), month(x), ...: parts of a date or timestamp text through SQLite's strftime.
void datePartFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const char* format = static_cast<const char*>(sqlite3_user_data(ctx));
    std::string value = argText(argv[0]);
    // A bare time of day counts as a time on 2000-01-01.
    if (value.size() >= 5 && value[2] == ':') value = "2000-01-01 " + value;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* stmt = nullptr;
    // This runs a nested query on the same connection, prepared on every call. strftime returns
    // NULL for text it cannot read, which gives NULL. CAST turns "07" into 7.
    if (sqlite3_prepare_v2(db, "SELECT CAST(strftime(?, ?) AS INTEGER)", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        return;
    }
    // The formats are static arrays, so SQLITE_STATIC needs no copy. The value is a local string,
    // so it is copied.
    sqlite3_bind_text(stmt, 1, format, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
        sqlite3_result_int64(ctx, sqlite3_column_int64(stmt, 0));
    } else {
        sqlite3_result_null(ctx);
    }
    sqlite3_finalize(stmt);
}

void clockFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    const char* format = static_cast<const char*>(sqlite3_user_data(ctx));
    // Uses the server's local time and C's strftime, not SQLite's. 32 bytes hold the longest
    // format, the 19 characters of now().
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &local);
    sqlite3_result_text(ctx, buffer, -1, SQLITE_TRANSIENT);
}

void toDateFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // Keeps the first 10 bytes, the date of a "yyyy-mm-dd hh:mm:ss" text. Shorter text is kept
    // whole.
    resultText(ctx, argText(argv[0]).substr(0, 10));
}

}  // namespace

void configureSqlite() {
    // Before any connection: no memory statistics (they take a global mutex on every allocation).
    static const int configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize();
    }();
    (void)configured;
}

SqliteSession::SqliteSession(DataDirectory& data, const std::string& database)
    : data_(data), database_(database) {
    configureSqlite();
    // There is no CREATE flag, so the database's file must already exist, normally made by
    // DataDirectory.
    const int rc = sqlite3_open_v2(data.path(database).c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        throw SqlError("cannot open database " + database + ": " + message, "HY000", 20000 + rc);
    }
    sqlite3_busy_timeout(db_, 10000);
    // Passes this, so the handler and sleepFunction read the cancel flag of this session.
    sqlite3_progress_handler(db_, 1000, &progressHandler, this);
    // Clients write the SQL: no schema corruption through writable_schema and the like, and no tokenizer
    // registered from a pointer.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    // Extension loading is disabled as well, so client SQL cannot load native code.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    char* error = nullptr;
    // Each session has its own in-memory "system" schema. dual holds one row so that "SELECT ...
    // FROM dual" works. The catalog tables stay empty until refreshSystemViews fills them.
    const std::string setup =
        "PRAGMA synchronous=NORMAL;"
        "ATTACH DATABASE ':memory:' AS system;"
        "CREATE TABLE system.dual (dummy TEXT);"
        "INSERT INTO system.dual VALUES ('X');"
        "CREATE TABLE system.databases_v (database_name TEXT, comment TEXT);"
        "CREATE TABLE system.tables_v (database_name TEXT, table_name TEXT, table_type TEXT, commentstring "
        "TEXT);"
        "CREATE TABLE system.views_v (database_name TEXT, view_name TEXT);"
        "CREATE TABLE system.columns_v (database_name TEXT, table_name TEXT, column_name TEXT, data_type "
        "TEXT,"
        " column_position INTEGER, commentstring TEXT);";
    if (sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(db_);
        throw SqlError("cannot prepare the session database: " + message, "HY000", 20000);
    }
    registerFunctions();
}

SqliteSession::~SqliteSession() {
    // close_v2 defers the real close until all prepared statements are finalized.
    sqlite3_close_v2(db_);
}

std::vector<std::string> SqliteSession::functionNames() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sqlite3_stmt* raw = nullptr;
    // DISTINCT is needed because a name registered at several arities, such as locate or lpad, is
    // listed once per arity.
    int rc = sqlite3_prepare_v2(db_, "SELECT DISTINCT name FROM pragma_function_list ORDER BY name", -1, &raw,
                                nullptr);
    if (rc != SQLITE_OK) throwSqliteError(db_, rc);
    StatementHandle stmt(raw);
    std::vector<std::string> names;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    if (rc != SQLITE_DONE) throwSqliteError(db_, rc);
    return names;
}

void SqliteSession::registerFunctions() {
    // Arity -1 means any number of arguments. One name with different arities is registered as
    // separate functions.
    struct Function {
        const char* name;
        int arguments;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        void* data;
    };
    // These are static so that the user-data pointers stay valid for the connection's whole life.
    static char year[] = "%Y", month[] = "%m", day[] = "%d", hour[] = "%H", minute[] = "%M", second[] = "%S";
    static char now[] = "%Y-%m-%d %H:%M:%S", today[] = "%Y-%m-%d", clock[] = "%H:%M:%S";
    // Only its address is used, as a non-null marker for lpad.
    static char leftFlag = 1;
    const Function functions[] = {
        {"quintrel_sleep", 1, sleepFunction, this},
        {"regexp", 2, regexpFunction, nullptr},
        {"ucase", 1, upperFunction, nullptr},
        {"lcase", 1, lowerFunction, nullptr},
        {"concat", -1, concatFunction, nullptr},
        {"concat_ws", -1, concatWsFunction, nullptr},
        {"nvl", 2, nvlFunction, nullptr},
        {"locate", 2, locateFunction, nullptr},
        {"locate", 3, locateFunction, nullptr},
        {"left", 2, leftFunction, nullptr},
        {"right", 2, rightFunction, nullptr},
        {"repeat", 2, repeatFunction, nullptr},
        {"space", 1, spaceFunction, nullptr},
        {"lpad", 2, padFunction, &leftFlag},
        {"lpad", 3, padFunction, &leftFlag},
        {"rpad", 2, padFunction, nullptr},
        {"rpad", 3, padFunction, nullptr},
        {"year", 1, datePartFunction, year},
        {"month", 1, datePartFunction, month},
        {"day", 1, datePartFunction, day},
        {"dayofmonth", 1, datePartFunction, day},
        {"hour", 1, datePartFunction, hour},
        {"minute", 1, datePartFunction, minute},
        {"second", 1, datePartFunction, second},
        {"now", 0, clockFunction, now},
        {"curdate", 0, clockFunction, today},
        {"curtime", 0, clockFunction, clock},
        {"to_date", 1, toDateFunction, nullptr},
    };
    for (const Function& f : functions) {
        // Clock and sleep results change between calls. Marking them deterministic would let
        // SQLite evaluate a call once and reuse the result, or allow it in indexes and CHECK
        // constraints.
        const int flags =
            SQLITE_UTF8 | (f.fn == clockFunction || f.fn == sleepFunction ? 0 : SQLITE_DETERMINISTIC);
        sqlite3_create_function_v2(db_, f.name, f.arguments, flags, f.data, f.fn, nullptr, nullptr, nullptr);
    }
    // Registered here too, so DECIMAL tables in main or in attached files work on this connection.
    registerDecimalSupport(db_);
}

void SqliteSession::attach(const std::string& database) {
    // Does nothing if the database is already attached. Otherwise the name must be known to
    // DataDirectory.
    if (attached_.count(database) != 0) return;
    if (!data_.exists(database)) throw SqlError("Database does not exist: " + database, "42000", 10072);
    // Stay below SQLite's limit of attached databases: detach idle ones (DETACH fails on one in use).
    const int limit = sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, -1);
    for (auto it = attached_.begin();
         it != attached_.end() && static_cast<int>(attached_.size()) + 1 >= limit;) {
        if (sqlite3_exec(db_, ("DETACH DATABASE " + sqliteIdentifier(*it)).c_str(), nullptr, nullptr,
                         nullptr) == SQLITE_OK) {
            it = attached_.erase(it);
        } else {
            ++it;
        }
    }
    sqlite3_stmt* raw = nullptr;
    // The file path and schema name are bound as parameters, so neither needs quoting.
    int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ? AS ?", -1, &raw, nullptr);
    if (rc != SQLITE_OK) throwSqliteError(db_, rc);
    StatementHandle stmt(raw);
    const std::string path = data_.path(database);
    sqlite3_bind_text(raw, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, database.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_DONE) throwSqliteError(db_, rc);
    // The name is recorded only after the ATTACH succeeded.
    attached_.insert(database);
}

std::string SqliteSession::schemaOf(const std::string& database) {
    // The session's own database, or no database given, resolves to "main". Any other is attached
    // and returned as a quoted identifier for qualifying names.
    if (database.empty() || database == database_) return "main";
    attach(database);
    return sqliteIdentifier(database);
}

// Must run before the statement executes, so every database it names is attached and the system
// views are current when read.
void SqliteSession::prepareFor(const Statement& statement) {
    for (const std::string& database : statement.attach) attach(database);
    if (statement.readsSystemViews) refreshSystemViews();
}

void SqliteSession::refreshSystemViews() {
    // Uses "%" for every database and table, so the views are rebuilt in full on every call.
    const std::vector<catalog::TableEntry> tables = catalog::listTables(data_, "%", "%");
    const std::vector<std::pair<std::string, std::string>> databases = catalog::listDatabases(data_);
    char* error = nullptr;
    if (sqlite3_exec(
            db_,
            "DELETE FROM system.databases_v; DELETE FROM system.tables_v; DELETE FROM system.views_v;"
            "DELETE FROM system.columns_v;",
            nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        throw SqlError("cannot refresh the system views: " + message, "HY000", 20000);
    }
    // Each insert prepares, binds and steps one statement. StatementHandle finalizes it even when
    // an error is thrown.
    auto insert = [this](const char* sql, const std::vector<Value>& values) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
        if (rc != SQLITE_OK) throwSqliteError(db_, rc);
        StatementHandle stmt(raw);
        for (size_t i = 0; i < values.size(); ++i) values[i].bind(raw, static_cast<int>(i + 1));
        rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE) throwSqliteError(db_, rc);
    };
    for (const auto& [name, comment] : databases)
        insert("INSERT INTO system.databases_v VALUES (?, ?)", {Value::text(name), Value::text(comment)});
    for (const catalog::TableEntry& t : tables) {
        if (t.view) {
            insert("INSERT INTO system.views_v VALUES (?, ?)",
                   {Value::text(t.database), Value::text(t.name)});
        } else {
            insert("INSERT INTO system.tables_v VALUES (?, ?, 'TABLE', ?)",
                   {Value::text(t.database), Value::text(t.name), Value::text(t.comment)});
        }
        // Columns are listed for views as well as tables.
        for (const catalog::ColumnEntry& c : catalog::listColumns(data_, t.database, t.name)) {
            insert("INSERT INTO system.columns_v VALUES (?, ?, ?, ?, ?, ?)",
                   {Value::text(t.database), Value::text(t.name), Value::text(c.name),
                    Value::text(c.declared), Value::integer(c.position), Value::text(c.comment)});
        }
    }
}

// ---- patterns ----

bool matchesPattern(const std::string& value, const std::string& pattern) {
    // Iterative wildcard match with backtracking on the last %.
    size_t v = 0, p = 0, starP = std::string::npos, starV = 0;
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    while (v < value.size()) {
        // '%' or '*' records where the wildcard sits and the value position it covers from,
        // starting with nothing covered.
        if (p < pattern.size() && (pattern[p] == '%' || pattern[p] == '*')) {
            starP = p++;
            starV = v;
            continue;
        }
        if (p < pattern.size()) {
            char expected = pattern[p];
            size_t width = 1;
            // '_' matches any one character. A backslash makes the next character literal, and a
            // backslash at the very end is compared as itself.
            bool any = expected == '_';
            if (expected == '\\' && p + 1 < pattern.size()) {
                expected = pattern[p + 1];
                width = 2;
                any = false;
            }
            // The comparison ignores ASCII case, so pattern "AB" matches "ab".
            if (any || lower(expected) == lower(value[v])) {
                p += width;
                ++v;
                continue;
            }
        }
        // A mismatch with no earlier wildcard fails. Otherwise the last wildcard takes one more
        // character and matching resumes after it: for "abc" and "a%c", '%' first covers nothing,
        // 'c' fails against 'b', then '%' covers "b" and 'c' matches.
        if (starP == std::string::npos) return false;
        p = starP + 1;
        v = ++starV;
    }
    while (p < pattern.size() && (pattern[p] == '%' || pattern[p] == '*')) ++p;
    return p == pattern.size();
}

}  // namespace quintrel::devserver
