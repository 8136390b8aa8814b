/*
 * The SASL transport's client side: open() runs the negotiation, and afterwards data moves in
 * length-prefixed frames over the wrapped transport. Every byte from the link passes through
 * receiveSome, which serves a staging buffer or reads the link once; receive loops it to an exact
 * count. read serves bytes held ahead first, then the current frame, consuming frame headers as
 * needed. deliverableBytes pulls later frames' payloads into the ahead buffer when a message spans
 * frames. write gathers one frame in a realloc'd buffer with its four length bytes reserved, and
 * flush fills them in and sends it.
 */
#include "protocol/TSaslTransport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/SaslException.h"
#include "protocol/WireLimits.h"

namespace quintrel {
namespace sasl {

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {

// Frames and negotiation payloads are read in pieces of this size, so memory follows what arrives.
constexpr uint32_t kReadChunkBytes = 1024 * 1024;
// One read from the link asks for this much; reads at least this long go straight to their destination.
constexpr uint32_t kReceiveBytes = 64 * 1024;
// The size of a data frame's length prefix, reserved at the front of writeBuffer_ by write and
// filled in by flush.
constexpr std::size_t kFrameHeaderBytes = 4;

// Big-endian: 300 becomes 00 00 01 2C.
void encodeLength(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// The inverse of encodeLength: 00 00 01 2C gives 300.
uint32_t decodeLength(const uint8_t* in) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

std::string expectedCompleteOrOk(SaslStatus status) {
    return "Expected COMPLETE or OK, got " + std::to_string(static_cast<int>(status));
}

}  // namespace

TSaslTransport::TSaslTransport(std::shared_ptr<TSasl> mechanism, std::shared_ptr<TTransport> transport,
                               bool isClient)
    : transport_(std::move(transport)), mechanism_(std::move(mechanism)), isClient_(isClient) {}

// writeBuffer_ comes from realloc, so it is released with free.
TSaslTransport::~TSaslTransport() {
    std::free(writeBuffer_);
}

// True when bytes are held ahead, when bytes are staged from the link, or when the link itself
// reports data.
bool TSaslTransport::peek() {
    return aheadTaken_ < ahead_.size() || receivedEnd_ > receivedBegin_ || transport_->peek();
}

// Staged bytes are served before the link is touched again. Example: a 4-byte header request with
// nothing staged reads up to 65536 bytes into received_, copies 4 and keeps the rest for later
// calls.
uint32_t TSaslTransport::receiveSome(uint8_t* buffer, uint32_t length) {
    if (receivedEnd_ == receivedBegin_) {
        // Bypassing the stage is allowed only when it is empty; otherwise staged bytes would be
        // skipped and the stream reordered.
        if (length >= kReceiveBytes) {
            const uint32_t got = transport_->read(buffer, length);
            // A zero-byte read is turned into END_OF_FILE, so callers never loop on a zero return.
            if (got == 0) {
                throw TTransportException(TTransportException::END_OF_FILE, "No more data to read.");
            }
            return got;
        }
        // Allocated on first use and reused for the rest of the connection.
        if (!received_) received_.reset(new uint8_t[kReceiveBytes]);
        receivedBegin_ = 0;
        receivedEnd_ = transport_->read(received_.get(), kReceiveBytes);
        if (receivedEnd_ == 0) {
            throw TTransportException(TTransportException::END_OF_FILE, "No more data to read.");
        }
    }
    // May return fewer bytes than asked; receive and the other callers loop.
    const uint32_t take = std::min(receivedEnd_ - receivedBegin_, length);
    std::memcpy(buffer, received_.get() + receivedBegin_, take);
    receivedBegin_ += take;
    return take;
}

void TSaslTransport::receive(uint8_t* buffer, uint32_t length) {
    while (length > 0) {
        // Each call returns at least one byte or throws, so the loop always progresses.
        const uint32_t got = receiveSome(buffer, length);
        buffer += got;
        length -= got;
    }
}

void TSaslTransport::open() {
    // The server side of the exchange is not implemented, so open refuses it.
    if (!isClient_) {
        throw TTransportException(TTransportException::NOT_OPEN, "Only the client side of SASL is supported");
    }
    if (!transport_->isOpen()) {
        transport_->open();
    }
    // Staged or held bytes from an earlier connection would otherwise be parsed as the server's
    // first negotiation message.
    receivedBegin_ = receivedEnd_ = 0;
    frameLeft_ = 0;
    std::vector<uint8_t>().swap(ahead_);
    aheadTaken_ = 0;

    const uint8_t* initialResponse = nullptr;
    uint32_t initialLength = 0;
    // Evaluated before the name is taken, because TSaslClient only knows its chosen mechanism
    // after the first evaluation.
    if (mechanism_->hasInitialResponse()) {
        initialResponse = mechanism_->evaluateChallengeOrResponse(nullptr, 0, &initialLength);
    }
    std::string mechanismName = mechanism_->getMechanismName();
    // START is written without a flush; the flush after OK sends both.
    sendSaslMessage(SaslStatus::Start, reinterpret_cast<const uint8_t*>(mechanismName.data()),
                    static_cast<uint32_t>(mechanismName.size()), false);
    sendSaslMessage(SaslStatus::Ok, initialResponse, initialLength, true);

    int rounds = 0;
    while (!mechanism_->isComplete()) {
        // Each round receives one server message, so a server that keeps challenging fails after
        // 16 rounds.
        if (++rounds > kMaxNegotiationRounds) {
            throw TTransportException(
                TTransportException::CORRUPTED_DATA,
                "SASL negotiation did not end within " + std::to_string(kMaxNegotiationRounds) + " rounds");
        }
        // deadline_ defaults to the maximum time point, so this only fires after
        // setNegotiationDeadline.
        if (std::chrono::steady_clock::now() >= deadline_) {
            throw TTransportException(TTransportException::TIMED_OUT, "SASL negotiation timed out");
        }
        SaslStatus status = receiveSaslMessage();
        if (status == SaslStatus::Complete) {
            // Mechanisms that do not complete themselves (CAS, the token mechanism) take the
            // server's COMPLETE as the end.
            if (!mechanism_->completesItself()) {
                return;
            }
            // The server's last token (its proof, for Kerberos) must satisfy the mechanism.
            uint32_t ignored = 0;
            // An empty final payload is not evaluated; the completeness check below then decides.
            if (!negotiationPayload_.empty()) {
                try {
                    mechanism_->evaluateChallengeOrResponse(negotiationPayload_.data(),
                                                            static_cast<uint32_t>(negotiationPayload_.size()),
                                                            &ignored);
                } catch (const SaslException& e) {
                    throw ServerNotAuthenticated(
                        "The server's last " + mechanism_->getMechanismName() +
                        " token was refused, the server is not authenticated: " + e.what());
                }
            }
            if (!mechanism_->isComplete()) {
                throw ServerNotAuthenticated("The server ended the " + mechanism_->getMechanismName() +
                                             " negotiation before it was complete: the server is not "
                                             "authenticated");
            }
            return;
        }
        // A START from the server also ends here, since receiveSaslMessage admits it.
        if (status != SaslStatus::Ok) {
            throw TTransportException(TTransportException::CORRUPTED_DATA, expectedCompleteOrOk(status));
        }
        uint32_t responseLength = 0;
        // The response may be null with length 0; sendSaslMessage copies the payload only when
        // length is non-zero.
        const uint8_t* response = mechanism_->evaluateChallengeOrResponse(
            negotiationPayload_.data(), static_cast<uint32_t>(negotiationPayload_.size()), &responseLength);
        // Once the mechanism completes, the client sends COMPLETE and the loop ends; the server
        // must then answer COMPLETE.
        sendSaslMessage(mechanism_->isComplete() ? SaslStatus::Complete : SaslStatus::Ok, response,
                        responseLength, true);
    }
    SaslStatus status = receiveSaslMessage();
    if (status != SaslStatus::Complete) {
        throw TTransportException(TTransportException::CORRUPTED_DATA, expectedCompleteOrOk(status));
    }
}

void TSaslTransport::sendSaslMessage(SaslStatus status, const uint8_t* payload, uint32_t length, bool flush) {
    // Header and payload in one write.
    std::vector<uint8_t> message(5 + static_cast<std::size_t>(length));
    message[0] = static_cast<uint8_t>(status);
    encodeLength(length, message.data() + 1);
    if (length > 0) {
        std::memcpy(message.data() + 5, payload, length);
    }
    transport_->write(message.data(), static_cast<uint32_t>(message.size()));
    if (flush) {
        transport_->flush();
    }
}

SaslStatus TSaslTransport::receiveSaslMessage() {
    uint8_t header[5];
    receive(header, sizeof header);
    uint8_t status = header[0];
    // Only statuses 1 to 5 are accepted.
    if (status < static_cast<uint8_t>(SaslStatus::Start) ||
        status > static_cast<uint8_t>(SaslStatus::Complete)) {
        throw TTransportException(TTransportException::CORRUPTED_DATA, "invalid sasl status");
    }
    // BAD and ERROR throw before their payload is read.
    if (status == static_cast<uint8_t>(SaslStatus::Bad) ||
        status == static_cast<uint8_t>(SaslStatus::Error)) {
        throw TTransportException("sasl Peer indicated failure: ");
    }
    uint32_t length = decodeLength(header + 1);
    // Checked before any allocation, so a bogus header cannot reserve a large buffer.
    if (length > cli::kMaxNegotiationBytes) {
        throw TTransportException(TTransportException::CORRUPTED_DATA,
                                  "SASL negotiation message of " + std::to_string(length) +
                                      " bytes exceeds the limit of " +
                                      std::to_string(cli::kMaxNegotiationBytes));
    }
    negotiationPayload_.clear();
    // Grown in chunks of at most 1 MiB: a 2.5 MiB payload is read as 1 MiB, 1 MiB, then 0.5 MiB.
    while (negotiationPayload_.size() < length) {
        std::size_t offset = negotiationPayload_.size();
        uint32_t take = std::min<uint32_t>(length - static_cast<uint32_t>(offset), kReadChunkBytes);
        negotiationPayload_.resize(offset + take);
        receive(negotiationPayload_.data() + offset, take);
    }
    return static_cast<SaslStatus>(status);
}

int32_t TSaslTransport::readFrameLength() {
    uint8_t header[4];
    receive(header, sizeof header);
    // Read as signed: a header of 80 00 00 00 or above becomes negative and is refused.
    auto length = static_cast<int32_t>(decodeLength(header));
    if (length < 0) {
        throw TTransportException(TTransportException::CORRUPTED_DATA, "Frame size has negative value");
    }
    if (length > cli::kMaxFrameBytes) {
        throw TTransportException(TTransportException::CORRUPTED_DATA,
                                  "Frame size " + std::to_string(length) + " exceeds the limit of " +
                                      std::to_string(cli::kMaxFrameBytes));
    }
    return length;
}

uint32_t TSaslTransport::read(uint8_t* buffer, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    // Held-ahead bytes come first; once all are taken the vector's memory is released by the swap.
    if (aheadTaken_ < ahead_.size()) {
        const auto take = static_cast<uint32_t>(std::min<std::size_t>(length, ahead_.size() - aheadTaken_));
        std::memcpy(buffer, ahead_.data() + aheadTaken_, take);
        aheadTaken_ += take;
        if (aheadTaken_ == ahead_.size()) {
            std::vector<uint8_t>().swap(ahead_);
            aheadTaken_ = 0;
        }
        return take;
    }
    // Empty frames carry nothing and are passed over.
    while (frameLeft_ == 0) {
        // Each pass consumes one header; empty frames simply leave frameLeft_ at zero.
        frameLeft_ = static_cast<uint32_t>(readFrameLength());
    }
    // Capped at frameLeft_ so the next frame's header is never handed out as payload.
    const uint32_t got = receiveSome(buffer, std::min(length, frameLeft_));
    frameLeft_ -= got;
    return got;
}

uint64_t TSaslTransport::deliverableBytes(uint64_t wanted) {
    try {
        // Example: with 10 bytes left in the current frame and wanted 30, those 10 move into
        // ahead_, the next header is read, and up to 20 of its bytes follow.
        while (unreadFrameBytes() < wanted) {
            if (frameLeft_ == 0) {
                frameLeft_ = static_cast<uint32_t>(readFrameLength());
                continue;
            }
            // Bytes already taken are dropped before appending, so ahead_ holds only unread bytes.
            if (aheadTaken_ > 0) {
                ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(aheadTaken_));
                aheadTaken_ = 0;
            }
            // The rest of the current frame moves ahead of the next one, in pieces as it arrives.
            const uint32_t take = std::min(frameLeft_, kReadChunkBytes);
            const std::size_t offset = ahead_.size();
            ahead_.resize(offset + take);
            uint32_t got = 0;
            try {
                while (got < take) got += receiveSome(ahead_.data() + offset + got, take - got);
            } catch (const TTransportException&) {
                // Only the bytes that arrived are held.
                ahead_.resize(offset + got);
                frameLeft_ -= got;
                throw;
            }
            frameLeft_ -= take;
        }
    } catch (const TTransportException& e) {
        // The stream ended: what it holds is all the message has.
        if (e.getType() != TTransportException::END_OF_FILE) throw;
    }
    return unreadFrameBytes();
}

// read stops at frame ends, so the loop lets readAll cross frame boundaries.
uint32_t TSaslTransport::readAll(uint8_t* buffer, uint32_t length) {
    uint32_t have = 0;
    while (have < length) {
        uint32_t got = read(buffer + have, length - have);
        if (got == 0) {
            throw TTransportException(TTransportException::END_OF_FILE, "No more data to read.");
        }
        have += got;
    }
    return have;
}

void TSaslTransport::write(const uint8_t* buffer, uint32_t length) {
    // The frame's length goes in front of its payload, filled in by flush.
    const std::size_t start = writeUsed_ == 0 ? kFrameHeaderBytes : writeUsed_;
    const std::size_t payload = start - kFrameHeaderBytes;
    // Only the payload counts towards the frame limit, not the four header bytes.
    if (payload + length > static_cast<std::size_t>(cli::kMaxFrameBytes)) {
        throw TTransportException(TTransportException::BAD_ARGS,
                                  "A frame of " + std::to_string(payload + length) +
                                      " bytes exceeds the limit of " + std::to_string(cli::kMaxFrameBytes));
    }
    const std::size_t needed = start + length;
    if (needed > writeCapacity_) {
        // Doubles what is needed, at least 256: needing 14 bytes gives 256, needing 300 gives 600.
        const std::size_t capacity = std::max<std::size_t>(2 * needed, 256);
        void* grown = std::realloc(writeBuffer_, capacity);
        // On failure realloc leaves the old buffer in place, still owned by writeBuffer_.
        if (grown == nullptr) {
            throw TTransportException("can't realloc more memory");
        }
        writeBuffer_ = static_cast<uint8_t*>(grown);
        writeCapacity_ = capacity;
    }
    if (length > 0) std::memcpy(writeBuffer_ + start, buffer, length);
    writeUsed_ = needed;
}

void TSaslTransport::flush() {
    // Reserves the header, so an empty frame goes out with length 0.
    if (writeUsed_ == 0) write(nullptr, 0);  // an empty frame
    const std::size_t used = writeUsed_;
    // Reset before sending, so a write that throws drops the frame and the next write starts a new
    // one.
    writeUsed_ = 0;
    encodeLength(static_cast<uint32_t>(used - kFrameHeaderBytes), writeBuffer_);
    transport_->write(writeBuffer_, static_cast<uint32_t>(used));
    transport_->flush();
}

TSaslClientTransport::TSaslClientTransport(std::shared_ptr<TSasl> mechanism,
                                           std::shared_ptr<TTransport> transport)
    : TSaslTransport(std::move(mechanism), std::move(transport), true) {}

}  // namespace sasl
}  // namespace quintrel
