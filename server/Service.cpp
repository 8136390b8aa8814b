/*
 * Answers the Thrift CLI service calls against shared ServerState: each call looks up its session
 * or operation in the registry and returns an INVALID_HANDLE status when the id is unknown.
 * Statements are validated with checkScript, given a delay and then run in an Operation, either
 * synchronously or in the background. Catalog calls build their whole result at once into an
 * already finished operation. Procedure calls answer through output parameters and cursor
 * operations. The standard dialect and older protocol versions reshape the answers (type numbers,
 * row-by-row sets). Every SqlError is turned into an error TStatus instead of leaving the call.
 */
#include "Service.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "Catalog.h"
#include "SqlLexer.h"

namespace quintrel::devserver {
namespace {

using cli::TStatusCode;

// Session setting read by delayFor and checked by the session's setting hook; its value is parsed
// by parseDelay.
const char* const kDelayKey = "quintrel.delay.ms";
// Session setting whose value is either "clear" or a FaultRule, handled by the hook installed in
// OpenSession.
const char* const kFaultKey = "quintrel.fault";

cli::TStatus ok() {
    cli::TStatus s;
    s.statusCode = TStatusCode::SUCCESS_STATUS;
    return s;
}

// The optional fields are set through __set_ so that they are marked present and serialized.
cli::TStatus failure(const std::string& message, const std::string& sqlState, int code) {
    cli::TStatus s;
    s.statusCode = TStatusCode::ERROR_STATUS;
    s.__set_sqlState(sqlState);
    s.__set_errorCode(code);
    s.__set_errorMessage(message);
    return s;
}

cli::TStatus failure(const SqlError& e) {
    return failure(e.what(), e.sqlState(), e.code());
}

// Fixed state HY000 and code 10000; what names the handle kind, giving for example "Invalid
// session handle".
cli::TStatus invalidHandle(const char* what) {
    cli::TStatus s;
    s.statusCode = TStatusCode::INVALID_HANDLE_STATUS;
    s.__set_sqlState("HY000");
    s.__set_errorCode(10000);
    s.__set_errorMessage(std::string("Invalid ") + what + " handle");
    return s;
}

// An unset request field becomes nullopt and a set one keeps its value even when empty, so the
// catalog functions can tell "no filter" from an empty name.
catalog::NameArg arg(bool isSet, const std::string& value) {
    return isSet ? catalog::NameArg(value) : std::nullopt;
}

// The first member set, checked in this fixed order, decides the kind. A set member with no inner
// value is SQL null, and so is a parameter with no member set. Booleans become the integers 1 and
// 0; strings become a blob only when the parameter is declared BINARY_TYPE.
Value paramValue(const cli::TParam& p) {
    if (!p.__isset.value) return Value::null();
    const cli::TColumnValue& v = p.value;
    if (v.__isset.boolVal)
        return v.boolVal.__isset.value ? Value::integer(v.boolVal.value ? 1 : 0) : Value::null();
    if (v.__isset.byteVal) return v.byteVal.__isset.value ? Value::integer(v.byteVal.value) : Value::null();
    if (v.__isset.i16Val) return v.i16Val.__isset.value ? Value::integer(v.i16Val.value) : Value::null();
    if (v.__isset.i32Val) return v.i32Val.__isset.value ? Value::integer(v.i32Val.value) : Value::null();
    if (v.__isset.i64Val) return v.i64Val.__isset.value ? Value::integer(v.i64Val.value) : Value::null();
    if (v.__isset.doubleVal)
        return v.doubleVal.__isset.value ? Value::real(v.doubleVal.value) : Value::null();
    if (v.__isset.stringVal) {
        if (!v.stringVal.__isset.value) return Value::null();
        return p.type == cli::TTypeId::BINARY_TYPE ? Value::blob(v.stringVal.value)
                                                   : Value::text(v.stringVal.value);
    }
    return Value::null();
}

// The types of the markers of "insert into t [(columns)] values (...), ...": a marker that is a whole value
// takes its column's type; any other marker, and every marker of another statement, stays untyped.
std::vector<std::optional<ColumnType>> insertMarkerTypes(SessionContext& context, const std::string& sql) {
    std::vector<std::optional<ColumnType>> types;
    std::vector<Token> tokens;
    // A statement that does not lex gets no types at all, so every marker stays untyped instead of
    // failing the call.
    try {
        for (Token& token : tokenize(sql)) {
            if (token.isSignificant()) tokens.push_back(std::move(token));
        }
    } catch (const SqlError&) {
        return types;
    }
    size_t i = 0;
    auto word = [&](const char* w) { return i < tokens.size() && tokens[i].isWord(w); };
    auto name = [&] {
        return i < tokens.size() &&
               (tokens[i].kind == TokenKind::Word || tokens[i].kind == TokenKind::Quoted);
    };
    // Recognizes only "INSERT INTO [TABLE] name"; any other shape returns the empty vector.
    if (!word("INSERT")) return types;
    ++i;
    if (!word("INTO")) return types;
    ++i;
    if (word("TABLE")) ++i;
    if (!name()) return types;
    // An unqualified table is looked up in the session's current database; names are compared in
    // lower case.
    std::string database = context.database(), table = toLower(tokens[i++].text);
    // "db.t": the first name read was the database, so it moves over and the second name becomes
    // the table.
    if (i + 1 < tokens.size() && tokens[i].isPunct(".")) {
        database = table;
        ++i;
        if (!name()) return types;
        table = toLower(tokens[i++].text);
    }
    // An unknown table has no columns, which ends the analysis with no types.
    const std::vector<catalog::ColumnEntry> columns = catalog::listColumns(context.data(), database, table);
    if (columns.empty()) return types;
    std::vector<size_t> order;  // the column of each value position
    // With an explicit list, each listed name maps to its column index. A name that matches no
    // column maps to columns.size(), and later its markers stay untyped.
    if (i < tokens.size() && tokens[i].isPunct("(")) {
        for (++i; i < tokens.size() && !tokens[i].isPunct(")"); ++i) {
            if (tokens[i].isPunct(",")) continue;
            size_t found = columns.size();
            for (size_t c = 0; c < columns.size(); ++c) {
                if (toLower(columns[c].name) == toLower(tokens[i].text)) found = c;
            }
            order.push_back(found);
        }
        // Skips the closing ")" of the column list.
        ++i;
    } else {
        // Without a list, value position k is column k.
        for (size_t c = 0; c < columns.size(); ++c) order.push_back(c);
    }
    if (!word("VALUES")) return types;
    // Each value of each row: the markers in it, and whether it is one marker alone.
    int depth = 0;
    size_t position = 0, valueTokens = 0;
    // One entry is pushed per marker after VALUES, in order, so that types[p] belongs to the p-th
    // marker. Example with columns a,b and "values (?, 1+?), (?)": the first ? is alone at
    // position 0 (a's type), the second follows "1" and "+" (untyped), and the third is alone at
    // position 0 of row two, giving [a, untyped, a].
    for (++i; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        // The markers of a following statement are not this table's.
        if (depth == 0 && token.isPunct(";")) break;
        if (token.isPunct("(")) {
            // A "(" at depth 0 opens a row and resets the position; a nested "(" counts as a token
            // of the current value, so "(f(?))" leaves its marker untyped.
            if (depth++ == 0)
                position = 0, valueTokens = 0;
            else
                ++valueTokens;
            continue;
        }
        if (token.isPunct(")")) {
            // Closing a nested parenthesis counts as part of the value; closing the row does not.
            if (--depth > 0) ++valueTokens;
            continue;
        }
        if (depth == 1 && token.isPunct(",")) {
            ++position;
            valueTokens = 0;
            continue;
        }
        ++valueTokens;
        if (token.kind != TokenKind::Parameter) continue;
        // Alone means the only token so far of a top-level value and followed directly by "," or
        // ")".
        const bool alone = depth == 1 && valueTokens == 1 && i + 1 < tokens.size() &&
                           (tokens[i + 1].isPunct(",") || tokens[i + 1].isPunct(")"));
        if (alone && position < order.size() && order[position] < columns.size()) {
            types.push_back(columns[order[position]].type);
        } else {
            types.push_back(std::nullopt);
        }
    }
    return types;
}

// An absent parameter list gives no values; otherwise one Value per TParam, in the order the
// client sent them.
Parameters parameters(const cli::TExecuteStatementReq& req) {
    Parameters out;
    if (req.__isset.parameters) {
        for (const cli::TParam& p : req.parameters) out.push_back(paramValue(p));
    }
    return out;
}

// The value of an output parameter in the member its declared type travels in; null leaves none set.
cli::TColumnValue columnValue(const Value& v, const ColumnType& type) {
    cli::TColumnValue out;
    if (v.isNull()) return out;
    switch (type.wireKind()) {
        case WireKind::Bool: {
            cli::TBoolValue b;
            // Any nonzero value counts as true; going through asReal keeps 0.5 true.
            b.__set_value(v.asReal() != 0);
            out.__set_boolVal(b);
            break;
        }
        case WireKind::Byte: {
            cli::TByteValue b;
            // The narrow integer kinds convert with static_cast, so values outside the declared
            // type's range do not keep their value.
            b.__set_value(static_cast<int8_t>(v.asInteger()));
            out.__set_byteVal(b);
            break;
        }
        case WireKind::I16: {
            cli::TI16Value i;
            i.__set_value(static_cast<int16_t>(v.asInteger()));
            out.__set_i16Val(i);
            break;
        }
        case WireKind::I32: {
            cli::TI32Value i;
            i.__set_value(static_cast<int32_t>(v.asInteger()));
            out.__set_i32Val(i);
            break;
        }
        case WireKind::I64: {
            cli::TI64Value i;
            i.__set_value(v.asInteger());
            out.__set_i64Val(i);
            break;
        }
        case WireKind::Double: {
            cli::TDoubleValue d;
            d.__set_value(v.asReal());
            out.__set_doubleVal(d);
            break;
        }
        case WireKind::Binary:
        case WireKind::String: {
            cli::TStringValue s;
            // A real DECIMAL is printed with scale decimals, capped at 100: scale 2 and 3.14159
            // give "3.14".
            if (type.id == cli::TTypeId::DECIMAL_TYPE && v.kind == Value::Kind::Real) {
                char buffer[512];
                std::snprintf(buffer, sizeof buffer, "%.*f", std::min(type.scale, 100), v.d);
                s.__set_value(buffer);
            } else if (type.id == cli::TTypeId::DECIMAL_TYPE && v.kind == Value::Kind::Text) {
                // Decimal text is reformatted to the column's scale by decimalColumnText.
                s.__set_value(decimalColumnText(v.s.data(), v.s.size(), type.scale));
            } else {
                s.__set_value(v.asText());
            }
            out.__set_stringVal(s);
            break;
        }
    }
    return out;
}

// The standard numbering of a type id: equal up to DATE, then VARCHAR 18, CHAR 19, the intervals 20 and
// 21; types the standard lacks travel as STRING.
int32_t standardTypeId(int32_t id) {
    switch (id) {
        case cli::TTypeId::INTERVAL_YEAR_TO_MONTH_TYPE:
            return 20;
        case cli::TTypeId::INTERVAL_DAY_TO_SECOND_TYPE:
            return 21;
        case cli::TTypeId::VARCHAR_TYPE:
        case cli::TTypeId::VARCHAR2_TYPE:
            return 18;
        case cli::TTypeId::CHAR_TYPE:
            return 19;
        default:
            // Relies on the enum order: every id up to DATE_TYPE has the same number in both
            // numberings.
            return id <= cli::TTypeId::DATE_TYPE ? id : static_cast<int32_t>(cli::TTypeId::STRING_TYPE);
    }
}

// Only primitive type entries are renumbered; other entry kinds are left as they are.
void useStandardTypeIds(cli::TTableSchema& schema) {
    for (cli::TColumnDesc& column : schema.columns) {
        for (cli::TTypeEntry& entry : column.typeDesc.types) {
            if (entry.__isset.primitiveEntry)
                entry.primitiveEntry.type =
                    static_cast<cli::TTypeId::type>(standardTypeId(entry.primitiveEntry.type));
        }
    }
}

// The row-by-row form of a column-based row set (protocol versions before V6).
void useRows(cli::TRowSet& rowSet) {
    // A column has one member set, so the longest value list across all columns and members gives
    // the row count.
    size_t count = 0;
    for (const cli::TColumn& c : rowSet.columns) {
        count = std::max({count, c.boolVal.values.size(), c.byteVal.values.size(), c.i16Val.values.size(),
                          c.i32Val.values.size(), c.i64Val.values.size(), c.doubleVal.values.size(),
                          c.stringVal.values.size(), c.binaryVal.values.size()});
    }
    // Null bit of row r is bit r%8 (lowest first) of byte r/8: row 10 is bit 2 of byte 1. Rows
    // beyond the end of the nulls string count as not null.
    auto isNull = [](const std::string& nulls, size_t row) {
        return row / 8 < nulls.size() && (static_cast<unsigned char>(nulls[row / 8]) >> (row % 8)) & 1;
    };
    std::vector<cli::TRow> rows(count);
    for (size_t r = 0; r < count; ++r) {
        for (const cli::TColumn& c : rowSet.columns) {
            cli::TColumnValue v;
            if (c.__isset.boolVal) {
                v.__isset.boolVal = true;
                // A null keeps the member marked set with no inner value, which is how the row
                // form encodes null.
                if (!isNull(c.boolVal.nulls, r)) v.boolVal.__set_value(c.boolVal.values[r]);
            } else if (c.__isset.byteVal) {
                v.__isset.byteVal = true;
                if (!isNull(c.byteVal.nulls, r)) v.byteVal.__set_value(c.byteVal.values[r]);
            } else if (c.__isset.i16Val) {
                v.__isset.i16Val = true;
                if (!isNull(c.i16Val.nulls, r)) v.i16Val.__set_value(c.i16Val.values[r]);
            } else if (c.__isset.i32Val) {
                v.__isset.i32Val = true;
                if (!isNull(c.i32Val.nulls, r)) v.i32Val.__set_value(c.i32Val.values[r]);
            } else if (c.__isset.i64Val) {
                v.__isset.i64Val = true;
                if (!isNull(c.i64Val.nulls, r)) v.i64Val.__set_value(c.i64Val.values[r]);
            } else if (c.__isset.doubleVal) {
                v.__isset.doubleVal = true;
                if (!isNull(c.doubleVal.nulls, r)) v.doubleVal.__set_value(c.doubleVal.values[r]);
            } else if (c.__isset.stringVal) {
                v.__isset.stringVal = true;
                if (!isNull(c.stringVal.nulls, r)) v.stringVal.__set_value(c.stringVal.values[r]);
            } else if (c.__isset.binaryVal) {
                // Row values have no binary member: bytes travel as a string value.
                v.__isset.stringVal = true;
                if (!isNull(c.binaryVal.nulls, r)) v.stringVal.__set_value(c.binaryVal.values[r]);
            }
            // Values are appended in column order, so each TRow lines up with the schema.
            rows[r].colVals.push_back(std::move(v));
        }
    }
    // The column form is cleared and unmarked so that only the rows are serialized.
    rowSet.rows = std::move(rows);
    rowSet.columns.clear();
    rowSet.__isset.columns = false;
}

// The whole text must be the number: "50ms" stops after two characters and fails. Exceptions from
// stol on text that is not a number, or out of range, are swallowed, so every bad value ends in
// the same SqlError with state 42000.
int parseDelay(const std::string& text) {
    try {
        size_t used = 0;
        const long ms = std::stol(text, &used);
        if (used == text.size() && ms >= 0 && ms <= 3600000) return static_cast<int>(ms);
    } catch (const std::exception&) {
    }
    throw SqlError(std::string(kDelayKey) + " must be a number of milliseconds from 0 to 3600000", "42000",
                   10000);
}

}  // namespace

// Public entry to the row-form conversion for code outside this file.
void toRowForm(cli::TRowSet& rowSet) {
    useRows(rowSet);
}

// Does nothing without --statement-log. Newline, CR, backslash and NUL are escaped so that each
// statement is exactly one line: "a<newline>b" is written as a\nb.
void ServerState::logStatement(const char* kind, const std::string& text) {
    if (options.statementLog.empty()) return;
    std::string line = std::string(kind) + " ";
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\\') {
            line += "\\\\";
        } else if (c == '\0') {
            line += "\\0";
        } else {
            line += c;
        }
    }
    line += '\n';
    // The file is opened and closed per line under logMutex_ so that lines from concurrent
    // connections never interleave; if the open fails, the line is dropped silently.
    std::lock_guard<std::mutex> lock(logMutex_);
    if (FILE* file = std::fopen(options.statementLog.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

// Returns true when the full time passed and false when stop() happened first, including when it
// had already happened before the call.
bool ServerState::sleepUnlessStopping(int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

// The flag is set under the mutex before notifying, so a waiter cannot test the predicate and then
// miss the wakeup.
void ServerState::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
}

void ServiceHandler::OpenSession(cli::TOpenSessionResp& resp, const cli::TOpenSessionReq& req) {
    // The lower of the client's version and --protocol-version: with the default 6 a newer client
    // is answered with V7, and an older one gets its own version.
    resp.serverProtocolVersion = static_cast<cli::TProtocolVersion::type>(
        std::min<int>(req.client_protocol, state_.options.protocolVersion));
    std::shared_ptr<Session> session;
    try {
        // The registry may refuse to open a session with a SqlError, which becomes the call's
        // status.
        session = state_.registry.open(user_, connection_, state_.data);
    } catch (const SqlError& e) {
        resp.status = failure(e);
        return;
    }
    session->protocolVersion = resp.serverProtocolVersion;
    session->context().systemDatabase = !state_.options.standard;
    const std::string guid = session->guid();
    ServerState& state = state_;
    // Runs before each setting is stored, so a throwing value is never saved. It captures the
    // state and the session's guid, not the session. Faults armed or cleared here live in the
    // shared state and affect every session.
    session->context().settingHook = [&state, guid](const std::string& key, const std::string& value) {
        if (key == kDelayKey) {
            // Only validates; the stored setting is read later by delayFor.
            parseDelay(value);
        } else if (key == kFaultKey) {
            if (value == "clear") {
                state.faults.clear();
                return;
            }
            FaultRule rule;
            try {
                rule = FaultRule::parse(value);
            } catch (const std::invalid_argument& e) {
                throw SqlError(e.what(), "42000", 10000);
            }
            // A rule without a method is not armed; the registry forgets this session's guid
            // instead.
            if (rule.method.empty()) {
                state.registry.forgetAll(guid);
            } else {
                state.faults.arm(rule);
            }
        }
    };
    try {
        if (req.__isset.configuration) {
            for (const auto& [key, value] : req.configuration) {
                // "use:database" switches the database after checking that it exists, both in
                // lower case.
                if (key == "use:database") {
                    if (!state_.data.exists(toLower(value)))
                        throw SqlError("Database does not exist: " + value, "42000", 10072);
                    session->context().use(toLower(value));
                } else {
                    std::string name = key;
                    // The longer prefixes come first: checking "set:" first would leave
                    // "hiveconf:x". "set:hiveconf:quintrel.delay.ms" becomes "quintrel.delay.ms";
                    // keys without a prefix pass unchanged.
                    for (const char* prefix : {"set:hiveconf:", "set:hivevar:", "set:"}) {
                        if (name.rfind(prefix, 0) == 0) {
                            name = name.substr(std::string(prefix).size());
                            break;
                        }
                    }
                    session->context().settingHook(name, value);
                    session->context().setSetting(name, value);
                }
            }
        }
    } catch (const SqlError& e) {
        // The session is already registered, so any failing setting closes it again and the
        // response carries no handle.
        state_.registry.closeSession(session->handle().sessionId);
        resp.status = failure(e);
        return;
    }
    resp.__set_sessionHandle(session->handle());
    resp.status = ok();
}

void ServiceHandler::CloseSession(cli::TCloseSessionResp& resp, const cli::TCloseSessionReq& req) {
    resp.status = state_.registry.closeSession(req.sessionHandle.sessionId) ? ok() : invalidHandle("session");
}

void ServiceHandler::GetInfo(cli::TGetInfoResp& resp, const cli::TGetInfoReq& req) {
    if (!state_.registry.find(req.sessionHandle.sessionId)) {
        resp.status = invalidHandle("session");
        return;
    }
    // An unknown info type still gets an empty string value, but with an error status (HY096).
    switch (req.infoType) {
        case cli::TGetInfoType::CLI_DBMS_NAME:
            resp.infoValue.__set_stringValue("Quintrel");
            break;
        case cli::TGetInfoType::CLI_DBMS_VER:
            resp.infoValue.__set_stringValue("2.0.0");
            break;
        case cli::TGetInfoType::CLI_SERVER_NAME:
            resp.infoValue.__set_stringValue("quintrel-devserver");
            break;
        case cli::TGetInfoType::CLI_USER_NAME:
            resp.infoValue.__set_stringValue(user_);
            break;
        default:
            resp.infoValue.__set_stringValue("");
            resp.status =
                failure("Unrecognized GetInfoType value: " + std::to_string(req.infoType), "HY096", 10000);
            return;
    }
    resp.status = ok();
}

// Order of precedence: the server's own "set quintrel." statements (13 characters, compared
// case-insensitively after leading whitespace) run at once, then the request's confOverlay, then
// the session setting, then --statement-delay-ms. A bad value throws SqlError to the caller.
int ServiceHandler::delayFor(Session& session, const cli::TExecuteStatementReq& req) const {
    // The server's own control statements are never delayed.
    const size_t first = req.statement.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && toLower(req.statement.substr(first, 13)) == "set quintrel.") return 0;
    if (req.__isset.confOverlay) {
        const auto it = req.confOverlay.find(kDelayKey);
        if (it != req.confOverlay.end()) return parseDelay(it->second);
    }
    if (const auto value = session.context().setting(kDelayKey)) return parseDelay(*value);
    return state_.options.statementDelayMs;
}

void ServiceHandler::ExecuteStatement(cli::TExecuteStatementResp& resp,
                                      const cli::TExecuteStatementReq& req) {
    // Unknown session ids get an INVALID_HANDLE status; nothing is logged or run.
    const std::shared_ptr<Session> session = state_.registry.find(req.sessionHandle.sessionId);
    if (!session) {
        resp.status = invalidHandle("session");
        return;
    }
    state_.logStatement("execute", req.statement);
    // The stored timeout applies to this one statement only: it is read and reset to 0 even if
    // validation then fails.
    const int64_t queryTimeoutSeconds = std::exchange(queryTimeout_, 0);
    bool hasResultSet = false;
    int delayMs = 0;
    try {
        // Validation and delay errors are answered before any operation exists.
        hasResultSet = checkScript(session->context(), req.statement);
        delayMs = delayFor(*session, req);
    } catch (const SqlError& e) {
        resp.status = failure(e);
        return;
    }
    auto op = std::make_shared<Operation>(cli::TOperationType::EXECUTE_STATEMENT, session);
    op->setHasResultSet(hasResultSet);
    // Registered before it starts, so that an asynchronous client can poll the handle as soon as
    // it is returned.
    state_.registry.add(session, op);
    // The statement and values are copied into the closure, because an asynchronous run outlives
    // the request.
    const std::string statement = req.statement;
    // In the standard dialect the client's parameters are ignored.
    const Parameters values = state_.options.standard ? Parameters() : parameters(req);
    if (queryTimeoutSeconds > 0)
        op->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(queryTimeoutSeconds);
    op->start(
        [session, statement, values](const std::atomic<bool>* cancel) {
            return runScript(session->context(), statement, values, cancel);
        },
        req.runAsync, delayMs);
    // A synchronous failure or cancel closes the operation and returns no handle, only the error
    // status.
    if (!req.runAsync && op->state() == cli::TOperationState::ERROR_STATE) {
        const OperationError e = *op->error();
        state_.registry.closeOperation(op->guid());
        resp.status = failure(e.message, e.sqlState, e.code);
        return;
    }
    if (!req.runAsync && op->state() == cli::TOperationState::CANCELED_STATE) {
        state_.registry.closeOperation(op->guid());
        resp.status = failure("Query was canceled", "HY008", 1000);
        return;
    }
    resp.__set_operationHandle(op->handle());
    resp.status = ok();
}

// build runs synchronously. The operation is finished with its result before it is registered, so
// clients never see it pending. A SqlError from build registers nothing.
template <class Response>
void ServiceHandler::catalogCall(Response& resp, const cli::TSessionHandle& handle,
                                 cli::TOperationType::type type,
                                 const std::function<std::unique_ptr<ResultSource>(Session&)>& build) {
    const std::shared_ptr<Session> session = state_.registry.find(handle.sessionId);
    if (!session) {
        resp.status = invalidHandle("session");
        return;
    }
    try {
        std::unique_ptr<ResultSource> result = build(*session);
        auto op = std::make_shared<Operation>(type, session);
        op->setHasResultSet(true);
        op->finish(std::move(result));
        state_.registry.add(session, op);
        resp.__set_operationHandle(op->handle());
        resp.status = ok();
    } catch (const SqlError& e) {
        resp.status = failure(e);
    }
}

void ServiceHandler::GetTypeInfo(cli::TGetTypeInfoResp& resp, const cli::TGetTypeInfoReq& req) {
    // The standard dialect ignores a requested data type and always passes 0.
    const int dataType = req.__isset.dataType && !state_.options.standard ? req.dataType : 0;
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_TYPE_INFO,
                [dataType](Session&) { return catalog::typeInfo(dataType); });
}

void ServiceHandler::GetCatalogs(cli::TGetCatalogsResp& resp, const cli::TGetCatalogsReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_CATALOGS,
                [](Session&) { return catalog::catalogs(); });
}

void ServiceHandler::GetSchemas(cli::TGetSchemasResp& resp, const cli::TGetSchemasReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_SCHEMAS, [this, &req](Session&) {
        return catalog::schemas(state_.data, arg(req.__isset.schemaName, req.schemaName));
    });
}

void ServiceHandler::GetProcedures(cli::TGetProceduresResp& resp, const cli::TGetProceduresReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_PROCEDURES, [this, &req](Session& s) {
        return catalog::procedures(state_.data, arg(req.__isset.schemaName, req.schemaName),
                                   arg(req.__isset.procedureName, req.procedureName), s.context().database());
    });
}

void ServiceHandler::GetProcedureColumns(cli::TGetProcedureColumnsResp& resp,
                                         const cli::TGetProcedureColumnsReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_PROCEDURECOLUMNS, [this, &req](Session& s) {
        return catalog::procedureColumns(state_.data, arg(req.__isset.schemaName, req.schemaName),
                                         arg(req.__isset.procedureName, req.procedureName),
                                         arg(req.__isset.columnName, req.columnName), s.context().database());
    });
}

void ServiceHandler::GetTables(cli::TGetTablesResp& resp, const cli::TGetTablesReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_TABLES, [this, &req](Session& s) {
        return catalog::tables(state_.data, arg(req.__isset.schemaName, req.schemaName),
                               arg(req.__isset.tableName, req.tableName),
                               req.__isset.tableTypes ? std::optional(req.tableTypes) : std::nullopt,
                               s.context().database());
    });
}

void ServiceHandler::GetDatabaseOrTables(cli::TGetTablesResp& resp, const cli::TGetTablesReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_DATABASEORTABLES, [this, &req](Session& s) {
        return catalog::tables(state_.data, arg(req.__isset.schemaName, req.schemaName),
                               arg(req.__isset.tableName, req.tableName),
                               req.__isset.tableTypes ? std::optional(req.tableTypes) : std::nullopt,
                               s.context().database());
    });
}

void ServiceHandler::GetStatistics(cli::TGetStatisticsResp& resp, const cli::TGetStatisticsReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_STATISTICS, [this, &req](Session& s) {
        return catalog::statistics(state_.data, arg(req.__isset.schemaName, req.schemaName),
                                   arg(req.__isset.tableName, req.tableName),
                                   req.__isset.unique ? req.unique : 1, s.context().database());
    });
}

void ServiceHandler::GetTableTypes(cli::TGetTableTypesResp& resp, const cli::TGetTableTypesReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_TABLE_TYPES,
                [](Session&) { return catalog::tableTypes(); });
}

void ServiceHandler::GetColumns(cli::TGetColumnsResp& resp, const cli::TGetColumnsReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_COLUMNS,
                [this, &req](Session& s) -> std::unique_ptr<ResultSource> {
                    const catalog::NameArg schema = arg(req.__isset.schemaName, req.schemaName);
                    const catalog::NameArg table = arg(req.__isset.tableName, req.tableName);
                    const catalog::NameArg column = arg(req.__isset.columnName, req.columnName);
                    if (state_.options.standard)
                        return catalog::standardColumns(state_.data, schema, table, column,
                                                        s.context().database());
                    return catalog::columns(state_.data, schema, table, column, s.context().database());
                });
}

void ServiceHandler::GetFunctions(cli::TGetFunctionsResp& resp, const cli::TGetFunctionsReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_FUNCTIONS,
                [this, &req](Session& s) -> std::unique_ptr<ResultSource> {
                    // Outside the standard dialect the filters are ignored and the fixed function
                    // list is answered. In the standard dialect the function name is passed as
                    // present even when the field is unset.
                    if (!state_.options.standard) return catalog::functions();
                    return catalog::standardFunctions(
                        state_.data, arg(req.__isset.schemaName, req.schemaName),
                        std::optional<std::string>(req.functionName), s.context().db()->functionNames());
                });
}

void ServiceHandler::GetPrimaryKeys(cli::TGetPrimaryKeysResp& resp, const cli::TGetPrimaryKeysReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_COLUMNS,
                [this, &req](Session& s) -> std::unique_ptr<ResultSource> {
                    const catalog::NameArg schema = arg(req.__isset.schemaName, req.schemaName);
                    const catalog::NameArg table = arg(req.__isset.tableName, req.tableName);
                    if (state_.options.standard)
                        return catalog::standardPrimaryKeys(state_.data, schema, table,
                                                            s.context().database());
                    return catalog::primaryKeys(state_.data, schema, table, s.context().database());
                });
}

void ServiceHandler::GetCrossReference(cli::TGetCrossReferenceResp& resp,
                                       const cli::TGetCrossReferenceReq& req) {
    catalogCall(resp, req.sessionHandle, cli::TOperationType::GET_TABLES,
                [this, &req](Session& s) -> std::unique_ptr<ResultSource> {
                    // Outside the standard dialect the fixed answer takes no filters.
                    if (!state_.options.standard) return catalog::crossReference();
                    return catalog::crossReference(
                        state_.data, arg(req.__isset.parentSchemaName, req.parentSchemaName),
                        arg(req.__isset.parentTableName, req.parentTableName),
                        arg(req.__isset.foreignSchemaName, req.foreignSchemaName),
                        arg(req.__isset.foreignTableName, req.foreignTableName), s.context().database());
                });
}

void ServiceHandler::GetOperationStatus(cli::TGetOperationStatusResp& resp,
                                        const cli::TGetOperationStatusReq& req) {
    const std::shared_ptr<Operation> op = state_.registry.findOperation(req.operationHandle.operationId);
    if (!op) {
        resp.status = invalidHandle("operation");
        return;
    }
    // Waits up to --status-wait-ms for a state change, so polling clients need fewer round trips.
    cli::TOperationState::type operationState = op->awaitChange(state_.options.statusWaitMs);
    const bool active = operationState == cli::TOperationState::PENDING_STATE ||
                        operationState == cli::TOperationState::RUNNING_STATE ||
                        operationState == cli::TOperationState::INITIALIZED_STATE;
    // Timeouts are enforced only here: a statement past its deadline is cancelled the next time a
    // client polls while it is still active.
    if (active && op->deadline != std::chrono::steady_clock::time_point{} &&
        std::chrono::steady_clock::now() >= op->deadline) {
        op->timedOut = true;
        op->cancel();
    }
    // Once timed out, the operation reports TIMEDOUT whatever state the cancel left it in.
    if (op->timedOut) operationState = cli::TOperationState::TIMEDOUT_STATE;
    resp.__set_operationState(operationState);
    if (operationState == cli::TOperationState::ERROR_STATE) {
        if (const auto e = op->error()) {
            resp.__set_sqlState(e->sqlState);
            resp.__set_errorCode(e->code);
            resp.__set_errorMessage(e->message);
        }
    }
    resp.status = ok();
}

void ServiceHandler::CancelOperation(cli::TCancelOperationResp& resp, const cli::TCancelOperationReq& req) {
    const std::shared_ptr<Operation> op = state_.registry.findOperation(req.operationHandle.operationId);
    if (!op) {
        resp.status = invalidHandle("operation");
        return;
    }
    // Any operation that is found is answered with success, whatever state it is in.
    op->cancel();
    resp.status = ok();
}

void ServiceHandler::CloseOperation(cli::TCloseOperationResp& resp, const cli::TCloseOperationReq& req) {
    resp.status =
        state_.registry.closeOperation(req.operationHandle.operationId) ? ok() : invalidHandle("operation");
}

void ServiceHandler::GetResultSetMetadata(cli::TGetResultSetMetadataResp& resp,
                                          const cli::TGetResultSetMetadataReq& req) {
    const std::shared_ptr<Operation> op = state_.registry.findOperation(req.operationHandle.operationId);
    if (!op) {
        resp.status = invalidHandle("operation");
        return;
    }
    try {
        resp.__set_schema(op->schema());
        // The standard dialect renumbers the type ids of the schema before it is sent.
        if (state_.options.standard) useStandardTypeIds(resp.schema);
        resp.status = ok();
    } catch (const SqlError& e) {
        resp.status = failure(e);
    }
}

void ServiceHandler::FetchResults(cli::TFetchResultsResp& resp, const cli::TFetchResultsReq& req) {
    const std::shared_ptr<Operation> op = state_.registry.findOperation(req.operationHandle.operationId);
    if (!op) {
        resp.status = invalidHandle("operation");
        return;
    }
    try {
        const bool more = op->fetch(req.maxRows, req.orientation, resp.results);
        const auto session = op->session();
        // Sessions negotiated below V6 get the row-by-row form; if the session is no longer
        // available, the column form is kept.
        if (session && session->protocolVersion < cli::TProtocolVersion::HIVE_CLI_SERVICE_PROTOCOL_V6)
            useRows(resp.results);
        resp.__isset.results = true;
        resp.__set_hasMoreRows(more);
        resp.status = ok();
    } catch (const SqlError& e) {
        // On error the partly filled row set is discarded and unmarked, so only the status is
        // sent.
        resp.results = cli::TRowSet();
        resp.__isset.results = false;
        resp.status = failure(e);
    }
}

void ServiceHandler::GetDelegationToken(cli::TGetDelegationTokenResp& resp,
                                        const cli::TGetDelegationTokenReq&) {
    // All three delegation-token calls always answer HYC00.
    resp.status = failure("Delegation tokens are not supported", "HYC00", 10000);
}

void ServiceHandler::CancelDelegationToken(cli::TCancelDelegationTokenResp& resp,
                                           const cli::TCancelDelegationTokenReq&) {
    resp.status = failure("Delegation tokens are not supported", "HYC00", 10000);
}

void ServiceHandler::RenewDelegationToken(cli::TRenewDelegationTokenResp& resp,
                                          const cli::TRenewDelegationTokenReq&) {
    resp.status = failure("Delegation tokens are not supported", "HYC00", 10000);
}

void ServiceHandler::CancelOperationBySession(cli::TCancelOperationBySessionResp& resp,
                                              const cli::TCancelOperationBySessionReq& req) {
    const std::shared_ptr<Session> session = state_.registry.find(req.sessionHandle.sessionId);
    if (!session) {
        resp.status = invalidHandle("session");
        return;
    }
    // Cancels every operation of the session; success even when there are none.
    for (const auto& op : state_.registry.operationsOf(*session)) op->cancel();
    resp.status = ok();
}

// Only validates: the operation stores the statement text, is finished with no result and is
// registered, so that ExecutePreCompiledStatement can run it later.
void ServiceHandler::PreCompileStatement(cli::TPreCompileStatementResp& resp,
                                         const cli::TPreCompileStatementReq& req) {
    cli::TExecuteStatementResp& out = resp.execStmtResp;
    const std::shared_ptr<Session> session = state_.registry.find(req.execStmtReq.sessionHandle.sessionId);
    if (!session) {
        out.status = invalidHandle("session");
        return;
    }
    state_.logStatement("precompile", req.execStmtReq.statement);
    bool hasResultSet = false;
    try {
        hasResultSet = checkScript(session->context(), req.execStmtReq.statement);
        if (const auto call = callOf(session->context(), req.execStmtReq.statement)) {
            // A call answers through its cursors, which come back as parameters.
            hasResultSet = false;
        }
    } catch (const SqlError& e) {
        out.status = failure(e);
        return;
    }
    auto op = std::make_shared<Operation>(cli::TOperationType::PRECOMPILE_STATEMENT, session);
    op->statement = req.execStmtReq.statement;
    op->setHasResultSet(hasResultSet);
    op->finish(nullptr);
    state_.registry.add(session, op);
    out.__set_operationHandle(op->handle());
    if (req.execStmtReq.__isset.parameters) {
        // Markers of binary columns are described as binary: their bytes cannot travel as text. Other
        // markers stay untyped, so that clients keep binding them as text (PHP's PDO sends false as "",
        // which a BOOLEAN description would have refused).
        std::vector<cli::TParam> described = req.execStmtReq.parameters;
        const auto types = insertMarkerTypes(session->context(), req.execStmtReq.statement);
        // Matched by position: parameter p takes types[p]. Parameters beyond the analysed markers
        // keep whatever type the client sent.
        for (size_t p = 0; p < described.size() && p < types.size(); ++p) {
            if (types[p] && types[p]->id == cli::TTypeId::BINARY_TYPE) described[p].__set_type(types[p]->id);
        }
        out.__set_parameters(described);
    }
    out.status = ok();
}

void ServiceHandler::executePrecompiledCall(cli::TExecuteStatementResp& resp,
                                            const std::shared_ptr<Session>& session,
                                            const std::shared_ptr<Operation>& op, const Statement& call,
                                            const cli::TExecuteStatementReq& req) {
    // Cursors from an earlier run of this call are closed first, so running it again does not pile
    // up operations.
    for (const std::string& cursor : op->cursors) state_.registry.closeOperation(cursor);
    op->cursors.clear();
    std::optional<CallOutcome> outcome;
    const Parameters values = parameters(req);
    // Runs synchronously with no delay, which is why the closure may capture locals by reference.
    op->start(
        [&](const std::atomic<bool>* cancel) -> std::unique_ptr<ResultSource> {
            outcome = callProcedure(session->context(), call, values, cancel);
            return nullptr;
        },
        false, 0);
    // No outcome means the run failed or was cancelled; an error recorded on the operation takes
    // priority.
    if (!outcome) {
        const auto e = op->error();
        resp.status =
            e ? failure(e->message, e->sqlState, e->code) : failure("Query was canceled", "HY008", 1000);
        return;
    }
    // Marker k stands for the procedure parameter markers[k].
    std::vector<size_t> markers;
    // Only "?" arguments map to client parameters. For "call p(1, ?, ?)" markers is [1, 2], so
    // returned[0] answers procedure parameter 1.
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        if (call.arguments[i] == "?") markers.push_back(i);
    }
    // The response echoes the client's parameters. Input parameters come back unchanged, and if
    // fewer parameters were sent than there are markers, the remaining outputs are not returned.
    std::vector<cli::TParam> returned = req.__isset.parameters ? req.parameters : std::vector<cli::TParam>();
    for (size_t k = 0; k < returned.size() && k < markers.size(); ++k) {
        const size_t i = markers[k];
        const ProcedureParam& param = outcome->procedure.params[i];
        if (!param.isOutput()) continue;
        cli::TParam& p = returned[k];
        // A cursor output becomes its own finished operation whose handle travels in the value. A
        // missing result becomes an empty table, and the parent link lets
        // ExecutePreCompiledStatement accept the cursor's handle.
        if (param.cursor) {
            auto cursor = std::make_shared<Operation>(cli::TOperationType::EXECUTE_STATEMENT, session);
            cursor->setHasResultSet(true);
            cursor->parent = op;
            std::unique_ptr<ResultSource> rows = std::move(outcome->cursors[i]);
            if (!rows) rows = std::make_unique<TableResult>(std::vector<ResultColumn>{});
            cursor->finish(std::move(rows));
            state_.registry.add(session, cursor);
            op->cursors.push_back(cursor->guid());
            p.type = cli::TTypeId::CURSOR_TYPE;
            cli::TColumnValue v;
            v.__set_handleVal(cursor->handle());
            p.__set_value(v);
        } else {
            p.type = param.type.id;
            p.value = columnValue(outcome->values[i], param.type);
            // A null result leaves the value unmarked, so the client sees null.
            p.__isset.value = !outcome->values[i].isNull();
        }
    }
    resp.__set_parameters(returned);
    resp.__set_operationHandle(op->handle());
    resp.status = ok();
}

void ServiceHandler::ExecutePreCompiledStatement(cli::TExecutePreCompiledStatementResp& resp,
                                                 const cli::TExecutePreCompiledStatementReq& req) {
    cli::TExecuteStatementResp& out = resp.execStmtResp;
    std::shared_ptr<Operation> op = state_.registry.findOperation(req.operationHandle.operationId);
    // A client that kept the handle of a cursor the call returned means the statement that made it.
    if (op && op->type() != cli::TOperationType::PRECOMPILE_STATEMENT) op = op->parent.lock();
    if (!op || op->type() != cli::TOperationType::PRECOMPILE_STATEMENT) {
        out.status = invalidHandle("pre-compiled statement");
        return;
    }
    const std::shared_ptr<Session> session = op->session();
    if (!session) {
        out.status = invalidHandle("session");
        return;
    }
    state_.logStatement("run-precompiled", op->statement);
    try {
        // Procedure calls take their own path; every other statement is run on the pre-compiled
        // operation itself.
        if (const auto call = callOf(session->context(), op->statement)) {
            executePrecompiledCall(out, session, op, *call, req.execStmtReq);
            return;
        }
        const int delayMs = delayFor(*session, req.execStmtReq);
        const std::string statement = op->statement;
        const Parameters values = parameters(req.execStmtReq);
        op->start(
            [session, statement, values](const std::atomic<bool>* cancel) {
                return runScript(session->context(), statement, values, cancel);
            },
            req.execStmtReq.runAsync, delayMs);
        // Unlike ExecuteStatement, failures leave the operation registered, so the statement can
        // be run again with the same handle.
        if (!req.execStmtReq.runAsync && op->state() == cli::TOperationState::ERROR_STATE) {
            const OperationError e = *op->error();
            out.status = failure(e.message, e.sqlState, e.code);
            return;
        }
        if (!req.execStmtReq.runAsync && op->state() == cli::TOperationState::CANCELED_STATE) {
            out.status = failure("Query was canceled", "HY008", 1000);
            return;
        }
        out.__set_operationHandle(op->handle());
        out.status = ok();
    } catch (const SqlError& e) {
        out.status = failure(e);
    }
}

}  // namespace quintrel::devserver
