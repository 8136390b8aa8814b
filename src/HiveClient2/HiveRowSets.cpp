/*
 * Holds one fetched block of column-oriented rows and reads values out of it. reset or adopt
 * records each schema column's storage kind and how many values the block holds for it, and sets
 * the position to the block's start offset; the ODBC layer then moves the position forward as it
 * delivers rows. The bulk copy and the row view both address the rowCount rows just before the
 * position. getField and getFieldAsCString read one value of the first column, counting rows from
 * 1, into a field buffer that each call reuses. checkShape validates a block against a schema
 * without keeping either.
 */
#include "HiveClient2/HiveRowSets.h"

#include <algorithm>
#include <cstring>

#include "HiveClient2/HiveErrorReport.h"

namespace cli = quintrel::cli;

namespace {

// Function name attached to every error the bulk copy reports.
const char* const kBulkRead = "HiveRowSets::getALLFieldsAsRawData";

// Raw machine bytes of value `row` of a fixed-width column; returns the number of bytes written (at most 8).
size_t numericBytes(const cli::RowBlock& block, size_t column, size_t row, char* out) {
    // Variable-width kinds have width 0, so nothing is copied and 0 is returned; the callers'
    // 8-byte buffers rely on fixed widths of at most 8.
    const size_t width = cli::RowBlock::widthOf(block.column(column).kind);
    if (width) std::memcpy(out, block.fixed(column, row), width);
    return width;
}

// Bytes of text up to its first zero byte, at most limit.
size_t textLength(const char* text, size_t size, size_t limit) {
    // A value with no zero byte counts all size bytes; for example "ab\0cd" with size 5 and limit
    // 10 gives 2.
    const void* zero = std::memchr(text, 0, size);
    size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
    return std::min(n, limit);
}

// Only ever grows: missing rows are appended, and every row present, including rows beyond `rows`,
// is padded to `columns` with copies of `fresh`; existing cells keep their contents and nothing is
// shrunk.
template <typename Matrix, typename Value>
void growMatrix(Matrix& matrix, size_t rows, size_t columns, const Value& fresh) {
    if (matrix.size() < rows) matrix.resize(rows);
    for (auto& row : matrix) {
        if (row.size() < columns) row.resize(columns, fresh);
    }
}

}  // namespace

void HiveRowSets::reset(const std::vector<cli::TColumnDesc>& schema, const cli::TRowSet& rowSet) {
    // The block must be replaced first, because adopt reads its counts from block_.
    block_.assign(rowSet);
    adopt(schema);
}

void HiveRowSets::adopt(const std::vector<cli::TColumnDesc>& schema) {
    // The position starts at the block's start row offset rather than at 0.
    position_ = block_.startRowOffset();
    kinds_.clear();
    counts_.clear();
    rowCount_ = 0;
    for (size_t c = 0; c < schema.size(); ++c) {
        kinds_.push_back(storageKindOf(schema[c]));
        size_t count = 0;
        // A column whose values are missing from the block, or held in a member other than the one
        // its type is read from, counts as holding no values; e.g. a three-column schema over a
        // two-column block gives the third column a count of 0.
        if (c < block_.columnCount() && block_.column(c).kind == blockKindOf(kinds_[c])) {
            count = block_.column(c).count;
        }
        counts_.push_back(count);
        // rowCount_ is the longest column, so shorter columns can run out before it; readers check
        // each column's own count.
        rowCount_ = std::max(rowCount_, count);
    }
}

cli::RowBlock::Kind HiveRowSets::blockKindOf(StorageKind kind) {
    switch (kind) {
        case STORAGE_BINARY:
            return cli::RowBlock::KIND_BINARY;
        case STORAGE_DOUBLE:
            return cli::RowBlock::KIND_DOUBLE;
        case STORAGE_BOOLEAN:
            return cli::RowBlock::KIND_BOOL;
        case STORAGE_TINYINT:
            return cli::RowBlock::KIND_BYTE;
        case STORAGE_SMALLINT:
            return cli::RowBlock::KIND_I16;
        case STORAGE_INT:
            return cli::RowBlock::KIND_I32;
        case STORAGE_BIGINT:
            return cli::RowBlock::KIND_I64;
        default:
            return cli::RowBlock::KIND_STRING;
    }
}

HiveRowSets::StorageKind HiveRowSets::storageKindOf(const cli::TColumnDesc& column) {
    const auto& types = column.typeDesc.types;
    // Columns without a primitive first type entry are read as strings; FLOAT shares the double
    // member with DOUBLE.
    if (types.empty() || !types[0].__isset.primitiveEntry) return STORAGE_STRING;
    switch (types[0].primitiveEntry.type) {
        case cli::TTypeId::BINARY_TYPE:
            return STORAGE_BINARY;
        case cli::TTypeId::FLOAT_TYPE:
        case cli::TTypeId::DOUBLE_TYPE:
            return STORAGE_DOUBLE;
        case cli::TTypeId::BOOLEAN_TYPE:
            return STORAGE_BOOLEAN;
        case cli::TTypeId::TINYINT_TYPE:
            return STORAGE_TINYINT;
        case cli::TTypeId::SMALLINT_TYPE:
            return STORAGE_SMALLINT;
        case cli::TTypeId::INT_TYPE:
            return STORAGE_INT;
        case cli::TTypeId::BIGINT_TYPE:
            return STORAGE_BIGINT;
        default:
            return STORAGE_STRING;
    }
}

std::string HiveRowSets::checkShape(const std::vector<cli::TColumnDesc>& schema, const cli::RowBlock& block) {
    // Checks run in this order: column count, then each column's member, then equal value counts,
    // and the first problem found is returned; a zero-column schema with a zero-column block
    // passes with an empty string.
    const size_t columns = block.columnCount();
    if (columns != schema.size()) {
        return std::to_string(columns) + " columns for " + std::to_string(schema.size());
    }
    size_t rows = 0;
    for (size_t c = 0; c < columns; ++c) {
        if (block.column(c).kind != blockKindOf(storageKindOf(schema[c]))) {
            return "column " + std::to_string(c + 1) + " holds no values of its type";
        }
        const size_t count = block.column(c).count;
        if (c == 0) {
            rows = count;
        } else if (count != rows) {
            return "column " + std::to_string(c + 1) + " has " + std::to_string(count) +
                   " values, column 1 has " + std::to_string(rows);
        }
    }
    return std::string();
}

std::string HiveRowSets::checkShape(const std::vector<cli::TColumnDesc>& schema, const cli::TRowSet& rowSet) {
    cli::RowBlock block;
    // Decodes into a temporary block, so the row set itself is left untouched.
    block.assign(rowSet);
    return checkShape(schema, block);
}

bool HiveRowSets::isNullAt(const std::string& nulls, size_t row) {
    // Reads bit row%8 of byte row/8, so row 10 reads bit 2 of byte 1; a bitmap too short for the
    // row means not null, so an empty bitmap marks nothing null.
    size_t byte = row / 8;
    if (byte >= nulls.size()) return false;
    return (static_cast<unsigned char>(nulls[byte]) >> (row % 8)) & 1u;
}

HiveReturn HiveRowSets::getALLFieldsAsRawData(size_t rowCount, size_t columnCount, HiveDataCells& data,
                                              const std::vector<size_t>& bufferLengths,
                                              HiveLengthCells& lengths, HiveNullCells& nullIndicators,
                                              HiveReturnCells& returnCodes, _hive_err_info* err,
                                              size_t errLen) {
    // rowCount may not exceed the longest column's count; shortfalls in individual columns are
    // handled below with HIVE_NO_MORE_DATA.
    if (rowCount == 0 || rowCount > rowCount_) {
        reportHiveError(kBulkRead, "Row index out of range.", err, errLen);
        return HIVE_ERROR;
    }
    if (columnCount == 0 || columnCount > kinds_.size()) {
        reportHiveError(kBulkRead, "Column index out of bounds.", err, errLen);
        return HIVE_ERROR;
    }
    if (bufferLengths.size() < columnCount) {
        reportHiveError(kBulkRead, "size of buffer_len_vec is less then total_columns.", err, errLen);
        return HIVE_ERROR;
    }
    // The rows copied are the ones just delivered: with position 30 and rowCount 10 they are block
    // rows 20 to 29.
    int64_t first = position_ - static_cast<int64_t>(rowCount);
    if (first < 0) {
        reportHiveError(kBulkRead, "offset < 0.", err, errLen);
        return HIVE_ERROR;
    }

    // New cells start at kDefaultCellSize bytes; cells already present keep their size and their
    // old contents until overwritten.
    growMatrix(data, rowCount, columnCount, std::vector<char>(kDefaultCellSize, 0));
    growMatrix(lengths, rowCount, columnCount, int64_t{0});
    growMatrix(nullIndicators, rowCount, columnCount, int32_t{0});
    growMatrix(returnCodes, rowCount, columnCount, HIVE_SUCCESS);

    for (size_t c = 0; c < columnCount; ++c) {
        const StorageKind kind = kinds_[c];
        const size_t count = valueCount(c);
        const size_t bufferLength = bufferLengths[c];
        for (size_t r = 0; r < rowCount; ++r) {
            const size_t source = static_cast<size_t>(first) + r;
            if (source >= count) {
                // This column has fewer values than the rows asked for, so every remaining row of
                // it is marked no more data, and its data, length and null cells are left as they
                // were.
                for (size_t rest = r; rest < rowCount; ++rest) returnCodes[rest][c] = HIVE_NO_MORE_DATA;
                break;
            }
            std::vector<char>& cell = data[r][c];
            int64_t fieldLength = 0;
            if (kind == STORAGE_STRING || kind == STORAGE_BINARY) {
                size_t size = 0;
                const char* value = block_.bytes(c, source, &size);
                fieldLength = static_cast<int64_t>(size);
                // The cell is grown (and zeroed) only when it is too small, so a cell that fits
                // keeps bytes from earlier rows past the new terminator.
                if (cell.size() < size + 1) cell.assign(size + 1, 0);
                // The whole value: what a bound column receives of it is the ODBC layer's choice.
                const size_t n = kind == STORAGE_STRING ? textLength(value, size, size) : size;
                // Strings stop at their first zero byte, while binary values keep every byte;
                // fieldLength stays the full size in both cases.
                if (n) std::memcpy(cell.data(), value, n);
                cell[n] = 0;
            } else {
                char bytes[8];
                size_t n = numericBytes(block_, c, source, bytes);
                // Fixed-width values are copied as raw machine bytes, so the length is the kind's
                // width, not a text length.
                if (cell.size() < n + 1) cell.assign(n + 1, 0);
                std::memcpy(cell.data(), bytes, n);
                cell[n] = 0;
                fieldLength = static_cast<int64_t>(n);
            }
            lengths[r][c] = fieldLength;
            // Nullness comes from the block's bitmap and is independent of the copied bytes, which
            // are written for null values as well.
            nullIndicators[r][c] = block_.isNull(c, source) ? 1 : 0;
            // Binary values may reach twice bufferLength before they count as truncated; e.g.
            // bufferLength 100 flags a 150-byte string but not a 150-byte binary value.
            const uint64_t limit =
                kind == STORAGE_BINARY ? 2 * static_cast<uint64_t>(bufferLength) : bufferLength;
            returnCodes[r][c] =
                static_cast<uint64_t>(fieldLength) > limit ? HIVE_SUCCESS_WITH_MORE_DATA : HIVE_SUCCESS;
        }
    }
    return HIVE_SUCCESS;
}

HiveReturn HiveRowSets::rowView(size_t rowCount, HiveRowView* view, _hive_err_info* err,
                                size_t errLen) const {
    const char* const function = "HiveRowSets::rowView";
    if (view == nullptr) {
        reportHiveError(function, "Row view (output) cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    if (rowCount == 0 || rowCount > rowCount_) {
        reportHiveError(function, "Row index out of range.", err, errLen);
        return HIVE_ERROR;
    }
    const int64_t first = position_ - static_cast<int64_t>(rowCount);
    if (first < 0) {
        reportHiveError(function, "offset < 0.", err, errLen);
        return HIVE_ERROR;
    }
    // The view points into this object's block and counts, so a later reset or adopt changes what
    // it shows, and it is usable only while this object lives.
    view->block = &block_;
    view->first = static_cast<size_t>(first);
    view->counts = &counts_;
    return HIVE_SUCCESS;
}

void HiveRowSets::loadField(size_t column, size_t row) {
    const StorageKind kind = kinds_[column];
    // The null flag is taken from the block's bitmap for both kinds, before the value is loaded.
    fieldNull_ = block_.isNull(column, row);
    if (kind == STORAGE_STRING || kind == STORAGE_BINARY) {
        size_t size = 0;
        const char* value = block_.bytes(column, row, &size);
        // Text is cut at its first zero byte and at kFieldBufferLimit - 1 bytes so that the
        // terminator fits; fieldLength_ keeps the full size, which lets callers detect the cut.
        size_t n = kind == STORAGE_STRING ? textLength(value, size, kFieldBufferLimit - 1)
                                          : std::min(size, kFieldBufferLimit - 1);
        // Sized to the field, so an idle result set holds no large buffer.
        field_.assign(value, value + n);
        field_.push_back(0);
        fieldLength_ = static_cast<int64_t>(size);
    } else {
        char bytes[8];
        size_t n = numericBytes(block_, column, row, bytes);
        field_.assign(bytes, bytes + n);
        field_.push_back(0);
        fieldLength_ = static_cast<int64_t>(n);
    }
}

HiveReturn HiveRowSets::getField(size_t row, _hive_err_info* err, size_t errLen) {
    // Only column 0 is read, so a result set without columns has no field.
    if (kinds_.empty()) {
        reportHiveError("HiveRowSets::getField", "column index >= max.", err, errLen);
        return HIVE_ERROR;
    }
    // Rows count from 1, so row n loads value n-1; e.g. row 3 loads value 2 only when the first
    // column holds at least 3 values.
    if (row > rowCount_) {
        reportHiveError("HiveRowSets::getField", "row index >= max.", err, errLen);
        return HIVE_ERROR;
    }
    // Row 0 (no row delivered yet) and rows the first column lacks have no value.
    if (row == 0 || row > valueCount(0)) {
        reportHiveError("HiveRowSets::getField", "row index >= max.", err, errLen);
        return HIVE_ERROR;
    }
    loadField(0, row - 1);
    return HIVE_SUCCESS;
}

HiveReturn HiveRowSets::getFieldAsCString(char* buffer, size_t bufferSize, int64_t* length, bool* isNull,
                                          _hive_err_info* err, size_t errLen) {
    const char* const function = "HiveRowSets::getFieldAsCString";
    if (buffer == nullptr) {
        reportHiveError(function, "Column data output buffer cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    if (isNull == nullptr) {
        reportHiveError(function, "Column data is_null_value (output) cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    if (kinds_.empty()) {
        reportHiveError(function, "Rowset contains zero columns.", err, errLen);
        return HIVE_ERROR;
    }
    if (rowCount_ == 0) {
        reportHiveError(function, "avaiable row count cannot be zero.", err, errLen);
        return HIVE_ERROR;
    }
    // The position serves as the 1-based number of the last delivered row, so it must lie within
    // 1..rowCount_; a position of 0 fails in getField and a negative one fails in the check below.
    if (position_ > static_cast<int64_t>(rowCount_)) {
        reportHiveError(function, "avaiable row count cannot be smaller than fetched.", err, errLen);
        return HIVE_ERROR;
    }
    // The field buffer is reloaded on every call, replacing whatever the last getField left in it.
    if (position_ < 0 || getField(static_cast<size_t>(position_), nullptr, 0) != HIVE_SUCCESS) {
        reportHiveError(function, "get Field Value error.", err, errLen);
        return HIVE_ERROR;
    }
    if (bufferSize > 0) {
        // Copies text up to the first zero byte, at most kCStringLimit bytes and at most
        // bufferSize - 1; a 300-byte field copied into a 1000-byte buffer yields 256 bytes and a
        // length of 300. A bufferSize of zero writes nothing.
        size_t n = std::min({textLength(field_.data(), field_.size() - 1, kCStringLimit), bufferSize - 1});
        std::memcpy(buffer, field_.data(), n);
        buffer[n] = 0;
    }
    if (length) *length = fieldLength_;
    *isNull = fieldNull_;
    // The more-data result depends only on kCStringLimit and not on bufferSize, so a small buffer
    // that cuts the text still gets plain success when the field is 256 bytes or shorter.
    return fieldLength_ > static_cast<int64_t>(kCStringLimit) ? HIVE_SUCCESS_WITH_MORE_DATA : HIVE_SUCCESS;
}
