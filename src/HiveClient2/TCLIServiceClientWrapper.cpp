/*
 * Wraps the generated concurrent Thrift client so every HiveServer2 call is checked and recovered
 * through the owning HiveConnection. Session-level calls go through sessionCall: after a lost link
 * or a forgotten session it repairs the connection and sends the request again, at most once, on
 * the new session handle. Operation-level calls go through operationCall: it may repair the link
 * but never resends, because operation handles die with their session. linkFailed closes the
 * transport and turns timeouts into typed failures. setProtocol must run for each new protocol
 * stack.
 */
#include "HiveClient2/TCLIServiceClientWrapper.h"

#include <thrift/TApplicationException.h>
#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/protocol/TProtocolException.h>

#include "HiveClient2/HiveConnection.h"
#include "HiveClient2/HiveLinkFailure.h"
#include "common/Logging.h"
#include "protocol/WireLimits.h"

namespace cli = quintrel::cli;
using apache::thrift::TApplicationException;
using apache::thrift::TException;
using apache::thrift::async::TConcurrentClientSyncInfo;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

namespace {

// Points a request copy at the session of the repaired connection.
template <typename Req>
void useSession(Req& request, const cli::TSessionHandle& session) {
    // Serves every request type whose sessionHandle is a top-level field.
    request.sessionHandle = session;
}

// The precompile request keeps its handle in the nested execute request, so this overload is
// chosen over the template.
void useSession(cli::TPreCompileStatementReq& request, const cli::TSessionHandle& session) {
    useSession(request.execStmtReq, session);
}

template <typename Resp>
const cli::TStatus& statusOf(const Resp& reply) {
    return reply.status;
}

// These two replies carry their status inside the nested execute reply, not at the top level.
const cli::TStatus& statusOf(const cli::TPreCompileStatementResp& reply) {
    return reply.execStmtResp.status;
}

const cli::TStatus& statusOf(const cli::TExecutePreCompiledStatementResp& reply) {
    return reply.execStmtResp.status;
}

bool isTimeout(const std::exception& e) {
    const auto* transport = dynamic_cast<const TTransportException*>(&e);
    // Only a transport TIMED_OUT counts; protocol errors and other transport errors do not.
    return transport && transport->getType() == TTransportException::TIMED_OUT;
}

HiveLinkFailure lost(const std::string& text) {
    return HiveLinkFailure(HiveSqlState::LINK_FAILURE, text);
}

}  // namespace

// The base client starts with no protocol; setProtocol supplies one once the transport exists.
TCLIServiceClientWrapper::TCLIServiceClientWrapper(HiveConnection* connection)
    : cli::TCLIServiceConcurrentClient(std::shared_ptr<apache::thrift::protocol::TProtocol>(),
                                       std::make_shared<TConcurrentClientSyncInfo>()),
      connection_(connection) {}

TCLIServiceClientWrapper::~TCLIServiceClientWrapper() = default;

void TCLIServiceClientWrapper::setProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol) {
    // The shared pointers keep the protocol alive, while the generated code reads and writes
    // through the raw iprot_/oprot_. One protocol serves both directions.
    piprot_ = protocol;
    poprot_ = protocol;
    iprot_ = protocol.get();
    oprot_ = protocol.get();
    // A failed send or receive marks the sequence bookkeeping dead for good; a new stack starts afresh.
    sync_ = std::make_shared<TConcurrentClientSyncInfo>();
}

bool TCLIServiceClientWrapper::repairAllowed() const {
    // Repair is refused once CloseSession has begun and while a repair is already running, so
    // calls made during a repair never start a second one.
    return !sessionClosed_ && !connection_->isRepairing();
}

// Returns true only when it repaired the connection, which tells the caller to swap in the new
// session handle. A dead connection always throws. With probe false, nothing beyond deadness is
// checked.
bool TCLIServiceClientWrapper::prepareCall(bool probe) {
    if (connection_->isDead()) throw lost("The connection to the server is dead.");
    if (!probe || !repairAllowed() || !connection_->linkBroken()) return false;
    // The server closed the link (a restart, say) before this request was written: nothing was sent.
    QLOG_WARN("TCLIServiceClientWrapper: the server closed the connection; repairing it before the call");
    connection_->repair();
    return true;
}

// Timeouts always throw. On any other failure this returns with the transport closed, leaving the
// caller to choose between repair and error. A timeout under the query's own poll limit leaves the
// connection alive for a reconnect; any other timeout marks it dead.
void TCLIServiceClientWrapper::linkFailed(const std::exception& e) {
    QLOG_WARN("TCLIServiceClientWrapper: call failed: " << e.what());
    connection_->closeTransport();
    if (isTimeout(e) && connection_->pollLimitedByQuery()) {
        // The statement's own limit ran out while the server kept silent: the next call reconnects.
        throw HiveLinkFailure(HiveSqlState::TIMEOUT,
                              "Query timeout expired: the server did not answer in time.",
                              TTransportException::TIMED_OUT);
    }
    if (isTimeout(e)) {
        connection_->markDead();
        throw HiveLinkFailure(HiveSqlState::CONNECTION_TIMEOUT,
                              "Connection timeout expired: the server did not answer in time.",
                              TTransportException::TIMED_OUT);
    }
}

// Tells a forgotten session apart from a stale operation handle. It returns true when there is no
// session, when the link fails, or when a GetInfo on the session comes back INVALID_HANDLE. A
// TApplicationException reply counts as the session still being known.
bool TCLIServiceClientWrapper::sessionForgotten() {
    auto session = connection_->getSession();
    if (!session) return true;
    cli::TGetInfoReq request;
    request.__set_sessionHandle(session->sessionHandle);
    request.__set_infoType(cli::TGetInfoType::CLI_DBMS_NAME);
    cli::TGetInfoResp reply;
    try {
        // Calls send_/recv_ directly rather than the wrapped GetInfo, so the check cannot itself
        // start a repair or a retry.
        connection_->beginRequest(false);
        recv_GetInfo(reply, send_GetInfo(request));
    } catch (const TApplicationException&) {
        return false;
    } catch (const std::exception& e) {
        linkFailed(e);
        return true;
    }
    return reply.status.statusCode == cli::TStatusCode::INVALID_HANDLE_STATUS;
}

template <typename Resp, typename Req, typename Send, typename Recv>
void TCLIServiceClientWrapper::sessionCall(Resp& ret, const Req& req, bool repeatable, Send send, Recv recv) {
    // Works on a copy because a repair replaces the session handle inside the request.
    Req copy = req;
    // A request that may be sent twice needs no look at the link first: a link found broken by the call
    // is repaired and the request sent again.
    if (prepareCall(!repeatable)) useSession(copy, connection_->getSession()->sessionHandle);
    // At most two rounds: the first attempt and one resend after a repair. Any failure in round 1
    // throws.
    for (int round = 0;; ++round) {
        // Separates a failure while writing (the server never saw the request) from one while
        // reading the reply.
        bool sent = false;
        try {
            connection_->beginRequest(false);
            const int32_t sequence = send(copy);
            sent = true;
            // The reply is reset before each receive, so a resend never keeps fields decoded on a
            // failed first try.
            ret = Resp();
            recv(ret, sequence);
        } catch (const TApplicationException&) {
            throw;  // a clean answer: the link is in step
        } catch (const HiveLinkFailure&) {
            // Caught ahead of TException so a failure already typed by this class is not handled
            // again as a fresh link loss.
            throw;
        } catch (const TException& e) {
            linkFailed(e);
            if (round > 0 || !repairAllowed())
                throw lost(std::string("The connection was lost: ") + e.what());
            connection_->repair();
            // Example: GetTables losing its reply is resent on the repaired session, while
            // ExecuteStatement (not repeatable) losing it after the write throws "outcome is
            // unknown". A failure before anything was sent is always resent.
            if (!sent || repeatable) {
                useSession(copy, connection_->getSession()->sessionHandle);
                continue;
            }
            throw lost("The connection was lost; the outcome of the statement is unknown.");
        }
        if (statusOf(ret).statusCode == cli::TStatusCode::INVALID_HANDLE_STATUS && repairAllowed()) {
            // The server forgot the session (a restart behind a proxy, say): the request was refused, so
            // it can be sent again on a restored session.
            if (round > 0) {
                // The restored session was refused as well, so the connection is given up for
                // good.
                connection_->markDead();
                throw lost("The server does not know the session: " + statusOf(ret).errorMessage);
            }
            QLOG_WARN("TCLIServiceClientWrapper: the server forgot the session; restoring it");
            // The transport is closed first so the repair builds a fresh link rather than reusing
            // this one.
            connection_->closeTransport();
            connection_->repair();
            useSession(copy, connection_->getSession()->sessionHandle);
            continue;
        }
        return;
    }
}

template <typename Resp, typename Send, typename Recv>
void TCLIServiceClientWrapper::operationCall(Resp& ret, bool mayChangeData, bool statusPoll,
                                             const char* replyName, Send send, Recv recv) {
    // Only a call that may change data looks at the link first, so that a link the server closed is
    // reported as such rather than as an unknown outcome; for the others both end the same way.
    if (prepareCall(mayChangeData))
        throw lost("The connection was lost; the operation ended with its session.");
    try {
        connection_->beginRequest(statusPoll);
        const int32_t sequence = send();
        ret = Resp();
        recv(ret, sequence);
    } catch (const TApplicationException&) {
        throw;
    } catch (const HiveLinkFailure&) {
        throw;
    } catch (const TException& e) {
        linkFailed(e);
        // The repair gives later session calls a working link; this call still fails because its
        // operation handle is gone.
        if (repairAllowed()) connection_->repair();
        // A reply that does not decode leaves the stream out of step: the link is given up all the same.
        const bool malformed = dynamic_cast<const TProtocolException*>(&e) != nullptr;
        // Calls that may change data report an unknown outcome. Others report the cause, prefixed
        // "malformed <replyName>" when the reply failed to decode, e.g. "malformed row set: …".
        throw lost(mayChangeData
                       ? "The connection was lost; the outcome of the statement is unknown."
                       : std::string("The connection was lost: ") +
                             (malformed ? std::string("malformed ") + replyName + ": " : "") + e.what());
    }
    // INVALID_HANDLE may mean only the operation is unknown. The session is repaired and the call
    // failed only when sessionForgotten confirms the session is gone; otherwise the reply returns
    // to the caller with its status.
    if (statusOf(ret).statusCode == cli::TStatusCode::INVALID_HANDLE_STATUS && repairAllowed() &&
        sessionForgotten()) {
        connection_->closeTransport();
        connection_->repair();
        throw lost(mayChangeData ? "The server lost the session; the outcome of the statement is unknown."
                                 : "The server lost the session; the operation ended with it.");
    }
}

// Defines a session call whose repeatable flag decides whether a request cut off after sending may
// be resent.
#define HIVE_SESSION_CALL(Method, Resp, Req, repeatable)                                  \
    void TCLIServiceClientWrapper::Method(cli::Resp& ret, const cli::Req& req) {          \
        sessionCall(                                                                      \
            ret, req, repeatable, [this](const cli::Req& q) { return send_##Method(q); }, \
            [this](cli::Resp& r, int32_t sequence) { recv_##Method(r, sequence); });      \
    }

HIVE_SESSION_CALL(GetInfo, TGetInfoResp, TGetInfoReq, true)

void TCLIServiceClientWrapper::ExecuteStatement(cli::TExecuteStatementResp& ret,
                                                const cli::TExecuteStatementReq& req) {
    // The dialect is read on every call, so after a repair the request format follows the repaired
    // connection.
    const bool standard = connection_->dialect().standard();
    // A statement whose reply was lost is run again by its operation, if at all (HiveOperation), never here.
    sessionCall(
        ret, req, false,
        [this, standard](const cli::TExecuteStatementReq& q) {
            return standard ? sendStandardExecuteStatement(q) : send_ExecuteStatement(q);
        },
        [this](cli::TExecuteStatementResp& r, int32_t sequence) { recv_ExecuteStatement(r, sequence); });
}

// Mirrors the generated send: the sentry commits only after the flush, so a write that throws
// leaves the sequence bookkeeping marked failed, the state setProtocol later replaces.
int32_t TCLIServiceClientWrapper::sendStandardExecuteStatement(const cli::TExecuteStatementReq& req) {
    using apache::thrift::protocol::T_BOOL;
    using apache::thrift::protocol::T_I64;
    using apache::thrift::protocol::T_MAP;
    using apache::thrift::protocol::T_STRING;
    using apache::thrift::protocol::T_STRUCT;
    // The standard request: fields 1 to 4 as ours, the time limit (our field 6) as field 5, where our
    // service has its parameter list.
    const int32_t sequence = sync_->generateSeqId();
    apache::thrift::async::TConcurrentSendSentry sentry(sync_.get());
    oprot_->writeMessageBegin("ExecuteStatement", apache::thrift::protocol::T_CALL, sequence);
    oprot_->writeStructBegin("TCLIService_ExecuteStatement_pargs");
    oprot_->writeFieldBegin("req", T_STRUCT, 1);
    oprot_->writeStructBegin("TExecuteStatementReq");
    oprot_->writeFieldBegin("sessionHandle", T_STRUCT, 1);
    req.sessionHandle.write(oprot_);
    oprot_->writeFieldEnd();
    oprot_->writeFieldBegin("statement", T_STRING, 2);
    oprot_->writeString(req.statement);
    oprot_->writeFieldEnd();
    // Optional fields are written only when set, as in the generated code.
    if (req.__isset.confOverlay) {
        oprot_->writeFieldBegin("confOverlay", T_MAP, 3);
        oprot_->writeMapBegin(T_STRING, T_STRING, static_cast<uint32_t>(req.confOverlay.size()));
        for (const auto& entry : req.confOverlay) {
            oprot_->writeString(entry.first);
            oprot_->writeString(entry.second);
        }
        oprot_->writeMapEnd();
        oprot_->writeFieldEnd();
    }
    if (req.__isset.runAsync) {
        oprot_->writeFieldBegin("runAsync", T_BOOL, 4);
        oprot_->writeBool(req.runAsync);
        oprot_->writeFieldEnd();
    }
    // A limit of zero or below is left out of the request entirely.
    if (req.__isset.timeOut && req.timeOut > 0) {
        oprot_->writeFieldBegin("queryTimeout", T_I64, 5);
        oprot_->writeI64(req.timeOut);
        oprot_->writeFieldEnd();
    }
    oprot_->writeFieldStop();
    oprot_->writeStructEnd();
    oprot_->writeFieldEnd();
    oprot_->writeFieldStop();
    oprot_->writeStructEnd();
    oprot_->writeMessageEnd();
    // writeEnd and flush actually send the buffered message; the sequence id is returned for the
    // matching receive.
    oprot_->getTransport()->writeEnd();
    oprot_->getTransport()->flush();
    sentry.commit();
    return sequence;
}

// Every session-level listing, and PreCompileStatement, is marked repeatable, so each may be
// resent once after a repair.
HIVE_SESSION_CALL(GetTypeInfo, TGetTypeInfoResp, TGetTypeInfoReq, true)
HIVE_SESSION_CALL(GetCatalogs, TGetCatalogsResp, TGetCatalogsReq, true)
HIVE_SESSION_CALL(GetSchemas, TGetSchemasResp, TGetSchemasReq, true)
HIVE_SESSION_CALL(GetProcedures, TGetProceduresResp, TGetProceduresReq, true)
HIVE_SESSION_CALL(GetProcedureColumns, TGetProcedureColumnsResp, TGetProcedureColumnsReq, true)
HIVE_SESSION_CALL(GetTables, TGetTablesResp, TGetTablesReq, true)
HIVE_SESSION_CALL(GetDatabaseOrTables, TGetTablesResp, TGetTablesReq, true)
HIVE_SESSION_CALL(GetStatistics, TGetStatisticsResp, TGetStatisticsReq, true)
HIVE_SESSION_CALL(GetTableTypes, TGetTableTypesResp, TGetTableTypesReq, true)
HIVE_SESSION_CALL(GetColumns, TGetColumnsResp, TGetColumnsReq, true)
HIVE_SESSION_CALL(GetFunctions, TGetFunctionsResp, TGetFunctionsReq, true)
HIVE_SESSION_CALL(GetPrimaryKeys, TGetPrimaryKeysResp, TGetPrimaryKeysReq, true)
HIVE_SESSION_CALL(GetCrossReference, TGetCrossReferenceResp, TGetCrossReferenceReq, true)
HIVE_SESSION_CALL(PreCompileStatement, TPreCompileStatementResp, TPreCompileStatementReq, true)

#undef HIVE_SESSION_CALL

#define HIVE_OPERATION_CALL(Method, Resp, Req, mayChangeData, statusPoll, replyName)       \
    void TCLIServiceClientWrapper::Method(cli::Resp& ret, const cli::Req& req) {           \
        operationCall(                                                                     \
            ret, mayChangeData, statusPoll, replyName, [&] { return send_##Method(req); }, \
            [this](cli::Resp& r, int32_t sequence) { recv_##Method(r, sequence); });       \
    }

HIVE_OPERATION_CALL(GetOperationStatus, TGetOperationStatusResp, TGetOperationStatusReq, true, true, "reply")
HIVE_OPERATION_CALL(CancelOperation, TCancelOperationResp, TCancelOperationReq, false, false, "reply")
HIVE_OPERATION_CALL(CloseOperation, TCloseOperationResp, TCloseOperationReq, false, false, "reply")
HIVE_OPERATION_CALL(GetResultSetMetadata, TGetResultSetMetadataResp, TGetResultSetMetadataReq, false, false,
                    "result description")
HIVE_OPERATION_CALL(FetchResults, TFetchResultsResp, TFetchResultsReq, false, false, "row set")
HIVE_OPERATION_CALL(ExecutePreCompiledStatement, TExecutePreCompiledStatementResp,
                    TExecutePreCompiledStatementReq, true, false, "reply")

#undef HIVE_OPERATION_CALL

void TCLIServiceClientWrapper::CloseSession(cli::TCloseSessionResp& ret, const cli::TCloseSessionReq& req) {
    // Set before anything else, so no repair happens during or after the close, even when it
    // fails.
    sessionClosed_ = true;
    // A broken link means the session went with it, so no close is sent.
    if (connection_->isDead() || connection_->linkBroken()) {
        throw lost("The connection was lost before its session was closed.");
    }
    try {
        connection_->beginRequest(false);
        recv_CloseSession(ret, send_CloseSession(req));
    } catch (const TApplicationException&) {
        throw;
    } catch (const TException& e) {
        // The transport is closed without a repair: the session is being ended anyway.
        connection_->closeTransport();
        throw lost(std::string("The connection was lost: ") + e.what());
    }
}

void TCLIServiceClientWrapper::FetchResultsInto(const cli::TFetchResultsReq& req, cli::FetchReply& reply,
                                                cli::RowBlock& block) {
    // Follows FetchResults' rules (no data change, no status poll), but decodes rows into block
    // instead of a generated reply.
    operationCall(
        reply, false, false, "row set", [&] { return send_FetchResults(req); },
        [&](cli::FetchReply& r, int32_t sequence) { recvFetchResultsInto(r, block, sequence); });
}

void TCLIServiceClientWrapper::recvFetchResultsInto(cli::FetchReply& reply, cli::RowBlock& block,
                                                    int32_t seqid) {
    // The protocol is looked up here: a repair before the call replaces it.
    auto* binary = dynamic_cast<cli::TBoundedBinaryProtocol*>(iprot_);
    // Without the bounded binary protocol, the generated receive runs and its result is copied
    // into reply and block.
    if (binary == nullptr) {
        cli::TFetchResultsResp generated;
        recv_FetchResults(generated, seqid);
        reply.status = generated.status;
        reply.hasMoreRows = generated.hasMoreRows;
        // hasResults records whether the optional results field was present in the reply.
        reply.hasResults = generated.__isset.results;
        reply.success = true;
        block.assign(generated.results);
        return;
    }
    // The generated receive, with the row set read by the block decoder.
    int32_t rseqid = 0;
    std::string fname;
    apache::thrift::protocol::TMessageType mtype;
    // The sentry marks the sequence bookkeeping failed unless committed, so every early exit below
    // except the exception reply leaves the client unusable for concurrent waiters.
    apache::thrift::async::TConcurrentRecvSentry sentry(sync_.get(), seqid);
    while (true) {
        // A message another waiter already read from the stream is taken from the pending slot
        // before anything new is read.
        if (!sync_->getPending(fname, mtype, rseqid)) iprot_->readMessageBegin(fname, mtype, rseqid);
        if (seqid == rseqid) {
            if (mtype == apache::thrift::protocol::T_EXCEPTION) {
                TApplicationException x;
                x.read(iprot_);
                iprot_->readMessageEnd();
                iprot_->getTransport()->readEnd();
                sentry.commit();
                throw x;
            }
            if (mtype != apache::thrift::protocol::T_REPLY || fname != "FetchResults") {
                // The body is skipped so the stream stays in step, then the mismatched reply is
                // raised as invalid data without committing the sentry.
                iprot_->skip(apache::thrift::protocol::T_STRUCT);
                iprot_->readMessageEnd();
                iprot_->getTransport()->readEnd();
                throw TProtocolException(TProtocolException::INVALID_DATA);
            }
            // Rows are decoded straight into block instead of into a generated TRowSet.
            cli::readFetchResultsResult(*binary, reply, block);
            iprot_->readMessageEnd();
            iprot_->getTransport()->readEnd();
            if (reply.success) {
                sentry.commit();
                return;
            }
            // The reply decoded but carried no success field.
            throw TApplicationException(TApplicationException::MISSING_RESULT,
                                        "FetchResults failed: unknown result");
        }
        // The reply belongs to another caller: it is parked for that caller while this one waits
        // for its own sequence id.
        sync_->updatePending(fname, mtype, rseqid);
        sync_->waitForWork(seqid);
    }
}
