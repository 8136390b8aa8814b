// Writes the seed corpora of the reply targets (row_block, replies, http_reply, sasl) into a directory:
//   fuzz_seeds <dir>   ->  <dir>/<target>/<seed>
// The seeds are committed; run this again only when the protocol changes.
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "protocol/gen-cpp/TCLIService.h"

using namespace quintrel::cli;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TMemoryBuffer;

namespace {

std::filesystem::path root;

// Creates the target's directory on every call, so seeds can be written in any order, and replaces
// any file already under that name.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(root / target);
    std::ofstream(root / target / name, std::ios::binary) << bytes;
}

// Whatever `write` puts through a binary protocol.
std::string bytesOf(const std::function<void(TBinaryProtocol&)>& write) {
    // The memory buffer grows as the protocol writes into it, so the string returned holds exactly
    // the bytes `write` produced.
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    write(protocol);
    return buffer->getBufferAsString();
}

// Wraps a service result in a message envelope with sequence id 1; `Result` needs only a `write`
// that takes a protocol pointer.
template <typename Result>
std::string message(const char* name, const Result& result,
                    TMessageType type = apache::thrift::protocol::T_REPLY) {
    return bytesOf([&](TBinaryProtocol& p) {
        p.writeMessageBegin(name, type, 1);
        result.write(&p);
        p.writeMessageEnd();
    });
}

// The option byte that leads a fuzz input.
std::string tag(int option) {
    return std::string(1, static_cast<char>(option));
}

// Big-endian, most significant byte first: 0x00000105 gives the bytes 00 00 01 05, the order used
// by the SASL lengths and frame lengths below.
std::string be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// Only the status code is set, so the optional message fields stay unset.
TStatus success() {
    TStatus status;
    status.statusCode = TStatusCode::SUCCESS_STATUS;
    return status;
}

// Three rows of every column type, with nulls.
TRowSet everyType() {
    // Each column's nulls is the single byte 0x02, which sets only bit 1 of the bitmap; the i16
    // column instead gets an empty bitmap.
    TRowSet rows;
    rows.startRowOffset = 0;
    rows.__isset.columns = true;
    const std::string nulls(1, '\x02');
    TColumn c;
    c.__set_boolVal(TBoolColumn());
    c.boolVal.values = {true, false, true};
    c.boolVal.nulls = nulls;
    rows.columns.push_back(c);
    // Each column starts from a fresh TColumn, so only one union member and its isset flag are
    // ever present.
    c = TColumn();
    c.__set_byteVal(TByteColumn());
    c.byteVal.values = {1, -2, 3};
    c.byteVal.nulls = nulls;
    rows.columns.push_back(c);
    c = TColumn();
    c.__set_i16Val(TI16Column());
    c.i16Val.values = {300, -300, 0};
    c.i16Val.nulls = "";
    rows.columns.push_back(c);
    c = TColumn();
    c.__set_i32Val(TI32Column());
    c.i32Val.values = {70000, -1, 2};
    c.i32Val.nulls = nulls;
    rows.columns.push_back(c);
    c = TColumn();
    c.__set_i64Val(TI64Column());
    c.i64Val.values = {1LL << 40, -5, 6};
    c.i64Val.nulls = nulls;
    rows.columns.push_back(c);
    c = TColumn();
    c.__set_doubleVal(TDoubleColumn());
    c.doubleVal.values = {1.5, -0.25, 1e300};
    c.doubleVal.nulls = nulls;
    rows.columns.push_back(c);
    c = TColumn();
    c.__set_stringVal(TStringColumn());
    c.stringVal.values = {"alpha", "", "gamma"};
    c.stringVal.nulls = nulls;
    rows.columns.push_back(c);
    c = TColumn();
    c.__set_binaryVal(TBinaryColumn());
    // The length is given because the literal starts with a NUL byte; without it the string would
    // be empty.
    c.binaryVal.values = {std::string("\0\1", 2), "x", ""};
    c.binaryVal.nulls = nulls;
    rows.columns.push_back(c);
    return rows;
}

// `hasMoreRows` is always set, but `results` only when `withRows` is true, which leaves the row
// set field absent from the written struct.
TCLIService_FetchResults_result fetchResult(bool withRows, bool more) {
    TCLIService_FetchResults_result result;
    result.__isset.success = true;
    result.success.status = success();
    result.success.__set_hasMoreRows(more);
    if (withRows) result.success.__set_results(everyType());
    return result;
}

void rowBlockSeeds() {
    // Row block seeds hold the bare result struct with no message envelope, which is what that
    // target reads after its option byte; the same bytes appear under option 0x01 and 0x00 to
    // reach both its framed and its stream paths.
    const std::string rows = bytesOf([](TBinaryProtocol& p) { fetchResult(true, true).write(&p); });
    put("row_block", "every-type-framed", tag(0x01) + rows);
    put("row_block", "every-type-stream", tag(0x00) + rows);
    TCLIService_FetchResults_result empty = fetchResult(false, false);
    // An empty TRowSet has no columns marked set, which gives a row set with zero columns.
    empty.success.__set_results(TRowSet());
    put("row_block", "no-columns", tag(0x01) + bytesOf([&](TBinaryProtocol& p) { empty.write(&p); }));
    // Sets neither `hasMoreRows` nor `results`, so the seed carries only the error status and its
    // optional messages.
    TCLIService_FetchResults_result failed;
    failed.__isset.success = true;
    failed.success.status.statusCode = TStatusCode::ERROR_STATUS;
    failed.success.status.__set_errorMessage("boom");
    failed.success.status.__set_sqlState("42000");
    failed.success.status.__set_infoMessages({"a", "b"});
    put("row_block", "error-status", tag(0x01) + bytesOf([&](TBinaryProtocol& p) { failed.write(&p); }));
}

// Fixed 16-byte values keep the seeds the same on every run.
THandleIdentifier handle() {
    THandleIdentifier id;
    id.guid = std::string(16, '\x11');
    id.secret = std::string(16, '\x22');
    return id;
}

// Shared by the reply seeds and the HTTP bodies, so both targets receive the same message.
std::string executeReply() {
    TCLIService_ExecuteStatement_result result;
    result.__isset.success = true;
    result.success.status = success();
    TOperationHandle operation;
    operation.operationId = handle();
    operation.operationType = TOperationType::EXECUTE_STATEMENT;
    operation.hasResultSet = true;
    result.success.__set_operationHandle(operation);
    return message("ExecuteStatement", result);
}

void replySeeds() {
    TCLIService_OpenSession_result open;
    open.__isset.success = true;
    open.success.status = success();
    open.success.serverProtocolVersion = TProtocolVersion::HIVE_CLI_SERVICE_PROTOCOL_V7;
    TSessionHandle session;
    session.sessionId = handle();
    open.success.__set_sessionHandle(session);
    open.success.__set_configuration({{"use:database", "default"}});
    put("replies", "open-session", tag(0x00) + message("OpenSession", open));

    put("replies", "execute", tag(0x01) + executeReply());

    // A single DECIMAL column with one qualifier, precision 12, exercises the nested type entry
    // and the qualifier map.
    TCLIService_GetResultSetMetadata_result metadata;
    metadata.__isset.success = true;
    metadata.success.status = success();
    TTableSchema schema;
    TColumnDesc column;
    column.columnName = "d";
    TTypeEntry entry;
    TPrimitiveTypeEntry primitive;
    primitive.type = TTypeId::DECIMAL_TYPE;
    TTypeQualifiers qualifiers;
    TTypeQualifierValue precision;
    precision.__set_i32Value(12);
    qualifiers.qualifiers["precision"] = precision;
    primitive.__set_typeQualifiers(qualifiers);
    entry.__set_primitiveEntry(primitive);
    column.typeDesc.types.push_back(entry);
    column.position = 1;
    schema.columns.push_back(column);
    metadata.success.__set_schema(schema);
    put("replies", "metadata", tag(0x02) + message("GetResultSetMetadata", metadata));

    put("replies", "fetch", tag(0x03) + message("FetchResults", fetchResult(true, false)));

    TCLIService_GetOperationStatus_result status;
    status.__isset.success = true;
    status.success.status = success();
    status.success.__set_operationState(TOperationState::FINISHED_STATE);
    put("replies", "operation-status", tag(0x04) + message("GetOperationStatus", status));

    TCLIService_GetInfo_result info;
    info.__isset.success = true;
    info.success.status = success();
    info.success.infoValue.__set_stringValue("Quintrel");
    put("replies", "info", tag(0x05) + message("GetInfo", info));

    // Written with message type T_EXCEPTION, with the application exception in place of a result
    // struct.
    apache::thrift::TApplicationException failure(apache::thrift::TApplicationException::INTERNAL_ERROR,
                                                  "server failed");
    put("replies", "exception", tag(0x01) + bytesOf([&](TBinaryProtocol& p) {
                                    p.writeMessageBegin("ExecuteStatement",
                                                        apache::thrift::protocol::T_EXCEPTION, 1);
                                    failure.write(&p);
                                    p.writeMessageEnd();
                                }));
}

void httpSeeds() {
    const std::string body = executeReply();
    // Content-Length is taken from the body, so each response ends exactly where the next one
    // starts; the first seed sends two such responses back to back.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
    put("http_reply", "content-length", tag(0x00) + ok + ok);
    put("http_reply", "trickled", tag(0x01) + ok);

    std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: sid=abc; Path=/\r\n\r\n";
    // Chunk sizes are written in hex: for a 101-byte body, half is 50 and the header is "32", and
    // the second chunk has 51 bytes, "33". A zero-size chunk and a blank line end the body.
    const size_t half = body.size() / 2;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", half);
    chunked += size + body.substr(0, half) + "\r\n";
    std::snprintf(size, sizeof size, "%zx\r\n", body.size() - half);
    chunked += size + body.substr(half) + "\r\n0\r\n\r\n";
    put("http_reply", "chunked-cookie", tag(0x04) + chunked + ok);

    // The five-byte body matches the declared length of 5.
    const std::string refused = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 5\r\n\r\nnope!";
    const std::string withCookie =
        "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    // One response sets a cookie, a 401 refuses the next request, and a plain 200 follows.
    put("http_reply", "cookie-expired", tag(0x02) + withCookie + refused + ok);
    // A 100 Continue interim response comes before the real one, and the closing response is
    // followed by another complete one.
    put("http_reply", "continue-then-close",
        tag(0x03) +
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body + ok);
}

// A status byte, then the payload length as four big-endian bytes, then the payload: status 2 with
// "x" gives 02 00 00 00 01 'x'.
std::string saslMessage(uint8_t status, const std::string& payload) {
    return std::string(1, static_cast<char>(status)) + be32(static_cast<uint32_t>(payload.size())) + payload;
}

void saslSeeds() {
    const std::string fetch = message("FetchResults", fetchResult(true, false));
    // Each data frame is a big-endian length followed by the whole FetchResults message.
    const std::string frame = be32(static_cast<uint32_t>(fetch.size())) + fetch;
    const std::string complete = saslMessage(5, "");
    // PLAIN completes at once: the server's COMPLETE, then data frames.
    put("sasl", "plain", tag(0x00) + complete + frame + frame);
    // CAS and the token answer every challenge until the server completes.
    put("sasl", "cas", tag(0x01) + saslMessage(2, "challenge") + saslMessage(2, "") + complete + frame);
    // Tag 0x06 sets mechanism bits 0-1 to 2, which selects VELTRANE_TOKEN, and bits 2-4 to 1,
    // which selects the piece size 1, so the server's bytes arrive one at a time.
    put("sasl", "token-trickled", tag(0x06) + saslMessage(2, "x") + complete + frame);
    // One reply split over two frames, and an empty frame between.
    const size_t half = fetch.size() / 2;
    // The frame of length zero between the two halves must be passed over without ending the
    // reply.
    put("sasl", "split-frames",
        tag(0x00) + complete + be32(half) + fetch.substr(0, half) + be32(0) +
            be32(static_cast<uint32_t>(fetch.size() - half)) + fetch.substr(half));
    // Thrift's framed transport above SASL: the SASL frame holds the Thrift frame.
    const std::string inner = be32(static_cast<uint32_t>(fetch.size())) + fetch;
    // Tag 0x20 sets bit 5, which selects Thrift's framed transport; the outer SASL length counts
    // the inner four-byte length as well, so it is four more than the message size.
    put("sasl", "thrift-framed", tag(0x20) + complete + be32(static_cast<uint32_t>(inner.size())) + inner);
}

}  // namespace

// `root` must be assigned before any seed function runs, since every `put` writes under it; a
// wrong argument count exits with status 2 before anything is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    rowBlockSeeds();
    replySeeds();
    httpSeeds();
    saslSeeds();
    return 0;
}
