// The RPC client of a connection: the generated concurrent client, with most catalog and statement calls
// surviving a lost connection (probe the server, reconnect once, resend).
#pragma once

#include <boost/thread/tss.hpp>
#include <memory>

#include "protocol/RowBlock.h"
#include "protocol/gen-cpp/TCLIService.h"

class HiveConnection;
class HiveOperation;

class TCLIServiceClientWrapper : public quintrel::cli::TCLIServiceConcurrentClient {
  public:
    static const char* const PROBE_STATEMENT;

    explicit TCLIServiceClientWrapper(HiveConnection* connection);
    ~TCLIServiceClientWrapper() override;

    // Replaces the protocol of the stub (and its sequence bookkeeping, which a lost connection spoils).
    void setProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol);
    // Closes and drops the probe operation (no server call when it has nothing open).
    void releaseProbe();

    // Calls repaired after a lost connection.
    void GetInfo(quintrel::cli::TGetInfoResp& ret, const quintrel::cli::TGetInfoReq& req) override;
    void ExecuteStatement(quintrel::cli::TExecuteStatementResp& ret,
                          const quintrel::cli::TExecuteStatementReq& req) override;
    void GetTypeInfo(quintrel::cli::TGetTypeInfoResp& ret,
                     const quintrel::cli::TGetTypeInfoReq& req) override;
    void GetCatalogs(quintrel::cli::TGetCatalogsResp& ret,
                     const quintrel::cli::TGetCatalogsReq& req) override;
    void GetSchemas(quintrel::cli::TGetSchemasResp& ret, const quintrel::cli::TGetSchemasReq& req) override;
    void GetProcedures(quintrel::cli::TGetProceduresResp& ret,
                       const quintrel::cli::TGetProceduresReq& req) override;
    void GetProcedureColumns(quintrel::cli::TGetProcedureColumnsResp& ret,
                             const quintrel::cli::TGetProcedureColumnsReq& req) override;
    void GetTables(quintrel::cli::TGetTablesResp& ret, const quintrel::cli::TGetTablesReq& req) override;
    void GetDatabaseOrTables(quintrel::cli::TGetTablesResp& ret,
                             const quintrel::cli::TGetTablesReq& req) override;
    void GetStatistics(quintrel::cli::TGetStatisticsResp& ret,
                       const quintrel::cli::TGetStatisticsReq& req) override;
    void GetTableTypes(quintrel::cli::TGetTableTypesResp& ret,
                       const quintrel::cli::TGetTableTypesReq& req) override;
    void GetColumns(quintrel::cli::TGetColumnsResp& ret, const quintrel::cli::TGetColumnsReq& req) override;
    void GetFunctions(quintrel::cli::TGetFunctionsResp& ret,
                      const quintrel::cli::TGetFunctionsReq& req) override;
    void PreCompileStatement(quintrel::cli::TPreCompileStatementResp& ret,
                             const quintrel::cli::TPreCompileStatementReq& req) override;

    // FetchResults with its row set decoded into `block` (the reply's other fields into `reply`).
    void FetchResultsInto(const quintrel::cli::TFetchResultsReq& req, quintrel::cli::FetchReply& reply,
                          quintrel::cli::RowBlock& block);

    // Destroys the probe operation first; afterwards no call is retried.
    void CloseSession(quintrel::cli::TCloseSessionResp& ret,
                      const quintrel::cli::TCloseSessionReq& req) override;

    // Failed calls of the calling thread in the current repair (for tests).
    int failureCount();

  private:
    template <typename Resp, typename Req, typename Send>
    void callWithRepair(Resp& ret, const Req& req, Send send);

    HiveConnection* connection_;
    std::unique_ptr<HiveOperation> probeOperation_;
    boost::thread_specific_ptr<int> failureCount_;
    bool sessionClosed_ = false;
};
