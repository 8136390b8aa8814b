/*
 * Turns a server operation's replies into rows the caller reads, and supplies two local result
 * sets besides. The remote set's initialize resets all cursor state, takes the schema from the
 * operation and recognizes a row-count reply. After that, fetch and fetchScroll go through
 * deliver, which calls fetchNewResults only when the current block is used up. fetchNewResults
 * takes a read-ahead block, decoded rows (with catalog listings rewritten) or a directly decoded
 * block, checks its shape and records its bytes per row, which rowsToAsk uses to size the next
 * request. The non-schema set never yields rows, and the local empty set builds one row of default
 * values from column specs.
 */
#include "HiveClient2/HiveResultSet.h"

#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <cstring>
#include <stdexcept>

#include "HiveClient2/HiveClient2Exception.h"
#include "HiveClient2/HiveColumnDesc.h"
#include "HiveClient2/HiveConnection.h"
#include "HiveClient2/HiveErrorReport.h"
#include "HiveClient2/HiveOperation.h"
#include "HiveClient2/HiveType.h"

namespace cli = quintrel::cli;
using apache::thrift::transport::TTransportException;

// Name of the lone column of a row-count reply; initialize reads that reply as a count and shows
// no result set.
const char* const HiveRemoteResultSet::ROW_COUNT_COLUMN = "__quintrel_rowcount";

// Returns a descriptor made with new, which createColumnDesc hands out through its output pointer.
// Only the first type entry is read: a non-primitive one becomes HT_STRING with no server type or
// qualifiers.
HiveColumnDesc* createHiveColumnDesc(const cli::TColumnDesc& column, size_t defaultStringLength) {
    auto* desc = new HiveColumnDesc();
    desc->setColumnName(column.columnName);
    if (column.__isset.comment) desc->setComment(column.comment);
    desc->setPosition(column.position);
    desc->setDefaultStringLength(static_cast<int64_t>(defaultStringLength));
    const auto& types = column.typeDesc.types;
    if (types.empty() || !types[0].__isset.primitiveEntry) {
        // Arrays, maps, structs, unions and user-defined types arrive as text.
        desc->setHiveType(HT_STRING);
        return desc;
    }
    const cli::TPrimitiveTypeEntry& entry = types[0].primitiveEntry;
    desc->setServerType(static_cast<int32_t>(entry.type));
    if (entry.__isset.typeQualifiers) {
        for (const auto& qualifier : entry.typeQualifiers.qualifiers) {
            // Only qualifiers carrying an integer value are copied; others are dropped.
            if (qualifier.second.__isset.i32Value)
                desc->setTypeQualifier(qualifier.first, qualifier.second.i32Value);
        }
    }
    return desc;
}

// ---- base -------------------------------------------------------------------------------------------------

const cli::TTableSchema& HiveResultSet::getSchema() const {
    // A set without a schema (none fetched yet, no result set, or a consumed row count) reads as
    // zero columns through this shared empty schema.
    static const cli::TTableSchema none;
    return schema_ ? *schema_ : none;
}

const std::vector<cli::TColumnDesc>& HiveResultSet::columns() const {
    return getSchema().columns;
}

HiveReturn HiveResultSet::hasResults(bool* hasResults, _hive_err_info* err, size_t errLen) {
    if (hasResults == nullptr) {
        reportHiveError("HiveResultSet::hasResults", "Pointer to has_results (output) cannot be NULL.", err,
                        errLen);
        return HIVE_ERROR;
    }
    // The first block is fetched lazily here; on failure *hasResults is left untouched and the
    // error is returned.
    if (!firstFetchDone_) {
        HiveReturn fetched = fetchNewResults(err, errLen);
        if (fetched == HIVE_ERROR) return fetched;
    }
    *hasResults = hasRows_;
    return HIVE_SUCCESS;
}

HiveReturn HiveResultSet::hasMoreResultSets(bool* more, _hive_err_info* err, size_t errLen) {
    if (more == nullptr) {
        reportHiveError("HiveResultSet::hasMoreResultSets", "Pointer to has_results (output) cannot be NULL.",
                        err, errLen);
        return HIVE_ERROR;
    }
    *more = moreResultSets_;
    return HIVE_SUCCESS;
}

HiveReturn HiveResultSet::getColumnCount(size_t* count, _hive_err_info* err, size_t errLen) {
    if (count == nullptr) {
        reportHiveError("HiveResultSet::getColumnCount", "Pointer to col_count (output) cannot be NULL.", err,
                        errLen);
        return HIVE_ERROR;
    }
    *count = columns().size();
    return HIVE_SUCCESS;
}

HiveReturn HiveResultSet::createColumnDesc(size_t index, HiveColumnDesc** desc, size_t defaultStringLength,
                                           _hive_err_info* err, size_t errLen) {
    const char* const function = "HiveResultSet::createColumnDesc";
    if (desc == nullptr) {
        reportHiveError(function, "Pointer to column_desc (output) cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    if (columns().empty()) {
        reportHiveError(function, "Resultset contains zero columns.", err, errLen);
        return HIVE_ERROR;
    }
    // After the empty check, index must lie in [0, column count); e.g. with 3 columns, index 3
    // fails.
    if (index >= columns().size()) {
        reportHiveError(function, "Column index out of bounds.", err, errLen);
        return HIVE_ERROR;
    }
    *desc = createHiveColumnDesc(columns()[index], defaultStringLength);
    return HIVE_SUCCESS;
}

// ---- remote -----------------------------------------------------------------------------------------------

HiveReturn HiveRemoteResultSet::initialize(HiveOperation* operation, _hive_err_info* err, size_t errLen) {
    // A block asked ahead for the previous result is not this result's.
    if (readAheadSent_ && operation_ != nullptr) operation_->settleReadAhead();
    readAheadSent_ = false;
    operation_ = operation;
    // All state is reset before the null check, so a failed initialize leaves an empty set whose
    // later fetches report an error instead of reading the previous result.
    rowCursor_ = -1;
    hasRows_ = false;
    firstFetchDone_ = false;
    // The first fetch asks for FETCH_FIRST; hasResults or fetch clears this once a block has been
    // taken.
    restartFromFirstRow_ = true;
    // Stays true until fetch or fetchScroll runs; both clear it.
    moreResultSets_ = true;
    orientation_ = cli::TFetchOrientation::FETCH_FIRST;
    schema_.reset();
    // schema_ was just reset, so the row sets are emptied against zero columns.
    rowSets_.reset(columns(), cli::TRowSet());
    rowCount_ = -1;
    rowCountReply_ = false;
    serverHasMoreRows_ = false;
    bytesPerRow_ = 0;
    if (operation_ == nullptr) {
        reportHiveError("HiveRemoteResultSet::initialize", "Hive operation cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    operationKind_ = operation_->getOperationKind();
    // An operation with no result set (such as DDL) succeeds with zero columns and rowCount_ -1.
    if (!operation_->getOperationHandle().hasResultSet) return HIVE_SUCCESS;

    HiveReturn result = initializeSchema(err, errLen);
    if (result != HIVE_SUCCESS) return result;
    // A reply of exactly one column with the marker name is a row count, not rows; readRowCount
    // consumes it now.
    if (columns().size() == 1 && columns()[0].columnName == ROW_COUNT_COLUMN) {
        return readRowCount(err, errLen);
    }
    return HIVE_SUCCESS;
}

HiveReturn HiveRemoteResultSet::initializeSchema(_hive_err_info* err, size_t errLen) {
    try {
        schema_ = operation_->getResultSetMetadata();
    } catch (const HiveClient2Exception& e) {
        reportHiveError("HiveRemoteResultSet::initializeSchema", e.what(), err, errLen, e.errorCode(),
                        e.sqlState());
        return HIVE_ERROR;
    } catch (const HiveMalformedReply& e) {
        reportHiveError("HiveRemoteResultSet::initializeSchema", e.what(), err, errLen, -1, "08S01");
        return HIVE_ERROR;
    } catch (const std::exception& e) {
        // When sqlStateOf gives an empty state, the generic text replaces the exception's message.
        const char* sqlState = sqlStateOf(e);
        reportHiveError("HiveRemoteResultSet::initializeSchema",
                        *sqlState ? e.what() : "Unknown Hive get result schema error.", err, errLen, -1,
                        sqlState);
        return HIVE_ERROR;
    }
    return HIVE_SUCCESS;
}

HiveReturn HiveRemoteResultSet::readRowCount(_hive_err_info* err, size_t errLen) {
    HiveReturn result = fetchNewResults(err, errLen);
    if (result != HIVE_SUCCESS) return result;
    char text[HiveRowSets::kCStringLimit + 1];
    bool isNull = false;
    // The count is read only when a row came and its first field is not null; otherwise rowCount_
    // stays -1.
    if (rowSets_.rowCount() > 0) rowSets_.setPosition(1);
    if (rowSets_.rowCount() > 0 &&
        rowSets_.getFieldAsCString(text, sizeof text, nullptr, &isNull, nullptr, 0) != HIVE_ERROR &&
        !isNull) {
        // "<number> <word>": the number before the first blank.
        const char* blank = std::strchr(text, ' ');
        // E.g. "42 rows" gives 42; "42" without a blank leaves -1; "many rows" fails the cast and
        // gives -1.
        if (blank != nullptr) {
            try {
                rowCount_ = boost::lexical_cast<int64_t>(std::string(static_cast<const char*>(text), blank));
            } catch (const boost::bad_lexical_cast&) {
                rowCount_ = -1;
            }
        }
    }
    // The reply is consumed: the statement has a row count and no result set.
    schema_.reset();
    rowSets_.reset(columns(), cli::TRowSet());
    hasRows_ = false;
    moreResultSets_ = false;
    rowCountReply_ = true;
    return HIVE_SUCCESS;
}

// Every value of the first column becomes one fixed catalog name with all its null bits cleared:
// nulls becomes (count + 7) / 8 zero bytes, e.g. 10 rows give 2 bytes. A listing with no columns
// or, for columns, fewer than 7 throws; fetchNewResults reports that as an unknown fetch error.
void HiveRemoteResultSet::rewriteCatalogColumns(cli::TRowSet& rows) const {
    auto& columns = rows.columns;
    if (columns.empty()) throw std::runtime_error("catalog column missing");
    {
        cli::TStringColumn& catalog = columns[0].stringVal;
        size_t count = catalog.values.size();
        for (auto& value : catalog.values) value = "QUINTREL";
        catalog.nulls.assign((count + 7) / 8, '\0');
    }
    // A listing whose types and sizes the driver derived keeps them.
    if (operationKind_ != HiveOperation::KIND_COLUMNS || operation_->derivesValues()) return;
    if (columns.size() < 7) throw std::runtime_error("column listing too narrow");

    // Clears bit row % 8 of byte row / 8 only when that byte exists; e.g. row 10 clears bit 2 of
    // byte 1.
    auto clearNull = [](std::string& nulls, size_t row) {
        if (row / 8 < nulls.size()) nulls[row / 8] = static_cast<char>(nulls[row / 8] & ~(1u << (row % 8)));
    };
    // DATA_TYPE: 16 becomes -7 (bit).
    cli::TColumn& dataType = columns[4];
    // DATA_TYPE sits at index 4; both the 16-bit and 32-bit forms are scanned because the value
    // arrives in whichever one the server filled.
    for (size_t r = 0; r < dataType.i16Val.values.size(); ++r) {
        if (dataType.i16Val.values[r] == 16) {
            dataType.i16Val.values[r] = -7;
            clearNull(dataType.i16Val.nulls, r);
        }
    }
    for (size_t r = 0; r < dataType.i32Val.values.size(); ++r) {
        if (dataType.i32Val.values[r] == 16) {
            dataType.i32Val.values[r] = -7;
            clearNull(dataType.i32Val.nulls, r);
        }
    }
    // COLUMN_SIZE of STRING columns: the default string length.
    const auto& typeNames = columns[5].stringVal.values;
    // TYPE_NAME is index 5 and COLUMN_SIZE index 6; a STRING row takes defaultStringLength_ in the
    // 32-bit form when that row exists there, else in the 64-bit form.
    cli::TColumn& columnSize = columns[6];
    for (size_t r = 0; r < typeNames.size(); ++r) {
        if (typeNames[r] != "STRING") continue;
        if (r < columnSize.i32Val.values.size()) {
            columnSize.i32Val.values[r] = static_cast<int32_t>(defaultStringLength_);
            clearNull(columnSize.i32Val.nulls, r);
        } else if (r < columnSize.i64Val.values.size()) {
            columnSize.i64Val.values[r] = static_cast<int64_t>(defaultStringLength_);
            clearNull(columnSize.i64Val.nulls, r);
        }
    }
}

// Picks the block's source in order: a sent read-ahead, decoded rows for listings and sets that
// need them, or the block decoder. On success the cursor restarts on the new block.
HiveReturn HiveRemoteResultSet::fetchNewResults(_hive_err_info* err, size_t errLen) {
    const char* const function = "HiveRemoteResultSet::fetchNewResults";
    if (operation_ == nullptr) {
        reportHiveError(function, "Unknown Hive FetchN error.", err, errLen);
        return HIVE_ERROR;
    }
    cli::RowBlock& block = rowSets_.block();
    try {
        bool more = false;
        if (readAheadSent_) {
            // The block asked ahead is the next one; any other position is asked for anew.
            readAheadSent_ = false;
            if (orientation_ == cli::TFetchOrientation::FETCH_NEXT) {
                operation_->takeReadAhead(more, block);
            } else {
                operation_->settleReadAhead();
                operation_->fetchBlock(static_cast<int64_t>(rowsToAsk()), orientation_, more, block);
            }
        } else if (readsDecodedRows()) {
            cli::TRowSet rows =
                operation_->getResultSet(static_cast<int64_t>(rowsToAsk()), orientation_, more);
            if (rewritesCatalogColumns()) rewriteCatalogColumns(rows);
            block.assign(rows);
        } else {
            operation_->fetchBlock(static_cast<int64_t>(rowsToAsk()), orientation_, more, block);
        }
        serverHasMoreRows_ = more;
        // checkShape compares the block with the schema; malformedReply never returns and raises
        // HiveMalformedReply, caught below with SQLSTATE 08S01.
        const std::string fault = HiveRowSets::checkShape(columns(), block);
        if (!fault.empty()) operation_->malformedReply("malformed row set: " + fault);
    } catch (const HiveClient2Exception& e) {
        // The server's own failure: its message, SQLSTATE and error code.
        dropBlock();
        // Each failure path drops the block so rows of an earlier fetch are not read as this
        // one's; firstFetchDone_ and hasRows_ keep their old values.
        reportHiveError(function, e.what(), err, errLen, e.errorCode(), e.sqlState());
        return HIVE_ERROR;
    } catch (const TTransportException& e) {
        dropBlock();
        reportHiveError(function, e.what(), err, errLen, -1, sqlStateOf(e));
        return HIVE_ERROR;
    } catch (const HiveMalformedReply& e) {
        dropBlock();
        reportHiveError(function, e.what(), err, errLen);
        if (err) safeStrCopy(err->sqlState, MAX_HIVE_SQLSTATE_LEN, "08S01");
        return HIVE_ERROR;
    } catch (const std::exception& e) {
        dropBlock();
        reportHiveError(function, "Unknown Hive FetchN error.", err, errLen);
        return HIVE_ERROR;
    }
    // The new block is read from its first row, and its size per row feeds the next rowsToAsk.
    block.startRowOffset() = 0;
    rowSets_.adopt(columns());
    measureRows();
    hasRows_ = rowSets_.rowCount() > 0;
    firstFetchDone_ = true;
    rowCursor_ = -1;
    return HIVE_SUCCESS;
}

// Leaves an empty block adopted against the current columns.
void HiveRemoteResultSet::dropBlock() {
    rowSets_.block().clear();
    rowSets_.adopt(columns());
}

HiveReturn HiveRemoteResultSet::hasResults(bool* hasResults, _hive_err_info* err, size_t errLen) {
    const bool fetching = !firstFetchDone_;
    HiveReturn result = HiveResultSet::hasResults(hasResults, err, errLen);
    // The block read here is the first: later fetches continue after it.
    if (fetching && result == HIVE_SUCCESS) restartFromFirstRow_ = false;
    return result;
}

HiveReturn HiveRemoteResultSet::deliver(cli::TFetchOrientation::type orientation, size_t maxRows,
                                        size_t* rowsReady, _hive_err_info* err, size_t errLen) {
    if (rowSets_.position() >= static_cast<int64_t>(rowSets_.rowCount())) {
        // Saves a round trip only when a non-standard server marked the previous block as the
        // last; standard servers are asked once more until an empty block comes.
        if (orientation == cli::TFetchOrientation::FETCH_NEXT && firstFetchDone_ && !serverHasMoreRows_ &&
            serverReportsLastBlock()) {
            return HIVE_NO_MORE_DATA;
        }
        orientation_ = orientation;
        HiveReturn result = fetchNewResults(err, errLen);
        if (result != HIVE_SUCCESS) return result;
        if (rowSets_.rowCount() == 0) return HIVE_NO_MORE_DATA;
    }
    const size_t available = rowSets_.rowCount();
    // *rowsReady receives the block's row count, and the position moves by at most maxRows.
    if (rowsReady) *rowsReady = available;
    rowSets_.advance(std::min(maxRows, available));
    // Sent after the rows are handed out, so the next block travels while the caller reads this
    // one.
    readAhead();
    return HIVE_SUCCESS;
}

bool HiveRemoteResultSet::serverReportsLastBlock() const {
    // Quintrel's server clears hasMoreRows with the last block; standard servers are read until a block
    // comes back empty, as some leave the flag unset on every block.
    const HiveConnection* connection = operation_->getConnection();
    // Without a connection the server is treated as standard and read until an empty block.
    return connection != nullptr && !connection->dialect().standard();
}

bool HiveRemoteResultSet::rewritesCatalogColumns() const {
    // Only table and column listings get their catalog column rewritten.
    return operationKind_ == HiveOperation::KIND_TABLES || operationKind_ == HiveOperation::KIND_COLUMNS;
}

// Catalog listings are rewritten in their decoded form; row-based sets, filtered or re-laid listings are
// made in it.
bool HiveRemoteResultSet::readsDecodedRows() const {
    return rewritesCatalogColumns() || operation_->needsDecodedRows();
}

// Skipped when a read-ahead is pending, the server said no more rows, the block came empty or
// read-ahead is off. If startReadAhead fails, readAheadSent_ stays false and the next fetch asks
// itself.
void HiveRemoteResultSet::readAhead() {
    if (readAheadSent_ || !serverHasMoreRows_ || rowSets_.rowCount() == 0 || !operation_->readAheadEnabled())
        return;
    // Only blocks the decoder fills straight from the reply are read ahead.
    if (readsDecodedRows()) return;
    readAheadSent_ = operation_->startReadAhead(static_cast<int64_t>(rowsToAsk()));
}

namespace {

// Bytes a value of the column may take before any was seen: its width, its declared length, or (a text or
// binary without one) a mebibyte, so that a first block of large values stays within the budget.
size_t assumedValueBytes(const cli::TColumnDesc& column) {
    // A text or binary column without a length counts as a mebibyte; e.g. a length qualifier of
    // 100 gives 4 * 100 + 16 = 416 bytes.
    constexpr size_t kUnboundedValueBytes = 1024 * 1024;
    const auto& types = column.typeDesc.types;
    if (types.empty() || !types[0].__isset.primitiveEntry) return kUnboundedValueBytes;
    const cli::TPrimitiveTypeEntry& entry = types[0].primitiveEntry;
    switch (entry.type) {
        case cli::TTypeId::BOOLEAN_TYPE:
        case cli::TTypeId::TINYINT_TYPE:
        case cli::TTypeId::SMALLINT_TYPE:
        case cli::TTypeId::INT_TYPE:
        case cli::TTypeId::BIGINT_TYPE:
        case cli::TTypeId::FLOAT_TYPE:
        case cli::TTypeId::DOUBLE_TYPE:
        case cli::TTypeId::NULL_TYPE:
            // Fixed-width types count 8 bytes; the date, time and decimal types count 48.
            return 8;
        case cli::TTypeId::DATE_TYPE:
        case cli::TTypeId::TIMESTAMP_TYPE:
        case cli::TTypeId::TIME_TYPE:
        case cli::TTypeId::DECIMAL_TYPE:
            return 48;
        default:
            break;
    }
    if (entry.__isset.typeQualifiers) {
        const auto& qualifiers = entry.typeQualifiers.qualifiers;
        const auto length = qualifiers.find("characterMaximumLength");
        if (length != qualifiers.end() && length->second.__isset.i32Value && length->second.i32Value > 0)
            return 4 * static_cast<size_t>(length->second.i32Value) + 16;
    }
    return kUnboundedValueBytes;
}

}  // namespace

// Caps a request so a block stays within the connection's byte budget. E.g. budget 1,048,576 bytes
// with an INT and an unbounded STRING column assumes 8 + 1,048,576 bytes per row, so 1 row is
// asked; after a block measures 200 bytes per row, 5242 rows are asked, capped at fetchSize_. A
// zero budget asks fetchSize_.
size_t HiveRemoteResultSet::rowsToAsk() const {
    const HiveConnection* connection = operation_ ? operation_->getConnection() : nullptr;
    const size_t budget = connection ? connection->fetchBlockBytes() : 0;
    if (budget == 0) return fetchSize_;
    size_t perRow = bytesPerRow_;
    if (perRow == 0) {
        for (const auto& column : columns()) perRow += assumedValueBytes(column);
    }
    if (perRow == 0) return fetchSize_;
    return std::max<size_t>(1, std::min(fetchSize_, budget / perRow));
}

void HiveRemoteResultSet::measureRows() {
    const size_t rows = rowSets_.rowCount();
    // Average bytes per row of the last block, at least 1; an empty block keeps the previous
    // measure.
    if (rows > 0) bytesPerRow_ = std::max<size_t>(1, rowSets_.block().sizeBytes() / rows);
}

HiveReturn HiveRemoteResultSet::fetch(size_t maxRows, size_t* rowsReady, _hive_err_info* err, size_t errLen) {
    moreResultSets_ = false;
    if (rowCountReply_) return HIVE_NO_MORE_DATA;
    // fetchSize_ only grows: an input *rowsReady of 500 over a fetchSize_ of 100 makes it 500.
    if (rowsReady) fetchSize_ = std::max(fetchSize_, *rowsReady);
    auto orientation =
        restartFromFirstRow_ ? cli::TFetchOrientation::FETCH_FIRST : cli::TFetchOrientation::FETCH_NEXT;
    // The orientation was chosen before this, so a restarting call still asks FETCH_FIRST while
    // later calls use FETCH_NEXT.
    if (rowSets_.position() >= static_cast<int64_t>(rowSets_.rowCount())) restartFromFirstRow_ = false;
    return deliver(orientation, maxRows, rowsReady, err, errLen);
}

HiveReturn HiveRemoteResultSet::fetchScroll(int orientation, size_t maxRows, size_t* rowsReady,
                                            _hive_err_info* err, size_t errLen) {
    moreResultSets_ = false;
    if (rowCountReply_) return HIVE_NO_MORE_DATA;
    if (rowsReady) fetchSize_ = std::max(fetchSize_, *rowsReady);
    cli::TFetchOrientation::type serverOrientation;
    // 2 maps to FETCH_FIRST, 3 and 4 to FETCH_LAST, 5 and 6 to FETCH_ABSOLUTE and any other value
    // to FETCH_NEXT; no row offset reaches the server from here.
    switch (orientation) {
        case 2:
            serverOrientation = cli::TFetchOrientation::FETCH_FIRST;
            break;
        case 3:
        case 4:
            serverOrientation = cli::TFetchOrientation::FETCH_LAST;
            break;
        case 5:
        case 6:
            serverOrientation = cli::TFetchOrientation::FETCH_ABSOLUTE;
            break;
        default:
            serverOrientation = cli::TFetchOrientation::FETCH_NEXT;
            break;
    }
    // After any scroll, a plain fetch continues with FETCH_NEXT.
    restartFromFirstRow_ = false;
    return deliver(serverOrientation, maxRows, rowsReady, err, errLen);
}

HiveReturn HiveRemoteResultSet::getRowCount(int64_t* count, _hive_err_info* err, size_t errLen) {
    if (count == nullptr) {
        reportHiveError("HiveRemoteResultSet::getRowCount", "Pointer to row_count (output) cannot be NULL.",
                        err, errLen);
        return HIVE_ERROR;
    }
    *count = rowCount_;
    return HIVE_SUCCESS;
}

void HiveRemoteResultSet::stepBack() {
    // rowCursor_ steps back only when the block's start offset is above 0.
    if (rowSets_.block().startRowOffset() > 0) --rowCursor_;
}

// Advances the start offset by one modulo the block's row count and returns how often it wrapped;
// e.g. 3 rows at offset 2 give offset 0 and return 1. An empty block returns 0 and leaves the
// offset as it is.
int64_t HiveRemoteResultSet::stepForward() {
    const int64_t rows = static_cast<int64_t>(rowSets_.rowCount());
    if (rows == 0) return 0;
    int64_t& offset = rowSets_.block().startRowOffset();
    const int64_t wraps = (offset + 1) / rows;
    offset = (offset + 1) % rows;
    return wraps;
}

// ---- non-schema -------------------------------------------------------------------------------------------

HiveReturn HiveNonSchemaResultSet::hasMoreResultSets(bool* more, _hive_err_info* err, size_t errLen) {
    if (more == nullptr) {
        reportHiveError("HiveNonSchemaResultSet::hasMoreResultSets",
                        "Pointer to has_results (output) cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    *more = false;
    return HIVE_SUCCESS;
}

// This set has no rows: fetch, fetchScroll and fetchNewResults each return HIVE_NO_MORE_DATA.
HiveReturn HiveNonSchemaResultSet::fetch(size_t, size_t*, _hive_err_info*, size_t) {
    return HIVE_NO_MORE_DATA;
}

HiveReturn HiveNonSchemaResultSet::getRowCount(int64_t* count, _hive_err_info* err, size_t errLen) {
    if (count == nullptr) {
        reportHiveError("HiveNonSchemaResultSet::getRowCount",
                        "Pointer to row_count (output) cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    // The server told no count.
    *count = -1;
    return HIVE_SUCCESS;
}

HiveReturn HiveNonSchemaResultSet::fetchNewResults(_hive_err_info*, size_t) {
    return HIVE_NO_MORE_DATA;
}

// Keeps nothing of the operation; the set needs none.
HiveReturn HiveNonSchemaResultSet::initialize(HiveOperation*, _hive_err_info*, size_t) {
    return HIVE_SUCCESS;
}

HiveReturn HiveNonSchemaResultSet::fetchScroll(int, size_t, size_t*, _hive_err_info*, size_t) {
    return HIVE_NO_MORE_DATA;
}

// ---- local empty ------------------------------------------------------------------------------------------

HiveLocalEmptyResultSet::HiveLocalEmptyResultSet(const HiveColumnSpec* columns, size_t columnCount)
    : columns_(columns), columnCount_(columnCount) {
    // One row counts as present and fetched from the start; its values are built on the first
    // fetch.
    moreResultSets_ = true;
    hasRows_ = true;
    firstFetchDone_ = true;
    restartFromFirstRow_ = true;
    rowCursor_ = -1;
    auto schema = std::make_shared<cli::TTableSchema>();
    for (size_t i = 0; i < columnCount_; ++i) {
        cli::TPrimitiveTypeEntry primitive;
        primitive.__set_type(columns_[i].type);
        cli::TTypeEntry entry;
        entry.__set_primitiveEntry(primitive);
        cli::TColumnDesc column;
        column.__set_columnName(columns_[i].name);
        column.typeDesc.types.push_back(entry);
        // Columns take their spec's primitive type and 1-based positions, e.g. the third spec gets
        // position 3.
        column.__set_position(static_cast<int32_t>(i + 1));
        schema->columns.push_back(column);
    }
    schema_ = std::move(schema);
}

// Builds the single row from each spec's default: a null default reads as empty text, and the text
// \N makes the value SQL NULL with bit 0 of its one null byte set.
HiveReturn HiveLocalEmptyResultSet::fetchNewResults(_hive_err_info* err, size_t errLen) {
    cli::TRowSet rows;
    for (size_t i = 0; i < columnCount_; ++i) {
        const std::string value = columns_[i].defaultValue ? columns_[i].defaultValue : "";
        const bool isNull = value == "\\N";
        const std::string nulls(1, isNull ? '\1' : '\0');
        cli::TColumn column;
        try {
            switch (columns_[i].type) {
                case cli::TTypeId::BOOLEAN_TYPE: {
                    cli::TBoolColumn values;
                    // A boolean default is true only for "1" or "true"; anything else is false.
                    values.values.push_back(!isNull && (value == "1" || value == "true"));
                    values.nulls = nulls;
                    column.__set_boolVal(values);
                    break;
                }
                case cli::TTypeId::SMALLINT_TYPE: {
                    cli::TI16Column values;
                    // A non-numeric or out-of-range default, e.g. "40000" for SMALLINT, makes the
                    // cast throw and the call report "Bad default value.".
                    values.values.push_back(isNull ? 0 : boost::lexical_cast<int16_t>(value));
                    values.nulls = nulls;
                    column.__set_i16Val(values);
                    break;
                }
                case cli::TTypeId::INT_TYPE: {
                    cli::TI32Column values;
                    values.values.push_back(isNull ? 0 : boost::lexical_cast<int32_t>(value));
                    values.nulls = nulls;
                    column.__set_i32Val(values);
                    break;
                }
                case cli::TTypeId::STRING_TYPE: {
                    cli::TStringColumn values;
                    values.values.push_back(isNull ? std::string() : value);
                    values.nulls = nulls;
                    column.__set_stringVal(values);
                    break;
                }
                // Any type outside boolean, SMALLINT, INT and STRING, e.g. BIGINT, fails the whole
                // row.
                default:
                    reportHiveError("HiveLocalEmptyResultSet::fetchNewResults", "Unsupported column type.",
                                    err, errLen);
                    return HIVE_ERROR;
            }
        } catch (const boost::bad_lexical_cast&) {
            reportHiveError("HiveLocalEmptyResultSet::fetchNewResults", "Bad default value.", err, errLen);
            return HIVE_ERROR;
        }
        rows.columns.push_back(column);
    }
    rows.__isset.columns = true;
    rowSets_.reset(columns(), rows);
    // Keeps fetch from building the row again.
    rowBuilt_ = true;
    return HIVE_SUCCESS;
}

HiveReturn HiveLocalEmptyResultSet::fetch(size_t, size_t* rowsReady, _hive_err_info* err, size_t errLen) {
    if (!rowBuilt_) {
        HiveReturn built = fetchNewResults(err, errLen);
        if (built != HIVE_SUCCESS) return built;
    }
    // One row is reported ready while the return is still HIVE_NO_MORE_DATA.
    if (rowsReady) *rowsReady = 1;
    return HIVE_NO_MORE_DATA;
}

HiveReturn HiveLocalEmptyResultSet::fetchScroll(int, size_t maxRows, size_t* rowsReady, _hive_err_info* err,
                                                size_t errLen) {
    return fetch(maxRows, rowsReady, err, errLen);
}

HiveReturn HiveLocalEmptyResultSet::getRowCount(int64_t* count, _hive_err_info* err, size_t errLen) {
    if (count == nullptr) {
        reportHiveError("HiveLocalEmptyResultSet::getRowCount",
                        "Pointer to row_count (output) cannot be NULL.", err, errLen);
        return HIVE_ERROR;
    }
    *count = 1;
    return HIVE_SUCCESS;
}

HiveReturn HiveLocalEmptyResultSet::initialize(HiveOperation*, _hive_err_info*, size_t) {
    return HIVE_SUCCESS;
}
