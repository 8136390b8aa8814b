#include "protocol/TSaslTransport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/SaslException.h"
#include "protocol/WireLimits.h"

namespace quintrel {
namespace sasl {

using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {

constexpr uint32_t kInitialReadBufferBytes = 1024;
// Read-buffer storage is given back once more than this many consumed bytes sit at its front.
constexpr uint32_t kReadBufferShrinkBytes = 32768;
// Frames and negotiation payloads are read in pieces of this size, so memory follows what arrives.
constexpr uint32_t kReadChunkBytes = 1024 * 1024;

void encodeLength(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t decodeLength(const uint8_t* in) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

std::string expectedCompleteOrOk(SaslStatus status) {
    return "Expected COMPLETE or OK, got " + std::to_string(static_cast<int>(status));
}

}  // namespace

TSaslTransport::TSaslTransport(std::shared_ptr<TSasl> mechanism, std::shared_ptr<TTransport> transport,
                               bool isClient)
    : transport_(std::move(transport)),
      mechanism_(std::move(mechanism)),
      isClient_(isClient),
      readBuffer_(new TMemoryBuffer(kInitialReadBufferBytes, cli::wireConfiguration())) {}

TSaslTransport::~TSaslTransport() {
    std::free(writeBuffer_);
}

bool TSaslTransport::peek() {
    return readBuffer_->available_read() > 0 || transport_->peek();
}

void TSaslTransport::open() {
    if (!isClient_) {
        throw TTransportException(TTransportException::NOT_OPEN, "Only the client side of SASL is supported");
    }
    if (!transport_->isOpen()) {
        transport_->open();
    }

    const uint8_t* initialResponse = nullptr;
    uint32_t initialLength = 0;
    if (mechanism_->hasInitialResponse()) {
        initialResponse = mechanism_->evaluateChallengeOrResponse(nullptr, 0, &initialLength);
    }
    std::string mechanismName = mechanism_->getMechanismName();
    sendSaslMessage(SaslStatus::Start, reinterpret_cast<const uint8_t*>(mechanismName.data()),
                    static_cast<uint32_t>(mechanismName.size()), false);
    sendSaslMessage(SaslStatus::Ok, initialResponse, initialLength, true);

    int rounds = 0;
    while (!mechanism_->isComplete()) {
        if (++rounds > kMaxNegotiationRounds) {
            throw TTransportException(
                TTransportException::CORRUPTED_DATA,
                "SASL negotiation did not end within " + std::to_string(kMaxNegotiationRounds) + " rounds");
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
            throw TTransportException(TTransportException::TIMED_OUT, "SASL negotiation timed out");
        }
        SaslStatus status = receiveSaslMessage();
        if (status == SaslStatus::Complete) {
            if (!mechanism_->completesItself()) {
                return;
            }
            // The server's last token (its proof, for Kerberos) must satisfy the mechanism.
            uint32_t ignored = 0;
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
        if (status != SaslStatus::Ok) {
            throw TTransportException(TTransportException::CORRUPTED_DATA, expectedCompleteOrOk(status));
        }
        uint32_t responseLength = 0;
        const uint8_t* response = mechanism_->evaluateChallengeOrResponse(
            negotiationPayload_.data(), static_cast<uint32_t>(negotiationPayload_.size()), &responseLength);
        sendSaslMessage(mechanism_->isComplete() ? SaslStatus::Complete : SaslStatus::Ok, response,
                        responseLength, true);
    }
    SaslStatus status = receiveSaslMessage();
    if (status != SaslStatus::Complete) {
        throw TTransportException(TTransportException::CORRUPTED_DATA, expectedCompleteOrOk(status));
    }
}

void TSaslTransport::sendSaslMessage(SaslStatus status, const uint8_t* payload, uint32_t length, bool flush) {
    uint8_t header[5];
    header[0] = static_cast<uint8_t>(status);
    encodeLength(length, header + 1);
    transport_->write(header, sizeof header);
    if (length > 0) {
        transport_->write(payload, length);
    }
    if (flush) {
        transport_->flush();
    }
}

SaslStatus TSaslTransport::receiveSaslMessage() {
    uint8_t header[5];
    transport_->readAll(header, sizeof header);
    uint8_t status = header[0];
    if (status < static_cast<uint8_t>(SaslStatus::Start) ||
        status > static_cast<uint8_t>(SaslStatus::Complete)) {
        throw TTransportException(TTransportException::CORRUPTED_DATA, "invalid sasl status");
    }
    if (status == static_cast<uint8_t>(SaslStatus::Bad) ||
        status == static_cast<uint8_t>(SaslStatus::Error)) {
        throw TTransportException("sasl Peer indicated failure: ");
    }
    uint32_t length = decodeLength(header + 1);
    if (length > cli::kMaxNegotiationBytes) {
        throw TTransportException(TTransportException::CORRUPTED_DATA,
                                  "SASL negotiation message of " + std::to_string(length) +
                                      " bytes exceeds the limit of " +
                                      std::to_string(cli::kMaxNegotiationBytes));
    }
    negotiationPayload_.clear();
    while (negotiationPayload_.size() < length) {
        std::size_t offset = negotiationPayload_.size();
        uint32_t take = std::min<uint32_t>(length - static_cast<uint32_t>(offset), kReadChunkBytes);
        negotiationPayload_.resize(offset + take);
        transport_->readAll(negotiationPayload_.data() + offset, take);
    }
    return static_cast<SaslStatus>(status);
}

int32_t TSaslTransport::readFrameLength() {
    uint8_t header[4];
    transport_->readAll(header, sizeof header);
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

void TSaslTransport::fillReadBuffer(uint32_t frameLength) {
    try {
        for (uint32_t remaining = frameLength; remaining > 0;) {
            uint32_t take = std::min(remaining, kReadChunkBytes);
            uint8_t* destination = readBuffer_->getWritePtr(take);
            transport_->readAll(destination, take);
            readBuffer_->wroteBytes(take);
            remaining -= take;
        }
    } catch (...) {
        // Never leave a partial frame behind as if it were data.
        readBuffer_->resetBuffer(kInitialReadBufferBytes);
        throw;
    }
}

void TSaslTransport::shrinkReadBuffer() {
    uint32_t consumed = readBuffer_->readEnd();
    if (consumed > kReadBufferShrinkBytes && readBuffer_->available_read() == 0) {
        readBuffer_->resetBuffer(kReadBufferShrinkBytes);
    }
}

uint32_t TSaslTransport::read(uint8_t* buffer, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (readBuffer_->available_read() == 0) {
        int32_t frameLength = readFrameLength();
        while (frameLength == 0) {
            frameLength = readFrameLength();
        }
        if (static_cast<uint32_t>(frameLength) == length) {
            transport_->readAll(buffer, length);
            return length;
        }
        fillReadBuffer(static_cast<uint32_t>(frameLength));
    }
    uint32_t got = readBuffer_->read(buffer, std::min(length, readBuffer_->available_read()));
    shrinkReadBuffer();
    return got;
}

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
    if (length == 0) {
        return;
    }
    std::size_t needed = writeUsed_ + length;
    if (needed > static_cast<std::size_t>(cli::kMaxFrameBytes)) {
        throw TTransportException(TTransportException::BAD_ARGS, "A frame of " + std::to_string(needed) +
                                                                     " bytes exceeds the limit of " +
                                                                     std::to_string(cli::kMaxFrameBytes));
    }
    if (needed > writeCapacity_) {
        std::size_t capacity = writeCapacity_ == 0 ? length : 2 * needed;
        void* grown = std::realloc(writeBuffer_, capacity);
        if (grown == nullptr) {
            throw TTransportException("can't realloc more memory");
        }
        writeBuffer_ = static_cast<uint8_t*>(grown);
        writeCapacity_ = capacity;
    }
    std::memcpy(writeBuffer_ + writeUsed_, buffer, length);
    writeUsed_ = needed;
}

void TSaslTransport::flush() {
    std::size_t used = writeUsed_;
    writeUsed_ = 0;
    uint8_t header[4];
    encodeLength(static_cast<uint32_t>(used), header);
    transport_->write(header, sizeof header);
    if (used > 0) {
        transport_->write(writeBuffer_, static_cast<uint32_t>(used));
    }
    transport_->flush();
}

TSaslClientTransport::TSaslClientTransport(std::shared_ptr<TSasl> mechanism,
                                           std::shared_ptr<TTransport> transport)
    : TSaslTransport(std::move(mechanism), std::move(transport), true) {}

}  // namespace sasl
}  // namespace quintrel
