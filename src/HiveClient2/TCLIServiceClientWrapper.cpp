#include "HiveClient2/TCLIServiceClientWrapper.h"

#include <thrift/TApplicationException.h>
#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/protocol/TProtocolException.h>

#include "HiveClient2/HiveConnection.h"
#include "HiveClient2/HiveOperation.h"
#include "common/Logging.h"
#include "protocol/WireLimits.h"

namespace cli = quintrel::cli;
using apache::thrift::TException;
using apache::thrift::async::TConcurrentClientSyncInfo;

const char* const TCLIServiceClientWrapper::PROBE_STATEMENT =
    "SELECT 'TEST_IF_CONNECTION_ALIVE' FROM SYSTEM.DUAL";

namespace {

// Points a request copy at the session of the new connection.
template <typename Req>
void useSession(Req& request, const cli::TSessionHandle& session) {
    request.sessionHandle.sessionId.guid = session.sessionId.guid;
    request.sessionHandle.sessionId.secret = session.sessionId.secret;
}

void useSession(cli::TPreCompileStatementReq& request, const cli::TSessionHandle& session) {
    useSession(request.execStmtReq, session);
}

}  // namespace

TCLIServiceClientWrapper::TCLIServiceClientWrapper(HiveConnection* connection)
    : cli::TCLIServiceConcurrentClient(std::shared_ptr<apache::thrift::protocol::TProtocol>(),
                                       std::make_shared<TConcurrentClientSyncInfo>()),
      connection_(connection),
      probeOperation_(new HiveOperation(connection)) {}

TCLIServiceClientWrapper::~TCLIServiceClientWrapper() = default;

void TCLIServiceClientWrapper::setProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol) {
    piprot_ = protocol;
    poprot_ = protocol;
    iprot_ = protocol.get();
    oprot_ = protocol.get();
    // A failed send or receive marks the sequence bookkeeping dead for good; a new stack starts afresh.
    sync_ = std::make_shared<TConcurrentClientSyncInfo>();
}

void TCLIServiceClientWrapper::releaseProbe() {
    probeOperation_.reset();
}

int TCLIServiceClientWrapper::failureCount() {
    return failureCount_.get() ? *failureCount_ : 0;
}

template <typename Resp, typename Req, typename Send>
void TCLIServiceClientWrapper::callWithRepair(Resp& ret, const Req& req, Send send) {
    if (!failureCount_.get()) failureCount_.reset(new int(0));
    int& failures = *failureCount_;
    // Only the outermost call of a thread clears the count, however it ends: calls made while repairing
    // (probe, reconnection, start-up statements) never start a repair of their own, and a failure reported
    // to the caller does not disable the repair of the thread's next call.
    const bool outermost = failures == 0;
    Req copy = req;
    try {
        send(ret, copy);
    } catch (const TException& e) {
        if (sessionClosed_ || !probeOperation_) throw;
        ++failures;
        if (failures > 1) throw;
        QLOG_WARN("TCLIServiceClientWrapper: call failed (" << e.what() << "), probing the server");
        bool alive = false;
        try {
            alive = probeOperation_->isConnectionAlive();
        } catch (const std::exception& probeError) {
            QLOG_WARN("TCLIServiceClientWrapper: probe failed: " << probeError.what());
        }
        if (alive) {
            if (outermost) failures = 0;
            throw;
        }
        try {
            connection_->closeTransport();
            connection_->connect();
            connection_->initSession();
            probeOperation_->useDatabase();
            useSession(copy, connection_->getSession()->sessionHandle);
            ret = Resp();
            send(ret, copy);
        } catch (...) {
            if (outermost) failures = 0;
            throw;
        }
        QLOG_INFO("TCLIServiceClientWrapper: reconnected and resent the call");
    }
    if (outermost) failures = 0;
}

#define HIVE_REPAIRED_CALL(Method, Resp, Req)                                    \
    void TCLIServiceClientWrapper::Method(cli::Resp& ret, const cli::Req& req) { \
        callWithRepair(ret, req, [this](cli::Resp& r, const cli::Req& q) {       \
            cli::TCLIServiceConcurrentClient::Method(r, q);                      \
        });                                                                      \
    }

HIVE_REPAIRED_CALL(GetInfo, TGetInfoResp, TGetInfoReq)
HIVE_REPAIRED_CALL(ExecuteStatement, TExecuteStatementResp, TExecuteStatementReq)
HIVE_REPAIRED_CALL(GetTypeInfo, TGetTypeInfoResp, TGetTypeInfoReq)
HIVE_REPAIRED_CALL(GetCatalogs, TGetCatalogsResp, TGetCatalogsReq)
HIVE_REPAIRED_CALL(GetSchemas, TGetSchemasResp, TGetSchemasReq)
HIVE_REPAIRED_CALL(GetProcedures, TGetProceduresResp, TGetProceduresReq)
HIVE_REPAIRED_CALL(GetProcedureColumns, TGetProcedureColumnsResp, TGetProcedureColumnsReq)
HIVE_REPAIRED_CALL(GetTables, TGetTablesResp, TGetTablesReq)
HIVE_REPAIRED_CALL(GetDatabaseOrTables, TGetTablesResp, TGetTablesReq)
HIVE_REPAIRED_CALL(GetStatistics, TGetStatisticsResp, TGetStatisticsReq)
HIVE_REPAIRED_CALL(GetTableTypes, TGetTableTypesResp, TGetTableTypesReq)
HIVE_REPAIRED_CALL(GetColumns, TGetColumnsResp, TGetColumnsReq)
HIVE_REPAIRED_CALL(GetFunctions, TGetFunctionsResp, TGetFunctionsReq)
HIVE_REPAIRED_CALL(PreCompileStatement, TPreCompileStatementResp, TPreCompileStatementReq)

#undef HIVE_REPAIRED_CALL

void TCLIServiceClientWrapper::CloseSession(cli::TCloseSessionResp& ret, const cli::TCloseSessionReq& req) {
    releaseProbe();
    sessionClosed_ = true;
    cli::TCLIServiceConcurrentClient::CloseSession(ret, req);
}

void TCLIServiceClientWrapper::FetchResultsInto(const cli::TFetchResultsReq& req, cli::FetchReply& reply,
                                                cli::RowBlock& block) {
    using apache::thrift::TApplicationException;
    using apache::thrift::protocol::TProtocolException;
    auto* binary = dynamic_cast<cli::TBoundedBinaryProtocol*>(iprot_);
    if (binary == nullptr) {
        cli::TFetchResultsResp generated;
        cli::TCLIServiceConcurrentClient::FetchResults(generated, req);
        reply.status = generated.status;
        reply.hasMoreRows = generated.hasMoreRows;
        reply.hasResults = generated.__isset.results;
        reply.success = true;
        block.assign(generated.results);
        return;
    }
    // The generated receive, with the row set read by the block decoder.
    const int32_t seqid = send_FetchResults(req);
    int32_t rseqid = 0;
    std::string fname;
    apache::thrift::protocol::TMessageType mtype;
    apache::thrift::async::TConcurrentRecvSentry sentry(sync_.get(), seqid);
    while (true) {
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
                iprot_->skip(apache::thrift::protocol::T_STRUCT);
                iprot_->readMessageEnd();
                iprot_->getTransport()->readEnd();
                throw TProtocolException(TProtocolException::INVALID_DATA);
            }
            cli::readFetchResultsResult(*binary, reply, block);
            iprot_->readMessageEnd();
            iprot_->getTransport()->readEnd();
            if (reply.success) {
                sentry.commit();
                return;
            }
            throw TApplicationException(TApplicationException::MISSING_RESULT,
                                        "FetchResults failed: unknown result");
        }
        sync_->updatePending(fname, mtype, rseqid);
        sync_->waitForWork(seqid);
    }
}
