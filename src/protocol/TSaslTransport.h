// The SASL transport: negotiates a mechanism over the underlying transport when opened, then carries the
// bytes written between two flushes as one length-prefixed frame. No security layer is applied.
//
// Negotiation message: status byte (START 1, OK 2, BAD 3, ERROR 4, COMPLETE 5), payload length (4 bytes,
// big-endian), payload. Data frame: payload length (4 bytes, big-endian, signed), payload.
#pragma once

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TVirtualTransport.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/TSasl.h"
#include "protocol/WireLimits.h"

namespace quintrel {
namespace sasl {

enum class SaslStatus : uint8_t { Start = 1, Ok = 2, Bad = 3, Error = 4, Complete = 5 };

class TSaslTransport : public apache::thrift::transport::TVirtualTransport<TSaslTransport>,
                       public cli::FrameBytesSource {
  public:
    ~TSaslTransport() override;
    TSaslTransport(const TSaslTransport&) = delete;
    TSaslTransport& operator=(const TSaslTransport&) = delete;

    bool isOpen() const override { return transport_->isOpen(); }
    bool peek() override;
    // Opens the underlying transport when needed and runs the client negotiation: at most
    // kMaxNegotiationRounds challenges, and none after the deadline (when one is set).
    void open() override;
    void setNegotiationDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    static constexpr int kMaxNegotiationRounds = 16;
    void close() override { transport_->close(); }

    // Serves the current frame as its bytes arrive (a frame is never held whole); a read never runs into
    // the next frame. Empty frames are passed over.
    uint32_t read(uint8_t* buffer, uint32_t length);
    uint32_t readAll(uint8_t* buffer, uint32_t length);
    void write(const uint8_t* buffer, uint32_t length);
    // Sends everything written since the last flush as one frame (an empty frame when nothing was written),
    // its length and payload in one write.
    void flush() override;

    // The bytes of the current data frame not yet read.
    // The bytes of the message being read that are held or announced: frames read ahead, then the rest of
    // the current frame.
    uint64_t unreadFrameBytes() const override { return (ahead_.size() - aheadTaken_) + frameLeft_; }
    // A message is not bound to a frame: when it claims more than the current frame holds, the following
    // frames are read ahead (as their bytes arrive) until `wanted` bytes are held or the stream ends.
    uint64_t deliverableBytes(uint64_t wanted) override;

    std::shared_ptr<apache::thrift::transport::TTransport> getUnderlyingTransport() const {
        return transport_;
    }

  protected:
    TSaslTransport(std::shared_ptr<TSasl> mechanism,
                   std::shared_ptr<apache::thrift::transport::TTransport> transport, bool isClient);

    void sendSaslMessage(SaslStatus status, const uint8_t* payload, uint32_t length, bool flush);
    // Receives one negotiation message into negotiationPayload_ and returns its status (OK, START or
    // COMPLETE); BAD and ERROR throw.
    SaslStatus receiveSaslMessage();

    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    std::shared_ptr<TSasl> mechanism_;
    bool isClient_;
    std::vector<uint8_t> negotiationPayload_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();

  private:
    // Reads exactly `length` bytes from the link, taking what the socket has: bytes beyond them wait for the
    // next read, so that a small frame's header and payload arrive in one system call.
    void receive(uint8_t* buffer, uint32_t length);
    // Up to `length` bytes: what is buffered, else one read of the link.
    uint32_t receiveSome(uint8_t* buffer, uint32_t length);
    int32_t readFrameLength();

    // Bytes of the current data frame not yet handed out.
    uint32_t frameLeft_ = 0;
    // Payload read ahead of the current frame for a message that spans frames; served before frameLeft_.
    std::vector<uint8_t> ahead_;
    std::size_t aheadTaken_ = 0;
    // The frame being written: 4 bytes for its length, then its payload.
    uint8_t* writeBuffer_ = nullptr;
    std::size_t writeCapacity_ = 0;
    std::size_t writeUsed_ = 0;
    // Bytes read from the link and not yet taken.
    std::unique_ptr<uint8_t[]> received_;
    uint32_t receivedBegin_ = 0;
    uint32_t receivedEnd_ = 0;
};

class TSaslClientTransport : public TSaslTransport {
  public:
    TSaslClientTransport(std::shared_ptr<TSasl> mechanism,
                         std::shared_ptr<apache::thrift::transport::TTransport> transport);
};

}  // namespace sasl
}  // namespace quintrel
