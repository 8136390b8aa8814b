/*
 * Stores a fetched row set column by column in three flat buffers: numbers_ for fixed-width
 * values, each column starting 8-aligned, arena_ for string and binary bytes and null records, and
 * offsets_ for value boundaries in arena_; each Column keeps its kind, offsets into these and
 * counts. A block is filled from a generated TRowSet by assign, from one row of another block by
 * assignRow, or straight off the wire by RowBlockDecoder. The decoder walks a fetch reply's Thrift
 * binary encoding by hand, reading each value list in bulk into the block's buffers and checking
 * string lengths against the string limit and what the frame can still deliver.
 */
#include "protocol/RowBlock.h"

#include <thrift/protocol/TProtocolException.h>

#include <algorithm>
#include <limits>
#include <string>

#include "protocol/WireLimits.h"

namespace quintrel {
namespace cli {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
namespace wire = apache::thrift::protocol;

namespace {

// Bytes read at a time when the frame cannot tell how many it holds, so memory follows what arrives.
constexpr size_t kChunkBytes = 1024 * 1024;

// Every structural fault of a row set is raised as INVALID_DATA with a "row set: " prefix.
[[noreturn]] void malformed(const std::string& what) {
    throw TProtocolException(TProtocolException::INVALID_DATA, "row set: " + what);
}

// Most significant byte first, as the binary protocol writes lengths: 00 00 01 02 gives 258.
uint32_t bigEndian32(const uint8_t* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

}  // namespace

// ---- block ------------------------------------------------------------------------------------------------

void RowBlock::Bytes::reserveMore(size_t n) {
    // The first reservation holds what is asked (a small reply stays small); later ones at least double.
    const size_t wanted = std::max(capacity * 2, size + n);
    // Empty with n = 100 reserves 100; then size 100, capacity 100 and n = 10 reserves max(200,
    // 110) = 200. Existing bytes are copied and data moves to the new storage, so pointers taken
    // into the old buffer are stale afterwards.
    std::unique_ptr<char[]> fresh(new char[wanted]);
    if (size) std::memcpy(fresh.get(), data, size);
    storage = std::move(fresh);
    data = storage.get();
    capacity = wanted;
}

// Copying goes through operator= so both share one path.
RowBlock::RowBlock(const RowBlock& other) {
    *this = other;
}

// Columns refer to the buffers by offset, so the copied column records stay valid here. Own
// buffers are emptied by size, not freed, so their capacity is reused for the copied bytes.
RowBlock& RowBlock::operator=(const RowBlock& other) {
    if (this == &other) return *this;
    startRowOffset_ = other.startRowOffset_;
    columns_ = other.columns_;
    offsets_ = other.offsets_;
    arena_.size = 0;
    numbers_.size = 0;
    if (other.arena_.size) std::memcpy(arena_.grow(other.arena_.size), other.arena_.data, other.arena_.size);
    if (other.numbers_.size) {
        std::memcpy(numbers_.grow(other.numbers_.size), other.numbers_.data, other.numbers_.size);
    }
    return *this;
}

// Sizes go to zero but capacity is kept for the next fill.
void RowBlock::clear() {
    startRowOffset_ = 0;
    columns_.clear();
    arena_.size = 0;
    numbers_.size = 0;
    offsets_.clear();
}

// The returned reference lasts only until the next column is added, unless columns_ already has
// room reserved.
RowBlock::Column& RowBlock::addColumn(Kind kind) {
    columns_.emplace_back();
    columns_.back().kind = kind;
    return columns_.back();
}

// The reply's null bytes are kept as they came, found through the column's nulls offset and
// nullBytes length in arena_.
void RowBlock::appendNulls(Column& column, const std::string& nulls) {
    column.nulls = arena_.size;
    column.nullBytes = nulls.size();
    if (!nulls.empty()) std::memcpy(arena_.grow(nulls.size()), nulls.data(), nulls.size());
}

// Each value is converted to T and copied byte-wise from an 8-aligned start in numbers_; a bool
// column of true, false, true takes the three bytes 1, 0, 1.
template <typename T, typename Source>
void RowBlock::appendFixed(Column& column, const Source& values) {
    numbers_.alignTo8();
    column.values = numbers_.size;
    column.count = values.size();
    char* at = numbers_.grow(values.size() * sizeof(T));
    for (size_t i = 0; i < values.size(); ++i) {
        const T value = static_cast<T>(values[i]);
        std::memcpy(at + i * sizeof(T), &value, sizeof(T));
    }
}

// A column of n values adds n+1 entries to offsets_ starting at column.values; value i spans
// arena_ from entry i to entry i+1. "ab", "", "c" with arena_ at 10 give 10, 12, 12, 13.
void RowBlock::appendVariable(Column& column, const std::vector<std::string>& values) {
    column.values = offsets_.size();
    column.count = values.size();
    offsets_.push_back(arena_.size);
    for (const std::string& value : values) {
        if (!value.empty()) std::memcpy(arena_.grow(value.size()), value.data(), value.size());
        offsets_.push_back(arena_.size);
    }
}

// The first set member, tested from bool to binary in this order, chooses each column's kind; a
// column with none set becomes KIND_NONE with no values.
void RowBlock::assign(const TRowSet& rows) {
    clear();
    startRowOffset_ = rows.startRowOffset;
    columns_.reserve(rows.columns.size());
    for (const TColumn& c : rows.columns) {
        const _TColumn__isset& set = c.__isset;
        if (set.boolVal) {
            Column& column = addColumn(KIND_BOOL);
            appendFixed<uint8_t>(column, c.boolVal.values);
            appendNulls(column, c.boolVal.nulls);
        } else if (set.byteVal) {
            Column& column = addColumn(KIND_BYTE);
            appendFixed<int8_t>(column, c.byteVal.values);
            appendNulls(column, c.byteVal.nulls);
        } else if (set.i16Val) {
            Column& column = addColumn(KIND_I16);
            appendFixed<int16_t>(column, c.i16Val.values);
            appendNulls(column, c.i16Val.nulls);
        } else if (set.i32Val) {
            Column& column = addColumn(KIND_I32);
            appendFixed<int32_t>(column, c.i32Val.values);
            appendNulls(column, c.i32Val.nulls);
        } else if (set.i64Val) {
            Column& column = addColumn(KIND_I64);
            appendFixed<int64_t>(column, c.i64Val.values);
            appendNulls(column, c.i64Val.nulls);
        } else if (set.doubleVal) {
            Column& column = addColumn(KIND_DOUBLE);
            appendFixed<double>(column, c.doubleVal.values);
            appendNulls(column, c.doubleVal.nulls);
        } else if (set.stringVal) {
            Column& column = addColumn(KIND_STRING);
            appendVariable(column, c.stringVal.values);
            appendNulls(column, c.stringVal.nulls);
        } else if (set.binaryVal) {
            Column& column = addColumn(KIND_BINARY);
            appendVariable(column, c.binaryVal.values);
            appendNulls(column, c.binaryVal.nulls);
        } else {
            addColumn(KIND_NONE);
        }
    }
}

// Each column keeps the source's kind and holds only that row's value, with a one-byte null record
// of 1 for null, 0 otherwise. A column with no value at row still appears, without a value, so
// column indexes match the source.
void RowBlock::assignRow(const RowBlock& source, size_t row) {
    clear();
    startRowOffset_ = 0;
    for (size_t c = 0; c < source.columnCount(); ++c) {
        const Column& from = source.column(c);
        Column& column = addColumn(from.kind);
        if (row >= from.count) continue;
        column.count = 1;
        const bool null = source.isNull(c, row);
        column.nulls = arena_.size;
        column.nullBytes = 1;
        *arena_.grow(1) = null ? 1 : 0;
        // A non-zero width marks a fixed kind, copied from numbers_; otherwise string and binary
        // get a two-entry span in offsets_, and KIND_NONE gets nothing.
        const size_t width = widthOf(from.kind);
        if (width) {
            numbers_.alignTo8();
            column.values = numbers_.size;
            std::memcpy(numbers_.grow(width), source.fixed(c, row), width);
        } else if (from.kind != KIND_NONE) {
            size_t length = 0;
            const char* value = source.bytes(c, row, &length);
            column.values = offsets_.size();
            offsets_.push_back(arena_.size);
            if (length) std::memcpy(arena_.grow(length), value, length);
            offsets_.push_back(arena_.size);
        }
    }
}

// ---- decoder ----------------------------------------------------------------------------------------------

class RowBlockDecoder {
  public:
    // frame_ may be null; then no byte count of the message is known and frameLeft() reports no
    // bound.
    RowBlockDecoder(TBoundedBinaryProtocol& protocol, RowBlock& block)
        : protocol_(protocol),
          transport_(protocol.getTransport().get()),
          frame_(protocol.frameSource()),
          block_(block) {}

    // Field 0 of the result struct is the success value and sets reply.success; every other field
    // is skipped.
    void readResult(FetchReply& reply) {
        std::string name;
        TType type;
        int16_t id;
        protocol_.readStructBegin(name);
        while (true) {
            protocol_.readFieldBegin(name, type, id);
            if (type == wire::T_STOP) break;
            if (id == 0 && type == wire::T_STRUCT) {
                readResponse(reply);
                reply.success = true;
            } else {
                protocol_.skip(type);
            }
            protocol_.readFieldEnd();
        }
        protocol_.readStructEnd();
    }

  private:
    // Field 1 is the status, read by its own reader, 2 the more-rows flag, 3 the row set decoded
    // into block_; fields with other ids or unexpected types are skipped, and a missing status is
    // malformed.
    void readResponse(FetchReply& reply) {
        std::string name;
        TType type;
        int16_t id;
        bool status = false;
        protocol_.readStructBegin(name);
        while (true) {
            protocol_.readFieldBegin(name, type, id);
            if (type == wire::T_STOP) break;
            if (id == 1 && type == wire::T_STRUCT) {
                reply.status.read(&protocol_);
                status = true;
            } else if (id == 2 && type == wire::T_BOOL) {
                protocol_.readBool(reply.hasMoreRows);
            } else if (id == 3 && type == wire::T_STRUCT) {
                reply.rowBasedRows = readRowSet();
                reply.hasResults = true;
            } else {
                protocol_.skip(type);
            }
            protocol_.readFieldEnd();
        }
        protocol_.readStructEnd();
        if (!status) malformed("reply without a status");
    }

    // Returns the number of rows in the row-based list.
    size_t readRowSet() {
        std::string name;
        TType type;
        int16_t id;
        bool offset = false;
        bool rows = false;
        uint32_t rowBased = 0;
        // Emptied before reading, so a row set without a column list leaves an empty block.
        block_.clear();
        protocol_.readStructBegin(name);
        while (true) {
            protocol_.readFieldBegin(name, type, id);
            if (type == wire::T_STOP) break;
            if (id == 1 && type == wire::T_I64) {
                // Written straight into the block rather than into reply.
                protocol_.readI64(block_.startRowOffset_);
                offset = true;
            } else if (id == 2 && type == wire::T_LIST) {
                // The row-oriented form is not decoded, only counted.
                TType element;
                protocol_.readListBegin(element, rowBased);
                // Each element is skipped by its wire type, so the bytes are consumed and only
                // their count is kept.
                for (uint32_t i = 0; i < rowBased; ++i) protocol_.skip(element);
                protocol_.readListEnd();
                rows = true;
            } else if (id == 3 && type == wire::T_LIST) {
                readColumns();
            } else {
                protocol_.skip(type);
            }
            protocol_.readFieldEnd();
        }
        protocol_.readStructEnd();
        // The offset and the row-oriented list are both required; the column list is not.
        if (!offset || !rows) malformed("required field missing");
        return rowBased;
    }

    void readColumns() {
        TType element;
        uint32_t size = 0;
        protocol_.readListBegin(element, size);
        // An empty list may carry any element type; a non-empty one must hold structs.
        if (size > 0 && element != wire::T_STRUCT) malformed("column list of a type other than struct");
        block_.columns_.clear();
        // Reserving the count lets readColumn add columns without moving earlier ones.
        block_.columns_.reserve(size);
        for (uint32_t i = 0; i < size; ++i) readColumn();
        protocol_.readListEnd();
    }

    void readColumn() {
        std::string name;
        TType type;
        int16_t id;
        // The column starts as KIND_NONE and readValues sets its kind, which is how a second value
        // list is caught; a column struct with no typed member stays KIND_NONE.
        block_.addColumn(RowBlock::KIND_NONE);
        // Addressed by index: nothing is added to the column list while its values are read.
        const size_t index = block_.columns_.size() - 1;
        protocol_.readStructBegin(name);
        while (true) {
            protocol_.readFieldBegin(name, type, id);
            if (type == wire::T_STOP) break;
            // Field ids 1 to 8 are cast straight to RowBlock::Kind, so each id names the kind of
            // the values it holds.
            if (id >= 1 && id <= 8 && type == wire::T_STRUCT) {
                if (block_.columns_[index].kind != RowBlock::KIND_NONE)
                    malformed("column with two value lists");
                readValues(index, static_cast<RowBlock::Kind>(id));
            } else {
                protocol_.skip(type);
            }
            protocol_.readFieldEnd();
        }
        protocol_.readStructEnd();
    }

    // One typed column struct: 1: the values, 2: the null bitmap (both required).
    void readValues(size_t index, RowBlock::Kind kind) {
        std::string name;
        TType type;
        int16_t id;
        bool values = false;
        bool nulls = false;
        // Set before the fields are read so readColumn sees the column as filled if a second value
        // list follows.
        block_.columns_[index].kind = kind;
        protocol_.readStructBegin(name);
        while (true) {
            protocol_.readFieldBegin(name, type, id);
            if (type == wire::T_STOP) break;
            if (id == 1 && type == wire::T_LIST) {
                if (kind == RowBlock::KIND_STRING || kind == RowBlock::KIND_BINARY) {
                    readVariable(index);
                } else {
                    readFixed(index, kind);
                }
                values = true;
            } else if (id == 2 && type == wire::T_STRING) {
                readNulls(index);
                nulls = true;
            } else {
                protocol_.skip(type);
            }
            protocol_.readFieldEnd();
        }
        protocol_.readStructEnd();
        // Both lists must appear, in either order; each records its own offsets into the column.
        if (!values || !nulls) malformed("required field missing");
    }

    // The list element type each kind must arrive with; string and binary both travel as T_STRING
    // in Thrift's binary protocol.
    static TType elementTypeOf(RowBlock::Kind kind) {
        switch (kind) {
            case RowBlock::KIND_BOOL:
                return wire::T_BOOL;
            case RowBlock::KIND_BYTE:
                return wire::T_BYTE;
            case RowBlock::KIND_I16:
                return wire::T_I16;
            case RowBlock::KIND_I32:
                return wire::T_I32;
            case RowBlock::KIND_I64:
                return wire::T_I64;
            case RowBlock::KIND_DOUBLE:
                return wire::T_DOUBLE;
            default:
                return wire::T_STRING;
        }
    }

    // With no frame source the count is unbounded, and only the string limit restrains lengths.
    uint64_t frameLeft() const {
        return frame_ ? frame_->unreadFrameBytes() : std::numeric_limits<uint64_t>::max();
    }

    // `left` (the bytes known to be there) grown to at least `bytes` when the message goes on in further
    // frames; unchanged when the transport cannot deliver them.
    void expectBytes(uint64_t bytes, uint64_t& left) {
        if (bytes > left && frame_) left = frame_->deliverableBytes(bytes);
    }

    // n bytes from the transport to `at`, which has room for them.
    void readRaw(char* at, size_t n) {
        while (n > 0) {
            // readAll takes a 32-bit count, so larger reads go in pieces of at most 2^30 bytes.
            const auto take = static_cast<uint32_t>(std::min(n, size_t{0x40000000}));
            transport_->readAll(reinterpret_cast<uint8_t*>(at), take);
            at += take;
            n -= take;
        }
    }

    // n bytes appended to a buffer: at once when the frame holds them, else as they arrive.
    void append(RowBlock::Bytes& buffer, size_t n) {
        // With a frame source the whole length is taken at once; without one, a large length is
        // read 1 MiB at a time, so memory grows with the bytes received rather than with the
        // claimed length. 3.5 MiB goes as 1, 1, 1 and 0.5 MiB.
        if (frame_ || n <= kChunkBytes) {
            readRaw(buffer.grow(n), n);
            return;
        }
        while (n > 0) {
            const size_t take = std::min(n, kChunkBytes);
            readRaw(buffer.grow(take), take);
            n -= take;
        }
    }

    // In the binary protocol a bool list is one byte per value and an i16, i32, i64 or double list
    // is each value's big-endian bytes, so the list is size times width contiguous bytes, read in
    // one go and then fixed up in place.
    void readFixed(size_t index, RowBlock::Kind kind) {
        TType element;
        uint32_t size = 0;
        // Checks the count against the frame and the list limits.
        protocol_.readListBegin(element, size);
        if (size > 0 && element != elementTypeOf(kind)) malformed("value list of the wrong type");
        const size_t width = RowBlock::widthOf(kind);
        RowBlock::Bytes& numbers = block_.numbers_;
        numbers.alignTo8();
        const size_t start = numbers.size;
        // Widened before multiplying: 2^30 i64 values need 8 GiB, which a 32-bit product would
        // wrap.
        append(numbers, size_t{size} * width);
        // Taken after append, which may have moved numbers_.
        char* at = numbers.data + start;
        switch (kind) {
            case RowBlock::KIND_BOOL:
                // Any non-zero byte becomes 1, so bools are stored as 0 or 1, as assign stores
                // them.
                for (uint32_t i = 0; i < size; ++i) at[i] = at[i] != 0 ? 1 : 0;
                break;
            case RowBlock::KIND_I16:
                for (uint32_t i = 0; i < size; ++i) {
                    uint16_t v;
                    std::memcpy(&v, at + 2 * i, 2);
                    // Each value's bytes are reversed from the wire's big-endian order; doubles
                    // are swapped as 64-bit words since they travel as their bit pattern.
                    v = __builtin_bswap16(v);
                    std::memcpy(at + 2 * i, &v, 2);
                }
                break;
            case RowBlock::KIND_I32:
                for (uint32_t i = 0; i < size; ++i) {
                    uint32_t v;
                    std::memcpy(&v, at + 4 * i, 4);
                    v = __builtin_bswap32(v);
                    std::memcpy(at + 4 * i, &v, 4);
                }
                break;
            case RowBlock::KIND_I64:
            case RowBlock::KIND_DOUBLE:
                for (uint32_t i = 0; i < size; ++i) {
                    uint64_t v;
                    std::memcpy(&v, at + 8 * i, 8);
                    v = __builtin_bswap64(v);
                    std::memcpy(at + 8 * i, &v, 8);
                }
                break;
            // Single bytes need no change.
            default:
                break;
        }
        protocol_.readListEnd();
        RowBlock::Column& column = block_.columns_[index];
        column.values = start;
        column.count = size;
    }

    // A length prefix: not negative, within the string limit and within what the frame holds.
    size_t readLength(uint64_t& left) {
        uint8_t prefix[4];
        // The prefix too must fit in what is left, after expectBytes has widened it when the
        // message goes on in further frames.
        expectBytes(4, left);
        if (left < 4) tooLong(4, left);
        transport_->readAll(prefix, 4);
        left -= 4;
        // Read as signed, so a prefix of FF FF FF FF gives -1 and is refused as negative rather
        // than taken as a 4 GiB length.
        const auto length = static_cast<int32_t>(bigEndian32(prefix));
        if (length < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE, "Negative string length");
        if (length > kMaxStringBytes) {
            throw TProtocolException(TProtocolException::SIZE_LIMIT,
                                     "A string length of " + std::to_string(length) +
                                         " exceeds the limit of " + std::to_string(kMaxStringBytes));
        }
        // The length is charged to left before the caller reads the bytes, so the next prefix is
        // checked against what then remains.
        expectBytes(static_cast<uint64_t>(length), left);
        if (static_cast<uint64_t>(length) > left) tooLong(static_cast<uint64_t>(length), left);
        left -= static_cast<uint64_t>(length);
        return static_cast<size_t>(length);
    }

    [[noreturn]] static void tooLong(uint64_t bytes, uint64_t left) {
        throw TProtocolException(TProtocolException::SIZE_LIMIT,
                                 "A string needing at least " + std::to_string(bytes) + " bytes, with " +
                                     std::to_string(left) + " bytes left in the message");
    }

    // offsets_ gets all size+1 entries in one resize, so at stays valid while only arena_ grows in
    // the loop; each entry is filled as its value ends.
    void readVariable(size_t index) {
        TType element;
        uint32_t size = 0;
        protocol_.readListBegin(element, size);
        if (size > 0 && element != wire::T_STRING) malformed("value list of the wrong type");
        std::vector<size_t>& offsets = block_.offsets_;
        RowBlock::Bytes& arena = block_.arena_;
        const size_t first = offsets.size();
        offsets.resize(first + size + 1);
        size_t* at = offsets.data() + first;
        at[0] = arena.size;
        // The frame only shrinks by what is read here.
        uint64_t left = frameLeft();
        for (uint32_t i = 0; i < size; ++i) {
            const size_t length = readLength(left);
            append(arena, length);
            at[i + 1] = arena.size;
        }
        protocol_.readListEnd();
        RowBlock::Column& column = block_.columns_[index];
        column.values = first;
        column.count = size;
    }

    // The null record is a length-prefixed byte string kept raw in arena_, its length checked like
    // any string value's.
    void readNulls(size_t index) {
        uint64_t left = frameLeft();
        const size_t length = readLength(left);
        RowBlock::Bytes& arena = block_.arena_;
        const size_t start = arena.size;
        append(arena, length);
        RowBlock::Column& column = block_.columns_[index];
        column.nulls = start;
        column.nullBytes = length;
    }

    TBoundedBinaryProtocol& protocol_;
    apache::thrift::transport::TTransport* transport_;
    FrameBytesSource* frame_;
    RowBlock& block_;
};

// Decodes one fetch result into reply and block; the decoder lives only for this call.
void readFetchResultsResult(TBoundedBinaryProtocol& protocol, FetchReply& reply, RowBlock& block) {
    RowBlockDecoder(protocol, block).readResult(reply);
}

}  // namespace cli
}  // namespace quintrel
