#include "HiveClient2/HiveRowSets.h"

#include <algorithm>
#include <cstring>

#include "HiveClient2/HiveErrorReport.h"

namespace cli = quintrel::cli;

namespace {

const char* const kBulkRead = "HiveRowSets::getALLFieldsAsRawData";

// Size of the value list a storage kind reads, and its nulls; an unset member reads as empty.
struct ValuesView {
    size_t count = 0;
    const std::string* nulls = nullptr;
};

ValuesView viewOf(const cli::TColumn& c, HiveRowSets::StorageKind kind) {
    ValuesView v;
    switch (kind) {
        case HiveRowSets::STORAGE_BINARY:
            v = {c.binaryVal.values.size(), &c.binaryVal.nulls};
            break;
        case HiveRowSets::STORAGE_DOUBLE:
            v = {c.doubleVal.values.size(), &c.doubleVal.nulls};
            break;
        case HiveRowSets::STORAGE_BOOLEAN:
            v = {c.boolVal.values.size(), &c.boolVal.nulls};
            break;
        case HiveRowSets::STORAGE_TINYINT:
            v = {c.byteVal.values.size(), &c.byteVal.nulls};
            break;
        case HiveRowSets::STORAGE_SMALLINT:
            v = {c.i16Val.values.size(), &c.i16Val.nulls};
            break;
        case HiveRowSets::STORAGE_INT:
            v = {c.i32Val.values.size(), &c.i32Val.nulls};
            break;
        case HiveRowSets::STORAGE_BIGINT:
            v = {c.i64Val.values.size(), &c.i64Val.nulls};
            break;
        case HiveRowSets::STORAGE_STRING:
            v = {c.stringVal.values.size(), &c.stringVal.nulls};
            break;
    }
    return v;
}

// Raw machine bytes of numeric value `row`; returns the number of bytes written into out (at most 8).
size_t numericBytes(const cli::TColumn& c, HiveRowSets::StorageKind kind, size_t row, char* out) {
    switch (kind) {
        case HiveRowSets::STORAGE_DOUBLE: {
            double v = c.doubleVal.values[row];
            std::memcpy(out, &v, sizeof v);
            return sizeof v;
        }
        case HiveRowSets::STORAGE_BOOLEAN:
            out[0] = c.boolVal.values[row] ? 1 : 0;
            return 1;
        case HiveRowSets::STORAGE_TINYINT: {
            int8_t v = c.byteVal.values[row];
            std::memcpy(out, &v, sizeof v);
            return sizeof v;
        }
        case HiveRowSets::STORAGE_SMALLINT: {
            int16_t v = c.i16Val.values[row];
            std::memcpy(out, &v, sizeof v);
            return sizeof v;
        }
        case HiveRowSets::STORAGE_INT: {
            int32_t v = c.i32Val.values[row];
            std::memcpy(out, &v, sizeof v);
            return sizeof v;
        }
        case HiveRowSets::STORAGE_BIGINT: {
            int64_t v = c.i64Val.values[row];
            std::memcpy(out, &v, sizeof v);
            return sizeof v;
        }
        default:
            return 0;
    }
}

// Bytes of text up to its first zero byte, at most limit.
size_t textLength(const std::string& text, size_t limit) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text.data()) : text.size();
    return std::min(n, limit);
}

template <typename Matrix, typename Value>
void growMatrix(Matrix& matrix, size_t rows, size_t columns, const Value& fresh) {
    if (matrix.size() < rows) matrix.resize(rows);
    for (auto& row : matrix) {
        if (row.size() < columns) row.resize(columns, fresh);
    }
}

}  // namespace

void HiveRowSets::reset(const std::vector<cli::TColumnDesc>& schema, cli::TRowSet rowSet) {
    schema_ = schema;
    rowSet_ = std::move(rowSet);
    position_ = rowSet_.startRowOffset;
    kinds_.clear();
    for (const auto& column : schema_) kinds_.push_back(storageKindOf(column));
    rowCount_ = 0;
    for (size_t c = 0; c < schema_.size(); ++c) rowCount_ = std::max(rowCount_, valueCount(c));
}

HiveRowSets::StorageKind HiveRowSets::storageKindOf(const cli::TColumnDesc& column) {
    const auto& types = column.typeDesc.types;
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

std::string HiveRowSets::checkShape(const std::vector<cli::TColumnDesc>& schema, const cli::TRowSet& rowSet) {
    const auto& columns = rowSet.columns;
    if (columns.empty()) return std::string();
    if (columns.size() != schema.size()) {
        return std::to_string(columns.size()) + " columns for " + std::to_string(schema.size());
    }
    size_t rows = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        const StorageKind kind = storageKindOf(schema[c]);
        const cli::TColumn& column = columns[c];
        const cli::_TColumn__isset& set = column.__isset;
        const bool expected[] = {set.binaryVal, set.doubleVal, set.boolVal, set.byteVal,
                                 set.i16Val,    set.i32Val,    set.i64Val,  set.stringVal};
        if (!expected[kind]) {
            return "column " + std::to_string(c + 1) + " holds no values of its type";
        }
        const size_t count = viewOf(column, kind).count;
        if (c == 0) {
            rows = count;
        } else if (count != rows) {
            return "column " + std::to_string(c + 1) + " has " + std::to_string(count) +
                   " values, column 1 has " + std::to_string(rows);
        }
    }
    return std::string();
}

bool HiveRowSets::isNullAt(const std::string& nulls, size_t row) {
    size_t byte = row / 8;
    if (byte >= nulls.size()) return false;
    return (static_cast<unsigned char>(nulls[byte]) >> (row % 8)) & 1u;
}

size_t HiveRowSets::valueCount(size_t column) const {
    if (column >= rowSet_.columns.size() || column >= kinds_.size()) return 0;
    return viewOf(rowSet_.columns[column], kinds_[column]).count;
}

HiveReturn HiveRowSets::getALLFieldsAsRawData(size_t rowCount, size_t columnCount, HiveDataCells& data,
                                              const std::vector<size_t>& bufferLengths,
                                              HiveLengthCells& lengths, HiveNullCells& nullIndicators,
                                              HiveReturnCells& returnCodes, _hive_err_info* err,
                                              size_t errLen) {
    if (rowCount == 0 || rowCount > rowCount_) {
        reportHiveError(kBulkRead, "Row index out of range.", err, errLen);
        return HIVE_ERROR;
    }
    if (columnCount == 0 || columnCount > schema_.size()) {
        reportHiveError(kBulkRead, "Column index out of bounds.", err, errLen);
        return HIVE_ERROR;
    }
    if (bufferLengths.size() < columnCount) {
        reportHiveError(kBulkRead, "size of buffer_len_vec is less then total_columns.", err, errLen);
        return HIVE_ERROR;
    }
    int64_t first = position_ - static_cast<int64_t>(rowCount);
    if (first < 0) {
        reportHiveError(kBulkRead, "offset < 0.", err, errLen);
        return HIVE_ERROR;
    }

    growMatrix(data, rowCount, columnCount, std::vector<char>(kDefaultCellSize, 0));
    growMatrix(lengths, rowCount, columnCount, int64_t{0});
    growMatrix(nullIndicators, rowCount, columnCount, int32_t{0});
    growMatrix(returnCodes, rowCount, columnCount, HIVE_SUCCESS);

    static const cli::TColumn kEmptyColumn;
    for (size_t c = 0; c < columnCount; ++c) {
        const StorageKind kind = kinds_[c];
        const cli::TColumn& column = c < rowSet_.columns.size() ? rowSet_.columns[c] : kEmptyColumn;
        const ValuesView view = viewOf(column, kind);
        const size_t bufferLength = bufferLengths[c];
        for (size_t r = 0; r < rowCount; ++r) {
            const size_t source = static_cast<size_t>(first) + r;
            if (source >= view.count) {
                for (size_t rest = r; rest < rowCount; ++rest) returnCodes[rest][c] = HIVE_NO_MORE_DATA;
                break;
            }
            std::vector<char>& cell = data[r][c];
            int64_t fieldLength = 0;
            if (kind == STORAGE_STRING || kind == STORAGE_BINARY) {
                const std::string& value = kind == STORAGE_STRING ? column.stringVal.values[source]
                                                                  : column.binaryVal.values[source];
                fieldLength = static_cast<int64_t>(value.size());
                if (cell.size() < value.size() + 1) cell.assign(value.size() + 1, 0);
                if (kind == STORAGE_STRING) {
                    // The whole text: what a bound column receives of it is the ODBC layer's choice.
                    size_t n = textLength(value, value.size());
                    std::memcpy(cell.data(), value.data(), n);
                    cell[n] = 0;
                } else {
                    if (!value.empty()) std::memcpy(cell.data(), value.data(), value.size());
                    cell[value.size()] = 0;
                }
            } else {
                char bytes[8];
                size_t n = numericBytes(column, kind, source, bytes);
                if (cell.size() < n + 1) cell.assign(n + 1, 0);
                std::memcpy(cell.data(), bytes, n);
                cell[n] = 0;
                fieldLength = static_cast<int64_t>(n);
            }
            lengths[r][c] = fieldLength;
            nullIndicators[r][c] = isNullAt(*view.nulls, source) ? 1 : 0;
            const uint64_t limit =
                kind == STORAGE_BINARY ? 2 * static_cast<uint64_t>(bufferLength) : bufferLength;
            returnCodes[r][c] =
                static_cast<uint64_t>(fieldLength) > limit ? HIVE_SUCCESS_WITH_MORE_DATA : HIVE_SUCCESS;
        }
    }
    return HIVE_SUCCESS;
}

void HiveRowSets::loadField(size_t column, size_t row) {
    const StorageKind kind = kinds_[column];
    static const cli::TColumn kEmptyColumn;
    const cli::TColumn& source = column < rowSet_.columns.size() ? rowSet_.columns[column] : kEmptyColumn;
    const ValuesView view = viewOf(source, kind);
    fieldNull_ = isNullAt(*view.nulls, row);
    if (kind == STORAGE_STRING || kind == STORAGE_BINARY) {
        const std::string& value =
            kind == STORAGE_STRING ? source.stringVal.values[row] : source.binaryVal.values[row];
        size_t n = kind == STORAGE_STRING ? textLength(value, kFieldBufferLimit - 1)
                                          : std::min(value.size(), kFieldBufferLimit - 1);
        // Sized to the field, so an idle result set holds no large buffer.
        field_.assign(value.data(), value.data() + n);
        field_.push_back(0);
        fieldLength_ = static_cast<int64_t>(value.size());
    } else {
        char bytes[8];
        size_t n = numericBytes(source, kind, row, bytes);
        field_.assign(bytes, bytes + n);
        field_.push_back(0);
        fieldLength_ = static_cast<int64_t>(n);
    }
}

HiveReturn HiveRowSets::getField(size_t row, _hive_err_info* err, size_t errLen) {
    if (schema_.empty()) {
        reportHiveError("HiveRowSets::getField", "column index >= max.", err, errLen);
        return HIVE_ERROR;
    }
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
    if (schema_.empty()) {
        reportHiveError(function, "Rowset contains zero columns.", err, errLen);
        return HIVE_ERROR;
    }
    if (rowCount_ == 0) {
        reportHiveError(function, "avaiable row count cannot be zero.", err, errLen);
        return HIVE_ERROR;
    }
    if (position_ > static_cast<int64_t>(rowCount_)) {
        reportHiveError(function, "avaiable row count cannot be smaller than fetched.", err, errLen);
        return HIVE_ERROR;
    }
    if (position_ < 0 || getField(static_cast<size_t>(position_), nullptr, 0) != HIVE_SUCCESS) {
        reportHiveError(function, "get Field Value error.", err, errLen);
        return HIVE_ERROR;
    }
    if (bufferSize > 0) {
        size_t n = std::min(
            {textLength(std::string(field_.data(), field_.size() - 1), kCStringLimit), bufferSize - 1});
        std::memcpy(buffer, field_.data(), n);
        buffer[n] = 0;
    }
    if (length) *length = fieldLength_;
    *isNull = fieldNull_;
    return fieldLength_ > static_cast<int64_t>(kCStringLimit) ? HIVE_SUCCESS_WITH_MORE_DATA : HIVE_SUCCESS;
}
