// Limits on what a peer may announce, and the binary protocol that enforces them on every read.
// Each limit is far above any real message (a result block of a million rows passes) and turns a broken or
// hostile length into a TProtocolException or TTransportException instead of a crash or a huge allocation.
#pragma once

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransport.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quintrel {
namespace cli {

// One string or binary value. Its bytes are read in chunks, so memory follows what actually arrives.
constexpr int32_t kMaxStringBytes = 256 * 1024 * 1024;
// The method name of a message header.
constexpr int32_t kMaxMessageNameBytes = 4096;
// Elements of one list, set or map (sets and maps are filled element by element, lists sized up front).
constexpr int32_t kMaxContainerElements = 16 * 1024 * 1024;
// Memory that one list may claim up front (elements x in-memory element size, structures counted at the
// size of the largest listed structure).
constexpr std::size_t kMaxListBytes = std::size_t{1} << 30;
// One SASL data frame, and the frame size given to Thrift's framed transport.
constexpr int32_t kMaxFrameBytes = 1 << 30;
// The payload of one SASL negotiation message.
constexpr uint32_t kMaxNegotiationBytes = 16 * 1024 * 1024;

// A transport that can tell how many bytes of the message being read it can still deliver. A count or
// length in that message can claim no more elements than those bytes can encode.
class FrameBytesSource {
  public:
    virtual ~FrameBytesSource() = default;
    // The bytes of the current frame not yet handed out.
    virtual uint64_t unreadFrameBytes() const = 0;
    // The bytes it can deliver for the message being read, at least `wanted` when the message goes on in
    // further frames (a message may span frames that do not end with it: those are read ahead then).
    virtual uint64_t deliverableBytes(uint64_t /*wanted*/) { return unreadFrameBytes(); }
};

// The buffered transport over a framing transport below it: its own buffer plus the rest of the frame below.
class TMeasuredBufferedTransport : public apache::thrift::transport::TBufferedTransport,
                                   public FrameBytesSource {
  public:
    TMeasuredBufferedTransport(std::shared_ptr<apache::thrift::transport::TTransport> transport,
                               uint32_t size);
    uint64_t unreadFrameBytes() const override;
    uint64_t deliverableBytes(uint64_t wanted) override;

  private:
    FrameBytesSource* below_;
};

// The framed transport: a whole frame is read before any of it is handed out.
class TMeasuredFramedTransport : public apache::thrift::transport::TFramedTransport, public FrameBytesSource {
  public:
    explicit TMeasuredFramedTransport(std::shared_ptr<apache::thrift::transport::TTransport> transport);
    uint64_t unreadFrameBytes() const override { return static_cast<uint64_t>(rBound_ - rBase_); }
};

// Configuration for the transports of a connection: frames up to kMaxFrameBytes, messages up to 2 GiB,
// Thrift's default recursion limit.
std::shared_ptr<apache::thrift::TConfiguration> wireConfiguration();

// The binary protocol with strict writing, lenient reading and the limits above. Strings are read without
// borrowing from the transport, so Thrift's per-transport message size count is never used up.
class TBoundedBinaryProtocol : public apache::thrift::protocol::TBinaryProtocol {
  public:
    explicit TBoundedBinaryProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport);

    // Also used by the skip() template, which calls them without virtual dispatch.
    uint32_t readMessageBegin(std::string& name, apache::thrift::protocol::TMessageType& messageType,
                              int32_t& sequenceId);
    uint32_t readString(std::string& text);
    uint32_t readBinary(std::string& bytes);
    uint32_t readListBegin(apache::thrift::protocol::TType& elementType, uint32_t& size);
    // A type byte that names no Thrift type fails here, before it is held as a TType.
    uint32_t readFieldBegin(std::string& name, apache::thrift::protocol::TType& fieldType, int16_t& fieldId);
    uint32_t readSetBegin(apache::thrift::protocol::TType& elementType, uint32_t& size);
    uint32_t readMapBegin(apache::thrift::protocol::TType& keyType,
                          apache::thrift::protocol::TType& valueType, uint32_t& size);

    uint32_t readMessageBegin_virt(std::string& name, apache::thrift::protocol::TMessageType& messageType,
                                   int32_t& sequenceId) override;
    uint32_t readString_virt(std::string& text) override;
    uint32_t readBinary_virt(std::string& bytes) override;
    uint32_t readListBegin_virt(apache::thrift::protocol::TType& elementType, uint32_t& size) override;
    uint32_t readFieldBegin_virt(std::string& name, apache::thrift::protocol::TType& fieldType,
                                 int16_t& fieldId) override;
    uint32_t readSetBegin_virt(apache::thrift::protocol::TType& elementType, uint32_t& size) override;
    uint32_t readMapBegin_virt(apache::thrift::protocol::TType& keyType,
                               apache::thrift::protocol::TType& valueType, uint32_t& size) override;
    uint32_t skip_virt(apache::thrift::protocol::TType type) override;
    // Skips with the bounds above (the inherited skip would read with the unbounded base methods).
    uint32_t skip(apache::thrift::protocol::TType type) { return skip_virt(type); }

    // The transport's frame count, or null when it cannot tell.
    FrameBytesSource* frameSource() const { return frame_; }

  private:
    uint32_t readBoundedString(std::string& text, int32_t limit);
    uint32_t readType(apache::thrift::protocol::TType& type);
    uint32_t readContainerSize(uint32_t& size);
    // Fails when `bytes` more bytes cannot be in the message being read (when the transport can tell).
    void checkFrameHolds(uint64_t bytes, const char* what) const;

    FrameBytesSource* frame_;
};

// The protocol every client of the service should use over `transport`.
std::shared_ptr<apache::thrift::protocol::TProtocol> makeBinaryProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport);

}  // namespace cli
}  // namespace quintrel
