// Command-line options of quintrel-devserver.
#pragma once

#include <string>
#include <vector>

namespace quintrel::devserver {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 10000;
    std::string dataDir;  // empty: a temporary directory removed at exit
    bool framed = false;
    std::string usersFile;                        // PLAIN: lines user:password
    std::string anonymousPassword = "nobodyset";  // password of the user "anonymous"; empty disables it
    std::string ticketsFile;                      // CAS: lines "ticket [user]"
    std::string tokensFile;                       // VELTRANE_TOKEN: lines "token [user]"
    std::string keytab;                           // GSSAPI: service keytab (enables the mechanism)
    std::string gssapiHost = "localhost";         // host part of the service principal hive/<host>
    std::string tlsCert;                          // TLS: server certificate (PEM); with tlsKey enables TLS
    std::string tlsKey;                           // its private key (PEM)
    std::string tlsClientCa;              // CAs of client certificates; non-empty: clients must present one
    bool http = false;                    // the HTTP transport instead of SASL over the socket
    std::string httpPath = "cliservice";  // the path of the HTTP endpoint
    int cookieLifetimeMs = 3600000;       // lifetime of an HTTP session cookie; 0: no cookies
    std::string requiredHeader;           // HTTP: "Name: value" every request must carry (else 403)
    std::string loginLog;                 // HTTP: one line "login KIND USER" per login appended here
    bool sampleData = false;              // create the database "sample" when missing
    int statementDelayMs = 0;             // every statement waits this long (half PENDING, half RUNNING)
    int statusWaitMs = 100;               // how long GetOperationStatus waits for a state change
    std::vector<std::string> faults;
    int watchPid = 0;  // stop when this process is gone
    bool verbose = false;
    std::string statementLog;  // file that receives every statement text the server is sent
    bool standard = false;     // --dialect hiveserver2: only the standard service, standard type numbers
    int protocolVersion = 6;   // highest protocol version answered (0 = V1 ... 6 = V7)
    std::string requestLog;    // file that receives "Method id id ..." per call: the request fields set
};

// Parses argv; on --help or an error prints to stdout/stderr and returns false with exitCode set.
bool parseOptions(int argc, char** argv, ServerOptions& options, int& exitCode);

extern const char* const kUsage;

}  // namespace quintrel::devserver
