/*
 * Runs one statement, pre-compiled statement or catalog listing at a time on a HiveConnection's
 * TCLIService client and reads its results back. Every request goes through rpc, which holds the
 * connection's recursive lock and raises inCall_, so cancel() can see a call in progress, break
 * its read after a grace period, and have its failure surface as HY008. Running a statement,
 * pre-compiling or asking for a listing first closes the previous result, which also drops any
 * layout, derived-values step and type filter set up for it. Statements either run synchronously
 * or are polled with growing pauses until they end or their time limit passes. Fetched rows either
 * take a decoded path (row sets turned into columns, reshaped by an ODBC layout, derived and
 * filtered) or go straight into a RowBlock, optionally fetched ahead on a worker thread that
 * closeOperation, nextCursor and getResultSetMetadata settle first.
 */
#include "HiveClient2/HiveOperation.h"

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <boost/lexical_cast.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "HiveClient2/HiveClient2Exception.h"
#include "HiveClient2/HiveConnection.h"
#include "HiveClient2/HiveLinkFailure.h"
#include "HiveClient2/HiveStandardListings.h"
#include "HiveClient2/HiveType.h"
#include "HiveClient2/TCLIServiceClientWrapper.h"
#include "common/Logging.h"

namespace cli = quintrel::cli;
using apache::thrift::transport::TTransportException;

// A catalog argument equal to this text means the caller gave no value: isAbsent tests for it, and
// the matching request field is then left unset.
const char* const HIVE_NULL_MARKER = "IDENTIFIER_KW_NULL";

namespace {

// SUCCESS_WITH_INFO counts as success too; every other status code is treated as a failure.
bool isSuccess(const cli::TStatus& status) {
    return status.statusCode == cli::TStatusCode::SUCCESS_STATUS ||
           status.statusCode == cli::TStatusCode::SUCCESS_WITH_INFO_STATUS;
}

bool isAbsent(const std::string& text) {
    return text == HIVE_NULL_MARKER;
}

// Wraps text in a TTransportException of type UNKNOWN, so it takes the same handling path as a
// failure of the link itself.
TTransportException transportError(const std::string& text) {
    return TTransportException(TTransportException::UNKNOWN, text);
}

using Clock = std::chrono::steady_clock;

// Remaining time clamped to the range 1 to INT32_MAX milliseconds: a deadline already passed still
// gives 1 rather than 0, which StatusPollLimit would take as no bound. Example: a deadline 2.5 s
// away gives 2500.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 1 ? 1 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// Bounds the status polls made while it lives by a statement's remaining time (0: no bound).
class StatusPollLimit {
  public:
    // Sets the limit on construction and puts 0 back on destruction, so the bound covers only the
    // polls made in this scope, even when the poll throws.
    StatusPollLimit(HiveConnection* connection, int ms) : connection_(connection) {
        connection_->setStatusPollLimit(ms);
    }
    ~StatusPollLimit() { connection_->setStatusPollLimit(0); }
    // Not copyable: a copy's destructor would reset the connection's limit a second time.
    StatusPollLimit(const StatusPollLimit&) = delete;
    StatusPollLimit& operator=(const StatusPollLimit&) = delete;

  private:
    HiveConnection* connection_;
};
// Pause between status polls: none at first, then growing to this cap.
constexpr auto kMaxPollPause = std::chrono::milliseconds(50);
// How long a cancel waits for the call it ends before it breaks that call's read.
constexpr auto kCancelGrace = std::chrono::milliseconds(300);
// Time, in milliseconds, handed to the connection's cancel requests made by cancel().
constexpr int kCancelLinkTimeoutMs = 700;

// A request the server answered with a failure status: its message, error code and SQLSTATE.
HiveClient2Exception serverError(const cli::TStatus& status) {
    // An unset errorCode becomes -1 and an unset sqlState an empty string, so only a state the
    // server really sent reaches the error record.
    return HiveClient2Exception(status.errorMessage, status.__isset.errorCode ? status.errorCode : -1,
                                status.__isset.sqlState ? status.sqlState : std::string());
}

// A call the server could not take (a method it lacks, say): an error of that call, not of the link.
HiveClient2Exception applicationError(const apache::thrift::TApplicationException& e) {
    // The SQLSTATE is always HY000 and the native error -1; the Thrift message is kept after a
    // fixed prefix.
    return HiveClient2Exception(std::string("The server refused the call: ") + e.what(), -1, "HY000");
}

// Marks a statement run synchronously while its execute call lasts.
class SynchronousCall {
  public:
    // Sets the flag for the call's duration; the destructor clears it even when the call throws,
    // so cancel() takes the cancel-by-session path only while a synchronous execute is in flight.
    SynchronousCall(std::atomic<bool>& flag, bool synchronous) : flag_(flag) { flag_ = synchronous; }
    ~SynchronousCall() { flag_ = false; }
    SynchronousCall(const SynchronousCall&) = delete;
    SynchronousCall& operator=(const SynchronousCall&) = delete;

  private:
    std::atomic<bool>& flag_;
};

// Holds the connection's lock for one RPC.
class RpcLock {
  public:
    // The mutex is recursive, so a thread that already holds the connection's lock can take it
    // again without deadlocking.
    explicit RpcLock(HiveConnection* connection) : guard_(connection->getLock()) {}

  private:
    std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace

// The fetch in flight on the worker and what it brought.
struct HiveOperation::ReadAhead {
    // Joinable exactly while a fetch has been started and not yet joined; readAheadInFlight tests
    // this.
    std::thread worker;
    // The rows the worker fetched: swapped out by takeReadAhead, cleared by settleReadAhead.
    cli::RowBlock block;
    bool hasMoreRows = false;
    // What the worker's fetch threw, kept so that it is rethrown on the caller's thread rather
    // than lost with the worker.
    std::exception_ptr error;
};

// Read-ahead follows the connection's setting and is off without a connection; precompileResp_ is
// never null, so checkPreCompile always has a reply object to inspect.
HiveOperation::HiveOperation(HiveConnection* connection)
    : connection_(connection),
      precompileResp_(std::make_shared<cli::TPreCompileStatementResp>()),
      readAheadEnabled_(connection != nullptr && connection->readAhead()) {}

// Joins any read-ahead first so the worker never outlives this object, then closes the server's
// operation; transport failures are dropped silently and other exceptions only logged, since a
// destructor must not throw.
HiveOperation::~HiveOperation() {
    settleReadAhead();
    try {
        closeOperation();
    } catch (const TTransportException&) {
    } catch (const std::exception& e) {
        QLOG_WARN("HiveOperation::~HiveOperation: " << e.what());
    }
    closed_ = true;
}

// Adopts a handle and kind from outside; with closed_ set true, closeOperation sends no
// CloseOperation for this handle.
void HiveOperation::setCurrent(const cli::TOperationHandle& handle, int kind) {
    operationHandle_ = handle;
    operationKind_ = kind;
    closed_ = true;
}

// Throws a transport error when the connection has no session, so no request is built with a
// session handle that does not exist.
cli::TSessionHandle HiveOperation::sessionHandle() const {
    auto session = connection_->getSession();
    if (!session) throw transportError("No session is open.");
    return session->sessionHandle;
}

// Runs one client call under the connection lock with inCall_ raised for cancel() to watch. When
// canceled_ is set, any failure of the call is replaced by HY008 through rethrowFailure, because a
// cancel that breaks the read makes the call fail with an unrelated transport error; inCall_ is
// lowered before either rethrow.
template <typename Call>
void HiveOperation::rpc(Call call) {
    RpcLock lock(connection_);
    inCall_ = true;
    try {
        call();
    } catch (const std::exception& e) {
        inCall_ = false;
        if (canceled_) rethrowFailure(e);
        throw;
    }
    inCall_ = false;
}

// The real failure is logged at debug level only; the caller sees the cancel.
void HiveOperation::rethrowFailure(const std::exception& e) {
    QLOG_DEBUG("HiveOperation: the cancelled call ended with: " << e.what());
    throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
}

// Per-result state (layout, derived values, type filter) is dropped even when nothing is open, so
// a listing's rewrites never apply to the next result. The read-ahead is settled first because its
// worker fetches on the handle being closed.
void HiveOperation::closeOperation() {
    settleReadAhead();
    layout_ = nullptr;
    deriveValues_ = nullptr;
    typeFilter_ = 0;
    if (closed_) return;
    precompiledSchema_.reset();
    cli::TCloseOperationReq request;
    request.__set_operationHandle(operationHandle_);
    cli::TCloseOperationResp reply;
    {
        RpcLock lock(connection_);
        try {
            // An UNKNOWN handle has nothing to close on the server, so no request is sent for it.
            if (operationHandle_.operationType != cli::TOperationType::UNKNOWN) {
                connection_->getClient()->CloseOperation(reply, request);
            }
        } catch (const std::exception& e) {
            // A result that cannot be closed is the server's to forget; the next statement is not its heir.
            QLOG_WARN("HiveOperation::closeOperation: " << e.what());
        }
        // Reset under the lock even after a failed close, so neither cancel() nor a second close
        // addresses this handle again.
        operationHandle_.operationType = cli::TOperationType::UNKNOWN;
    }
    closed_ = true;
    if (!isSuccess(reply.status)) QLOG_WARN("HiveOperation::closeOperation: " << reply.status.errorMessage);
}

// beginCall is made once, before the first run; the retry below reuses that call's state.
void HiveOperation::executeStatement(const std::string& sql) {
    beginCall();
    // One retry only, for a lost link (08S01) of a repeatable statement on a connection that is
    // neither dead nor being repaired, and never after a cancel; a failure of the retry
    // propagates.
    try {
        runStatement(sql);
    } catch (const HiveLinkFailure& e) {
        // A query whose run was cut off by a lost link runs again on the repaired connection.
        if (std::string(e.sqlState()) != HiveSqlState::LINK_FAILURE || connection_->isDead() || canceled_ ||
            connection_->isRepairing() || !HiveConnection::isRepeatable(sql)) {
            throw;
        }
        QLOG_WARN("HiveOperation::executeStatement: running the query again: " << e.what());
        // The handle belonged to the lost link: marking it closed keeps runStatement's
        // closeOperation from sending a close for it.
        closed_ = true;
        runStatement(sql);
    }
    // Only a statement that finished without throwing is noted, and only while tracking_ is set.
    if (tracking_) connection_->noteStatement(sql);
}

// Closes the previous result, sends the statement and, when it ran asynchronously, waits for it to
// end; on return the result is open (closed_ false) and ready for metadata and fetches.
void HiveOperation::runStatement(const std::string& sql) {
    closeOperation();
    operationKind_ = KIND_STATEMENT;

    cli::TExecuteStatementReq request;
    request.__set_sessionHandle(sessionHandle());
    request.__set_statement(sql);
    // runAsync is the inverse: a synchronous run makes the execute reply arrive only once the
    // statement has ended.
    const bool synchronous = runsSynchronously();
    request.__set_runAsync(!synchronous);
    // A standard server is told the statement's time limit (the client enforces it all the same);
    // Quintrel's field keeps its default.
    if (connection_->dialect().standard()) {
        // Seconds; the isset flag is raised only for a positive limit, so a limit of 0 sends no
        // timeout field at all.
        request.timeOut = queryTimeoutSeconds_;
        request.__isset.timeOut = queryTimeoutSeconds_ > 0;
    }
    cli::TExecuteStatementResp reply;
    // Raised for the execute only; a cancel arriving meanwhile goes by session, as no handle has
    // come back yet.
    const SynchronousCall running(synchronousCall_, synchronous);
    rpc([&] {
        // Transport failures pass unchanged so executeStatement's retry can see a lost link; other
        // failures that are not application errors become a generic transport error naming the
        // statement.
        try {
            connection_->getClient()->ExecuteStatement(reply, request);
        } catch (const TTransportException&) {
            throw;
        } catch (const apache::thrift::TApplicationException& e) {
            throw applicationError(e);
        } catch (const std::exception& e) {
            QLOG_ERROR("HiveOperation::executeStatement: " << e.what());
            throw transportError("Failed to get execute " + sql);
        }
        // Stored inside rpc, before the status is checked, so the handle is known whatever the
        // status says.
        operationHandle_ = reply.operationHandle;
    });
    // After a cancel, a failure status is reported as the cancel (HY008) rather than as the
    // server's error.
    if (canceled_ && !isSuccess(reply.status))
        throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
    if (!isSuccess(reply.status)) throw serverError(reply.status);
    // Only now is there a server operation that closeOperation must close.
    closed_ = false;
    if (synchronous) {
        // The reply came when the statement had ended.
        if (canceled_) throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
        return;
    }
    // Asynchronous run: the execute returned at once with a handle, so the status is polled until
    // the statement ends.
    waitForCompletion();
}

bool HiveOperation::runsSynchronously() const {
    // The server answers the execute once the statement has ended: no status polls. A statement with a
    // time limit is polled, so that the limit holds whatever the server does; a dialect without cancel by
    // session is polled too, since a statement whose handle has not come back could not be cancelled.
    return queryTimeoutSeconds_ == 0 && connection_->dialect().hasCancelBySession();
}

// Polls the operation's status until it is FINISHED; every other end state throws. With a time
// limit, the deadline is fixed before the first poll; once it passes, the statement is cancelled
// (a failing cancel is only logged), the operation closed, and HYT00 thrown with type TIMED_OUT.
void HiveOperation::waitForCompletion() {
    cli::TGetOperationStatusReq request;
    request.__set_operationHandle(operationHandle_);
    const bool limited = queryTimeoutSeconds_ > 0;
    const Clock::time_point deadline =
        limited ? Clock::now() + std::chrono::seconds(queryTimeoutSeconds_) : Clock::time_point::max();
    // Pauses between polls run 0, 1, 2, 4, 8, 16, 32 ms and then 50 ms each: the doubling of 32
    // gives 64, which kMaxPollPause caps.
    std::chrono::milliseconds pause(0);
    for (;;) {
        // Checked before every poll, so a cancel from another thread ends the loop within one
        // pause.
        if (canceled_) throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
        if (limited && Clock::now() >= deadline) {
            QLOG_WARN("HiveOperation::waitForCompletion: query timeout expired; cancelling");
            cli::TCancelOperationReq cancelRequest;
            cancelRequest.__set_operationHandle(operationHandle_);
            cli::TCancelOperationResp cancelReply;
            try {
                rpc([&] { connection_->getClient()->CancelOperation(cancelReply, cancelRequest); });
            } catch (const std::exception& e) {
                QLOG_WARN("HiveOperation::waitForCompletion: cancel failed: " << e.what());
            }
            closeOperation();
            throw HiveLinkFailure(HiveSqlState::TIMEOUT, "Query timeout expired",
                                  TTransportException::TIMED_OUT);
        }
        cli::TGetOperationStatusResp reply;
        rpc([&] {
            // A server that stops answering cannot hold the statement past its limit.
            const StatusPollLimit pollLimit(connection_, limited ? millisecondsUntil(deadline) : 0);
            try {
                connection_->getClient()->GetOperationStatus(reply, request);
            } catch (const HiveLinkFailure&) {
                // A HiveLinkFailure passes as it is; any other transport failure is turned into a
                // generic one.
                throw;
            } catch (const apache::thrift::TApplicationException& e) {
                throw applicationError(e);
            } catch (const std::exception& e) {
                QLOG_ERROR("HiveOperation::waitForCompletion: " << e.what());
                throw transportError("Failed to get operation status");
            }
        });
        // A failed status request is a transport error here; a statement that failed comes instead
        // as ERROR_STATE below.
        if (!isSuccess(reply.status)) throw transportError(reply.status.errorMessage);
        const int state = reply.__isset.operationState ? static_cast<int>(reply.operationState) : 0;
        switch (state) {
            case cli::TOperationState::FINISHED_STATE:
                return;
            case cli::TOperationState::CLOSED_STATE:
                throw HiveClient2Exception("The server closed the operation before it finished", -1, "HY000");
            case cli::TOperationState::CANCELED_STATE:
                throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
            case cli::TOperationState::ERROR_STATE:
                // The server's own message, code and SQLSTATE, defaulted as in serverError.
                throw HiveClient2Exception(reply.errorMessage, reply.__isset.errorCode ? reply.errorCode : -1,
                                           reply.__isset.sqlState ? reply.sqlState : std::string());
            case cli::TOperationState::UKNOWN_STATE:
                throw HiveClient2Exception("The server does not know the state of the query", -1, "HY000");
            // A server-side time-out gets the same HYT00 and TIMED_OUT type as the client's own
            // deadline.
            case cli::TOperationState::TIMEDOUT_STATE:
                throw HiveLinkFailure(HiveSqlState::TIMEOUT, "The server ended the query: its time ran out",
                                      TTransportException::TIMED_OUT);
            // Still running: leave the switch, pause and poll again.
            case cli::TOperationState::INITIALIZED_STATE:
            case cli::TOperationState::RUNNING_STATE:
            case cli::TOperationState::PENDING_STATE:
                break;
            default:
                throw HiveClient2Exception("Unknown operation state " + std::to_string(state), -1, "HY000");
        }
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        pause = pause.count() == 0 ? std::chrono::milliseconds(1) : std::min(pause * 2, kMaxPollPause);
    }
}

// Builds paramCount input placeholders named "1" to "n", of NULL type and COPY; makeParameter
// fills them by zero-based position, so position 0 is the parameter named "1".
void HiveOperation::resetParams(int paramCount) {
    params_.clear();
    for (int i = 1; i <= paramCount; ++i) {
        cli::TParam param;
        param.__set_type(cli::TTypeId::NULL_TYPE);
        param.__set_name(std::to_string(i));
        param.__set_attrInOut(cli::TParamInOut::INTYPE);
        param.__set_attrCopy(cli::TParamCopy::COPY);
        params_.push_back(param);
    }
}

// Sends the statement with its placeholders for pre-compiling and keeps the reply in
// precompileResp_, whose execute part carries the handle and the parameter types the server
// returns (read by preCompiledParamType). The cached schema is dropped, since a new statement may
// have another result layout.
void HiveOperation::preCompile(const std::string& sql, int paramCount) {
    closeOperation();
    operationKind_ = KIND_PRECOMPILE;
    precompiledSchema_.reset();
    resetParams(paramCount);

    cli::TExecuteStatementReq statement;
    statement.__set_sessionHandle(sessionHandle());
    statement.__set_statement(sql);
    statement.__set_parameters(params_);
    statement.__set_runAsync(true);
    cli::TPreCompileStatementReq request;
    request.__set_execStmtReq(statement);
    beginCall();
    rpc([&] {
        // The reply is reset before the call, so a failing call leaves no status of the previous
        // statement for checkPreCompile to accept.
        try {
            *precompileResp_ = cli::TPreCompileStatementResp();
            connection_->getClient()->PreCompileStatement(*precompileResp_, request);
        } catch (const HiveLinkFailure&) {
            throw;
        } catch (const apache::thrift::TApplicationException& e) {
            throw applicationError(e);
        } catch (const std::exception& e) {
            QLOG_ERROR("HiveOperation::preCompile: " << e.what());
            throw transportError("Failed to preCompile");
        }
        operationHandle_ = precompileResp_->execStmtResp.operationHandle;
        // Set as soon as a handle arrives; checkPreCompile sets it back when the status reports a
        // failure.
        closed_ = false;
    });
    checkPreCompile();
}

// Status codes above SUCCESS_WITH_INFO are failures: the handle is marked closed, so
// closeOperation sends no close for it, and the server's error is thrown. executePrecompiled calls
// this again, so executing after a failed pre-compile fails the same way.
void HiveOperation::checkPreCompile() {
    if (!precompileResp_) throw transportError("Statement not precompiled.");
    const cli::TStatus& status = precompileResp_->execStmtResp.status;
    if (status.statusCode > cli::TStatusCode::SUCCESS_WITH_INFO_STATUS) {
        closed_ = true;
        throw serverError(status);
    }
}

namespace {

// -1 for any character outside 0-9, A-F and a-f.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of X'<hex digits>' (a bare quoted text of hex digits is taken as well).
std::string bytesOfBinaryLiteral(const std::string& literal) {
    // Strips an optional leading X or x, then one quote at each end. Example: X'0aFF' leaves the
    // digits 0aFF, giving the bytes 0x0A and 0xFF; X'' leaves no digits and gives no bytes.
    size_t begin = 0;
    if (!literal.empty() && (literal[0] == 'X' || literal[0] == 'x')) ++begin;
    if (begin < literal.size() && literal[begin] == '\'') ++begin;
    size_t end = literal.size();
    if (end > begin && literal[end - 1] == '\'') --end;
    // Odd counts are rejected before reading, so literal[i + 1] always lies inside the digits.
    if ((end - begin) % 2 != 0)
        throw std::invalid_argument("binary parameter with an odd number of hex digits");
    std::string bytes;
    bytes.reserve((end - begin) / 2);
    for (size_t i = begin; i < end; i += 2) {
        const int high = hexDigit(literal[i]);
        const int low = hexDigit(literal[i + 1]);
        if (high < 0 || low < 0)
            throw std::invalid_argument("binary parameter with a character that is no hex digit");
        // Two digits make one byte: 'F' and 'F' give 15 * 16 + 15 = 255.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace

// Zero-based position into the parameters the server returned for the pre-compiled statement; -1
// when out of range or when that parameter's type is NULL_TYPE.
int32_t HiveOperation::preCompiledParamType(int position) const {
    if (!precompileResp_ || position < 0) return -1;
    const auto& params = precompileResp_->execStmtResp.parameters;
    if (static_cast<size_t>(position) >= params.size()) return -1;
    const auto type = params[static_cast<size_t>(position)].type;
    return type == cli::TTypeId::NULL_TYPE ? -1 : static_cast<int32_t>(type);
}

// Forgets earlier cursor positions and fills each parameter in order; a null texts array makes
// every parameter SQL NULL. hiveTypes and ioTypes must hold count entries, and count may not
// exceed the placeholders made by resetParams.
void HiveOperation::setParameters(int count, const int* hiveTypes, const char* const* texts,
                                  const int* ioTypes) {
    cursorParams_.clear();
    cursorIndex_ = 0;
    for (int i = 0; i < count; ++i) makeParameter(i, hiveTypes[i], texts ? texts[i] : nullptr, ioTypes[i]);
}

// Writes into the placeholder made by resetParams, so positions beyond its count are rejected. The
// text is parsed according to the type, and a text that does not parse throws
// boost::bad_lexical_cast.
void HiveOperation::makeParameter(int position, int hiveType, const char* text, int ioType) {
    if (position < 0 || static_cast<size_t>(position) >= params_.size()) {
        throw transportError("Index of params out of range!");
    }
    cli::TParam& param = params_[position];
    // A null text is SQL NULL: the type is sent, the value is not.
    const bool hasValue = text != nullptr;
    const std::string value = hasValue ? text : "";
    cli::TColumnValue columnValue;
    switch (hiveType) {
        case HT_BOOLEAN:
            param.__set_type(cli::TTypeId::BOOLEAN_TYPE);
            if (hasValue) {
                // A boolean is only "0" or "1"; "true" or an empty text throws.
                if (value != "0" && value != "1")
                    throw boost::bad_lexical_cast(typeid(std::string), typeid(bool));
                cli::TBoolValue v;
                v.__set_value(value == "1");
                columnValue.__set_boolVal(v);
            }
            break;
        case HT_TINYINT:
            param.__set_type(cli::TTypeId::TINYINT_TYPE);
            if (hasValue) {
                cli::TByteValue v;
                v.__set_value(static_cast<int8_t>(boost::lexical_cast<char>(value)));
                columnValue.__set_byteVal(v);
            }
            break;
        case HT_SMALLINT:
            param.__set_type(cli::TTypeId::SMALLINT_TYPE);
            if (hasValue) {
                cli::TI16Value v;
                v.__set_value(boost::lexical_cast<int16_t>(value));
                columnValue.__set_i16Val(v);
            }
            break;
        case HT_INT:
            param.__set_type(cli::TTypeId::INT_TYPE);
            if (hasValue) {
                cli::TI32Value v;
                v.__set_value(boost::lexical_cast<int32_t>(value));
                columnValue.__set_i32Val(v);
            }
            break;
        case HT_BIGINT:
            param.__set_type(cli::TTypeId::BIGINT_TYPE);
            if (hasValue) {
                cli::TI64Value v;
                v.__set_value(boost::lexical_cast<int64_t>(value));
                columnValue.__set_i64Val(v);
            }
            break;
        case HT_FLOAT:
        case HT_DOUBLE:
        // FLOAT and DECIMAL travel as DOUBLE as well, parsed as a double.
        case HT_DECIMAL:
            param.__set_type(cli::TTypeId::DOUBLE_TYPE);
            if (hasValue) {
                cli::TDoubleValue v;
                v.__set_value(boost::lexical_cast<double>(value));
                columnValue.__set_doubleVal(v);
            }
            break;
        case HT_BINARY:
            param.__set_type(cli::TTypeId::BINARY_TYPE);
            if (hasValue) {
                // The caller passes a binary literal X'<hex digits>': the bytes travel as they are.
                cli::TStringValue v;
                v.__set_value(bytesOfBinaryLiteral(value));
                columnValue.__set_stringVal(v);
            }
            break;
        case HT_STRING:
        // Dates, timestamps and fixed-length characters travel as strings.
        case HT_DATE:
        case HT_TIMESTAMP:
        case HT_CHAR:
            param.__set_type(cli::TTypeId::STRING_TYPE);
            if (hasValue) {
                // The caller passes a quoted literal: drop its first and last character.
                cli::TStringValue v;
                // Example: the text 'abc' with its quotes becomes abc; a text shorter than two
                // characters becomes empty, and quotes inside are kept.
                v.__set_value(value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string());
                columnValue.__set_stringVal(v);
            }
            break;
        case HT_CURSOR:
            // A cursor is output only: any value is dropped and its position remembered, so
            // nextCursor can later switch to the handle the server returns in it. ioType does not
            // apply to it.
            param.__set_type(cli::TTypeId::CURSOR_TYPE);
            param.__set_attrInOut(cli::TParamInOut::OUTTYPE);
            param.__isset.value = false;
            param.value = cli::TColumnValue();
            cursorParams_.push_back(position);
            return;
        default:
            throw transportError("Fail to make the parameter, unsupported hive type : " +
                                 std::to_string(hiveType));
    }
    // With no text the value is unset, so a placeholder reused from an earlier execution carries
    // no stale value.
    if (hasValue) {
        param.__set_value(columnValue);
    } else {
        param.__isset.value = false;
        param.value = cli::TColumnValue();
    }
    // ioType 2 or 4 makes the parameter an output; any other value leaves its direction as it is.
    if (ioType == 2 || ioType == 4) param.__set_attrInOut(cli::TParamInOut::OUTTYPE);
}

// Runs the pre-compiled statement with the current params_ under the pre-compiled handle, waits
// for it unless it ran synchronously, copies back the output and in-out values, and opens the
// first cursor when there is one. The previous result is not closed here.
void HiveOperation::executePrecompiled(const std::string& sql) {
    checkPreCompile();
    operationKind_ = KIND_EXECUTE_PRECOMPILED;
    // The cursors of an earlier execution are closed by this one: it runs and is awaited under the
    // pre-compiled statement's own handle.
    operationHandle_ = precompileResp_->execStmtResp.operationHandle;

    cli::TExecuteStatementReq statement;
    statement.__set_sessionHandle(sessionHandle());
    statement.__set_statement(sql);
    statement.__set_parameters(params_);
    const bool synchronous = runsSynchronously();
    statement.__set_runAsync(!synchronous);
    cli::TExecutePreCompiledStatementReq request;
    request.__set_operationHandle(operationHandle_);
    request.__set_execStmtReq(statement);
    cli::TExecutePreCompiledStatementResp reply;
    beginCall();
    const SynchronousCall running(synchronousCall_, synchronous);
    rpc([&] {
        try {
            connection_->getClient()->ExecutePreCompiledStatement(reply, request);
        } catch (const HiveLinkFailure&) {
            throw;
        } catch (const apache::thrift::TApplicationException& e) {
            throw applicationError(e);
        } catch (const std::exception& e) {
            QLOG_ERROR("HiveOperation::executePrecompiled: " << e.what());
            throw transportError("Failed to start execute " + sql);
        }
    });
    // Any cancel ends as HY008, even when the reply reports success.
    if (canceled_) throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
    if (!isSuccess(reply.execStmtResp.status)) throw serverError(reply.execStmtResp.status);
    if (!synchronous) waitForCompletion();

    const auto& returned = reply.execStmtResp.parameters;
    // The server may return fewer parameters than were sent, but not more; the returned ones match
    // the sent ones by position.
    if (params_.size() < returned.size())
        throw transportError("the size of parameters is less then excepted");
    // Only outputs and in-outs are overwritten; inputs keep the values that were sent.
    for (size_t i = 0; i < returned.size(); ++i) {
        const auto direction = params_[i].attrInOut;
        if (direction == cli::TParamInOut::OUTTYPE || direction == cli::TParamInOut::IOTYPE)
            params_[i] = returned[i];
    }
    // With cursors, the result handle becomes the first cursor's, so metadata and fetches read
    // that cursor's rows.
    if (!cursorParams_.empty()) {
        cursorIndex_ = 0;
        nextCursor();
    }
}

// Switches operationHandle_ to the next cursor parameter's handle and returns false when none
// remain. The read-ahead is settled first, since its worker fetches on the handle being replaced.
bool HiveOperation::nextCursor() {
    settleReadAhead();
    if (cursorParams_.empty() || cursorIndex_ >= cursorParams_.size()) return false;
    const cli::TParam& cursor = params_[cursorParams_[cursorIndex_]];
    operationHandle_ = cursor.value.handleVal;
    ++cursorIndex_;
    return true;
}

// Reads an output parameter back as text from the first member set, in the order bool, byte,
// double, i16, i32, i64, string: a boolean gives "1" or "0", a byte its single character. With no
// value, *isNull becomes true and an empty text is returned; without isNull that case throws.
std::string HiveOperation::getParam(int position, bool* isNull) const {
    if (position < 0 || static_cast<size_t>(position) >= params_.size()) {
        throw transportError("Index of params out of range!");
    }
    const cli::TParam& param = params_[position];
    if (param.attrInOut == cli::TParamInOut::INTYPE) throw transportError("Not an output type param!");
    if (isNull) *isNull = false;
    const cli::TColumnValue& v = param.value;
    if (param.__isset.value) {
        if (v.__isset.boolVal && v.boolVal.__isset.value) return v.boolVal.value ? "1" : "0";
        if (v.__isset.byteVal && v.byteVal.__isset.value)
            return std::string(1, static_cast<char>(v.byteVal.value));
        if (v.__isset.doubleVal && v.doubleVal.__isset.value) {
            char text[32];
            // %.17g keeps enough digits to read the same double back: 0.1 prints as
            // 0.10000000000000001.
            std::snprintf(text, sizeof text, "%.17g", v.doubleVal.value);
            return text;
        }
        if (v.__isset.i16Val && v.i16Val.__isset.value) return std::to_string(v.i16Val.value);
        if (v.__isset.i32Val && v.i32Val.__isset.value) return std::to_string(v.i32Val.value);
        if (v.__isset.i64Val && v.i64Val.__isset.value) return std::to_string(v.i64Val.value);
        if (v.__isset.stringVal && v.stringVal.__isset.value) return v.stringVal.value;
    }
    if (isNull) {
        *isNull = true;
        return std::string();
    }
    throw transportError("All values are not set, fail to get param!");
}

// Shared sending of a listing request, with the method pointer picking the client call. A refusal
// for an unknown method becomes HiveUnknownMethod so a caller such as getFunctions can give its
// own error; a failure status becomes a transport error carrying the server's message.
template <typename Resp, typename Req>
void HiveOperation::catalogCall(const Req& request, void (cli::TCLIServiceIf::*method)(Resp&, const Req&),
                                const char* function, const char* failure) {
    Resp reply;
    beginCall();
    rpc([&] {
        try {
            ((*connection_->getClient()).*method)(reply, request);
        } catch (const TTransportException&) {
            throw;
        } catch (const apache::thrift::TApplicationException& e) {
            if (e.getType() == apache::thrift::TApplicationException::UNKNOWN_METHOD)
                throw HiveUnknownMethod(applicationError(e).what());
            throw applicationError(e);
        } catch (const std::exception& e) {
            QLOG_ERROR(function << ": " << e.what());
            throw transportError(failure);
        }
        // Handle and closed_ are set inside rpc, before the status check, so even a failed
        // listing's handle gets closed later.
        operationHandle_ = reply.operationHandle;
        closed_ = false;
    });
    if (!isSuccess(reply.status)) throw transportError(reply.status.errorMessage);
}

// An empty catalog or table name is left unset like an absent one, while an empty schema is sent;
// a types list holding only the null marker asks for every type.
void HiveOperation::getTables(const std::string& catalog, const std::string& schema, const std::string& table,
                              const std::vector<std::string>& types) {
    closeOperation();
    operationKind_ = KIND_TABLES;
    cli::TGetTablesReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(catalog) && !catalog.empty()) request.__set_catalogName(catalog);
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    if (!isAbsent(table) && !table.empty()) request.__set_tableName(table);
    if (!(types.size() == 1 && isAbsent(types[0]))) request.__set_tableTypes(types);
    if (!connection_->dialect().hasTableListing()) {
        // The standard listing: its catalog names are the server's, so no catalog rewrite applies.
        operationKind_ = KIND_NONE;
        catalogCall(request, &cli::TCLIServiceIf::GetTables, "HiveOperation::getTables",
                    "Failed to get tables");
        // Set after the call: the standard listing's columns are mapped into the ODBC tables
        // layout when the schema and rows are read.
        layout_ = &hiveTablesLayout();
        return;
    }
    // Quintrel's service answers the table listing with its own call and keeps KIND_TABLES.
    catalogCall(request, &cli::TCLIServiceIf::GetDatabaseOrTables, "HiveOperation::getTables",
                "Failed to get tables");
}

void HiveOperation::getCatalogs() {
    closeOperation();
    operationKind_ = KIND_NONE;
    cli::TGetCatalogsReq request;
    request.__set_sessionHandle(sessionHandle());
    catalogCall(request, &cli::TCLIServiceIf::GetCatalogs, "HiveOperation::getCatalogs",
                "Failed to get catalogs");
    // Catalogs, schemas and table types come back in the standard forms and are reshaped to
    // SQLTables rows by their layouts.
    layout_ = &hiveCatalogsLayout();
}

void HiveOperation::getSchemas(const std::string& schema) {
    closeOperation();
    operationKind_ = KIND_NONE;
    cli::TGetSchemasReq request;
    request.__set_sessionHandle(sessionHandle());
    // An absent schema pattern leaves the field unset; an empty one is sent as it is.
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    catalogCall(request, &cli::TCLIServiceIf::GetSchemas, "HiveOperation::getSchemas",
                "Failed to get schemas");
    layout_ = &hiveSchemasLayout();
}

void HiveOperation::getTableTypes() {
    closeOperation();
    operationKind_ = KIND_NONE;
    cli::TGetTableTypesReq request;
    request.__set_sessionHandle(sessionHandle());
    catalogCall(request, &cli::TCLIServiceIf::GetTableTypes, "HiveOperation::getTableTypes",
                "Failed to get table types");
    layout_ = &hiveTableTypesLayout();
}

void HiveOperation::getColumns(const std::string& catalog, const std::string& schema,
                               const std::string& table, const std::string& column, HiveDescribeType describe,
                               int64_t stringLength) {
    closeOperation();
    operationKind_ = KIND_COLUMNS;
    cli::TGetColumnsReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(catalog)) request.__set_catalogName(catalog);
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    if (!isAbsent(table)) request.__set_tableName(table);
    if (!isAbsent(column)) request.__set_columnName(column);
    // The standard listing keeps the server's catalog names.
    if (connection_->dialect().standard()) operationKind_ = KIND_NONE;
    catalogCall(request, &cli::TCLIServiceIf::GetColumns, "HiveOperation::getColumns",
                "Failed to get columns");
    // Types, sizes and digits as the driver describes a column of each listed type, in either dialect.
    if (describe || connection_->dialect().standard()) {
        layout_ = &hiveColumnsLayout();
        // describe and stringLength are captured by value: the function runs on every fetched
        // block, long after this call has returned.
        deriveValues_ = [describe, stringLength](cli::TRowSet& rows) {
            typeColumnListing(rows, describe, stringLength);
        };
    }
}

void HiveOperation::getPrimaryKeys(const std::string& catalog, const std::string& schema,
                                   const std::string& table) {
    closeOperation();
    operationKind_ = KIND_NONE;
    cli::TGetPrimaryKeysReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(catalog)) request.__set_catalogName(catalog);
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    if (!isAbsent(table)) request.__set_tableName(table);
    catalogCall(request, &cli::TCLIServiceIf::GetPrimaryKeys, "HiveOperation::getPrimaryKeys",
                "Failed to get primary keys");
    layout_ = &hivePrimaryKeysLayout();
}

void HiveOperation::getCrossReference(const std::string& parentCatalog, const std::string& parentSchema,
                                      const std::string& parentTable, const std::string& foreignCatalog,
                                      const std::string& foreignSchema, const std::string& foreignTable) {
    closeOperation();
    operationKind_ = KIND_NONE;
    cli::TGetCrossReferenceReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(parentCatalog)) request.__set_parentCatalogName(parentCatalog);
    if (!isAbsent(parentSchema)) request.__set_parentSchemaName(parentSchema);
    if (!isAbsent(parentTable)) request.__set_parentTableName(parentTable);
    if (!isAbsent(foreignCatalog)) request.__set_foreignCatalogName(foreignCatalog);
    if (!isAbsent(foreignSchema)) request.__set_foreignSchemaName(foreignSchema);
    if (!isAbsent(foreignTable)) request.__set_foreignTableName(foreignTable);
    catalogCall(request, &cli::TCLIServiceIf::GetCrossReference, "HiveOperation::getCrossReference",
                "Failed to get foreign keys");
    layout_ = &hiveForeignKeysLayout();
}

void HiveOperation::getFunctions(const std::string& catalog, const std::string& schema,
                                 const std::string& function) {
    closeOperation();
    operationKind_ = KIND_NONE;
    cli::TGetFunctionsReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(catalog)) request.__set_catalogName(catalog);
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    // An absent function name becomes "%", a pattern that matches every name.
    request.__set_functionName(isAbsent(function) ? "%" : function);
    try {
        catalogCall(request, &cli::TCLIServiceIf::GetFunctions, "HiveOperation::getFunctions",
                    "Failed to get functions");
    } catch (const HiveUnknownMethod&) {
        // A server without GetFunctions is reported as HYC00 instead of as a refused call.
        throw HiveClient2Exception("The server lists no functions: procedures are not supported", -1,
                                   "HYC00");
    }
    // Functions are listed as procedures: the layout reshapes each fetched block and
    // procedureTypesOfFunctions then runs on it.
    layout_ = &hiveProceduresLayout();
    deriveValues_ = procedureTypesOfFunctions;
}

void HiveOperation::getProcedures(const std::string& catalog, const std::string& schema,
                                  const std::string& procedure) {
    closeOperation();
    // Its listing is no table or column listing: none of their rewrites apply.
    operationKind_ = KIND_NONE;
    cli::TGetProceduresReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(catalog)) request.__set_catalogName(catalog);
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    if (!isAbsent(procedure)) request.__set_procedureName(procedure);
    catalogCall(request, &cli::TCLIServiceIf::GetProcedures, "HiveOperation::getProcedures",
                "Failed to get procedures");
}

void HiveOperation::getProcedureColumns(const std::string& catalog, const std::string& schema,
                                        const std::string& procedure, const std::string& column) {
    closeOperation();
    // Its listing is no table or column listing: none of their rewrites apply.
    operationKind_ = KIND_NONE;
    cli::TGetProcedureColumnsReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(catalog)) request.__set_catalogName(catalog);
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    if (!isAbsent(procedure)) request.__set_procedureName(procedure);
    if (!isAbsent(column)) request.__set_columnName(column);
    catalogCall(request, &cli::TCLIServiceIf::GetProcedureColumns, "HiveOperation::getProcedureColumns",
                "Failed to get procedure columns");
}

void HiveOperation::getStatistics(const std::string& catalog, const std::string& schema,
                                  const std::string& table, int16_t unique) {
    closeOperation();
    operationKind_ = KIND_STATISTICS;
    cli::TGetStatisticsReq request;
    request.__set_sessionHandle(sessionHandle());
    if (!isAbsent(catalog)) request.__set_catalogName(catalog);
    if (!isAbsent(schema)) request.__set_schemaName(schema);
    if (!isAbsent(table)) request.__set_tableName(table);
    request.__set_unique(unique);
    catalogCall(request, &cli::TCLIServiceIf::GetStatistics, "HiveOperation::getStatistics",
                "Failed to get statistics");
}

void HiveOperation::getTypeInfo(int16_t dataType, HiveDescribeType describe, int64_t stringLength) {
    closeOperation();
    // Its listing is no table or column listing: none of their rewrites apply.
    operationKind_ = KIND_NONE;
    cli::TGetTypeInfoReq request;
    request.__set_sessionHandle(sessionHandle());
    // The driver describes FLOAT as SQL_REAL, which a server lists as SQL_FLOAT: those two are asked for
    // among every type and chosen here.
    const bool retyped = describe && (dataType == 6 || dataType == 7);
    // A dialect without the type filter never sends dataType; the client-side filter then does all
    // the selection.
    if (connection_->dialect().hasTypeFilter()) request.__set_dataType(retyped ? int16_t(0) : dataType);
    catalogCall(request, &cli::TCLIServiceIf::GetTypeInfo, "HiveOperation::getTypeInfo",
                "Failed to get type info");
    // The server may list every type whatever was asked: the rows are filtered here.
    typeFilter_ = dataType;
    // The standard type list lacks a column of the ODBC layout, so the layout is applied in either
    // dialect.
    layout_ = &hiveTypeInfoLayout();
    if (describe) {
        deriveValues_ = [describe, stringLength](cli::TRowSet& rows) {
            typeInfoListing(rows, describe, stringLength);
        };
    }
}

// Raises canceled_ first, so the statement's thread turns any failure into HY008, then cancels on
// the server: by session during a synchronous execute, whose handle has not come back, otherwise
// by handle when one is open. It then waits up to kCancelGrace, in 10 ms steps, for the call in
// flight to end, and interrupts the connection's read when it has not.
void HiveOperation::cancel() {
    canceled_ = true;
    // Copied once, so the open-handle test and the cancel request use the same handle.
    const cli::TOperationHandle handle = operationHandle_;
    if (synchronousCall_) {
        connection_->cancelSessionOperations(kCancelLinkTimeoutMs);
    } else if (!closed_ && handle.operationType != cli::TOperationType::UNKNOWN) {
        connection_->cancelOperation(handle, kCancelLinkTimeoutMs);
    }
    // A call still waiting for a reply (a stalled fetch, say) is not answered by the cancel: break its read.
    const auto until = Clock::now() + kCancelGrace;
    while (inCall_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (inCall_) {
        QLOG_WARN("HiveOperation::cancel: breaking the read of the cancelled call");
        connection_->interrupt();
    }
}

// Fetches the result's schema, translates it into Quintrel's type numbering and keeps it as
// wireSchema_, which fetchRowSet needs to turn row-based sets into columns. With a layout the
// caller gets the layout's schema while wireSchema_ stays the server's.
std::shared_ptr<const cli::TTableSchema> HiveOperation::getResultSetMetadata() {
    settleReadAhead();
    // A pre-compiled statement's executions share one result layout: it is asked for once.
    const bool precompiledRows =
        operationKind_ == KIND_EXECUTE_PRECOMPILED && cursorParams_.empty() && !layout_;
    // Caching applies only to plain results of pre-compiled executions: not to cursors, whose
    // handles change, nor to listings with a layout.
    if (precompiledRows && precompiledSchema_) {
        wireSchema_ = precompiledSchema_;
        return wireSchema_;
    }
    cli::TGetResultSetMetadataReq request;
    request.__set_operationHandle(operationHandle_);
    cli::TGetResultSetMetadataResp reply;
    rpc([&] {
        try {
            connection_->getClient()->GetResultSetMetadata(reply, request);
        } catch (const TTransportException&) {
            throw;
        } catch (const apache::thrift::TApplicationException& e) {
            throw applicationError(e);
        } catch (const std::exception& e) {
            QLOG_ERROR("HiveOperation::getResultSetMetadata: " << e.what());
            throw transportError("Failed to get schema");
        }
    });
    if (!isSuccess(reply.status)) throw serverError(reply.status);
    // Asked only for a result set: a description without columns is no description.
    if (!reply.__isset.schema) malformedReply("malformed result description: a reply without a schema");
    if (reply.schema.columns.empty()) malformedReply("malformed result description: a schema of no columns");
    // Translated before it is kept, so wireSchema_ and the cached pre-compiled schema both use
    // Quintrel's numbering.
    connection_->dialect().translateSchema(reply.schema);
    wireSchema_ = std::make_shared<const cli::TTableSchema>(std::move(reply.schema));
    if (precompiledRows) precompiledSchema_ = wireSchema_;
    if (!layout_) return wireSchema_;
    return std::make_shared<const cli::TTableSchema>(layoutSchema(*wireSchema_, *layout_));
}

namespace {

// Whether a decoded row set holds at least one row, in either form.
bool rowSetHasRows(const cli::TRowSet& rows) {
    // A column-based set is checked through its first column, across every value member, since
    // which member holds the values depends on that column's type.
    if (!rows.rows.empty()) return true;
    if (rows.columns.empty()) return false;
    const cli::TColumn& c = rows.columns.front();
    return !c.boolVal.values.empty() || !c.byteVal.values.empty() || !c.i16Val.values.empty() ||
           !c.i32Val.values.empty() || !c.i64Val.values.empty() || !c.doubleVal.values.empty() ||
           !c.stringVal.values.empty() || !c.binaryVal.values.empty();
}

}  // namespace

cli::TRowSet HiveOperation::getResultSet(int64_t maxRows, cli::TFetchOrientation::type orientation,
                                         bool& hasMoreRows) {
    // Example: with a type filter on 7, a block of 100 rows none of which is of type 7 is dropped
    // and the next one fetched with FETCH_NEXT, so the caller does not take an empty block for the
    // end; a block that came back empty is returned as it is.
    cli::TRowSet rows = fetchRowSet(maxRows, orientation, hasMoreRows);
    // A block whose rows were all filtered out is no end of the result: the next block may hold some.
    while (typeFilter_ != 0 && filteredAway_ && !rowSetHasRows(rows))
        rows = fetchRowSet(maxRows, cli::TFetchOrientation::FETCH_NEXT, hasMoreRows);
    return rows;
}

// One fetch on the decoded path, in this order: request, validation, conversion of row-based sets
// to columns, layout, derived values, then the type filter.
cli::TRowSet HiveOperation::fetchRowSet(int64_t maxRows, cli::TFetchOrientation::type orientation,
                                        bool& hasMoreRows) {
    filteredAway_ = false;
    cli::TFetchResultsReq request;
    request.__set_operationHandle(operationHandle_);
    request.__set_orientation(orientation);
    request.__set_maxRows(maxRows);
    request.__set_fetchType(0);
    cli::TFetchResultsResp reply;
    // Checked before sending: after a cancel no fetch goes out.
    if (canceled_) throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
    rpc([&] {
        try {
            connection_->getClient()->FetchResults(reply, request);
        } catch (const TTransportException& e) {
            QLOG_ERROR("HiveOperation::getResultSet: " << e.what());
            throw;
        } catch (const apache::thrift::TApplicationException& e) {
            throw applicationError(e);
        } catch (const apache::thrift::protocol::TProtocolException& e) {
            QLOG_ERROR("HiveOperation::getResultSet: " << e.what());
            throw HiveMalformedReply(std::string("malformed row set: ") + e.what());
        } catch (const std::exception& e) {
            QLOG_ERROR("HiveOperation::getResultSet: " << e.what());
            throw transportError("Failed to get resultset");
        }
    });
    if (!isSuccess(reply.status)) {
        QLOG_ERROR("HiveOperation::getResultSet: " << reply.status.errorMessage);
        throw serverError(reply.status);
    }
    // Each malformation closes the transport through malformedReply before the error is thrown.
    if (!reply.__isset.results) malformedReply("malformed row set: a reply without a row set");
    if (reply.results.__isset.columns && !reply.results.rows.empty())
        malformedReply("malformed row set: rows in both the row-based and the column-based form");
    hasMoreRows = reply.hasMoreRows;
    try {
        // With no metadata read yet, rows are checked against a schema of no columns.
        static const cli::TTableSchema none;
        columnsFromRows((wireSchema_ ? *wireSchema_ : none).columns, reply.results);
    } catch (const std::runtime_error& e) {
        throw HiveMalformedReply(std::string("malformed row set: ") + e.what());
    }
    // The layout reads the listing's columns by their source index, so it runs after the
    // conversion to columns.
    if (layout_) layoutRows(reply.results, *layout_);
    if (deriveValues_) deriveValues_(reply.results);
    // After the derived values: the types asked for are the types the driver describes.
    if (typeFilter_ != 0) {
        const bool hadRows = rowSetHasRows(reply.results);
        keepRowsOfType(reply.results, 1, typeFilter_);
        // True only when the block had rows and none survived the filter; getResultSet then
        // fetches again.
        filteredAway_ = hadRows && !rowSetHasRows(reply.results);
    }
    return std::move(reply.results);
}

// True when rows must take fetchRowSet's decoded path rather than fetchBlock: a layout or type
// filter rewrites rows, and servers below protocol V6 send row-based sets that must be converted
// to columns.
bool HiveOperation::needsDecodedRows() const {
    return layout_ != nullptr || typeFilter_ != 0 ||
           (connection_ != nullptr &&
            connection_->serverProtocolVersion() < cli::TProtocolVersion::HIVE_CLI_SERVICE_PROTOCOL_V6);
}

// Reads a fetch straight into a RowBlock, without the decoded path's conversion, layout or filter.
// The block is cleared at the start and on every failure, so it never holds part of a failed
// reply.
void HiveOperation::fetchBlock(int64_t maxRows, cli::TFetchOrientation::type orientation, bool& hasMoreRows,
                               cli::RowBlock& block) {
    cli::TFetchResultsReq request;
    request.__set_operationHandle(operationHandle_);
    request.__set_orientation(orientation);
    request.__set_maxRows(maxRows);
    request.__set_fetchType(0);
    cli::FetchReply reply;
    // A failed fetch leaves no rows behind.
    block.clear();
    // Checked before sending: after a cancel no fetch goes out, and the block is already empty.
    if (canceled_) throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
    rpc([&] {
        try {
            connection_->getClient()->FetchResultsInto(request, reply, block);
        } catch (const TTransportException& e) {
            QLOG_ERROR("HiveOperation::fetchBlock: " << e.what());
            block.clear();
            throw;
        } catch (const apache::thrift::protocol::TProtocolException& e) {
            QLOG_ERROR("HiveOperation::fetchBlock: " << e.what());
            block.clear();
            throw HiveMalformedReply(std::string("malformed row set: ") + e.what());
        } catch (const std::exception& e) {
            QLOG_ERROR("HiveOperation::fetchBlock: " << e.what());
            block.clear();
            throw transportError("Failed to get resultset");
        }
    });
    if (!isSuccess(reply.status)) {
        QLOG_ERROR("HiveOperation::fetchBlock: " << reply.status.errorMessage);
        block.clear();
        throw serverError(reply.status);
    }
    if (!reply.hasResults) {
        block.clear();
        malformedReply("malformed row set: a reply without a row set");
    }
    if (reply.rowBasedRows > 0) {
        // This protocol version sends columns; rows in the other form would be lost unseen.
        block.clear();
        malformedReply("malformed row set: " + std::to_string(reply.rowBasedRows) +
                       " rows in the row-based form");
    }
    hasMoreRows = reply.hasMoreRows;
}

// Starts one background fetch of the next block on a worker thread calling fetchBlock, and returns
// true when a fetch is in flight, whether started now or before. Returns false when no thread can
// be created.
bool HiveOperation::startReadAhead(int64_t maxRows) {
    if (readAheadInFlight()) return true;
    if (!readAhead_) readAhead_ = std::make_unique<ReadAhead>();
    ReadAhead* ahead = readAhead_.get();
    // Cleared before the worker starts, so a leftover result of an earlier read-ahead is not
    // reported for this one.
    ahead->error = nullptr;
    ahead->hasMoreRows = false;
    try {
        // The worker holds this object's pointer: it must be joined, by takeReadAhead or
        // settleReadAhead, before the object goes, which the destructor does.
        ahead->worker = std::thread([this, ahead, maxRows] {
            try {
                fetchBlock(maxRows, cli::TFetchOrientation::FETCH_NEXT, ahead->hasMoreRows, ahead->block);
            } catch (...) {
                // Every exception is kept for the caller's thread; none may escape the worker,
                // since an exception leaving a std::thread function ends the program.
                ahead->error = std::current_exception();
            }
        });
    } catch (const std::system_error& e) {
        QLOG_WARN("HiveOperation::startReadAhead: no worker: " << e.what());
        return false;
    }
    return true;
}

bool HiveOperation::readAheadInFlight() const {
    return readAhead_ && readAhead_->worker.joinable();
}

// Waits for the worker and hands over its block, rethrowing what the fetch threw on this thread; a
// read-ahead must be in flight. The error is cleared before rethrowing so it is reported once.
void HiveOperation::takeReadAhead(bool& hasMoreRows, cli::RowBlock& block) {
    if (!readAheadInFlight()) throw std::logic_error("no read-ahead in flight");
    ReadAhead& ahead = *readAhead_;
    ahead.worker.join();
    // Cleared first, so on an error or a cancel the caller gets no rows.
    block.clear();
    if (ahead.error) {
        std::exception_ptr error = ahead.error;
        ahead.error = nullptr;
        std::rethrow_exception(error);
    }
    // Rows that came before a cancel are not delivered after it, as a fetch sent then would deliver none.
    if (canceled_) throw HiveLinkFailure(HiveSqlState::CANCELED, "Operation canceled");
    // The swap hands over the rows without copying and leaves the worker's block with the caller's
    // emptied buffer for the next read-ahead.
    std::swap(block, ahead.block);
    hasMoreRows = ahead.hasMoreRows;
}

// Logs, closes the transport under the connection lock and throws HiveMalformedReply; it never
// returns.
void HiveOperation::malformedReply(const std::string& text) {
    QLOG_ERROR("HiveOperation: " << text);
    if (connection_ != nullptr) {
        RpcLock lock(connection_);
        connection_->closeTransport();
    }
    throw HiveMalformedReply(text);
}

// Joins an unread read-ahead and discards it: its error is logged at debug level only and its rows
// cleared, so the next result never receives them. Does nothing when no worker is in flight.
void HiveOperation::settleReadAhead() {
    if (!readAheadInFlight()) return;
    readAhead_->worker.join();
    if (readAhead_->error) {
        try {
            std::rethrow_exception(readAhead_->error);
        } catch (const std::exception& e) {
            QLOG_DEBUG("HiveOperation: the unread read-ahead ended with: " << e.what());
        } catch (...) {
        }
        readAhead_->error = nullptr;
    }
    readAhead_->block.clear();
}
