// The SASL client negotiation and the data frames after it, against a scripted server. Input: one option
// byte (bits 0-1: the mechanism, PLAIN through libsasl2, CAS or VELTRANE_TOKEN; bits 2-4: the size of the
// pieces the server's bytes arrive in; bit 5: Thrift's framed transport above SASL, else the buffered
// one), then everything the server sends: negotiation messages, then data frames holding a FetchResults
// reply, which is read as the driver reads it.
#include <thrift/TApplicationException.h>

#include <map>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "protocol/RowBlock.h"
#include "protocol/TSasl.h"
#include "protocol/TSaslTransport.h"
#include "protocol/WireLimits.h"

using namespace quintrel;
using apache::thrift::TException;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quintrel::fuzz::Options options(data, size);
    const uint8_t flags = options.next();
    static const uint32_t pieces[] = {0xffffffffu, 1, 3, 5, 64, 4096, 0xffffffffu, 0xffffffffu};
    const uint32_t piece = pieces[(flags >> 2) & 7];

    auto peer = std::make_shared<fuzz::ScriptedPeer>(data, size, piece);
    auto callbacks =
        std::make_shared<const sasl::SaslCallbacks>("user", "secret", QUINTREL_FUZZ_SASL_PLUGIN_DIR);
    const std::map<std::string, std::string> noProperties;
    std::shared_ptr<sasl::TSasl> mechanism;
    try {
        switch (flags & 3) {
            case 1:
                mechanism = std::make_shared<sasl::TCasSaslClient>("CAS", "", "hive", "localhost",
                                                                   noProperties, callbacks);
                break;
            case 2:
                mechanism = std::make_shared<sasl::TVeltraneTokenSaslClient>(
                    "VELTRANE_TOKEN", "", "hive", "localhost", noProperties, callbacks);
                break;
            default:
                mechanism = std::make_shared<sasl::TSaslClient>("PLAIN", "", "hive", "localhost",
                                                                noProperties, callbacks);
        }
    } catch (const std::exception& e) {
        fuzz::fail(std::string("no SASL client: ") + e.what());
    }
    auto sasl = std::make_shared<sasl::TSaslClientTransport>(mechanism, peer);
    std::shared_ptr<apache::thrift::transport::TTransport> transport;
    if (flags & 32) {
        transport = std::make_shared<cli::TMeasuredFramedTransport>(sasl);
    } else {
        transport = std::make_shared<cli::TMeasuredBufferedTransport>(sasl, 512);
    }
    try {
        sasl->open();
    } catch (const TException&) {
        return 0;
    }
    for (int reply = 0; reply < 2; ++reply) {
        try {
            cli::TBoundedBinaryProtocol protocol(transport);
            std::string name;
            apache::thrift::protocol::TMessageType type;
            int32_t sequence = 0;
            protocol.readMessageBegin(name, type, sequence);
            cli::FetchReply fetched;
            cli::RowBlock block;
            cli::readFetchResultsResult(protocol, fetched, block);
            protocol.readMessageEnd();
            transport->readEnd();
        } catch (const TException&) {
            return 0;
        }
    }
    return 0;
}
