/*
 * Accepts TCP connections and serves each one on its own thread, running the Thrift CLI service
 * over either the SASL transport or HTTP, optionally inside TLS. run polls the listening socket
 * and a wake pipe and reaps finished threads; when stopping, it shuts down every socket and joins
 * the threads. Each call goes through FaultingProcessor, which can copy the arguments to log their
 * field ids or to act as a standard server, and then applies any fault armed in ServerState before
 * dispatching. FetchResults writes rows already encoded from SQLite straight into the reply and
 * falls back to the generated handler otherwise.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <thrift/TApplicationException.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportUtils.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "Http.h"

namespace quintrel::devserver {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

// Thrown by an injected "drop": the connection closes without an answer.
struct DropConnection {};

// Builds a four-byte big-endian length, the header used both by Thrift's framed transport and by
// SASL data frames. It is used to hand-build bytes sent around the transports.
std::string frameHeader(uint32_t length) {
    std::string h(4, '\0');
    h[0] = static_cast<char>(length >> 24);
    h[1] = static_cast<char>(length >> 16);
    h[2] = static_cast<char>(length >> 8);
    h[3] = static_cast<char>(length);
    return h;
}

// Methods that only Quintrel's service has; a standard server does not know them.
bool isExtensionMethod(const std::string& name) {
    static const std::set<std::string> kExtensions = {"GetDatabaseOrTables",
                                                      "GetStatistics",
                                                      "GetProcedures",
                                                      "GetProcedureColumns",
                                                      "CancelOperationBySession",
                                                      "PreCompileStatement",
                                                      "ExecutePreCompiledStatement"};
    return kExtensions.count(name) > 0;
}

// Copies one value from `in` to `out`; the fields of a struct at `depth` 1 (the request inside the call's
// arguments) are noted in `fields`, with the i64 value of field 5 (the standard queryTimeout) when it
// has that type.
void copyValue(TProtocol& in, TProtocol& out, TType type, int depth, std::vector<int16_t>& fields,
               int64_t& standardTimeout) {
    // Nesting deeper than 64 raises a protocol exception rather than recursing without limit on a
    // deeply nested message.
    if (depth > 64)
        throw apache::thrift::protocol::TProtocolException(
            apache::thrift::protocol::TProtocolException::DEPTH_LIMIT);
    switch (type) {
        case TType::T_BOOL: {
            bool v = false;
            in.readBool(v);
            out.writeBool(v);
            return;
        }
        case TType::T_BYTE: {
            int8_t v = 0;
            in.readByte(v);
            out.writeByte(v);
            return;
        }
        case TType::T_I16: {
            int16_t v = 0;
            in.readI16(v);
            out.writeI16(v);
            return;
        }
        case TType::T_I32: {
            int32_t v = 0;
            in.readI32(v);
            out.writeI32(v);
            return;
        }
        case TType::T_I64: {
            int64_t v = 0;
            in.readI64(v);
            out.writeI64(v);
            return;
        }
        case TType::T_DOUBLE: {
            double v = 0;
            in.readDouble(v);
            out.writeDouble(v);
            return;
        }
        case TType::T_STRING: {
            std::string v;
            in.readBinary(v);
            out.writeBinary(v);
            return;
        }
        // The binary protocol does not carry field names on the wire, so each field is rewritten
        // with an empty name.
        case TType::T_STRUCT: {
            std::string name;
            in.readStructBegin(name);
            out.writeStructBegin(name.c_str());
            for (;;) {
                TType fieldType = TType::T_STOP;
                int16_t id = 0;
                in.readFieldBegin(name, fieldType, id);
                if (fieldType == TType::T_STOP) break;
                // Depth 0 is the call's arguments struct and depth 1 is the request inside it. For
                // example, an ExecuteStatement request that sets fields 1, 2 and 5 records 1 2 5.
                if (depth == 1) fields.push_back(id);
                out.writeFieldBegin("", fieldType, id);
                // Field 5 is read here directly, instead of through the recursion, so that its
                // value can be captured for the caller.
                if (depth == 1 && id == 5 && fieldType == TType::T_I64) {
                    // The generated request skips it: it expects the extension's parameter list there.
                    in.readI64(standardTimeout);
                    out.writeI64(standardTimeout);
                } else {
                    copyValue(in, out, fieldType, depth + 1, fields, standardTimeout);
                }
                in.readFieldEnd();
                out.writeFieldEnd();
            }
            in.readStructEnd();
            out.writeFieldStop();
            out.writeStructEnd();
            return;
        }
        case TType::T_MAP: {
            TType keyType = TType::T_STOP, valueType = TType::T_STOP;
            uint32_t size = 0;
            in.readMapBegin(keyType, valueType, size);
            out.writeMapBegin(keyType, valueType, size);
            for (uint32_t i = 0; i < size; ++i) {
                copyValue(in, out, keyType, depth + 1, fields, standardTimeout);
                copyValue(in, out, valueType, depth + 1, fields, standardTimeout);
            }
            in.readMapEnd();
            out.writeMapEnd();
            return;
        }
        case TType::T_SET:
        case TType::T_LIST: {
            TType elementType = TType::T_STOP;
            uint32_t size = 0;
            if (type == TType::T_SET) {
                in.readSetBegin(elementType, size);
                out.writeSetBegin(elementType, size);
            } else {
                in.readListBegin(elementType, size);
                out.writeListBegin(elementType, size);
            }
            for (uint32_t i = 0; i < size; ++i)
                copyValue(in, out, elementType, depth + 1, fields, standardTimeout);
            if (type == TType::T_SET) {
                in.readSetEnd();
                out.writeSetEnd();
            } else {
                in.readListEnd();
                out.writeListEnd();
            }
            return;
        }
        default:
            in.skip(type);
            return;
    }
}

// The generated processor with the armed faults applied before each call is dispatched.
class FaultingProcessor : public cli::TCLIServiceProcessor {
  public:
    // writeRaw sends bytes outside the transport's framing.
    FaultingProcessor(std::shared_ptr<cli::TCLIServiceIf> handler, ServerState& state,
                      std::function<void(const std::string&)> writeRaw, int fd)
        : TCLIServiceProcessor(std::move(handler)), state_(state), writeRaw_(std::move(writeRaw)), fd_(fd) {}

  protected:
    // When the arguments are copied, the copy takes the place of in, so faults and dispatch read
    // the buffered struct rather than the wire.
    bool dispatchCall(TProtocol* in, TProtocol* out, const std::string& name, int32_t seqid,
                      void* context) override {
        if (state_.options.verbose) std::cerr << "quintrel-devserver: call " << name << "\n";
        std::shared_ptr<TProtocol> copy;
        if (state_.options.standard || !state_.options.requestLog.empty()) {
            // The arguments are read into a buffer first: the request log sees the fields that were set,
            // and a standard server takes its own fields from them.
            auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
            copy = std::make_shared<TBinaryProtocol>(buffer);
            std::vector<int16_t> fields;
            int64_t standardTimeout = 0;
            // Starting at depth 0 means the call's arguments struct itself; its own field ids are
            // not recorded, only those of the request.
            copyValue(*in, *copy, TType::T_STRUCT, 0, fields, standardTimeout);
            // The message has been read to its end from the wire. From here on the handler reads
            // only the buffered copy.
            in->readMessageEnd();
            in->getTransport()->readEnd();
            logRequest(name, fields);
            // A standard server refuses extension methods at this point, after the log line is
            // written and before any armed fault is checked.
            if (state_.options.standard && isExtensionMethod(name)) {
                TApplicationException e(TApplicationException::UNKNOWN_METHOD,
                                        "Invalid method name: '" + name + "'");
                out->writeMessageBegin(name, TMessageType::T_EXCEPTION, seqid);
                e.write(out);
                out->writeMessageEnd();
                out->getTransport()->writeEnd();
                out->getTransport()->flush();
                return true;
            }
            // The timeout is passed to the handler before the call because the generated request
            // type does not read field 5.
            if (state_.options.standard && name == "ExecuteStatement") {
                if (auto* handler = dynamic_cast<ServiceHandler*>(iface_.get()))
                    handler->setQueryTimeout(standardTimeout);
            }
            in = copy.get();
        }
        // onCall decides whether a fault fires at this call. Without one, the call runs normally.
        const std::optional<FaultRule> fault = state_.faults.onCall(name);
        if (!fault) return dispatch(in, out, name, seqid, context);
        if (state_.options.verbose) std::cerr << "quintrel-devserver: fault fires at " << name << "\n";
        switch (fault->action) {
            case FaultAction::Stall:
                // Stall waits for the argument, 5000 by default, and then runs the call. If the
                // server starts stopping during the wait, the connection is dropped instead.
                if (!state_.sleepUnlessStopping(fault->argumentOr(5000))) throw DropConnection{};
                return dispatch(in, out, name, seqid, context);
            case FaultAction::Forget:
                // Forget calls forgetAll on the registry and then runs the call, so the call meets
                // a registry that has just been cleared.
                state_.registry.forgetAll();
                return dispatch(in, out, name, seqid, context);
            case FaultAction::Drop:
                throw DropConnection{};
            case FaultAction::Reset: {
                // Closing with a zero linger time sends RST instead of FIN.
                const linger abort{1, 0};
                ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                throw DropConnection{};
            }
            case FaultAction::Hang:
                // Hang sleeps until the server stops and then drops the connection without a
                // reply.
                state_.sleepUnlessStopping(std::numeric_limits<int32_t>::max());
                throw DropConnection{};
            case FaultAction::ExecDrop: {
                // The call runs in full; its reply goes nowhere.
                auto sink = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
                TBinaryProtocol discard(sink);
                dispatch(in, &discard, name, seqid, context);
                // For ExecuteStatement the drop waits until the statement has left its running
                // states, so the client loses the connection only after the work is done.
                if (name == "ExecuteStatement") awaitStatement(*sink);
                throw DropConnection{};
            }
            case FaultAction::Split:
            case FaultAction::Flip:
            case FaultAction::RowForm: {
                // The call runs in full; its reply is changed on its way out.
                auto sink = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
                TBinaryProtocol captured(sink);
                dispatch(in, &captured, name, seqid, context);
                std::string reply = sink->getBufferAsString();
                // RowForm rewrites only FetchResults replies. Flip inverts every bit of the byte
                // at the argument's offset, so 0x80 becomes 0x7F, and an offset past the end
                // changes nothing. Split cuts the reply at the argument, 1 by default.
                if (fault->action == FaultAction::RowForm && name == "FetchResults") reply = inRowForm(reply);
                const auto at = static_cast<size_t>(fault->argumentOr(0));
                if (fault->action == FaultAction::Flip && at < reply.size())
                    reply[at] = static_cast<char>(~reply[at]);
                // -1 tells sendReply to make one ordinary write.
                sendReply(out, reply, fault->action == FaultAction::Split ? fault->argumentOr(1) : -1);
                return true;
            }
            default:
                break;
        }
        // None of the remaining actions run the call: its arguments are skipped and the message is
        // read to its end so a reply can follow.
        in->skip(TType::T_STRUCT);
        in->readMessageEnd();
        in->getTransport()->readEnd();
        switch (fault->action) {
            case FaultAction::Exception:
            case FaultAction::UnknownMethod: {
                TApplicationException e(fault->action == FaultAction::Exception
                                            ? TApplicationException::INTERNAL_ERROR
                                            : TApplicationException::UNKNOWN_METHOD,
                                        "injected fault at " + name);
                out->writeMessageBegin(name, TMessageType::T_EXCEPTION, seqid);
                e.write(out);
                out->writeMessageEnd();
                out->getTransport()->writeEnd();
                out->getTransport()->flush();
                return true;
            }
            case FaultAction::Malformed: {
                // Sixteen 0xFF bytes in a frame whose length is correct, so the framing holds but
                // the message inside cannot be decoded.
                const std::string garbage(16, '\xff');
                writeRaw_(frameHeader(static_cast<uint32_t>(garbage.size())) + garbage);
                return true;
            }
            case FaultAction::Oversized:
                // The header announces the argument's size, 200 MiB by default, but only two bytes
                // follow before the connection closes.
                writeRaw_(frameHeader(static_cast<uint32_t>(fault->argumentOr(200 * 1024 * 1024))) +
                          "\x80\x01");
                throw DropConnection{};
            case FaultAction::Negative:
                // A length with its top bit set, which reads as negative when taken as a signed
                // 32-bit value. No payload follows.
                writeRaw_(frameHeader(0x80000000u));
                throw DropConnection{};
            case FaultAction::ShortColumn:
            case FaultAction::WrongMember:
                // ShortColumn pairs a 3-value column with a 2-value one. WrongMember puts the
                // second column's values in i32Val as well.
                writeBrokenRows(out, seqid, fault->action == FaultAction::ShortColumn);
                return true;
            case FaultAction::HugeCount:
                writeHugeCount(out, seqid);
                throw DropConnection{};
            case FaultAction::Error:
                writeErrorReply(out, name, seqid);
                return true;
            // State answers any method with a GetOperationStatus result, using the call's own name
            // and seqid. The state comes from the argument, CLOSED by default.
            case FaultAction::State: {
                cli::TCLIService_GetOperationStatus_result result;
                result.success.status.statusCode = cli::TStatusCode::SUCCESS_STATUS;
                result.success.__set_operationState(static_cast<cli::TOperationState::type>(
                    fault->argumentOr(cli::TOperationState::CLOSED_STATE)));
                result.__isset.success = true;
                out->writeMessageBegin(name, TMessageType::T_REPLY, seqid);
                result.write(out);
                out->writeMessageEnd();
                out->getTransport()->writeEnd();
                out->getTransport()->flush();
                return true;
            }
            // Any other action sends nothing and returns true, so the connection stays open and
            // the next call is read.
            default:
                return true;
        }
    }

    // A well-formed reply whose row set disagrees with itself: a column shorter than the first, or values in
    // a member other than the first column's.
    static void writeBrokenRows(TProtocol* out, int32_t seqid, bool shortColumn) {
        cli::TCLIService_FetchResults_result result;
        result.success.status.statusCode = cli::TStatusCode::SUCCESS_STATUS;
        result.success.__set_hasMoreRows(false);
        cli::TRowSet rows;
        cli::TColumn first;
        // The first column's three values fix the row count that the second column then
        // contradicts.
        first.i32Val.values = {1, 2, 3};
        first.__isset.i32Val = true;
        cli::TColumn second;
        if (shortColumn) {
            second.stringVal.values = {"a", "b"};
            second.__isset.stringVal = true;
        } else {
            second.i32Val.values = {4, 5, 6};
            second.__isset.i32Val = true;
        }
        rows.__set_columns({first, second});
        result.success.__set_results(rows);
        result.__isset.success = true;
        out->writeMessageBegin("FetchResults", TMessageType::T_REPLY, seqid);
        result.write(out);
        out->writeMessageEnd();
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
    }

    // A reply whose status is ERROR_STATUS with a message, a SQLSTATE and an error code, and nothing else.
    static void writeErrorReply(TProtocol* out, const std::string& name, int32_t seqid) {
        cli::TStatus status;
        status.__set_statusCode(cli::TStatusCode::ERROR_STATUS);
        status.__set_errorMessage("injected error at " + name);
        status.__set_sqlState("42000");
        status.__set_errorCode(10042);
        // The two pre-compile methods carry their status one level down.
        const bool nested = name == "PreCompileStatement" || name == "ExecutePreCompiledStatement";
        out->writeMessageBegin(name, TMessageType::T_REPLY, seqid);
        out->writeStructBegin("result");
        out->writeFieldBegin("success", TType::T_STRUCT, 0);
        out->writeStructBegin("response");
        // For the pre-compile methods, status sits inside execStmtResp (field 1) of the response
        // instead of directly in it, which takes the extra struct level opened here and closed
        // below.
        if (nested) {
            out->writeFieldBegin("execStmtResp", TType::T_STRUCT, 1);
            out->writeStructBegin("TExecuteStatementResp");
        }
        out->writeFieldBegin("status", TType::T_STRUCT, 1);
        status.write(out);
        out->writeFieldEnd();
        if (nested) {
            out->writeFieldStop();
            out->writeStructEnd();
            out->writeFieldEnd();
        }
        out->writeFieldStop();
        out->writeStructEnd();
        out->writeFieldEnd();
        out->writeFieldStop();
        out->writeStructEnd();
        out->writeMessageEnd();
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
    }

    // A FetchResults reply (its message bytes) with the rows moved into the row-based form.
    static std::string inRowForm(const std::string& bytes) {
        // const_cast is needed only because the constructor takes a pointer to non-const data; the
        // reader here only reads from it.
        auto input = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
            reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), static_cast<uint32_t>(bytes.size()));
        TBinaryProtocol reader(input);
        std::string name;
        TMessageType type;
        int32_t seqid = 0;
        reader.readMessageBegin(name, type, seqid);
        cli::TCLIService_FetchResults_result result;
        result.read(&reader);
        // A reply without rows, such as an error status, is passed on unchanged.
        if (!result.__isset.success || !result.success.__isset.results) return bytes;
        toRowForm(result.success.results);
        auto output = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        TBinaryProtocol writer(output);
        writer.writeMessageBegin(name, type, seqid);
        result.write(&writer);
        writer.writeMessageEnd();
        return output->getBufferAsString();
    }

    // Sends a reply's message bytes; with splitAt >= 0 (the SASL transport only) as two SASL frames, the
    // first holding splitAt bytes of the payload (at most all but its last byte).
    void sendReply(TProtocol* out, const std::string& bytes, int64_t splitAt) {
        // Over HTTP the split is ignored and the reply goes through the transport as one write.
        if (splitAt < 0 || state_.options.http) {
            out->getTransport()->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       static_cast<uint32_t>(bytes.size()));
            out->getTransport()->writeEnd();
            out->getTransport()->flush();
            return;
        }
        // With framed Thrift, the frame header is part of the payload being split, so a split can
        // fall inside it. For example, a 10-byte reply becomes 14 bytes, and splitAt 20 gives SASL
        // frames of 13 and 1 bytes.
        const std::string payload =
            state_.options.framed ? frameHeader(static_cast<uint32_t>(bytes.size())) + bytes : bytes;
        // Both frames hold bytes: a split beyond the end cuts off the last byte.
        const size_t first = std::min(static_cast<size_t>(splitAt), payload.size() - 1);
        // Both SASL frames go out in one raw write, bypassing the SASL transport's own buffer.
        writeRaw_(frameHeader(static_cast<uint32_t>(first)) + payload.substr(0, first) +
                  frameHeader(static_cast<uint32_t>(payload.size() - first)) + payload.substr(first));
    }

    // The start of a reply whose column list claims far more elements than its bytes hold.
    static void writeHugeCount(TProtocol* out, int32_t seqid) {
        cli::TStatus ok;
        ok.statusCode = cli::TStatusCode::SUCCESS_STATUS;
        out->writeMessageBegin("FetchResults", TMessageType::T_REPLY, seqid);
        out->writeStructBegin("TCLIService_FetchResults_result");
        out->writeFieldBegin("success", TType::T_STRUCT, 0);
        out->writeStructBegin("TFetchResultsResp");
        out->writeFieldBegin("status", TType::T_STRUCT, 1);
        ok.write(out);
        out->writeFieldEnd();
        out->writeFieldBegin("hasMoreRows", TType::T_BOOL, 2);
        out->writeBool(false);
        out->writeFieldEnd();
        out->writeFieldBegin("results", TType::T_STRUCT, 3);
        out->writeStructBegin("TRowSet");
        out->writeFieldBegin("startRowOffset", TType::T_I64, 1);
        out->writeI64(0);
        out->writeFieldEnd();
        out->writeFieldBegin("rows", TType::T_LIST, 2);
        out->writeListBegin(TType::T_STRUCT, 0);
        out->writeListEnd();
        out->writeFieldEnd();
        out->writeFieldBegin("columns", TType::T_LIST, 3);
        // The list announces 1900000 columns, but writing stops after its header and the caller
        // then drops the connection.
        out->writeListBegin(TType::T_STRUCT, 1900000);
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
    }

  private:
    // Each line holds the method name and the request's field ids in wire order, for example
    // "ExecuteStatement 1 2 5". The file is opened, appended to and closed on every call under one
    // process-wide mutex, so lines from connections on different threads do not interleave. If the
    // file cannot be opened, the line is skipped without error.
    void logRequest(const std::string& name, const std::vector<int16_t>& fields) {
        if (state_.options.requestLog.empty()) return;
        std::string line = name;
        for (int16_t id : fields) line += " " + std::to_string(id);
        line += "\n";
        std::lock_guard<std::mutex> lock(logMutex());
        if (FILE* file = std::fopen(state_.options.requestLog.c_str(), "a")) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    }

    static std::mutex& logMutex() {
        static std::mutex mutex;
        return mutex;
    }

    // Waits until the statement whose (discarded) reply is in `reply` has finished running.
    void awaitStatement(apache::thrift::transport::TMemoryBuffer& reply) {
        // The captured bytes are parsed from a separate buffer holding a copy of them.
        auto copy = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        copy->write(reinterpret_cast<const uint8_t*>(reply.getBufferAsString().data()),
                    static_cast<uint32_t>(reply.available_read()));
        TBinaryProtocol protocol(copy);
        std::string name;
        TMessageType type;
        int32_t seqid = 0;
        cli::TExecuteStatementResp resp;
        // If the reply cannot be parsed, there is no operation to wait for.
        try {
            protocol.readMessageBegin(name, type, seqid);
            cli::TCLIService_ExecuteStatement_presult result;
            result.success = &resp;
            result.read(&protocol);
        } catch (const std::exception&) {
            return;
        }
        const auto op = state_.registry.findOperation(resp.operationHandle.operationId);
        // Waits at most 600 rounds of awaitChange(100), ending early once the state is no longer
        // running, pending or initialized. An unknown operation ends the wait at once.
        for (int round = 0; op && round < 600; ++round) {
            const auto current = op->awaitChange(100);
            if (current != cli::TOperationState::RUNNING_STATE &&
                current != cli::TOperationState::PENDING_STATE &&
                current != cli::TOperationState::INITIALIZED_STATE)
                break;
        }
    }

    bool dispatch(TProtocol* in, TProtocol* out, const std::string& name, int32_t seqid, void* context) {
        // Fault actions that dispatch the call also take this path, so their FetchResults replies
        // are built the encoded way.
        if (name == "FetchResults") return fetchResults(in, out, seqid);
        return TCLIServiceProcessor::dispatchCall(in, out, name, seqid, context);
    }

    // FetchResults writes the rows that the result encoded straight from SQLite; only failures go through
    // the generic handler.
    bool fetchResults(TProtocol* in, TProtocol* out, int32_t seqid) {
        cli::TCLIService_FetchResults_args args;
        args.read(in);
        in->readMessageEnd();
        in->getTransport()->readEnd();
        EncodedRows rows;
        bool more = false;
        bool encoded = false;
        // The encoded path needs a known operation whose session is at protocol V6 or later, or
        // that has no session. An SqlError from fetchEncoded leaves encoded false, so the generic
        // handler builds the reply instead.
        const auto op = state_.registry.findOperation(args.req.operationHandle.operationId);
        const auto session = op ? op->session() : nullptr;
        // Before V6 rows travel row by row: the generic handler builds them.
        if (op &&
            (!session || session->protocolVersion >= cli::TProtocolVersion::HIVE_CLI_SERVICE_PROTOCOL_V6)) {
            try {
                more = op->fetchEncoded(args.req.maxRows, args.req.orientation, rows);
                encoded = true;
            } catch (const SqlError&) {
            }
        }
        // Both branches share this message header and the ending below.
        out->writeMessageBegin("FetchResults", TMessageType::T_REPLY, seqid);
        if (!encoded) {
            cli::TCLIService_FetchResults_result result;
            iface_->FetchResults(result.success, args.req);
            result.__isset.success = true;
            result.write(out);
        } else {
            cli::TStatus ok;
            ok.statusCode = cli::TStatusCode::SUCCESS_STATUS;
            // This mirrors the generated result struct field by field, except that the elements of
            // the columns list are pre-encoded bytes written raw into the transport. rows.columns
            // must equal the number of TColumn structures in rows.bytes, or the reply cannot be
            // decoded.
            out->writeStructBegin("TCLIService_FetchResults_result");
            out->writeFieldBegin("success", TType::T_STRUCT, 0);
            out->writeStructBegin("TFetchResultsResp");
            out->writeFieldBegin("status", TType::T_STRUCT, 1);
            ok.write(out);
            out->writeFieldEnd();
            out->writeFieldBegin("hasMoreRows", TType::T_BOOL, 2);
            out->writeBool(more);
            out->writeFieldEnd();
            out->writeFieldBegin("results", TType::T_STRUCT, 3);
            out->writeStructBegin("TRowSet");
            out->writeFieldBegin("startRowOffset", TType::T_I64, 1);
            out->writeI64(rows.startRowOffset);
            out->writeFieldEnd();
            out->writeFieldBegin("rows", TType::T_LIST, 2);
            // The row-based list is always sent empty; rows travel only in columns.
            out->writeListBegin(TType::T_STRUCT, 0);
            out->writeListEnd();
            out->writeFieldEnd();
            out->writeFieldBegin("columns", TType::T_LIST, 3);
            out->writeListBegin(TType::T_STRUCT, rows.columns);
            out->getTransport()->write(reinterpret_cast<const uint8_t*>(rows.bytes.data()),
                                       static_cast<uint32_t>(rows.bytes.size()));
            out->writeListEnd();
            out->writeFieldEnd();
            out->writeFieldStop();
            out->writeStructEnd();
            out->writeFieldEnd();
            out->writeFieldStop();
            out->writeStructEnd();
            out->writeFieldEnd();
            out->writeFieldStop();
            out->writeStructEnd();
        }
        out->writeMessageEnd();
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
        return true;
    }

    ServerState& state_;
    std::function<void(const std::string&)> writeRaw_;
    int fd_;
};

}  // namespace

Server::Server(ServerState& state) : state_(state) {}

// Closes the listening socket and each wake-pipe end that was opened. Connection threads are
// joined in run, not here.
Server::~Server() {
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int fd : wakePipe_) {
        if (fd >= 0) ::close(fd);
    }
}

// Sets up HTTP logins and TLS when configured and creates the wake pipe that stop writes to. Then
// it binds and listens on the first resolved address that allows it.
void Server::listen() {
    if (state_.options.http) {
        httpLogins_ = std::make_unique<HttpLogins>(state_.options.cookieLifetimeMs, state_.options.loginLog);
    }
    if (!state_.options.tlsCert.empty()) {
        try {
            tls_ = quintrel::tls::SocketFactory::forServer(
                {state_.options.tlsCert, state_.options.tlsKey, state_.options.tlsClientCa});
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("TLS: ") + e.what());
        }
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV is used because the service is always the port written as a number.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(state_.options.port);
    const int rc = ::getaddrinfo(state_.options.host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) throw std::runtime_error("cannot resolve " + state_.options.host + ": " + gai_strerror(rc));
    std::string lastError = "no address";
    // The loop ends at the first address that both binds and listens; for the error message it
    // keeps errno from the last failure.
    for (addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
            listenFd_ = fd;
        } else {
            lastError = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0) {
        throw std::runtime_error("cannot listen on " + state_.options.host + ":" + service + ": " +
                                 lastError);
    }
    // The port is read back because port 0 lets the system choose one. For example, with --port 0
    // the bound port might be 41237, and that is the port stored in credentials, which CAS names
    // must carry.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    state_.credentials.port = port_;
}

bool Server::watchedProcessGone() const {
    // kill with signal 0 only checks whether the process exists. ESRCH means it is gone; other
    // errors, such as EPERM, count as still alive.
    return state_.options.watchPid > 0 && ::kill(state_.options.watchPid, 0) != 0 && errno == ESRCH;
}

// Joins and removes the threads whose serve has set done. Each thread holds a reference to its
// Connection, so entries must stay at fixed addresses until they are erased here.
void Server::reapFinished() {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::run() {
    while (!state_.stopping()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The 500 ms timeout bounds how late a stop request or a vanished watched process is
        // noticed when no connection arrives.
        const int ready = ::poll(fds, 2, 500);
        reapFinished();
        // A byte on the wake pipe, written by stop, ends the loop as well.
        if (watchedProcessGone() || (ready > 0 && (fds[1].revents & POLLIN) != 0)) break;
        if (ready <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is ignored and the loop polls again.
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        Connection& connection = connections_.emplace_back();
        connection.fd = fd;
        const uint64_t id = nextConnection_++;
        // The thread gets a reference to its Connection and a fresh id; the id later tells
        // closeSessionsOf which sessions belong to this connection.
        connection.thread = std::thread([this, &connection, id] { serve(connection, id); });
    }
    // The order matters. First the stop flag, so the serve loops end. Then shutdown, which wakes
    // threads blocked in reads. Then forgetAll, for calls waiting on operations. Only then are the
    // threads joined, and forgetAll runs once more afterwards to clear whatever calls registered
    // before they ended.
    state_.stop();
    {
        // Unblock every connection thread; each closes its own socket.
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (Connection& c : connections_) {
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        }
    }
    // Ends the operations that calls may be waiting for.
    state_.registry.forgetAll();
    // No lock is held here, because the threads take connectionsMutex_ when they clear their fd
    // and would deadlock against it.
    for (Connection& c : connections_) c.thread.join();
    connections_.clear();
    state_.registry.forgetAll();
}

// Does nothing but write one byte to the pipe, which wakes run's poll so the loop ends on its next
// check.
void Server::stop() {
    const char byte = 1;
    if (wakePipe_[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &byte, 1);
    }
}

void Server::serveSasl(const std::shared_ptr<TTransport>& socket, uint64_t id, int fd) {
    auto sasl = std::make_shared<SaslServerTransport>(socket);
    // negotiate throws on a failed login, ending the connection before any handler exists.
    const std::string user = sasl->negotiate(state_.credentials);
    if (state_.options.verbose)
        std::cerr << "quintrel-devserver: connection " << id << " authenticated as " << user << "\n";
    std::shared_ptr<TTransport> transport = sasl;
    if (state_.options.framed) {
        // Requests may be as large as a SASL frame (a batch insert of many rows), not just Thrift's 16 MB.
        auto configuration = std::make_shared<apache::thrift::TConfiguration>(
            std::numeric_limits<int>::max(), static_cast<int>(SaslServerTransport::kMaxFrame));
        // The framed transport sits on top of the SASL transport, so each Thrift frame travels
        // inside SASL data frames.
        transport = std::make_shared<TFramedTransport>(sasl, configuration);
    }
    auto protocol = std::make_shared<TBinaryProtocol>(transport);
    auto handler = std::make_shared<ServiceHandler>(state_, id, user);
    FaultingProcessor processor(
        handler, state_, [sasl](const std::string& bytes) { sasl->writeRaw(bytes); }, fd);
    // Each process call handles one request. A false return or an exception ends the connection.
    while (!state_.stopping() && processor.process(protocol, protocol, nullptr)) {
    }
}

void Server::serveHttp(const std::shared_ptr<TTransport>& socket, uint64_t id, int fd) {
    auto http = std::make_shared<HttpServerTransport>(
        socket, state_.options.httpPath, state_.options.requiredHeader, state_.credentials, *httpLogins_, id);
    auto protocol = std::make_shared<TBinaryProtocol>(http);
    // The session belongs to the connection; its user is the first request's.
    std::shared_ptr<ServiceHandler> handler;
    std::unique_ptr<FaultingProcessor> processor;
    std::string user;
    // nextRequest reads one HTTP request and yields its authenticated user. The handler and
    // processor are created only once, so later requests keep the first request's session and
    // user.
    while (!state_.stopping() && http->nextRequest(user)) {
        if (!processor) {
            if (state_.options.verbose)
                std::cerr << "quintrel-devserver: connection " << id << " authenticated as " << user << "\n";
            handler = std::make_shared<ServiceHandler>(state_, id, user);
            processor = std::make_unique<FaultingProcessor>(
                handler, state_,
                [socket](const std::string& bytes) {
                    socket->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size()));
                    socket->flush();
                },
                fd);
        }
        if (!processor->process(protocol, protocol, nullptr)) break;
    }
}

void Server::serve(Connection& connection, uint64_t id) {
    std::shared_ptr<TSocket> socket;
    if (tls_) {
        // With TLS configured, the accepted descriptor is wrapped in a TLS socket; otherwise a
        // plain TSocket is used.
        socket = tls_->createSocket(connection.fd);
    } else {
        socket = std::make_shared<TSocket>(connection.fd);
    }
    const bool verbose = state_.options.verbose;
    try {
        if (state_.options.http) {
            serveHttp(socket, id, connection.fd);
        } else {
            serveSasl(socket, id, connection.fd);
        }
    } catch (const DropConnection&) {
        if (verbose) std::cerr << "quintrel-devserver: connection " << id << " dropped by a fault\n";
    } catch (const TTransportException& e) {
        // END_OF_FILE is an ordinary client disconnect and is not logged.
        if (verbose && e.getType() != TTransportException::END_OF_FILE)
            std::cerr << "quintrel-devserver: connection " << id << ": " << e.what() << "\n";
    } catch (const std::exception& e) {
        if (verbose) std::cerr << "quintrel-devserver: connection " << id << ": " << e.what() << "\n";
    }
    // The sessions opened on this connection are closed however it ended, whether by a drop, an
    // error or a normal close.
    state_.registry.closeSessionsOf(id);
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        // fd is cleared under the lock so that run's shutdown never targets a descriptor that this
        // thread is about to close and that the system may then reuse.
        connection.fd = -1;
    }
    socket->close();
    // done is set last, after the socket is closed, so reapFinished joins only threads that have
    // nothing left to do.
    connection.done = true;
}

}  // namespace quintrel::devserver
