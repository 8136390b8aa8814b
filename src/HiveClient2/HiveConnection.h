// One authenticated session with a server: settings, host list with failover, Kerberos login, the transport
// stack (socket, SASL, buffered or framed), the session and its start-up statements.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HiveClient2/HiveDialect.h"
#include "HiveClient2/hiveclient.h"
#include "protocol/HttpClientTransport.h"
#include "protocol/gen-cpp/TCLIService_types.h"

namespace apache {
namespace thrift {
namespace transport {
class TSocket;
class TTransport;
}  // namespace transport
}  // namespace thrift
}  // namespace apache

class TCLIServiceClientWrapper;
struct HiveTransportSettings;

// Settings keys the connection reads (canonical keys of the connection settings).
namespace HiveSettingKeys {
extern const char16_t* const DATABASE;
extern const char16_t* const HOST;
extern const char16_t* const PORT;
extern const char16_t* const FRAMED;
extern const char16_t* const MECH;
extern const char16_t* const USER;
extern const char16_t* const PASSWORD;
extern const char16_t* const FQDN;
extern const char16_t* const KUSER;
extern const char16_t* const KEYTAB;
extern const char16_t* const KRBCONF;
extern const char16_t* const TRANSTYPE;
extern const char16_t* const TICKET;
extern const char16_t* const TOKEN;
// Password of the anonymous login (mechanism "NONE"); "nobodyset" when absent or empty.
extern const char16_t* const ANONYMOUS_PASSWORD;
// Time limits in seconds: socket connect (and login when no login time limit is given), and the wait for
// any one reply; 0 means none.
extern const char16_t* const CONNECT_TIMEOUT;
extern const char16_t* const READ_TIMEOUT;
// Set by the connection handle from SQL_ATTR_LOGIN_TIMEOUT and SQL_ATTR_CONNECTION_TIMEOUT (seconds).
extern const char16_t* const LOGIN_TIMEOUT;
extern const char16_t* const CONNECTION_TIMEOUT;
// "Quintrel" (default) or "HiveServer2": which dialect of the service the server speaks.
extern const char16_t* const SERVER_DIALECT;
// "1": the next block of a result is fetched while the application reads the current one.
extern const char16_t* const READ_AHEAD;
// Bytes of rows one block of a result may hold: the rows asked per fetch follow the size of the rows read.
extern const char16_t* const FETCH_BLOCK_BYTES;
}  // namespace HiveSettingKeys

extern const char* const HIVE_DEFAULT_ANONYMOUS_PASSWORD;
// Default socket connect time limit, in seconds.
constexpr int HIVE_DEFAULT_CONNECT_TIMEOUT_S = 15;
// Reply wait of a status poll when no other limit is set, in milliseconds: the server answers status
// polls at once (or after a short wait of its own), so a silent server is found out.
constexpr int HIVE_STATUS_POLL_TIMEOUT_MS = 60000;
// Bytes of rows one fetched block may hold unless the FetchBlockBytes key says otherwise.
constexpr size_t HIVE_DEFAULT_FETCH_BLOCK_BYTES = 64 * 1024 * 1024;

class HiveConnection {
  public:
    HiveConnection(HiveSettings settings, std::set<HiveText> sessionSettings);
    // Copies the settings only (no session settings, host, cache or server state): the cancel connection.
    HiveConnection(const HiveConnection& other);
    HiveConnection& operator=(const HiveConnection&) = delete;
    ~HiveConnection();

    // Creates the client, connects (failover over the host list) and runs the start-up statements.
    void initialize();
    void connect();
    // SASL mechanism name for the settings; may rewrite user and password.
    std::string getMech();
    void createTransport();
    void openSession();
    void openWithRetries();
    void initSession();
    void close();

    std::shared_ptr<TCLIServiceClientWrapper> getClient() const { return client_; }
    std::shared_ptr<quintrel::cli::TOpenSessionResp> getSession() const { return session_; }
    std::string getDatabase() const { return database_; }
    const HiveDialect& dialect() const { return dialect_; }
    // The protocol version the server answered at the last OpenSession.
    int serverProtocolVersion() const { return serverProtocol_; }
    // Whether results read their next block ahead (the ReadAhead key).
    bool readAhead() const { return readAhead_; }
    // The byte budget of one fetched block (0: rows are asked by count only).
    size_t fetchBlockBytes() const { return fetchBlockBytes_; }
    std::recursive_mutex& getLock() { return lock_; }

    // Host pieces of a host list: braces around the whole list dropped, split at every comma keeping empty
    // pieces, a trailing empty piece dropped. Fails when nothing is left.
    static std::vector<std::string> splitHosts(std::string& hosts);
    // The instance part of a principal primary/instance@realm, or false when it does not have that form.
    static bool instanceOfPrincipal(const std::string& principal, std::string& instance);

    const std::string& getCurrentHost() const { return currentHost_; }
    void setCurrentHost(const std::string& host) { currentHost_ = host; }
    const std::string& getUser() const { return user_; }
    int getPort() const { return port_; }
    bool isFramed() const { return framed_ == "1"; }
    const std::string& getKrbCachePath() const { return krbCachePath_; }

    // Socket time limits in milliseconds for every later transport (0: none): connect, and the wait for a
    // reply.
    void setSocketTimeouts(int connectMs, int sendRecvMs);
    // Login time limit per host in milliseconds (0: none).
    void setLoginTimeout(int ms) { loginTimeoutMs_ = ms; }
    // SQL_ATTR_CONNECTION_TIMEOUT: the limit of every request and its reply, in milliseconds (0: none).
    void setRequestTimeout(int ms) { requestTimeoutMs_ = ms; }
    // The time left to a statement's query limit, which bounds its status polls (0: none). Set around a poll
    // under the connection's lock.
    void setStatusPollLimit(int ms) { statusPollLimitMs_ = ms; }
    // True when the last status poll's reply limit was the statement's query limit.
    bool pollLimitedByQuery() const { return pollLimitedByQuery_; }
    // Applies the reply limit of the next request to the socket (status polls have a default limit).
    void beginRequest(bool statusPoll);
    // Closes the current transport and its socket, whatever the transport's own close does.
    void closeTransport();
    bool isTransportOpen() const;
    // True when the transport is closed or the server has closed its end (nothing was sent yet).
    bool linkBroken();
    // Breaks a read that another thread is blocked in (the socket is shut down; the next call repairs).
    void interrupt();

    // Reconnects (host failover included) and restores the session: current database, transaction type,
    // session settings and the "set"s sent through this connection. Failure marks the connection dead and
    // raises a link failure (08S01).
    void repair();
    bool isRepairing() const { return repairing_; }
    bool isDead() const { return dead_; }
    void markDead() { dead_ = true; }
    // Records the session state a successful statement changed ("use db", "set key=value").
    void noteStatement(const std::string& sql);
    std::string currentDatabase() const;
    // Cancels an operation of this connection's session over a second connection of its own (opened on
    // first use, kept until close), without waiting for this connection's lock.
    void cancelOperation(const quintrel::cli::TOperationHandle& operation, int timeoutMs);
    // The same for every running operation of the session (a statement run synchronously has no handle
    // yet); only for a dialect that cancels by session.
    void cancelSessionOperations(int timeoutMs);

    // Whether the text is provably one statement that changes no data (a query, a listing, "use", "set"), so
    // that its operation may run it again after its reply was lost.
    static bool isRepeatable(const std::string& sql);

  private:
    // The Authorization header of an HTTP login for the mechanism, and (Kerberos) the check of the server's
    // proof in the reply.
    quintrel::http::Authorizer httpAuthorizer(quintrel::http::ReplyCheck* replyCheck = nullptr);
    // A WARN line when a password, token or ticket is about to cross the network without TLS.
    void warnOnPlainTextSecret(const std::string& mechanism) const;
    // The time limit of one HTTP request with its whole reply (0: none); nothing on other transports.
    void applyExchangeLimit(int ms);
    void kerberosLogin();
    void kerberosLogout();
    void removeKrbCacheDirectory();
    // Opens the transport for the current host with the time limits of one attempt.
    void openTransport(int connectMs, int ioMs);
    void closeCancelConnection();
    void cancelOverSecondLink(int timeoutMs, const std::function<void(TCLIServiceClientWrapper&)>& call);

    std::shared_ptr<apache::thrift::transport::TSocket> socket_;
    std::shared_ptr<TCLIServiceClientWrapper> client_;
    std::shared_ptr<quintrel::cli::TOpenSessionResp> session_;
    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    std::recursive_mutex lock_;

    std::string database_, hosts_, currentHost_, framed_, mech_, user_, password_, fqdn_, kuser_, keytab_,
        krbConf_, transType_, ticket_, token_, anonymousPassword_;
    int port_ = 0;
    HiveDialect dialect_;
    std::atomic<int> serverProtocol_{HiveDialect::kOfferedProtocol};
    std::shared_ptr<const HiveTransportSettings> transportSettings_;
    std::string krbCacheDir_, krbCachePath_;
    std::set<std::string> sessionSettings_;

    int connectTimeoutMs_ = HIVE_DEFAULT_CONNECT_TIMEOUT_S * 1000;
    int sendRecvTimeoutMs_ = 0;
    int loginTimeoutMs_ = 0;
    std::atomic<int> requestTimeoutMs_{0};
    int statusPollLimitMs_ = 0;
    bool pollLimitedByQuery_ = false;
    std::atomic<bool> dead_{false};
    bool repairing_ = false;
    bool readAhead_ = false;
    size_t fetchBlockBytes_ = HIVE_DEFAULT_FETCH_BLOCK_BYTES;

    // Guards the socket pointer against a concurrent interrupt.
    std::mutex socketMutex_;
    // The send and receive limit the socket has now (ms, 0: none).
    int appliedIoMs_ = -1;
    // Session state to restore after a reconnect.
    mutable std::mutex stateMutex_;
    std::string currentDatabase_;
    std::vector<std::pair<std::string, std::string>> replayedSettings_;

    std::mutex cancelMutex_;
    std::unique_ptr<HiveConnection> cancelConnection_;
};
