// The RPC client of a connection: the generated concurrent client, with every call guarded against a lost
// link or a forgotten session. A call that never reached the server, or a listing, is sent again after the
// connection is repaired (reconnected with its session restored); any other call whose reply was lost fails
// with 08S01 (a statement is run again by its operation when it provably changes no data). A reply that does not come within the time limit fails with HYT01
// and the connection counts as lost.
#pragma once

#include <memory>

#include "protocol/RowBlock.h"
#include "protocol/gen-cpp/TCLIService.h"

class HiveConnection;

class TCLIServiceClientWrapper : public quintrel::cli::TCLIServiceConcurrentClient {
  public:
    explicit TCLIServiceClientWrapper(HiveConnection* connection);
    ~TCLIServiceClientWrapper() override;

    // Replaces the protocol of the stub (and its sequence bookkeeping, which a lost connection spoils).
    void setProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol);

    // Calls on the session: repaired, and sent again when the request never reached the server or only reads.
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
    void GetPrimaryKeys(quintrel::cli::TGetPrimaryKeysResp& ret,
                        const quintrel::cli::TGetPrimaryKeysReq& req) override;
    void GetCrossReference(quintrel::cli::TGetCrossReferenceResp& ret,
                           const quintrel::cli::TGetCrossReferenceReq& req) override;
    void PreCompileStatement(quintrel::cli::TPreCompileStatementResp& ret,
                             const quintrel::cli::TPreCompileStatementReq& req) override;

    // Calls on an operation of the session: lost with the session, never sent again.
    void GetOperationStatus(quintrel::cli::TGetOperationStatusResp& ret,
                            const quintrel::cli::TGetOperationStatusReq& req) override;
    void CancelOperation(quintrel::cli::TCancelOperationResp& ret,
                         const quintrel::cli::TCancelOperationReq& req) override;
    void CloseOperation(quintrel::cli::TCloseOperationResp& ret,
                        const quintrel::cli::TCloseOperationReq& req) override;
    void GetResultSetMetadata(quintrel::cli::TGetResultSetMetadataResp& ret,
                              const quintrel::cli::TGetResultSetMetadataReq& req) override;
    void FetchResults(quintrel::cli::TFetchResultsResp& ret,
                      const quintrel::cli::TFetchResultsReq& req) override;
    // FetchResults with its row set decoded into `block` (the reply's other fields into `reply`).
    void FetchResultsInto(const quintrel::cli::TFetchResultsReq& req, quintrel::cli::FetchReply& reply,
                          quintrel::cli::RowBlock& block);
    void ExecutePreCompiledStatement(quintrel::cli::TExecutePreCompiledStatementResp& ret,
                                     const quintrel::cli::TExecutePreCompiledStatementReq& req) override;

    // Afterwards no call is repaired.
    void CloseSession(quintrel::cli::TCloseSessionResp& ret,
                      const quintrel::cli::TCloseSessionReq& req) override;

  private:
    // ExecuteStatement as the standard service reads it (its time limit is field 5).
    int32_t sendStandardExecuteStatement(const quintrel::cli::TExecuteStatementReq& req);
    template <typename Resp, typename Req, typename Send, typename Recv>
    void sessionCall(Resp& ret, const Req& req, bool repeatable, Send send, Recv recv);
    template <typename Resp, typename Send, typename Recv>
    void operationCall(Resp& ret, bool mayChangeData, bool statusPoll, const char* replyName, Send send,
                       Recv recv);
    // Before a call: a dead connection fails at once; with `probe`, a link the server has closed is repaired
    // first. Returns true when a repair replaced the session.
    bool prepareCall(bool probe);
    // After a broken stream: closes the link; a timeout marks the connection dead (HYT01).
    void linkFailed(const std::exception& e);
    // Whether the server still knows the session (a GetInfo on it).
    bool sessionForgotten();
    bool repairAllowed() const;
    // The receive of FetchResultsInto.
    void recvFetchResultsInto(quintrel::cli::FetchReply& reply, quintrel::cli::RowBlock& block,
                              int32_t seqid);

    HiveConnection* connection_;
    bool sessionClosed_ = false;
};
