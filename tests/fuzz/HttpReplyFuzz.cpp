// The HTTP transport's reply reader: status line, headers (cookies, Connection: close, the body's length
// or chunks), the retry of a refused cookie, and the Thrift reply in the body read under the wire limits.
// Input: one option byte (the size of the pieces the peer's bytes arrive in), then everything the server
// sends on the connection; the client makes two calls.
#include <thrift/TApplicationException.h>

#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "protocol/HttpClientTransport.h"
#include "protocol/WireLimits.h"
#include "protocol/gen-cpp/TCLIService.h"

using namespace quintrel::cli;
using apache::thrift::TException;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quintrel::fuzz::Options options(data, size);
    static const uint32_t pieces[] = {0xffffffffu, 1, 2, 7, 64, 1000};
    const uint32_t piece = pieces[options.next() % (sizeof pieces / sizeof pieces[0])];

    auto peer = std::make_shared<quintrel::fuzz::ScriptedPeer>(data, size, piece);
    auto http = std::make_shared<quintrel::http::HttpClientTransport>(
        peer, "localhost", "/cliservice", std::map<std::string, std::string>{{"X-Fuzz", "1"}},
        [] { return quintrel::http::basicAuthorization("user", "secret"); });
    TCLIServiceClient client(makeBinaryProtocol(http));
    for (int call = 0; call < 2; ++call) {
        try {
            TExecuteStatementReq request;
            request.statement = "select 1";
            client.send_ExecuteStatement(request);
            TExecuteStatementResp reply;
            client.recv_ExecuteStatement(reply);
        } catch (const TException&) {
        }
    }
    return 0;
}
