/*
 * Turns query results into Thrift row sets column by column. A ResultSource supplies columns and
 * rows; fetch fills a TRowSet through one ColumnBuilder per column, and encode serializes the
 * fetched columns with the Thrift binary protocol, while SqliteResult writes binary-protocol
 * column bytes itself through ColumnEncoder without building TColumn objects. Both builders keep a
 * null bitmap plus a placeholder value per null cell, print DECIMAL values as fixed-point text and
 * read a negative-zero marker blob as -0.0. TableResult pages through rows held in memory;
 * SqliteResult steps a prepared statement under the session mutex and counts delivered rows so a
 * restart can reset it.
 */
#include "Results.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quintrel::devserver {
namespace {

// Caps up-front reservation so a large maxRows does not reserve memory for rows that may never
// arrive.
constexpr size_t kMaxReserve = 65536;

// A double as stored: the negative zero marker reads back as -0.0.
double storedDouble(sqlite3_value* value) {
    // Checked before sqlite3_value_double, which would not turn the marker blob into -0.0.
    if (sqlite3_value_type(value) == SQLITE_BLOB &&
        isNegativeZeroMarker(sqlite3_value_blob(value), sqlite3_value_bytes(value)))
        return -0.0;
    return sqlite3_value_double(value);
}

// A column type for a value without declared type, from its storage class.
ColumnType typeOfValue(sqlite3_stmt* stmt, int column) {
    // Without a statement, as when no first row was stepped, the type falls back to STRING; NULL
    // and TEXT storage also land in the default.
    const int storageClass = stmt != nullptr ? sqlite3_column_type(stmt, column) : SQLITE_TEXT;
    if (storageClass == SQLITE_BLOB &&
        isNegativeZeroMarker(sqlite3_column_blob(stmt, column), sqlite3_column_bytes(stmt, column)))
        return ColumnType::of(cli::TTypeId::DOUBLE_TYPE);
    switch (storageClass) {
        case SQLITE_INTEGER:
            return ColumnType::of(cli::TTypeId::BIGINT_TYPE);
        case SQLITE_FLOAT:
            return ColumnType::of(cli::TTypeId::DOUBLE_TYPE);
        case SQLITE_BLOB:
            return ColumnType::of(cli::TTypeId::BINARY_TYPE);
        default:
            return ColumnType::of(cli::TTypeId::STRING_TYPE);
    }
}

// Compares the lowercased text against fixed spellings, then falls back to a numeric parse: "2" is
// true, "0.0" and "abc" are false because strtod yields 0.
bool textIsTrue(const char* p, int n) {
    std::string s(p, static_cast<size_t>(n));
    s = toLower(s);
    if (s == "true" || s == "t" || s == "yes" || s == "y") return true;
    if (s == "false" || s == "f" || s == "no" || s == "n" || s.empty()) return false;
    return std::strtod(s.c_str(), nullptr) != 0;
}

// Prepares rows for one block: a fresh TColumn per column, and a builder writing into each.
std::vector<ColumnBuilder> startRows(cli::TRowSet& rows, const std::vector<ResultColumn>& columns,
                                     size_t capacity) {
    // The row set may be reused, so old rows and columns are cleared; columns are sized before the
    // builders take references into them, and the vector must not be resized while those builders
    // live.
    rows.rows.clear();
    rows.columns.clear();
    rows.columns.resize(columns.size());
    rows.__isset.columns = true;
    std::vector<ColumnBuilder> builders;
    builders.reserve(columns.size());
    for (size_t c = 0; c < columns.size(); ++c)
        builders.emplace_back(columns[c].type, rows.columns[c], capacity);
    return builders;
}

void finishRows(cli::TRowSet& rows, std::vector<ColumnBuilder>& builders, int64_t offset) {
    // The offset is the index of the block's first row within the whole result.
    rows.startRowOffset = offset;
    for (ColumnBuilder& b : builders) b.finish();
}

}  // namespace

// Positions are 1-based, and a comment is set only when non-empty so the optional field stays
// unset otherwise.
cli::TTableSchema ResultSource::schema() const {
    cli::TTableSchema schema;
    int position = 1;
    for (const ResultColumn& c : columns()) {
        cli::TColumnDesc desc;
        desc.columnName = c.name;
        desc.typeDesc = c.type.typeDesc();
        desc.position = position++;
        if (!c.comment.empty()) desc.__set_comment(c.comment);
        schema.columns.push_back(std::move(desc));
    }
    return schema;
}

// ---- ColumnBuilder ----

ColumnBuilder::ColumnBuilder(const ColumnType& type, cli::TColumn& target, size_t capacity)
    : kind_(type.wireKind()),
      decimalScale_(type.id == cli::TTypeId::DECIMAL_TYPE ? type.scale : -1),
      column_(target) {
    // decimalScale_ is -1 for any non-DECIMAL column, which every DECIMAL check below tests with
    // >= 0.
    capacity = std::min(capacity, kMaxReserve);
    // Marks exactly one member of the TColumn union as set and reserves only that member's list,
    // chosen by wire kind.
    switch (kind_) {
        case WireKind::Bool:
            column_.__isset.boolVal = true;
            column_.boolVal.values.reserve(capacity);
            break;
        case WireKind::Byte:
            column_.__isset.byteVal = true;
            column_.byteVal.values.reserve(capacity);
            break;
        case WireKind::I16:
            column_.__isset.i16Val = true;
            column_.i16Val.values.reserve(capacity);
            break;
        case WireKind::I32:
            column_.__isset.i32Val = true;
            column_.i32Val.values.reserve(capacity);
            break;
        case WireKind::I64:
            column_.__isset.i64Val = true;
            column_.i64Val.values.reserve(capacity);
            break;
        case WireKind::Double:
            column_.__isset.doubleVal = true;
            column_.doubleVal.values.reserve(capacity);
            break;
        case WireKind::Binary:
            column_.__isset.binaryVal = true;
            column_.binaryVal.values.reserve(capacity);
            break;
        case WireKind::String:
            column_.__isset.stringVal = true;
            column_.stringVal.values.reserve(capacity);
            break;
    }
}

// Sets bit count_%8 of byte count_/8, low bit first: row 10 sets bit 2 of byte 1; the bitmap grows
// only as far as the last null.
void ColumnBuilder::markNull() {
    const size_t byte = count_ / 8;
    if (nulls_.size() <= byte) nulls_.resize(byte + 1, '\0');
    nulls_[byte] = static_cast<char>(nulls_[byte] | (1 << (count_ % 8)));
}

// A placeholder value keeps every list aligned with the row index, so the bitmap alone says which
// cells are null.
void ColumnBuilder::appendNull() {
    markNull();
    switch (kind_) {
        case WireKind::Bool:
            column_.boolVal.values.push_back(false);
            break;
        case WireKind::Byte:
            column_.byteVal.values.push_back(0);
            break;
        case WireKind::I16:
            column_.i16Val.values.push_back(0);
            break;
        case WireKind::I32:
            column_.i32Val.values.push_back(0);
            break;
        case WireKind::I64:
            column_.i64Val.values.push_back(0);
            break;
        case WireKind::Double:
            column_.doubleVal.values.push_back(0);
            break;
        case WireKind::Binary:
            column_.binaryVal.values.emplace_back();
            break;
        case WireKind::String:
            column_.stringVal.values.emplace_back();
            break;
    }
    ++count_;
}

namespace {

std::string fixedPoint(double d, int scale);

}  // namespace

std::string ColumnBuilder::decimalText(double d) const {
    return fixedPoint(d, decimalScale_);
}

namespace {

// Worked example: d=-0.5, scale 2 gives units -50, digits padded to "050", text "-0.50"; a value
// that rounds to 0 units, such as -0.001, prints "0.00" without a sign.
std::string fixedPoint(double d, int decimalScale_) {
    // Fixed point through a scaled integer (half away from zero); printf for what does not fit.
    static const double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // Larger scales go to snprintf, as does a scaled value of 9e15 or more, which stays below the
    // range where doubles hold every integer exactly.
    if (decimalScale_ <= 9) {
        const double scaled = d * kPowers[decimalScale_];
        if (std::fabs(scaled) < 9e15) {
            const long long units = std::llround(scaled);
            const unsigned long long magnitude = static_cast<unsigned long long>(units < 0 ? -units : units);
            char raw[32];
            const auto end = std::to_chars(raw, raw + sizeof raw, magnitude).ptr;
            const int length = static_cast<int>(end - raw);
            // At least one digit before the point.
            char digits[48];
            const int pad = std::max(0, decimalScale_ + 1 - length);
            std::memset(digits, '0', static_cast<size_t>(pad));
            std::memcpy(digits + pad, raw, static_cast<size_t>(length));
            const int n = pad + length;
            std::string text;
            text.reserve(static_cast<size_t>(n) + 2);
            if (units < 0) text += '-';
            text.append(digits, static_cast<size_t>(n - decimalScale_));
            if (decimalScale_ > 0) {
                text += '.';
                text.append(digits + n - decimalScale_, static_cast<size_t>(decimalScale_));
            }
            return text;
        }
    }
    char buffer[512];
    // Precision is capped at 100 so the output fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*f", std::min(decimalScale_, 100), d);
    return buffer;
}

std::string fixedPoint(int64_t i, int scale) {
    // Appends scale zeros to the integer's text: 42 at scale 2 gives "42.00".
    std::string text = std::to_string(i);
    if (scale > 0) text += "." + std::string(static_cast<size_t>(scale), '0');
    return text;
}

}  // namespace

std::string ColumnBuilder::decimalText(int64_t i) const {
    return fixedPoint(i, decimalScale_);
}

void ColumnBuilder::append(const Value& value) {
    // Null cells go through appendNull, which does its own count_ increment.
    if (value.isNull()) return appendNull();
    switch (kind_) {
        case WireKind::Bool:
            column_.boolVal.values.push_back(
                value.kind == Value::Kind::Text ? textIsTrue(value.s.data(), static_cast<int>(value.s.size()))
                                                : value.asReal() != 0);
            break;
        case WireKind::Byte:
            // Narrow integer kinds keep only the low bits of the 64-bit value, with no range
            // check.
            column_.byteVal.values.push_back(static_cast<int8_t>(value.asInteger()));
            break;
        case WireKind::I16:
            column_.i16Val.values.push_back(static_cast<int16_t>(value.asInteger()));
            break;
        case WireKind::I32:
            column_.i32Val.values.push_back(static_cast<int32_t>(value.asInteger()));
            break;
        case WireKind::I64:
            column_.i64Val.values.push_back(value.asInteger());
            break;
        case WireKind::Double:
            column_.doubleVal.values.push_back(value.asReal());
            break;
        case WireKind::Binary:
            column_.binaryVal.values.push_back(value.asText());
            break;
        case WireKind::String:
            // DECIMAL travels as strings: numbers are formatted at the column's scale and text is
            // passed through decimalColumnText; other string values use Value's own text.
            if (decimalScale_ >= 0 && value.kind == Value::Kind::Real) {
                column_.stringVal.values.push_back(decimalText(value.d));
            } else if (decimalScale_ >= 0 && value.kind == Value::Kind::Int) {
                column_.stringVal.values.push_back(decimalText(value.i));
            } else if (decimalScale_ >= 0 && value.kind == Value::Kind::Text) {
                column_.stringVal.values.push_back(
                    decimalColumnText(value.s.data(), value.s.size(), decimalScale_));
            } else {
                column_.stringVal.values.push_back(value.asText());
            }
            break;
    }
    ++count_;
}

void ColumnBuilder::appendSqlite(sqlite3_stmt* stmt, int column) {
    // One column lookup per cell; the value accessors below are the cheap ones.
    sqlite3_value* value = sqlite3_column_value(stmt, column);
    const int storage = sqlite3_value_type(value);
    // NULL storage goes through appendNull, whatever the wire kind.
    if (storage == SQLITE_NULL) return appendNull();
    switch (kind_) {
        case WireKind::Bool:
            if (storage == SQLITE_TEXT) {
                column_.boolVal.values.push_back(textIsTrue(
                    reinterpret_cast<const char*>(sqlite3_value_text(value)), sqlite3_value_bytes(value)));
            } else {
                column_.boolVal.values.push_back(sqlite3_value_double(value) != 0);
            }
            break;
        case WireKind::Byte:
            column_.byteVal.values.push_back(static_cast<int8_t>(sqlite3_value_int64(value)));
            break;
        case WireKind::I16:
            column_.i16Val.values.push_back(static_cast<int16_t>(sqlite3_value_int64(value)));
            break;
        case WireKind::I32:
            column_.i32Val.values.push_back(static_cast<int32_t>(sqlite3_value_int64(value)));
            break;
        case WireKind::I64:
            column_.i64Val.values.push_back(sqlite3_value_int64(value));
            break;
        case WireKind::Double:
            column_.doubleVal.values.push_back(storedDouble(value));
            break;
        case WireKind::Binary: {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(value));
            const int n = sqlite3_value_bytes(value);
            // A zero-length blob can come back as a null pointer, so an empty literal stands in
            // with length 0.
            column_.binaryVal.values.emplace_back(p != nullptr ? p : "", static_cast<size_t>(n));
            break;
        }
        case WireKind::String:
            // In a DECIMAL column the negative-zero marker prints as zero at the scale (for
            // example "0.00") instead of its raw bytes.
            if (decimalScale_ >= 0 && storage == SQLITE_BLOB &&
                isNegativeZeroMarker(sqlite3_value_blob(value), sqlite3_value_bytes(value))) {
                column_.stringVal.values.push_back(decimalText(0.0));
            } else if (storage == SQLITE_TEXT || storage == SQLITE_BLOB) {
                const auto* p = storage == SQLITE_TEXT
                                    ? reinterpret_cast<const char*>(sqlite3_value_text(value))
                                    : static_cast<const char*>(sqlite3_value_blob(value));
                const int n = sqlite3_value_bytes(value);
                // Only TEXT in a DECIMAL column is reformatted; blobs are copied byte for byte.
                if (decimalScale_ >= 0 && storage == SQLITE_TEXT) {
                    column_.stringVal.values.push_back(
                        decimalColumnText(p != nullptr ? p : "", static_cast<size_t>(n), decimalScale_));
                } else {
                    column_.stringVal.values.emplace_back(p != nullptr ? p : "", static_cast<size_t>(n));
                }
            } else if (storage == SQLITE_INTEGER) {
                const int64_t i = sqlite3_value_int64(value);
                column_.stringVal.values.push_back(decimalScale_ >= 0 ? decimalText(i) : std::to_string(i));
            } else {
                const double d = sqlite3_value_double(value);
                // Non-decimal floats use Value's formatting, so they print as TableResult would
                // print a Real value.
                column_.stringVal.values.push_back(decimalScale_ >= 0 ? decimalText(d)
                                                                      : Value::real(d).asText());
            }
            break;
    }
    ++count_;
}

void ColumnBuilder::finish() {
    // Trailing zero bytes of the bitmap carry nothing; an absent byte means "not null".
    while (!nulls_.empty() && nulls_.back() == '\0') nulls_.pop_back();
    // Moves the trimmed bitmap into the member the constructor marked set; a column with no nulls
    // gets an empty bitmap.
    switch (kind_) {
        case WireKind::Bool:
            column_.boolVal.nulls = std::move(nulls_);
            break;
        case WireKind::Byte:
            column_.byteVal.nulls = std::move(nulls_);
            break;
        case WireKind::I16:
            column_.i16Val.nulls = std::move(nulls_);
            break;
        case WireKind::I32:
            column_.i32Val.nulls = std::move(nulls_);
            break;
        case WireKind::I64:
            column_.i64Val.nulls = std::move(nulls_);
            break;
        case WireKind::Double:
            column_.doubleVal.nulls = std::move(nulls_);
            break;
        case WireKind::Binary:
            column_.binaryVal.nulls = std::move(nulls_);
            break;
        case WireKind::String:
            column_.stringVal.nulls = std::move(nulls_);
            break;
    }
    // Resets the builder so the next block starts at row 0 with an empty bitmap.
    nulls_.clear();
    count_ = 0;
}

// ---- encoding ----

bool ResultSource::encode(int64_t maxRows, bool restart, EncodedRows& rows, const std::atomic<bool>* cancel) {
    // Fetches into a temporary row set, then writes each TColumn back to back with no enclosing
    // struct; the column count tells the reader how many follow.
    cli::TRowSet set;
    const bool more = fetch(maxRows, restart, set, cancel);
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol protocol(buffer);
    for (const cli::TColumn& column : set.columns) column.write(&protocol);
    rows.startRowOffset = set.startRowOffset;
    rows.columns = static_cast<uint32_t>(set.columns.size());
    rows.bytes = buffer->getBufferAsString();
    return more;
}

namespace {

// Binary protocol type codes.
constexpr char kStop = 0, kBool = 2, kByte = 3, kDouble = 4, kI16 = 6, kI32 = 8, kI64 = 10, kString = 11,
               kStruct = 12, kList = 15;

void putU16(std::string& out, uint16_t v) {
    // Big-endian byte order, as the binary protocol writes integers.
    const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 2);
}

void putU32(std::string& out, uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

void putU64(std::string& out, uint64_t v) {
    putU32(out, static_cast<uint32_t>(v >> 32));
    putU32(out, static_cast<uint32_t>(v));
}

void fieldHeader(std::string& out, char type, uint16_t id) {
    // A field header is the type byte followed by the 16-bit field id.
    out += type;
    putU16(out, id);
}

}  // namespace

ColumnEncoder::ColumnEncoder(const ColumnType& type, size_t capacity)
    : kind_(type.wireKind()), decimalScale_(type.id == cli::TTypeId::DECIMAL_TYPE ? type.scale : -1) {
    // Reserves an estimated 16 bytes per row, with the row estimate capped like ColumnBuilder's.
    values_.reserve(std::min<size_t>(capacity, kMaxReserve) * 16);
}

void ColumnEncoder::appendText(const char* p, size_t n) {
    // Writes a binary-protocol string: 4-byte big-endian length, then the bytes; a null pointer
    // writes only the length's worth from an empty literal, so n must be 0 then.
    putU32(values_, static_cast<uint32_t>(n));
    values_.append(p != nullptr ? p : "", n);
}

// Writes a zero of the element's width so the values stay aligned; count_ is not advanced here, so
// callers must do it (as append does).
void ColumnEncoder::appendNull() {
    const size_t byte = count_ / 8;
    if (nulls_.size() <= byte) nulls_.resize(byte + 1, '\0');
    nulls_[byte] = static_cast<char>(nulls_[byte] | (1 << (count_ % 8)));
    switch (kind_) {
        case WireKind::Bool:
        case WireKind::Byte:
            values_ += '\0';
            break;
        case WireKind::I16:
            putU16(values_, 0);
            break;
        case WireKind::I32:
            putU32(values_, 0);
            break;
        case WireKind::I64:
        case WireKind::Double:
            putU64(values_, 0);
            break;
        case WireKind::Binary:
        case WireKind::String:
            putU32(values_, 0);
            break;
    }
}

void ColumnEncoder::append(sqlite3_value* value) {
    const int storage = sqlite3_value_type(value);
    if (storage == SQLITE_NULL) {
        appendNull();
        ++count_;
        return;
    }
    switch (kind_) {
        case WireKind::Bool:
            values_ +=
                storage == SQLITE_TEXT
                    ? static_cast<char>(textIsTrue(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                                   sqlite3_value_bytes(value)))
                    : static_cast<char>(sqlite3_value_double(value) != 0);
            break;
        case WireKind::Byte:
            values_ += static_cast<char>(sqlite3_value_int64(value));
            break;
        case WireKind::I16:
            // Casting through the unsigned type keeps the two's-complement bits: -1 is written as
            // FF FF.
            putU16(values_, static_cast<uint16_t>(sqlite3_value_int64(value)));
            break;
        case WireKind::I32:
            putU32(values_, static_cast<uint32_t>(sqlite3_value_int64(value)));
            break;
        case WireKind::I64:
            putU64(values_, static_cast<uint64_t>(sqlite3_value_int64(value)));
            break;
        case WireKind::Double: {
            // The double's bits are copied and written as a big-endian 64-bit integer, which is
            // how the binary protocol encodes doubles.
            const double d = storedDouble(value);
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            putU64(values_, bits);
            break;
        }
        case WireKind::Binary:
            appendText(static_cast<const char*>(sqlite3_value_blob(value)),
                       static_cast<size_t>(sqlite3_value_bytes(value)));
            break;
        case WireKind::String:
            if (decimalScale_ >= 0 && storage == SQLITE_BLOB &&
                isNegativeZeroMarker(sqlite3_value_blob(value), sqlite3_value_bytes(value))) {
                const std::string text = fixedPoint(0.0, decimalScale_);
                appendText(text.data(), text.size());
            } else if (storage == SQLITE_TEXT || storage == SQLITE_BLOB) {
                const char* p = storage == SQLITE_TEXT
                                    ? reinterpret_cast<const char*>(sqlite3_value_text(value))
                                    : static_cast<const char*>(sqlite3_value_blob(value));
                const size_t n = static_cast<size_t>(sqlite3_value_bytes(value));
                if (decimalScale_ >= 0 && storage == SQLITE_TEXT) {
                    const std::string text = decimalColumnText(p != nullptr ? p : "", n, decimalScale_);
                    appendText(text.data(), text.size());
                } else {
                    appendText(p, n);
                }
            } else {
                std::string text;
                if (storage == SQLITE_INTEGER) {
                    const int64_t i = sqlite3_value_int64(value);
                    text = decimalScale_ >= 0 ? fixedPoint(i, decimalScale_) : std::to_string(i);
                } else {
                    const double d = sqlite3_value_double(value);
                    text = decimalScale_ >= 0 ? fixedPoint(d, decimalScale_) : Value::real(d).asText();
                }
                appendText(text.data(), text.size());
            }
            break;
    }
    ++count_;
}

void ColumnEncoder::finish(std::string& out) {
    // Both tables are indexed by the WireKind value and must follow its enumerator order; Binary
    // and String both travel as binary-protocol strings but sit in different TColumn members (8
    // and 7).
    static const char kElement[] = {kBool, kByte, kI16, kI32, kI64, kDouble, kString, kString};
    static const uint16_t kMember[] = {1, 2, 3, 4, 5, 6, 8, 7};  // TColumn member of each WireKind
    const auto k = static_cast<size_t>(kind_);
    while (!nulls_.empty() && nulls_.back() == '\0') nulls_.pop_back();
    // Layout: struct header for the chosen member, list header with element type and count, the
    // values, the nulls string as field 2 (written even when empty), then two stop bytes.
    fieldHeader(out, kStruct, kMember[k]);  // TColumn: the one member set
    fieldHeader(out, kList, 1);             // values
    out += kElement[k];
    putU32(out, count_);
    out += values_;
    fieldHeader(out, kString, 2);  // nulls
    putU32(out, static_cast<uint32_t>(nulls_.size()));
    out += nulls_;
    out += kStop;  // end of the TXxxColumn
    out += kStop;  // end of the TColumn
    // Clears all state so the encoder can serve another block.
    values_.clear();
    nulls_.clear();
    count_ = 0;
}

// ---- TableResult ----

bool TableResult::fetch(int64_t maxRows, bool restart, cli::TRowSet& rows, const std::atomic<bool>*) {
    // A restart rewinds to row 0; with 250 rows and maxRows 100 the blocks start at 0, 100 and
    // 200, and only the last block of 50 returns false.
    if (restart) position_ = 0;
    const size_t count =
        std::min(rows_.size() - position_, static_cast<size_t>(std::max<int64_t>(maxRows, 0)));
    std::vector<ColumnBuilder> builders = startRows(rows, columns_, count);
    for (size_t r = position_; r < position_ + count; ++r) {
        for (size_t c = 0; c < columns_.size(); ++c) {
            // Rows shorter than the column list are padded with nulls.
            if (c < rows_[r].size()) {
                builders[c].append(rows_[r][c]);
            } else {
                builders[c].appendNull();
            }
        }
    }
    finishRows(rows, builders, static_cast<int64_t>(position_));
    position_ += count;
    return position_ < rows_.size();
}

std::unique_ptr<TableResult> TableResult::rowCount(int64_t count) {
    // A single STRING cell worded "1 row" for a count of one and "N rows" otherwise.
    auto result = std::make_unique<TableResult>(
        std::vector<ResultColumn>{{"__quintrel_rowcount", ColumnType::of(cli::TTypeId::STRING_TYPE), {}}});
    result->addRow({Value::text(std::to_string(count) + (count == 1 ? " row" : " rows"))});
    return result;
}

// ---- SqliteResult ----

SqliteResult::SqliteResult(std::shared_ptr<SqliteSession> session, sqlite3_stmt* stmt, int firstStep)
    : session_(std::move(session)), stmt_(stmt), hasRow_(firstStep == SQLITE_ROW) {
    // Names fall back to _c plus the index; a declared type wins, otherwise the first row's
    // storage class types the column for every later row.
    const int n = sqlite3_column_count(stmt_);
    for (int c = 0; c < n; ++c) {
        ResultColumn column;
        const char* name = sqlite3_column_name(stmt_, c);
        column.name = name != nullptr ? name : "_c" + std::to_string(c);
        const char* declared = sqlite3_column_decltype(stmt_, c);
        if (declared != nullptr && *declared != '\0') {
            column.type = ColumnType::fromDeclared(declared);
        } else {
            column.type = typeOfValue(hasRow_ ? stmt_ : nullptr, c);
        }
        columns_.push_back(std::move(column));
    }
}

SqliteResult::~SqliteResult() {
    // Finalizing takes the session mutex because the statement belongs to that session's
    // connection.
    std::lock_guard<std::recursive_mutex> lock(session_->mutex());
    sqlite3_finalize(stmt_);
}

template <class Row>
bool SqliteResult::step(int64_t maxRows, bool restart, const std::atomic<bool>* cancel, int64_t& first,
                        Row row) {
    // The mutex and cancel scope are held for the whole block, not per row.
    std::lock_guard<std::recursive_mutex> lock(session_->mutex());
    CancelScope scope(*session_, cancel);
    sqlite3* db = session_->handle();
    // The first rows are stepped already: a restart before anything was delivered needs no new run.
    if (restart && delivered_ > 0) {
        // Resetting and stepping once restores the lookahead: hasRow_ true means the current row
        // is ready to read.
        sqlite3_reset(stmt_);
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) throwSqliteError(db, rc);
        hasRow_ = rc == SQLITE_ROW;
        delivered_ = 0;
    }
    first = delivered_;
    const int64_t limit = std::max<int64_t>(maxRows, 0);
    int64_t n = 0;
    // Each row() call reads the current row, then the step advances to the next; with 3 rows and
    // maxRows 2 the first call delivers rows 0 and 1 and returns true, the second delivers row 2
    // with first 2 and returns false.
    while (hasRow_ && n < limit) {
        row();
        ++n;
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) {
            hasRow_ = false;
        } else if (rc != SQLITE_ROW) {
            // hasRow_ is cleared before the error is thrown, so later calls deliver no rows.
            hasRow_ = false;
            throwSqliteError(db, rc);
        }
    }
    delivered_ += n;
    return hasRow_;
}

bool SqliteResult::fetch(int64_t maxRows, bool restart, cli::TRowSet& rows, const std::atomic<bool>* cancel) {
    std::vector<ColumnBuilder> builders =
        startRows(rows, columns_, static_cast<size_t>(std::max<int64_t>(maxRows, 0)));
    const int count = static_cast<int>(columns_.size());
    int64_t first = 0;
    const bool more = step(maxRows, restart, cancel, first, [&] {
        // Reads every column of the current row while the statement still stands on it, before
        // step advances.
        for (int c = 0; c < count; ++c) builders[static_cast<size_t>(c)].appendSqlite(stmt_, c);
    });
    finishRows(rows, builders, first);
    return more;
}

bool SqliteResult::encode(int64_t maxRows, bool restart, EncodedRows& rows, const std::atomic<bool>* cancel) {
    std::vector<ColumnEncoder> encoders;
    encoders.reserve(columns_.size());
    for (const ResultColumn& c : columns_)
        encoders.emplace_back(c.type, static_cast<size_t>(std::max<int64_t>(maxRows, 0)));
    const int count = static_cast<int>(columns_.size());
    int64_t first = 0;
    const bool more = step(maxRows, restart, cancel, first, [&] {
        for (int c = 0; c < count; ++c)
            encoders[static_cast<size_t>(c)].append(sqlite3_column_value(stmt_, c));
    });
    rows.startRowOffset = first;
    rows.columns = static_cast<uint32_t>(encoders.size());
    // Cleared first because each encoder's finish appends to rows.bytes.
    rows.bytes.clear();
    for (ColumnEncoder& e : encoders) e.finish(rows.bytes);
    return more;
}

}  // namespace quintrel::devserver
