// The column-oriented row set of the last FetchResults, held as one decoded block: which value list each
// column is read from, its nulls, the rows the last fetch delivered, the copy into the caller's cells and the
// single-field read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HiveClient2/hiveclient.h"
#include "protocol/RowBlock.h"
#include "protocol/gen-cpp/TCLIService_types.h"

class HiveRowSets {
  public:
    // Which TColumn member a column's values are read from.
    enum StorageKind {
        STORAGE_BINARY = 0,
        STORAGE_DOUBLE = 1,
        STORAGE_BOOLEAN = 2,
        STORAGE_TINYINT = 3,
        STORAGE_SMALLINT = 4,
        STORAGE_INT = 5,
        STORAGE_BIGINT = 6,
        STORAGE_STRING = 7,
    };

    // Longest text the single field (getField) holds; longer texts are cut to one byte less. The bulk read
    // copies every value whole.
    static constexpr size_t kFieldBufferLimit = 10485760;
    // Size of a data cell created by the bulk read.
    static constexpr size_t kDefaultCellSize = 100;
    // Text returned by getFieldAsCString at most.
    static constexpr size_t kCStringLimit = 256;

    HiveRowSets() = default;

    // Takes the row set of the last FetchResults read by `schema`'s column types (the schema is not kept);
    // position := the row set's start offset.
    void reset(const std::vector<quintrel::cli::TColumnDesc>& schema, const quintrel::cli::TRowSet& rowSet);
    // The same for the rows the decoder left in block().
    void adopt(const std::vector<quintrel::cli::TColumnDesc>& schema);

    static StorageKind storageKindOf(const quintrel::cli::TColumnDesc& column);
    // What is wrong with a row set for this schema, or empty: every column present and holding its values
    // in the member its type is read from, all with the same number of values (a result with columns has
    // no row set without them).
    static std::string checkShape(const std::vector<quintrel::cli::TColumnDesc>& schema,
                                  const quintrel::cli::RowBlock& block);
    static std::string checkShape(const std::vector<quintrel::cli::TColumnDesc>& schema,
                                  const quintrel::cli::TRowSet& rowSet);
    // The block kind a storage kind is read from.
    static quintrel::cli::RowBlock::Kind blockKindOf(StorageKind kind);
    // Whether value `row` is null in a nulls bitmap (least significant bit first; beyond the end: not null).
    static bool isNullAt(const std::string& nulls, size_t row);

    int64_t position() const { return position_; }
    void setPosition(int64_t position) { position_ = position; }
    void advance(size_t rows) { position_ += static_cast<int64_t>(rows); }
    size_t rowCount() const { return rowCount_; }
    size_t columnCount() const { return kinds_.size(); }
    const quintrel::cli::RowBlock& block() const { return block_; }
    quintrel::cli::RowBlock& block() { return block_; }
    // Values column `column` holds (0 when they are not in the member its type is read from).
    size_t valueCount(size_t column) const { return column < counts_.size() ? counts_[column] : 0; }
    const std::vector<size_t>& valueCounts() const { return counts_; }

    // Copies the rowCount rows just before the position, columns 0..columnCount-1, into the caller's cells.
    HiveReturn getALLFieldsAsRawData(size_t rowCount, size_t columnCount, HiveDataCells& data,
                                     const std::vector<size_t>& bufferLengths, HiveLengthCells& lengths,
                                     HiveNullCells& nullIndicators, HiveReturnCells& returnCodes,
                                     _hive_err_info* err, size_t errLen);

    // The rowCount rows just before the position, in place.
    HiveReturn rowView(size_t rowCount, HiveRowView* view, _hive_err_info* err, size_t errLen) const;

    // Loads value row-1 of the first column into the field buffer (rows count from 1).
    HiveReturn getField(size_t row, _hive_err_info* err, size_t errLen);
    // Text of the first column's field at the current position: at most kCStringLimit bytes (and at most
    // bufferSize - 1), terminated; 3 when the field is longer than kCStringLimit.
    HiveReturn getFieldAsCString(char* buffer, size_t bufferSize, int64_t* length, bool* isNull,
                                 _hive_err_info* err, size_t errLen);

    // The current single field.
    const char* fieldData() const { return field_.data(); }
    int64_t fieldLength() const { return fieldLength_; }
    bool fieldIsNull() const { return fieldNull_; }
    // Bytes held for the single field (grows to the largest field read).
    size_t fieldCapacity() const { return field_.capacity(); }

  private:
    void loadField(size_t column, size_t row);

    int64_t position_ = 0;
    quintrel::cli::RowBlock block_;
    std::vector<StorageKind> kinds_;
    std::vector<size_t> counts_;
    size_t rowCount_ = 0;
    std::vector<char> field_;
    int64_t fieldLength_ = 0;
    bool fieldNull_ = false;
};
