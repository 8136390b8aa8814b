/*
 * Turns the command line into a ServerOptions in one pass over argv. A flag either sets a bool or
 * takes the next argument through the value and number helpers. Any bad or missing argument prints
 * a message and the usage text to stderr and stops parsing at once. After the loop, the TLS flags
 * are checked against each other, so the order they appear in does not matter. A flag given twice
 * keeps its last value, except --fault, whose rules pile up.
 */
#include "ServerOptions.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace quintrel::devserver {

// Printed alone to stdout for --help, and after the error message to stderr for every parse
// failure.
const char* const kUsage =
    "usage: quintrel-devserver [options]\n"
    "  --port N                  TCP port (default 10000; 0 picks a free port)\n"
    "  --host ADDRESS            address to listen on (default 127.0.0.1)\n"
    "  --data-dir DIR            one SQLite file per database (default: a temporary directory removed at "
    "exit)\n"
    "  --framed                  framed transport inside the SASL frames (default: buffered)\n"
    "  --users-file FILE         PLAIN users, lines user:password\n"
    "  --anonymous-password PW   password of the user \"anonymous\" (default nobodyset; empty disables it)\n"
    "  --tickets-file FILE       CAS tickets, lines \"ticket [user]\"\n"
    "  --tokens-file FILE        VELTRANE_TOKEN tokens, lines \"token [user]\"\n"
    "  --keytab FILE             enables GSSAPI with this keytab (service hive/<gssapi-host>)\n"
    "  --gssapi-host NAME        host name of the service principal (default localhost)\n"
    "  --tls-cert FILE           TLS with this server certificate (PEM); needs --tls-key\n"
    "  --tls-key FILE            private key of the TLS certificate (PEM)\n"
    "  --tls-client-ca FILE      clients must present a certificate signed by one of these CAs\n"
    "  --http                    the HTTP transport (Thrift messages as POSTs) instead of SASL\n"
    "  --http-path PATH          path of the HTTP endpoint (default cliservice)\n"
    "  --cookie-lifetime-ms N    lifetime of an HTTP session cookie (default 3600000; 0: no cookies)\n"
    "  --require-header 'N: V'   HTTP: requests without this header are answered 403\n"
    "  --login-log FILE          HTTP: appends \"login KIND USER CONNECTION COOKIE\" per login\n"
    "  --sample-data             create the database \"sample\" when it is missing\n"
    "  --statement-delay-ms N    every statement waits N ms before it runs (half PENDING, half RUNNING)\n"
    "  --status-wait-ms N        GetOperationStatus waits up to N ms for a state change (default 100)\n"
    "  --fault RULE              arm a fault (repeatable): ACTION:METHOD[:N[:ARG]], see README\n"
    "  --watch-pid PID           stop when process PID has ended\n"
    "  --verbose                 log connections, calls and errors to stderr\n"
    "  --statement-log FILE      append every statement text received (one line each) to FILE\n"
    "  --dialect NAME            quintrel (default) or hiveserver2: the standard service only (standard\n"
    "                            type numbers, no extension methods, no system database)\n"
    "  --protocol-version N      answer at most protocol version N (0 = V1 ... 6 = V7, the default);\n"
    "                            before V6 (5) rows travel row by row\n"
    "  --request-log FILE        append \"Method id id ...\" per call: the ids of the request fields set\n"
    "  --help                    this text\n";

// Returns true only when every argument parsed and the TLS pairing checks pass. It returns false
// both for --help (exitCode 0) and for errors (exitCode 2), so the caller must read exitCode to
// tell them apart.
bool parseOptions(int argc, char** argv, ServerOptions& options, int& exitCode) {
    exitCode = 0;
    // Returns false so that each error branch can end with a single "return fail(...)".
    auto fail = [&exitCode](const std::string& message) {
        std::cerr << "quintrel-devserver: " << message << "\n" << kUsage;
        exitCode = 2;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argv element by advancing the shared index i. It does not check what that
        // element looks like, so "--host --port" stores "--port" as the host.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Accepts a decimal from 0 to 1000000000; an empty text, trailing characters ("10x") or a
        // negative value fail. The empty check is needed because strtol on "" leaves end at the
        // terminating NUL. Leading spaces and a "+" sign pass, as strtol allows them.
        auto number = [&](int& out) {
            std::string text;
            if (!value(text)) return false;
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || n < 0 || n > 1000000000) return false;
            out = static_cast<int>(n);
            return true;
        };
        // Scratch value for the flags whose argument is checked or collected instead of stored
        // directly (--fault, --dialect).
        std::string text;
        // Not an error: nothing is parsed further and exitCode stays 0.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return false;
        } else if (arg == "--port") {
            // number allows up to 1000000000, so the port range is checked here: "--port 70000"
            // passes number and fails this test.
            if (!number(options.port) || options.port > 65535)
                return fail("--port needs a number from 0 to 65535");
        } else if (arg == "--host") {
            if (!value(options.host)) return fail("--host needs an address");
        } else if (arg == "--data-dir") {
            if (!value(options.dataDir)) return fail("--data-dir needs a directory");
        } else if (arg == "--framed") {
            options.framed = true;
        } else if (arg == "--users-file") {
            if (!value(options.usersFile)) return fail("--users-file needs a file");
        } else if (arg == "--anonymous-password") {
            if (!value(options.anonymousPassword)) return fail("--anonymous-password needs a value");
        } else if (arg == "--tickets-file") {
            if (!value(options.ticketsFile)) return fail("--tickets-file needs a file");
        } else if (arg == "--tokens-file") {
            if (!value(options.tokensFile)) return fail("--tokens-file needs a file");
        } else if (arg == "--keytab") {
            if (!value(options.keytab)) return fail("--keytab needs a file");
        } else if (arg == "--gssapi-host") {
            if (!value(options.gssapiHost)) return fail("--gssapi-host needs a name");
        } else if (arg == "--tls-cert") {
            if (!value(options.tlsCert)) return fail("--tls-cert needs a file");
        } else if (arg == "--tls-key") {
            if (!value(options.tlsKey)) return fail("--tls-key needs a file");
        } else if (arg == "--tls-client-ca") {
            if (!value(options.tlsClientCa)) return fail("--tls-client-ca needs a file");
        } else if (arg == "--http") {
            options.http = true;
        } else if (arg == "--http-path") {
            if (!value(options.httpPath)) return fail("--http-path needs a path");
        } else if (arg == "--cookie-lifetime-ms") {
            if (!number(options.cookieLifetimeMs)) return fail("--cookie-lifetime-ms needs a number");
        } else if (arg == "--require-header") {
            if (!value(options.requiredHeader)) return fail("--require-header needs 'Name: value'");
        } else if (arg == "--login-log") {
            if (!value(options.loginLog)) return fail("--login-log needs a file");
        } else if (arg == "--sample-data") {
            options.sampleData = true;
        } else if (arg == "--statement-delay-ms") {
            if (!number(options.statementDelayMs)) return fail("--statement-delay-ms needs a number");
        } else if (arg == "--status-wait-ms") {
            if (!number(options.statusWaitMs)) return fail("--status-wait-ms needs a number");
        } else if (arg == "--fault") {
            if (!value(text)) return fail("--fault needs a rule");
            // Each rule is kept as raw text in command-line order and is parsed elsewhere.
            options.faults.push_back(text);
        } else if (arg == "--watch-pid") {
            if (!number(options.watchPid)) return fail("--watch-pid needs a process id");
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--statement-log") {
            if (!value(options.statementLog)) return fail("--statement-log needs a file");
        } else if (arg == "--dialect") {
            // Only the two names are accepted. "quintrel" sets standard back to false, so the last
            // --dialect wins.
            if (!value(text) || (text != "quintrel" && text != "hiveserver2"))
                return fail("--dialect needs quintrel or hiveserver2");
            options.standard = text == "hiveserver2";
        } else if (arg == "--protocol-version") {
            // The upper bound 6 is checked here because number only rejects negatives.
            if (!number(options.protocolVersion) || options.protocolVersion > 6)
                return fail("--protocol-version needs a number from 0 to 6");
        } else if (arg == "--request-log") {
            if (!value(options.requestLog)) return fail("--request-log needs a file");
        } else {
            return fail("unknown option " + arg);
        }
    }
    // Both TLS files or neither: exactly one empty path means a certificate without its key or the
    // reverse.
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return fail("--tls-cert and --tls-key go together");
    // Client certificate checking only makes sense on a TLS listener.
    if (!options.tlsClientCa.empty() && options.tlsCert.empty())
        return fail("--tls-client-ca needs --tls-cert");
    return true;
}

}  // namespace quintrel::devserver
