/*
 * Tracks statement operations and client sessions, and a registry that finds both by handle. An
 * operation runs its task either on the calling thread or on its own worker thread. It moves from
 * PENDING to RUNNING to FINISHED or ERROR, unless cancel or close first moves it to CANCELED or
 * CLOSED. Every state change is announced on changed_ so that waiters wake. The registry keeps
 * sessions and operations in guid-keyed maps under one mutex, and a lookup succeeds only when the
 * secret matches too. Each session lists its operation guids, and closing removes entries under
 * the lock but cancels, joins and releases only after the lock is dropped.
 */
#include "Sessions.h"

#include <chrono>
#include <random>

namespace quintrel::devserver {
namespace {

using State = cli::TOperationState;

// Only these two states can be canceled, and only they make awaitChange and finishedResult wait.
bool isActive(State::type s) {
    return s == State::PENDING_STATE || s == State::RUNNING_STATE;
}

cli::THandleIdentifier identifier(const std::string& guid, const std::string& secret) {
    cli::THandleIdentifier id;
    id.guid = guid;
    id.secret = secret;
    return id;
}

}  // namespace

// Builds 16 raw bytes from two 64-bit draws, least significant byte first: bytes 0 to 7 come from
// the first word and 8 to 15 from the second. The string has an explicit length because any byte
// may be zero. The mutex is there because the generator is shared by every thread.
std::string randomIdentifier() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    std::string bytes(16, '\0');
    for (size_t i = 0; i < bytes.size(); i += 8) {
        uint64_t word = generator();
        for (size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<char>((word >> (8 * k)) & 0xff);
    }
    return bytes;
}

// ---- Operation ----

Operation::Operation(cli::TOperationType::type type, std::shared_ptr<Session> session)
    : guid_(randomIdentifier()), secret_(randomIdentifier()), type_(type), session_(session) {}

// close cancels and joins the worker, so a worker thread that captured this never outlives the
// object.
Operation::~Operation() {
    close();
}

cli::TOperationHandle Operation::handle() const {
    cli::TOperationHandle h;
    h.operationId = identifier(guid_, secret_);
    h.operationType = type_;
    h.hasResultSet = hasResultSet_.load();
    return h;
}

// Skips the join when called on the worker itself, because a thread joining itself makes
// std::thread::join throw.
void Operation::joinWorker() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

// Joins any earlier worker first, since assigning to a std::thread that is still joinable calls
// std::terminate.
void Operation::start(Task task, bool async, int delayMs) {
    joinWorker();
    std::shared_ptr<ResultSource> previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::PENDING_STATE;
        error_.reset();
        previous = std::move(result_);
        cancel_ = false;
    }
    // Drops the old result after mutex_ is released, so its destructor never runs while the lock
    // is held.
    previous.reset();
    if (async) {
        worker_ = std::thread([this, task = std::move(task), delayMs] { run(task, delayMs); });
    } else {
        run(task, delayMs);
    }
}

// Returns false once canceled. A wait of zero or less only checks the flag, and a positive wait
// ends early when cancel sets the flag.
bool Operation::delay(int ms) {
    if (ms <= 0) return !cancel_;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancel_.load(); });
    return !cancel_;
}

// Splits the delay between the two states: with delayMs 5, the operation waits 2 ms while PENDING
// and 3 ms while RUNNING.
void Operation::run(const Task& task, int delayMs) {
    if (!delay(delayMs / 2)) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A cancel or close during the first wait has already changed the state, so the task is
        // never started.
        if (state_ != State::PENDING_STATE) return;
        state_ = State::RUNNING_STATE;
    }
    changed_.notify_all();
    if (!delay(delayMs - delayMs / 2)) return;
    std::shared_ptr<ResultSource> result;
    std::optional<OperationError> failure;
    try {
        // The task gets the cancel flag so that it can poll it and stop early.
        result = task(&cancel_);
    } catch (const SqlError& e) {
        // An SqlError keeps its own SQLSTATE and code, while any other std::exception is reported
        // as HY000 with code 20000.
        failure = OperationError{e.sqlState(), e.code(), e.what()};
    } catch (const std::exception& e) {
        failure = OperationError{"HY000", 20000, e.what()};
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Records the outcome only if nothing else changed the state: after a cancel during the
        // task, the state stays CANCELED and the result or failure is dropped.
        if (state_ == State::RUNNING_STATE) {
            if (failure) {
                state_ = State::ERROR_STATE;
                error_ = std::move(failure);
            } else {
                state_ = State::FINISHED_STATE;
                result_ = result;
            }
        }
    }
    changed_.notify_all();
}

// Sets a result directly without running a task, whatever the current state.
void Operation::finish(std::unique_ptr<ResultSource> result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
        state_ = State::FINISHED_STATE;
    }
    changed_.notify_all();
}

// Does nothing once the operation is finished, failed, canceled or closed, so its final state is
// kept.
void Operation::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isActive(state_)) return;
        state_ = State::CANCELED_STATE;
        cancel_ = true;
    }
    changed_.notify_all();
}

// Cancels and joins before marking CLOSED, so a worker cannot overwrite the closed state.
void Operation::close() {
    cancel();
    joinWorker();
    std::shared_ptr<ResultSource> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::CLOSED_STATE;
        released = std::move(result_);
    }
    changed_.notify_all();
    // Taking fetchMutex_ makes close wait for any fetch in progress before it returns.
    std::lock_guard<std::mutex> fetching(fetchMutex_);
    released.reset();
}

State::type Operation::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// Waits only while the operation is active and ms is positive. On timeout it returns the same
// state it saw, so callers must compare states rather than assume a change.
State::type Operation::awaitChange(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const State::type seen = state_;
    if (isActive(seen) && ms > 0)
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [this, seen] { return state_ != seen; });
    return state_;
}

std::optional<OperationError> Operation::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

// Blocks with no timeout until the operation leaves the active states. In any state other than the
// three mapped to SqlError, it returns result_, which may be null if no result was set.
std::shared_ptr<ResultSource> Operation::finishedResult() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !isActive(state_); });
    switch (state_) {
        case State::ERROR_STATE:
            throw SqlError(error_->message, error_->sqlState, error_->code);
        case State::CANCELED_STATE:
            throw SqlError("Query was canceled", "HY008", 1000);
        case State::CLOSED_STATE:
            throw SqlError("The operation is closed", "HY010", 10000);
        default:
            return result_;
    }
}

// A finished operation with no result yields an empty schema rather than an error.
cli::TTableSchema Operation::schema() {
    const std::shared_ptr<ResultSource> result = finishedResult();
    return result ? result->schema() : cli::TTableSchema();
}

// Accepts only FETCH_NEXT and FETCH_FIRST. Any other orientation fails with HY106, naming the
// orientation or "?" if it has no name.
std::shared_ptr<ResultSource> Operation::fetchableResult(cli::TFetchOrientation::type orientation) {
    std::shared_ptr<ResultSource> result = finishedResult();
    if (!result) throw SqlError("The operation has no result set", "HY010", 10000);
    if (orientation != cli::TFetchOrientation::FETCH_NEXT &&
        orientation != cli::TFetchOrientation::FETCH_FIRST) {
        const auto name = cli::_TFetchOrientation_VALUES_TO_NAMES.find(orientation);
        throw SqlError(std::string("The fetch type ") +
                           (name != cli::_TFetchOrientation_VALUES_TO_NAMES.end() ? name->second : "?") +
                           " is not supported for this result set",
                       "HY106", 10000);
    }
    return result;
}

// fetchMutex_ lets only one fetch run at a time per operation. The source is told whether the
// orientation is FETCH_FIRST and gets the cancel flag so that a long fetch can see a cancel.
bool Operation::fetch(int64_t maxRows, cli::TFetchOrientation::type orientation, cli::TRowSet& rows) {
    const std::shared_ptr<ResultSource> result = fetchableResult(orientation);
    std::lock_guard<std::mutex> lock(fetchMutex_);
    return result->fetch(maxRows, orientation == cli::TFetchOrientation::FETCH_FIRST, rows, &cancel_);
}

bool Operation::fetchEncoded(int64_t maxRows, cli::TFetchOrientation::type orientation, EncodedRows& rows) {
    const std::shared_ptr<ResultSource> result = fetchableResult(orientation);
    std::lock_guard<std::mutex> lock(fetchMutex_);
    return result->encode(maxRows, orientation == cli::TFetchOrientation::FETCH_FIRST, rows, &cancel_);
}

// ---- Session ----

Session::Session(std::string user, uint64_t connection, DataDirectory& data)
    : guid_(randomIdentifier()),
      secret_(randomIdentifier()),
      user_(std::move(user)),
      connection_(connection),
      context_(data) {}

cli::TSessionHandle Session::handle() const {
    cli::TSessionHandle h;
    h.sessionId = identifier(guid_, secret_);
    return h;
}

// ---- Registry ----

std::shared_ptr<Session> Registry::open(const std::string& user, uint64_t connection, DataDirectory& data) {
    // Builds the session before taking the lock, so only the map insert happens under the mutex.
    auto session = std::make_shared<Session>(user, connection, data);
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[session->guid()] = session;
    return session;
}

// A guid that exists with a different secret is treated exactly like an unknown guid.
std::shared_ptr<Session> Registry::find(const cli::THandleIdentifier& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(id.guid);
    if (it == sessions_.end() || it->second->secret() != id.secret) return nullptr;
    return it->second;
}

std::shared_ptr<Operation> Registry::findOperation(const cli::THandleIdentifier& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = operations_.find(id.guid);
    if (it == operations_.end() || it->second->secret() != id.secret) return nullptr;
    return it->second;
}

// Each session's operation set is guarded by the registry mutex, not by the session. Guids no
// longer in the map are skipped.
std::vector<std::shared_ptr<Operation>> Registry::operationsOf(const Session& session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Operation>> out;
    for (const std::string& guid : session.operations_) {
        const auto it = operations_.find(guid);
        if (it != operations_.end()) out.push_back(it->second);
    }
    return out;
}

// Updates the session's set and the map under one lock so that the two stay consistent.
void Registry::add(const std::shared_ptr<Session>& session, std::shared_ptr<Operation> operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    session->operations_.insert(operation->guid());
    operations_[operation->guid()] = std::move(operation);
}

// Unknown guids are ignored. The operation is closed only after the lock is dropped, because close
// joins the worker and waits for fetches, and the session's set is updated only when session()
// yields one.
void Registry::closeOperation(const std::string& guid) {
    std::shared_ptr<Operation> operation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = operations_.find(guid);
        if (it == operations_.end()) return;
        operation = std::move(it->second);
        operations_.erase(it);
        if (auto session = operation->session()) session->operations_.erase(guid);
    }
    operation->close();
}

// Checks the secret through findOperation first, since the guid-only overload checks none.
bool Registry::closeOperation(const cli::THandleIdentifier& id) {
    if (!findOperation(id)) return false;
    closeOperation(id.guid);
    return true;
}

// Every operation is canceled before any is closed, so all workers stop together instead of one at
// a time while each join waits.
void Registry::closeSessions(std::vector<std::shared_ptr<Session>> sessions) {
    std::vector<std::shared_ptr<Operation>> operations;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& session : sessions) {
            for (const std::string& guid : session->operations_) {
                const auto it = operations_.find(guid);
                if (it == operations_.end()) continue;
                operations.push_back(std::move(it->second));
                operations_.erase(it);
            }
            session->operations_.clear();
        }
    }
    for (const auto& operation : operations) operation->cancel();
    for (const auto& operation : operations) operation->close();
}

// The session leaves the map before its operations are closed, so later lookups with its handle
// fail at once.
bool Registry::closeSession(const cli::THandleIdentifier& id) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sessions_.find(id.guid);
        if (it == sessions_.end() || it->second->secret() != id.secret) return false;
        session = it->second;
        sessions_.erase(it);
    }
    closeSessions({session});
    return true;
}

// Closes every session that carries this connection number, whoever opened it.
void Registry::closeSessionsOf(uint64_t connection) {
    std::vector<std::shared_ptr<Session>> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second->connection() == connection) {
                closing.push_back(it->second);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    closeSessions(std::move(closing));
}

// Closes every session except the one whose guid equals keep. If no session matches keep, all of
// them are closed.
void Registry::forgetAll(const std::string& keep) {
    std::vector<std::shared_ptr<Session>> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->first != keep) {
                closing.push_back(it->second);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    closeSessions(std::move(closing));
}

size_t Registry::sessionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

}  // namespace quintrel::devserver
