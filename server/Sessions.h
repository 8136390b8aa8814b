// Sessions and operations of the service, addressed by handle identifiers (random guid and secret).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Executor.h"
#include "Results.h"

namespace quintrel::devserver {

struct OperationError {
    std::string sqlState;
    int code = 0;
    std::string message;
};

class Session;

class Operation {
  public:
    using Task = std::function<std::unique_ptr<ResultSource>(const std::atomic<bool>* cancel)>;

    Operation(cli::TOperationType::type type, std::shared_ptr<Session> session);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    const std::string& guid() const { return guid_; }
    const std::string& secret() const { return secret_; }
    std::shared_ptr<Session> session() const { return session_.lock(); }
    cli::TOperationType::type type() const { return type_; }
    cli::TOperationHandle handle() const;
    void setHasResultSet(bool value) { hasResultSet_ = value; }

    // Runs the task on a thread of its own (async: the call returns at once, PENDING) or before returning.
    // The delay is spent half PENDING and half RUNNING; a cancel ends it.
    void start(Task task, bool async, int delayMs);
    void finish(std::unique_ptr<ResultSource> result);  // FINISHED at once with this result
    void cancel();
    void close();  // cancels, waits for the task, releases the result: CLOSED

    cli::TOperationState::type state() const;
    // Waits up to ms for the state to change while the operation is PENDING or RUNNING.
    cli::TOperationState::type awaitChange(int ms);
    std::optional<OperationError> error() const;

    // Both wait for the end of the task; a failed, cancelled or closed operation raises SqlError.
    cli::TTableSchema schema();
    bool fetch(int64_t maxRows, cli::TFetchOrientation::type orientation, cli::TRowSet& rows);
    bool fetchEncoded(int64_t maxRows, cli::TFetchOrientation::type orientation, EncodedRows& rows);

    // A standard statement's time limit (0: none); past it the operation is cancelled and reports
    // the standard TIMEDOUT state.
    std::chrono::steady_clock::time_point deadline{};
    std::atomic<bool> timedOut{false};

    // A pre-compiled statement: its text, and the cursor operations its last call returned.
    std::string statement;
    std::vector<std::string> cursors;
    // A cursor operation: the pre-compiled statement that made it.
    std::weak_ptr<Operation> parent;

  private:
    void run(const Task& task, int delayMs);
    bool delay(int ms);  // false when cancelled meanwhile
    std::shared_ptr<ResultSource> finishedResult();
    std::shared_ptr<ResultSource> fetchableResult(cli::TFetchOrientation::type orientation);
    void joinWorker();

    const std::string guid_;
    const std::string secret_;
    const cli::TOperationType::type type_;
    const std::weak_ptr<Session> session_;
    std::atomic<bool> hasResultSet_{false};
    std::atomic<bool> cancel_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    cli::TOperationState::type state_ = cli::TOperationState::INITIALIZED_STATE;
    std::optional<OperationError> error_;
    std::shared_ptr<ResultSource> result_;
    std::mutex fetchMutex_;
    std::thread worker_;
};

class Session {
  public:
    Session(std::string user, uint64_t connection, DataDirectory& data);

    const std::string& guid() const { return guid_; }
    const std::string& secret() const { return secret_; }
    const std::string& user() const { return user_; }
    uint64_t connection() const { return connection_; }
    cli::TSessionHandle handle() const;
    SessionContext& context() { return context_; }

    // The protocol version agreed at OpenSession: before V6 (5) rows travel row by row.
    std::atomic<int> protocolVersion{6};

  private:
    friend class Registry;
    const std::string guid_;
    const std::string secret_;
    const std::string user_;
    const uint64_t connection_;
    SessionContext context_;
    std::set<std::string> operations_;  // guarded by the registry
};

class Registry {
  public:
    std::shared_ptr<Session> open(const std::string& user, uint64_t connection, DataDirectory& data);
    std::shared_ptr<Session> find(const cli::THandleIdentifier& id) const;
    std::shared_ptr<Operation> findOperation(const cli::THandleIdentifier& id) const;
    std::vector<std::shared_ptr<Operation>> operationsOf(const Session& session) const;
    void add(const std::shared_ptr<Session>& session, std::shared_ptr<Operation> operation);
    bool closeOperation(const cli::THandleIdentifier& id);
    void closeOperation(const std::string& guid);
    bool closeSession(const cli::THandleIdentifier& id);
    void closeSessionsOf(uint64_t connection);
    // Forgets every session but keep (empty: all), closing their operations.
    void forgetAll(const std::string& keep = "");
    size_t sessionCount() const;

  private:
    void closeSessions(std::vector<std::shared_ptr<Session>> sessions);
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::map<std::string, std::shared_ptr<Operation>> operations_;
};

// 16 random bytes.
std::string randomIdentifier();

}  // namespace quintrel::devserver
