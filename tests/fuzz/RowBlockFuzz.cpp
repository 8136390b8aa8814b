// The row-set decoder of FetchResults replies, fed the result struct of a reply. Input: one option byte
// (bit 0: the bytes come as one frame that the decoder can measure, else as a bare stream like the HTTP
// body), then the struct. Every value of a block the decoder takes must be readable, and a reply the
// generated code takes too must decode the same (in its plain form) through both.
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "protocol/RowBlock.h"
#include "protocol/WireLimits.h"
#include "protocol/gen-cpp/TCLIService.h"

using namespace quintrel::cli;
using apache::thrift::TException;
using quintrel::fuzz::fail;

namespace {

std::shared_ptr<apache::thrift::transport::TTransport> transportOver(const uint8_t* data, size_t size,
                                                                     bool frame) {
    if (!frame) return quintrel::fuzz::memoryOver(std::string(reinterpret_cast<const char*>(data), size));
    return std::make_shared<TMeasuredFramedTransport>(
        quintrel::fuzz::memoryOver(quintrel::fuzz::framed(data, size)));
}

// Reads every value of the block, so that a wrong offset or count shows as a memory error.
size_t touchAll(const RowBlock& block) {
    size_t sum = 0;
    for (size_t c = 0; c < block.columnCount(); ++c) {
        const RowBlock::Column& column = block.column(c);
        for (size_t row = 0; row < column.count; ++row) {
            sum += block.isNull(c, row);
            const size_t width = RowBlock::widthOf(column.kind);
            if (width) {
                unsigned char value[8];
                std::memcpy(value, block.fixed(c, row), width);
                sum += value[0];
            } else if (column.kind != RowBlock::KIND_NONE) {
                size_t length = 0;
                const char* bytes = block.bytes(c, row, &length);
                if (length) sum += static_cast<unsigned char>(bytes[length - 1]);
            }
        }
    }
    return sum;
}

bool sameValues(const RowBlock& a, const RowBlock& b) {
    if (a.columnCount() != b.columnCount() || a.startRowOffset() != b.startRowOffset()) return false;
    for (size_t c = 0; c < a.columnCount(); ++c) {
        const RowBlock::Column& x = a.column(c);
        const RowBlock::Column& y = b.column(c);
        if (x.kind != y.kind || x.count != y.count || x.nullBytes != y.nullBytes) return false;
        for (size_t row = 0; row < x.count; ++row) {
            if (a.isNull(c, row) != b.isNull(c, row)) return false;
            const size_t width = RowBlock::widthOf(x.kind);
            if (width) {
                if (std::memcmp(a.fixed(c, row), b.fixed(c, row), width) != 0) return false;
            } else if (x.kind != RowBlock::KIND_NONE) {
                size_t lengthA = 0;
                size_t lengthB = 0;
                const char* bytesA = a.bytes(c, row, &lengthA);
                const char* bytesB = b.bytes(c, row, &lengthB);
                if (lengthA != lengthB || (lengthA && std::memcmp(bytesA, bytesB, lengthA) != 0))
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quintrel::fuzz::Options options(data, size);
    const bool frame = options.next() & 1;

    RowBlock block;
    FetchReply reply;
    bool decoded = false;
    try {
        TBoundedBinaryProtocol protocol(transportOver(data, size, frame));
        readFetchResultsResult(protocol, reply, block);
        decoded = true;
    } catch (const TException&) {
    }
    if (!decoded) return 0;
    touchAll(block);

    // The generated code on the same bytes, under the same limits. It is stricter where the decoder only
    // skips (the row-oriented list) and more lenient where the decoder checks types, so only replies both
    // take are compared.
    TFetchResultsResp generated;
    try {
        TBoundedBinaryProtocol protocol(transportOver(data, size, frame));
        TCLIService_FetchResults_presult result;
        result.success = &generated;
        result.read(&protocol);
        if (result.__isset.success != reply.success) fail("the decoders disagree on the success field");
    } catch (const TException&) {
        return 0;
    }
    if (!reply.success) return 0;
    // The generated code keeps any number in an enum field: compared as stored, never loaded as the enum.
    if (std::memcmp(&generated.status.statusCode, &reply.status.statusCode, sizeof reply.status.statusCode) !=
        0)
        fail("the decoders disagree on the status");
    generated.status.statusCode = TStatusCode::SUCCESS_STATUS;
    // Duplicate fields merge in the generated code and replace in the decoder: the generated reply is
    // written again in its one plain form, which both must read alike.
    const auto written = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    {
        apache::thrift::protocol::TBinaryProtocol writer(written);
        TCLIService_FetchResults_result result;
        result.success = generated;
        result.__isset.success = true;
        result.write(&writer);
    }
    const std::string plain = written->getBufferAsString();
    RowBlock again;
    FetchReply replyAgain;
    try {
        TBoundedBinaryProtocol protocol(
            transportOver(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), frame));
        readFetchResultsResult(protocol, replyAgain, again);
    } catch (const TException& e) {
        fail(std::string("the decoder refused what the generated code wrote: ") + e.what());
    }
    if (generated.hasMoreRows != replyAgain.hasMoreRows ||
        generated.__isset.results != replyAgain.hasResults) {
        fail("the decoders disagree on the reply's fields");
    }
    if (replyAgain.hasResults) {
        RowBlock expected;
        expected.assign(generated.results);
        if (!sameValues(again, expected)) fail("the decoders disagree on the row set");
    }

    // Copies and single rows, as the fetch makes them.
    RowBlock copy(block);
    RowBlock row;
    for (size_t c = 0; c < copy.columnCount(); ++c) {
        const size_t count = copy.column(c).count;
        if (count) {
            row.assignRow(copy, count - 1);
            touchAll(row);
        }
    }
    return 0;
}
