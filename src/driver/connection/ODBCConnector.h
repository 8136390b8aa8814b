// The connection handle.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/connection/QuintrelIdentifier.h"
#include "driver/connection/SetupPrompt.h"
#include "driver/handles/HandleRegistry.h"
#include "driver/handles/ODBCDriverInfo.h"
#include "driver/handles/OdbcObject.h"

class HiveConnection;

namespace quintrel {

class ODBCEnv;
class ODBCStatement;
class ODBCTransaction;

class ODBCConnector : public OdbcObject {
  public:
    explicit ODBCConnector(ODBCEnv* env);
    ~ODBCConnector() override;

    SQLRETURN sqlAllocConnect();
    SQLRETURN sqlConnect(SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user, SQLSMALLINT userLength,
                         SQLWCHAR* password, SQLSMALLINT passwordLength);
    SQLRETURN sqlDriverConnect(SQLHWND window, SQLWCHAR* inString, SQLSMALLINT inLength, SQLWCHAR* outString,
                               SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr, SQLUSMALLINT completion);
    SQLRETURN sqlBrowseConnect(SQLWCHAR* inString, SQLSMALLINT inLength, SQLWCHAR* outString,
                               SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr);
    SQLRETURN sqlDisconnect();
    SQLRETURN sqlSetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
    SQLRETURN sqlGetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                SQLINTEGER* stringLengthPtr);
    SQLRETURN sqlSetConnectOption(SQLUSMALLINT option, SQLULEN value);
    SQLRETURN sqlGetConnectOption(SQLUSMALLINT option, SQLPOINTER value);
    SQLRETURN sqlGetInfo(SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                         SQLSMALLINT* stringLengthPtr);
    SQLRETURN sqlEndTran(SQLSMALLINT completionType);
    SQLRETURN sqlTransact(SQLUSMALLINT completionType);

    // Whether an information type or a connection attribute has a text value.
    bool textInfo(SQLUSMALLINT infoType) const;
    bool textAttribute(SQLINTEGER attribute) const;

    ODBCEnv* env() const { return env_; }
    bool connected() const { return connected_; }
    HiveConnection* hiveConnection() const { return hiveConnection_; }
    const QuintrelIdentifier& identifier() const { return *identifier_; }
    // The session's current database while connected, else the "Database" setting.
    SQLRETURN getDBName(WString& name) const;
    // The database the session is in: where it started, then the last one switched to (through
    // SQL_ATTR_CURRENT_CATALOG or a "use" statement). Empty when not connected.
    const WString& currentDatabase() const { return currentDatabase_; }
    // Runs "use" for a database on the session; raises the server's failure.
    void useDatabase(const WString& name);
    // Called with the text of every statement the server ran: follows a "use <name>" of the application.
    void noteStatement(const WString& sql);
    // True when "Use_Escape" is exactly "true".
    bool useEscape();
    // Size reported for string columns: "StrColSize" (connection string or data source) when positive, else
    // 4096.
    int strColSize();
    // Most bytes of one text or binary value that a bound column receives ("FieldBufferSize", default
    // 10 MiB; 0: no limit).
    SQLLEN fieldBufferSize() const;
    void addStatement(ODBCStatement* statement);
    void removeStatement(ODBCStatement* statement);
    // The oldest statement still allocated on this connection, or null.
    ODBCStatement* firstStatement() const;
    size_t statementCount() const;
    // The record the client library fills when one of the connection's calls fails.
    _hive_err_info& clientError() { return clientError_; }

  private:
    struct DsnInfo {
        WString dsn;
        int32_t strColSize = -1;
    };

    SQLRETURN connect();
    void prompt();
    // Hands the LogLevel and LogPath settings to the process's logging.
    void useLogKeys();
    // Reports the first missing required key as the failure of a connect call.
    [[noreturn]] void failMissingKey(const WString& key, int errorId);
    // Takes the first statement off the list, or null.
    ODBCStatement* takeFirstStatement();

    HiveConnection* hiveConnection_ = nullptr;
    _hive_err_info clientError_{};
    std::unique_ptr<DsnInfo> dsnInfo_;
    ODBCEnv* env_;
    // Statements are allocated and freed from any thread.
    mutable std::mutex statementsMutex_;
    // In allocation order; a vector, so that a statement costs a pointer here and no list node.
    std::vector<ODBCStatement*> statements_;
    bool connected_ = false;
    std::unique_ptr<QuintrelIdentifier> identifier_;
    std::unique_ptr<ODBCTransaction> transaction_;
    std::unique_ptr<ODBCDriverInfo> driverInfo_;
    std::atomic<bool> escapeEnabled_{false};
    WString currentDatabase_;
    // SQL_ATTR_CURRENT_CATALOG set before connecting: the database the next session starts in.
    WString pendingCatalog_;
    // Reported with SQL_SUCCESS_WITH_INFO (01000) by a connect that succeeds.
    WString connectWarning_;
    void* setupLibrary_ = nullptr;
    DriverPromptFunction* driverPrompt_ = nullptr;
    HandleRegistration registration_{this, HandleKind::Dbc};
};

}  // namespace quintrel
