// The rows of one FetchResults reply, column by column: one byte arena for texts, binaries and null bitmaps,
// value offsets for the variable-length columns, fixed-width arrays for numbers. The decoder fills it
// straight from the protocol's transport, without a heap allocation per value; a block keeps its buffers
// between replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "protocol/gen-cpp/TCLIService_types.h"

namespace quintrel {
namespace cli {

class TBoundedBinaryProtocol;

class RowBlock {
  public:
    // Which TColumn member a column arrived in.
    enum Kind : uint8_t {
        KIND_NONE = 0,  // no member set
        KIND_BOOL,
        KIND_BYTE,
        KIND_I16,
        KIND_I32,
        KIND_I64,
        KIND_DOUBLE,
        KIND_STRING,
        KIND_BINARY,
    };

    struct Column {
        Kind kind = KIND_NONE;
        size_t count = 0;   // values
        size_t values = 0;  // fixed width: byte offset in the number array; else index of the first offset
        size_t nulls = 0;   // byte offset of the null bitmap in the arena
        size_t nullBytes = 0;
    };

    RowBlock() = default;
    RowBlock(const RowBlock& other);
    RowBlock& operator=(const RowBlock& other);
    RowBlock(RowBlock&&) = default;
    RowBlock& operator=(RowBlock&&) = default;

    // Bytes one value of a fixed-width kind takes (bool: one byte 0 or 1); 0 for texts and binaries.
    static size_t widthOf(Kind kind) {
        switch (kind) {
            case KIND_BOOL:
            case KIND_BYTE:
                return 1;
            case KIND_I16:
                return 2;
            case KIND_I32:
                return 4;
            case KIND_I64:
            case KIND_DOUBLE:
                return 8;
            default:
                return 0;
        }
    }

    // Empties the block; its buffers keep their capacity.
    void clear();
    // The same rows as a decoded row set's columns (its row-oriented list is not read).
    void assign(const TRowSet& rows);
    // Appends the values of row `row` of `source` as a one-row block (empties this block first).
    void assignRow(const RowBlock& source, size_t row);

    int64_t startRowOffset() const { return startRowOffset_; }
    int64_t& startRowOffset() { return startRowOffset_; }
    size_t columnCount() const { return columns_.size(); }
    const Column& column(size_t c) const { return columns_[c]; }

    // Whether value `row` of column c is null (beyond its bitmap: not null).
    bool isNull(size_t c, size_t row) const {
        const Column& col = columns_[c];
        const size_t byte = row / 8;
        if (byte >= col.nullBytes) return false;
        return (static_cast<unsigned char>(arena_.data[col.nulls + byte]) >> (row % 8)) & 1u;
    }
    // Value `row` of a fixed-width column: widthOf(kind) bytes in machine order.
    const char* fixed(size_t c, size_t row) const {
        const Column& col = columns_[c];
        return numbers_.data + col.values + row * widthOf(col.kind);
    }
    // Value `row` of a text or binary column.
    const char* bytes(size_t c, size_t row, size_t* length) const {
        const size_t* at = offsets_.data() + columns_[c].values + row;
        *length = at[1] - at[0];
        return arena_.data + at[0];
    }
    // Bytes held by the block's buffers.
    // Bytes the rows take (values, texts, offsets and null bitmaps).
    size_t sizeBytes() const { return arena_.size + numbers_.size + offsets_.size() * sizeof(size_t); }
    size_t capacityBytes() const {
        return arena_.capacity + numbers_.capacity + offsets_.capacity() * sizeof(size_t) +
               columns_.capacity() * sizeof(Column);
    }

  private:
    friend class RowBlockDecoder;

    // A growable byte buffer that is not zero-filled; its storage is aligned for any number.
    struct Bytes {
        std::unique_ptr<char[]> storage;
        char* data = nullptr;
        size_t size = 0;
        size_t capacity = 0;
        // Room for n more bytes at data + size (size grows by n).
        char* grow(size_t n) {
            if (n > capacity - size) reserveMore(n);
            char* at = data + size;
            size += n;
            return at;
        }
        void reserveMore(size_t n);
        void alignTo8() {
            const size_t pad = (8 - size % 8) % 8;
            if (pad) std::memset(grow(pad), 0, pad);
        }
    };

    Column& addColumn(Kind kind);
    void appendNulls(Column& column, const std::string& nulls);
    template <typename T, typename Source>
    void appendFixed(Column& column, const Source& values);
    void appendVariable(Column& column, const std::vector<std::string>& values);

    int64_t startRowOffset_ = 0;
    std::vector<Column> columns_;
    Bytes arena_;
    Bytes numbers_;
    std::vector<size_t> offsets_;
};

// Reads the result of a FetchResults call (the reply's struct after its message header) from a binary
// protocol: the status and hasMoreRows through the generated code, the row set into `block`. Every count
// and length is checked against the bytes left in the message (when the transport can tell) and against the
// wire limits; a broken reply raises TProtocolException or TTransportException.
struct FetchReply {
    TStatus status;
    bool hasMoreRows = false;
    bool hasResults = false;  // the reply held a row set
    bool success = false;     // the result struct held its success field
    size_t rowBasedRows = 0;  // rows in the row-based list of the row set (read past, not decoded)
};
void readFetchResultsResult(TBoundedBinaryProtocol& protocol, FetchReply& reply, RowBlock& block);

}  // namespace cli
}  // namespace quintrel
