// The TCLIService methods, answered for one client connection over the shared server state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Database.h"
#include "Faults.h"
#include "Sasl.h"
#include "ServerOptions.h"
#include "Sessions.h"
#include "protocol/gen-cpp/TCLIService.h"

namespace quintrel::devserver {

// Everything the connections share.
struct ServerState {
    // Moves the options in but holds the data directory by reference, so the directory must
    // outlive this state and every handler using it.
    ServerState(ServerOptions o, DataDirectory& d) : options(std::move(o)), data(d) {}

    ServerOptions options;
    DataDirectory& data;
    // Holds the sessions and operations of every connection, looked up only by guid and secret, so
    // a handle opened on one connection is found from any other that presents it.
    Registry registry;
    FaultInjector faults;
    Credentials credentials;

    // Waits ms unless the server stops meanwhile; false when it stops.
    bool sleepUnlessStopping(int64_t ms);
    void stop();
    // A plain atomic read that takes no mutex, so any thread can poll it cheaply.
    bool stopping() const { return stopping_.load(); }
    // Appends "<kind> <text>" to the statement log, when there is one; line breaks and backslashes in the
    // text are written as \n, \r and \\.
    void logStatement(const char* kind, const std::string& text);

  private:
    // Atomic so that stopping() can read it without taking mutex_.
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::mutex logMutex_;
};

// One handler answers the calls of a single connection. Its own state is the connection number,
// the user and the pending query timeout, while sessions and operations live in the shared
// registry.
class ServiceHandler : public cli::TCLIServiceIf {
  public:
    ServiceHandler(ServerState& state, uint64_t connection, std::string user)
        : state_(state), connection_(connection), user_(std::move(user)) {}

    void OpenSession(cli::TOpenSessionResp& resp, const cli::TOpenSessionReq& req) override;
    void CloseSession(cli::TCloseSessionResp& resp, const cli::TCloseSessionReq& req) override;
    void GetInfo(cli::TGetInfoResp& resp, const cli::TGetInfoReq& req) override;
    void ExecuteStatement(cli::TExecuteStatementResp& resp, const cli::TExecuteStatementReq& req) override;
    void GetTypeInfo(cli::TGetTypeInfoResp& resp, const cli::TGetTypeInfoReq& req) override;
    void GetCatalogs(cli::TGetCatalogsResp& resp, const cli::TGetCatalogsReq& req) override;
    void GetSchemas(cli::TGetSchemasResp& resp, const cli::TGetSchemasReq& req) override;
    void GetProcedures(cli::TGetProceduresResp& resp, const cli::TGetProceduresReq& req) override;
    void GetProcedureColumns(cli::TGetProcedureColumnsResp& resp,
                             const cli::TGetProcedureColumnsReq& req) override;
    void GetTables(cli::TGetTablesResp& resp, const cli::TGetTablesReq& req) override;
    // Uses the same request and response types as GetTables.
    void GetDatabaseOrTables(cli::TGetTablesResp& resp, const cli::TGetTablesReq& req) override;
    void GetStatistics(cli::TGetStatisticsResp& resp, const cli::TGetStatisticsReq& req) override;
    void GetTableTypes(cli::TGetTableTypesResp& resp, const cli::TGetTableTypesReq& req) override;
    void GetColumns(cli::TGetColumnsResp& resp, const cli::TGetColumnsReq& req) override;
    void GetFunctions(cli::TGetFunctionsResp& resp, const cli::TGetFunctionsReq& req) override;
    void GetPrimaryKeys(cli::TGetPrimaryKeysResp& resp, const cli::TGetPrimaryKeysReq& req) override;
    void GetCrossReference(cli::TGetCrossReferenceResp& resp, const cli::TGetCrossReferenceReq& req) override;
    void GetOperationStatus(cli::TGetOperationStatusResp& resp,
                            const cli::TGetOperationStatusReq& req) override;
    void CancelOperation(cli::TCancelOperationResp& resp, const cli::TCancelOperationReq& req) override;
    void CloseOperation(cli::TCloseOperationResp& resp, const cli::TCloseOperationReq& req) override;
    void GetResultSetMetadata(cli::TGetResultSetMetadataResp& resp,
                              const cli::TGetResultSetMetadataReq& req) override;
    void FetchResults(cli::TFetchResultsResp& resp, const cli::TFetchResultsReq& req) override;
    void GetDelegationToken(cli::TGetDelegationTokenResp& resp,
                            const cli::TGetDelegationTokenReq& req) override;
    void CancelDelegationToken(cli::TCancelDelegationTokenResp& resp,
                               const cli::TCancelDelegationTokenReq& req) override;
    void RenewDelegationToken(cli::TRenewDelegationTokenResp& resp,
                              const cli::TRenewDelegationTokenReq& req) override;
    void CancelOperationBySession(cli::TCancelOperationBySessionResp& resp,
                                  const cli::TCancelOperationBySessionReq& req) override;
    void PreCompileStatement(cli::TPreCompileStatementResp& resp,
                             const cli::TPreCompileStatementReq& req) override;
    void ExecutePreCompiledStatement(cli::TExecutePreCompiledStatementResp& resp,
                                     const cli::TExecutePreCompiledStatementReq& req) override;

    // The standard queryTimeout (seconds) of the ExecuteStatement request being dispatched: the generated
    // request reads field 5 as the extension's parameter list, so the processor takes it from the wire.
    void setQueryTimeout(int64_t seconds) { queryTimeout_ = seconds; }

  private:
    // Shared body of the catalog calls: each caller supplies the session handle, the operation
    // type to report, and a callback that builds the result source from the resolved session.
    template <class Response>
    void catalogCall(Response& resp, const cli::TSessionHandle& handle, cli::TOperationType::type type,
                     const std::function<std::unique_ptr<ResultSource>(Session&)>& build);
    int delayFor(Session& session, const cli::TExecuteStatementReq& req) const;
    void executePrecompiledCall(cli::TExecuteStatementResp& resp, const std::shared_ptr<Session>& session,
                                const std::shared_ptr<Operation>& op, const Statement& call,
                                const cli::TExecuteStatementReq& req);

    // Shared by all handlers and not owned, so the server state must outlive every handler.
    ServerState& state_;
    // The number that Registry::open records on a session and that Registry::closeSessionsOf
    // matches when it closes sessions.
    const uint64_t connection_;
    const std::string user_;
    // Zero until setQueryTimeout is called. It keeps the last value set, so a timeout that is not
    // set again before the next dispatch carries over.
    int64_t queryTimeout_ = 0;
};

// The row-by-row form of a column-based row set (as protocol versions before V6 send it).
void toRowForm(cli::TRowSet& rowSet);

}  // namespace quintrel::devserver
