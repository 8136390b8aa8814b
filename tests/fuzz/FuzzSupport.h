// Shared pieces of the fuzz targets: a peer that answers with the fuzzer's bytes, and helpers to read them.
#pragma once

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace quintrel::fuzz {

// A connected peer that answers every read with the next of `data`'s bytes, at most `piece` at a time (a
// trickling network), and swallows every write. At the end of the data it reports the end of the stream.
class ScriptedPeer : public apache::thrift::transport::TVirtualTransport<ScriptedPeer> {
  public:
    ScriptedPeer(const uint8_t* data, size_t size, uint32_t piece = 0xffffffffu)
        : data_(data), size_(size), piece_(std::max<uint32_t>(piece, 1)) {}

    bool isOpen() const override { return true; }
    bool peek() override { return position_ < size_; }
    void open() override {}
    void close() override {}

    uint32_t read(uint8_t* buffer, uint32_t length) {
        const size_t left = size_ - position_;
        const auto take = static_cast<uint32_t>(std::min<size_t>({left, length, piece_}));
        if (take) std::memcpy(buffer, data_ + position_, take);
        position_ += take;
        return take;
    }
    void write(const uint8_t* /*buffer*/, uint32_t length) { written_ += length; }
    void flush() override {}

    size_t written() const { return written_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    uint32_t piece_;
    size_t written_ = 0;
};

// Reads the fuzzer's leading option bytes: each call takes one byte (0 once the input is used up).
class Options {
  public:
    Options(const uint8_t*& data, size_t& size) : data_(data), size_(size) {}
    uint8_t next() {
        if (size_ == 0) return 0;
        const uint8_t byte = *data_;
        ++data_;
        --size_;
        return byte;
    }

  private:
    const uint8_t*& data_;
    size_t& size_;
};

// The bytes of a frame of the framed transport: a 4-byte big-endian length, then `body`.
inline std::string framed(const uint8_t* body, size_t size) {
    std::string frame(4, '\0');
    const auto length = static_cast<uint32_t>(size);
    frame[0] = static_cast<char>(length >> 24);
    frame[1] = static_cast<char>(length >> 16);
    frame[2] = static_cast<char>(length >> 8);
    frame[3] = static_cast<char>(length);
    frame.append(reinterpret_cast<const char*>(body), size);
    return frame;
}

// A memory transport holding a copy of `bytes`.
inline std::shared_ptr<apache::thrift::transport::TMemoryBuffer> memoryOver(const std::string& bytes) {
    // Thrift's copying constructor passes a null buffer to memcpy for no bytes.
    if (bytes.empty()) return std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    return std::make_shared<apache::thrift::transport::TMemoryBuffer>(
        reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.c_str())), static_cast<uint32_t>(bytes.size()),
        apache::thrift::transport::TMemoryBuffer::COPY);
}

// Fails the run with `what` (libFuzzer reports the abort with the input that caused it).
[[noreturn]] void fail(const std::string& what);

}  // namespace quintrel::fuzz
