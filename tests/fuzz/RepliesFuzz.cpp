// The replies of the service read by the generated client under the wire limits, as one frame of the
// framed transport. Input: one byte choosing the call whose reply is read, then the whole message
// (header and result struct).
#include <thrift/TApplicationException.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "protocol/WireLimits.h"
#include "protocol/gen-cpp/TCLIService.h"

using namespace quintrel::cli;
using apache::thrift::TException;

namespace {

template <typename Reply>
std::function<void(TCLIServiceClient&)> receive(void (TCLIServiceClient::*method)(Reply&)) {
    return [method](TCLIServiceClient& client) {
        Reply reply;
        (client.*method)(reply);
    };
}

const std::function<void(TCLIServiceClient&)> kCalls[] = {
    receive(&TCLIServiceClient::recv_OpenSession),
    receive(&TCLIServiceClient::recv_ExecuteStatement),
    receive(&TCLIServiceClient::recv_GetResultSetMetadata),
    receive(&TCLIServiceClient::recv_FetchResults),
    receive(&TCLIServiceClient::recv_GetOperationStatus),
    receive(&TCLIServiceClient::recv_GetInfo),
    receive(&TCLIServiceClient::recv_CloseOperation),
    receive(&TCLIServiceClient::recv_CloseSession),
    receive(&TCLIServiceClient::recv_CancelOperation),
    receive(&TCLIServiceClient::recv_GetTables),
    receive(&TCLIServiceClient::recv_GetColumns),
    receive(&TCLIServiceClient::recv_GetTypeInfo),
    receive(&TCLIServiceClient::recv_PreCompileStatement),
    receive(&TCLIServiceClient::recv_ExecutePreCompiledStatement),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quintrel::fuzz::Options options(data, size);
    const auto& call = kCalls[options.next() % (sizeof kCalls / sizeof kCalls[0])];
    auto buffer = quintrel::fuzz::memoryOver(quintrel::fuzz::framed(data, size));
    auto protocol = makeBinaryProtocol(std::make_shared<TMeasuredFramedTransport>(buffer));
    TCLIServiceClient client(protocol);
    try {
        call(client);
    } catch (const TException&) {
    }
    return 0;
}
