// Runs statements of the dialect for one session: SQLite statements with their parameters, the statements
// the server answers itself, and procedure calls.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Procedures.h"
#include "Results.h"
#include "SqlTranslator.h"

namespace quintrel::devserver {

// The engine state of one session: its settings and its current database with the SQLite connection.
class SessionContext {
  public:
    explicit SessionContext(DataDirectory& data, const std::string& database = "default");

    DataDirectory& data() { return data_; }
    std::shared_ptr<SqliteSession> db() const;
    std::string database() const;
    void use(const std::string& database);
    DialectContext dialect() const;

    void setSetting(const std::string& key, const std::string& value);
    std::optional<std::string> setting(const std::string& key) const;
    std::map<std::string, std::string> settings() const;

    // Called for every "set key=value" before it is recorded; may reject it with SqlError.
    std::function<void(const std::string& key, const std::string& value)> settingHook;
    // A standard server has no system database.
    std::atomic<bool> systemDatabase{true};

  private:
    DataDirectory& data_;
    mutable std::mutex mutex_;
    std::shared_ptr<SqliteSession> db_;
    std::map<std::string, std::string> settings_;
};

// Values of "?" markers, in order.
using Parameters = std::vector<Value>;

// Outcome of a procedure call: the value of every parameter (null for cursors) and the cursors opened,
// by parameter position.
struct CallOutcome {
    Procedure procedure;
    std::vector<Value> values;
    std::vector<std::unique_ptr<ResultSource>> cursors;
};

// Runs every statement of a script in order; "?" markers take the parameters in order. Returns the result
// of the last statement, or null when it has none.
std::unique_ptr<ResultSource> runScript(SessionContext& context, const std::string& script,
                                        const Parameters& parameters, const std::atomic<bool>* cancel);

// Whether the last statement of a script answers with a result set; raises SqlError when a single
// statement cannot be translated or, for a SQLite statement, compiled.
bool checkScript(SessionContext& context, const std::string& script);

// The CALL statement of a script, if the script is one.
std::optional<Statement> callOf(SessionContext& context, const std::string& script);

// Runs a procedure call; "?" arguments take markerValues in order.
CallOutcome callProcedure(SessionContext& context, const Statement& call, const Parameters& markerValues,
                          const std::atomic<bool>* cancel);

}  // namespace quintrel::devserver
