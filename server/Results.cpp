#include "Results.h"

#include <algorithm>
#include <cstdio>

namespace quintrel::devserver {
namespace {

constexpr size_t kMaxReserve = 65536;

// A column type for a value without declared type, from its storage class.
ColumnType typeOfValue(int storageClass) {
    switch (storageClass) {
        case SQLITE_INTEGER: return ColumnType::of(cli::TTypeId::BIGINT_TYPE);
        case SQLITE_FLOAT: return ColumnType::of(cli::TTypeId::DOUBLE_TYPE);
        case SQLITE_BLOB: return ColumnType::of(cli::TTypeId::BINARY_TYPE);
        default: return ColumnType::of(cli::TTypeId::STRING_TYPE);
    }
}

bool textIsTrue(const char* p, int n) {
    std::string s(p, static_cast<size_t>(n));
    s = toLower(s);
    if (s == "true" || s == "t" || s == "yes" || s == "y") return true;
    if (s == "false" || s == "f" || s == "no" || s == "n" || s.empty()) return false;
    return std::strtod(s.c_str(), nullptr) != 0;
}

void finishRows(cli::TRowSet& rows, std::vector<ColumnBuilder>& builders, int64_t offset) {
    rows.startRowOffset = offset;
    rows.rows.clear();
    rows.columns.clear();
    rows.columns.reserve(builders.size());
    for (ColumnBuilder& b : builders) rows.columns.push_back(b.finish());
    rows.__isset.columns = true;
}

}  // namespace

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

ColumnBuilder::ColumnBuilder(const ColumnType& type, size_t capacity)
    : kind_(type.wireKind()), decimalScale_(type.id == cli::TTypeId::DECIMAL_TYPE ? type.scale : -1) {
    capacity = std::min(capacity, kMaxReserve);
    switch (kind_) {
        case WireKind::Bool: column_.__isset.boolVal = true; column_.boolVal.values.reserve(capacity); break;
        case WireKind::Byte: column_.__isset.byteVal = true; column_.byteVal.values.reserve(capacity); break;
        case WireKind::I16: column_.__isset.i16Val = true; column_.i16Val.values.reserve(capacity); break;
        case WireKind::I32: column_.__isset.i32Val = true; column_.i32Val.values.reserve(capacity); break;
        case WireKind::I64: column_.__isset.i64Val = true; column_.i64Val.values.reserve(capacity); break;
        case WireKind::Double: column_.__isset.doubleVal = true; column_.doubleVal.values.reserve(capacity); break;
        case WireKind::Binary: column_.__isset.binaryVal = true; column_.binaryVal.values.reserve(capacity); break;
        case WireKind::String: column_.__isset.stringVal = true; column_.stringVal.values.reserve(capacity); break;
    }
}

void ColumnBuilder::markNull() {
    const size_t byte = count_ / 8;
    if (nulls_.size() <= byte) nulls_.resize(byte + 1, '\0');
    nulls_[byte] = static_cast<char>(nulls_[byte] | (1 << (count_ % 8)));
}

void ColumnBuilder::appendNull() {
    markNull();
    switch (kind_) {
        case WireKind::Bool: column_.boolVal.values.push_back(false); break;
        case WireKind::Byte: column_.byteVal.values.push_back(0); break;
        case WireKind::I16: column_.i16Val.values.push_back(0); break;
        case WireKind::I32: column_.i32Val.values.push_back(0); break;
        case WireKind::I64: column_.i64Val.values.push_back(0); break;
        case WireKind::Double: column_.doubleVal.values.push_back(0); break;
        case WireKind::Binary: column_.binaryVal.values.emplace_back(); break;
        case WireKind::String: column_.stringVal.values.emplace_back(); break;
    }
    ++count_;
}

std::string ColumnBuilder::decimalText(double d) const {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::min(decimalScale_, 100), d);
    return buffer;
}

std::string ColumnBuilder::decimalText(int64_t i) const {
    std::string text = std::to_string(i);
    if (decimalScale_ > 0) text += "." + std::string(static_cast<size_t>(decimalScale_), '0');
    return text;
}

void ColumnBuilder::append(const Value& value) {
    if (value.isNull()) return appendNull();
    switch (kind_) {
        case WireKind::Bool:
            column_.boolVal.values.push_back(value.kind == Value::Kind::Text
                                                 ? textIsTrue(value.s.data(), static_cast<int>(value.s.size()))
                                                 : value.asReal() != 0);
            break;
        case WireKind::Byte: column_.byteVal.values.push_back(static_cast<int8_t>(value.asInteger())); break;
        case WireKind::I16: column_.i16Val.values.push_back(static_cast<int16_t>(value.asInteger())); break;
        case WireKind::I32: column_.i32Val.values.push_back(static_cast<int32_t>(value.asInteger())); break;
        case WireKind::I64: column_.i64Val.values.push_back(value.asInteger()); break;
        case WireKind::Double: column_.doubleVal.values.push_back(value.asReal()); break;
        case WireKind::Binary: column_.binaryVal.values.push_back(value.asText()); break;
        case WireKind::String:
            if (decimalScale_ >= 0 && value.kind == Value::Kind::Real) {
                column_.stringVal.values.push_back(decimalText(value.d));
            } else if (decimalScale_ >= 0 && value.kind == Value::Kind::Int) {
                column_.stringVal.values.push_back(decimalText(value.i));
            } else {
                column_.stringVal.values.push_back(value.asText());
            }
            break;
    }
    ++count_;
}

void ColumnBuilder::appendSqlite(sqlite3_stmt* stmt, int column) {
    const int storage = sqlite3_column_type(stmt, column);
    if (storage == SQLITE_NULL) return appendNull();
    switch (kind_) {
        case WireKind::Bool:
            if (storage == SQLITE_TEXT) {
                column_.boolVal.values.push_back(textIsTrue(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                                            sqlite3_column_bytes(stmt, column)));
            } else {
                column_.boolVal.values.push_back(sqlite3_column_double(stmt, column) != 0);
            }
            break;
        case WireKind::Byte: column_.byteVal.values.push_back(static_cast<int8_t>(sqlite3_column_int64(stmt, column))); break;
        case WireKind::I16: column_.i16Val.values.push_back(static_cast<int16_t>(sqlite3_column_int64(stmt, column))); break;
        case WireKind::I32: column_.i32Val.values.push_back(static_cast<int32_t>(sqlite3_column_int64(stmt, column))); break;
        case WireKind::I64: column_.i64Val.values.push_back(sqlite3_column_int64(stmt, column)); break;
        case WireKind::Double: column_.doubleVal.values.push_back(sqlite3_column_double(stmt, column)); break;
        case WireKind::Binary: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            const int n = sqlite3_column_bytes(stmt, column);
            column_.binaryVal.values.emplace_back(p != nullptr ? p : "", static_cast<size_t>(n));
            break;
        }
        case WireKind::String:
            if (storage == SQLITE_TEXT || storage == SQLITE_BLOB) {
                const auto* p = storage == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, column))
                                                       : static_cast<const char*>(sqlite3_column_blob(stmt, column));
                const int n = sqlite3_column_bytes(stmt, column);
                column_.stringVal.values.emplace_back(p != nullptr ? p : "", static_cast<size_t>(n));
            } else if (storage == SQLITE_INTEGER) {
                const int64_t i = sqlite3_column_int64(stmt, column);
                column_.stringVal.values.push_back(decimalScale_ >= 0 ? decimalText(i) : std::to_string(i));
            } else {
                const double d = sqlite3_column_double(stmt, column);
                column_.stringVal.values.push_back(decimalScale_ >= 0 ? decimalText(d) : Value::real(d).asText());
            }
            break;
    }
    ++count_;
}

cli::TColumn ColumnBuilder::finish() {
    // Trailing zero bytes of the bitmap carry nothing; an absent byte means "not null".
    while (!nulls_.empty() && nulls_.back() == '\0') nulls_.pop_back();
    switch (kind_) {
        case WireKind::Bool: column_.boolVal.nulls = std::move(nulls_); break;
        case WireKind::Byte: column_.byteVal.nulls = std::move(nulls_); break;
        case WireKind::I16: column_.i16Val.nulls = std::move(nulls_); break;
        case WireKind::I32: column_.i32Val.nulls = std::move(nulls_); break;
        case WireKind::I64: column_.i64Val.nulls = std::move(nulls_); break;
        case WireKind::Double: column_.doubleVal.nulls = std::move(nulls_); break;
        case WireKind::Binary: column_.binaryVal.nulls = std::move(nulls_); break;
        case WireKind::String: column_.stringVal.nulls = std::move(nulls_); break;
    }
    nulls_.clear();
    count_ = 0;
    return std::move(column_);
}

// ---- TableResult ----

bool TableResult::fetch(int64_t maxRows, bool restart, cli::TRowSet& rows, const std::atomic<bool>*) {
    if (restart) position_ = 0;
    const size_t count = std::min(rows_.size() - position_, static_cast<size_t>(std::max<int64_t>(maxRows, 0)));
    std::vector<ColumnBuilder> builders;
    builders.reserve(columns_.size());
    for (const ResultColumn& c : columns_) builders.emplace_back(c.type, count);
    for (size_t r = position_; r < position_ + count; ++r) {
        for (size_t c = 0; c < columns_.size(); ++c) {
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
    auto result = std::make_unique<TableResult>(
        std::vector<ResultColumn>{{"__quintrel_rowcount", ColumnType::of(cli::TTypeId::STRING_TYPE), {}}});
    result->addRow({Value::text(std::to_string(count) + (count == 1 ? " row" : " rows"))});
    return result;
}

// ---- SqliteResult ----

SqliteResult::SqliteResult(std::shared_ptr<SqliteSession> session, sqlite3_stmt* stmt, int firstStep)
    : session_(std::move(session)), stmt_(stmt), hasRow_(firstStep == SQLITE_ROW) {
    const int n = sqlite3_column_count(stmt_);
    for (int c = 0; c < n; ++c) {
        ResultColumn column;
        const char* name = sqlite3_column_name(stmt_, c);
        column.name = name != nullptr ? name : "_c" + std::to_string(c);
        const char* declared = sqlite3_column_decltype(stmt_, c);
        if (declared != nullptr && *declared != '\0') {
            column.type = ColumnType::fromDeclared(declared);
        } else {
            column.type = typeOfValue(hasRow_ ? sqlite3_column_type(stmt_, c) : SQLITE_TEXT);
        }
        columns_.push_back(std::move(column));
    }
}

SqliteResult::~SqliteResult() {
    std::lock_guard<std::recursive_mutex> lock(session_->mutex());
    sqlite3_finalize(stmt_);
}

bool SqliteResult::fetch(int64_t maxRows, bool restart, cli::TRowSet& rows, const std::atomic<bool>* cancel) {
    std::lock_guard<std::recursive_mutex> lock(session_->mutex());
    CancelScope scope(*session_, cancel);
    sqlite3* db = session_->handle();
    if (restart) {
        sqlite3_reset(stmt_);
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) throwSqliteError(db, rc);
        hasRow_ = rc == SQLITE_ROW;
        delivered_ = 0;
    }
    const int64_t limit = std::max<int64_t>(maxRows, 0);
    std::vector<ColumnBuilder> builders;
    builders.reserve(columns_.size());
    for (const ResultColumn& c : columns_) builders.emplace_back(c.type, static_cast<size_t>(limit));
    const int columnCount = static_cast<int>(columns_.size());
    int64_t n = 0;
    while (hasRow_ && n < limit) {
        for (int c = 0; c < columnCount; ++c) builders[static_cast<size_t>(c)].appendSqlite(stmt_, c);
        ++n;
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) {
            hasRow_ = false;
        } else if (rc != SQLITE_ROW) {
            hasRow_ = false;
            throwSqliteError(db, rc);
        }
    }
    finishRows(rows, builders, delivered_);
    delivered_ += n;
    return hasRow_;
}

}  // namespace quintrel::devserver
