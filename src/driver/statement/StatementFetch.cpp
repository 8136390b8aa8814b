// Fetching rowsets into the application's bound buffers, and SQLGetData.
#include <algorithm>
#include <cstring>

#include "driver/connection/ODBCConnector.h"
#include "driver/descriptors/FetchConversion.h"
#include "driver/descriptors/NumericText.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

// Rows asked from the server per block, whatever the rowset size.
constexpr SQLULEN kMinimumBlock = 10000;
constexpr SQLULEN kMaximumBlock = 1000000;

// Targets whose values can be cut and read in parts.
bool isVariableLengthTarget(SQLSMALLINT type) {
    switch (type) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
        case SQL_C_BINARY:
        case 12:
        case -1:
        case -3:
        case -4:
        case -9:
        case -10:
            return true;
        default:
            return false;
    }
}

// The cursor is forward-only: every other direction is out of range.
void requireForwardFetch(SQLSMALLINT orientation) {
    if (orientation != SQL_FETCH_NEXT) {
        THROW_ODBC(MYERR_HY106,
                   u"Fetch type out of range: the cursor is forward-only, only SQL_FETCH_NEXT is "
                   u"supported");
    }
}

// Length/indicator elements may sit at any address in row-wise layouts.
void storeLength(void* address, SQLLEN value) {
    std::memcpy(address, &value, sizeof value);
}

// Targets that hold a value of their own: an empty text converts to none of them.
bool needsValue(SQLSMALLINT type) {
    return !isVariableLengthTarget(type);
}

}  // namespace

SQLRETURN ODBCStatement::sqlFetch() {
    return guardedCall(*this, [&] { return fetchRowset(false, SQL_FETCH_NEXT, 0); });
}

SQLRETURN ODBCStatement::sqlFetchScroll(SQLSMALLINT orientation, SQLLEN offset) {
    return guardedCall(*this, [&] {
        requireForwardFetch(orientation);
        return fetchRowset(true, orientation, offset);
    });
}

SQLRETURN ODBCStatement::sqlExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCountPtr,
                                          SQLUSMALLINT* rowStatusArray) {
    return guardedCall(*this, [&] {
        requireForwardFetch(static_cast<SQLSMALLINT>(orientation));
        if (rowCountPtr) ard_->attributes()[SQL_DESC_ROWS_PROCESSED_PTR].setPointer(rowCountPtr);
        if (rowStatusArray) ard_->attributes()[SQL_DESC_ARRAY_STATUS_PTR].setPointer(rowStatusArray);
        return fetchRowset(true, static_cast<SQLSMALLINT>(orientation), offset);
    });
}

ODBCStatement::FetchState& ODBCStatement::fetchState() {
    if (!fetch_) fetch_ = std::make_unique<FetchState>();
    return *fetch_;
}

SQLRETURN ODBCStatement::fetchRowset(bool scroll, SQLSMALLINT orientation, SQLLEN offset) {
    if (canceled_) {
        releaseResultSet();
        THROW_ODBC(MYERR_HY008, u"Operation canceled");
    }
    const SQLULEN rowsetSize = ard_->arraySize();
    const SQLSMALLINT columnCount = ird_->recordCount();
    // A statement that produced no rows (a data change, DDL) or did not run has no cursor to fetch from.
    if (!resultSet_ || columnCount <= 0) THROW_ODBC(MYERR_24000, u"Invalid cursor state: no result set");
    const size_t columns = columnCount > 0 ? static_cast<size_t>(columnCount) : 0;
    FetchState& state = fetchState();
    state.columnsRead.assign(columns, 0);
    state.readOffsets.assign(columns, 0);
    forgetRows();
    if (rowsetSize == 0) {
        QLOG_WARN("totalFetchedRows == 0");
        THROW_ODBC(MYERR_HY000, u"totalRows > actual array size");
    }
    return fetchNRows(rowsetSize, columnCount, scroll, orientation, offset);
}

void ODBCStatement::preFetchAttr(SQLSMALLINT columnCount) {
    if (!ird_ || columnCount <= 0) THROW_ODBC(MYERR_HY009, u"getRecordCount failed");
    FetchState& state = fetchState();
    // The bind offset is read at every fetch: the application may change it between fetches.
    state.bindOffset = 0;
    if (const SQLLEN* offsetPtr = ard_->bindOffsetPtr())
        std::memcpy(&state.bindOffset, offsetPtr, sizeof state.bindOffset);
    // The rest follows from the descriptors: taken again only when some attribute table may have changed.
    if (state.bindingsGeneration == OdbcAttribute::generation() &&
        state.bindings.size() == static_cast<size_t>(columnCount)) {
        return;
    }
    state.bindings.clear();
    const SQLLEN bindType = ard_->bindType();
    state.bindings.reserve(static_cast<size_t>(columnCount));
    for (SQLSMALLINT i = 1; i <= columnCount; ++i) {
        OdbcDescRec* column = ird_->getRec(static_cast<SQLULEN>(i));
        if (!column) THROW_ODBC(MYERR_HY009, u"getting IPD Record failure");
        ColumnBinding binding;
        // A column without an ARD record is unbound: no record is made for it.
        if (OdbcDescRec* app = ard_->findRec(static_cast<SQLULEN>(i))) {
            binding.targetType = static_cast<SQLSMALLINT>(app->number(SQL_DESC_TYPE));
            binding.octetLength = static_cast<SQLLEN>(app->number(SQL_DESC_OCTET_LENGTH));
            binding.data = static_cast<char*>(app->pointer(SQL_DESC_DATA_PTR));
            binding.length = static_cast<char*>(app->pointer(SQL_DESC_OCTET_LENGTH_PTR));
            binding.indicator = static_cast<char*>(app->pointer(SQL_DESC_INDICATOR_PTR));
            binding.precision = static_cast<int>(app->number(SQL_DESC_PRECISION));
            binding.scale = static_cast<int>(app->number(SQL_DESC_SCALE));
            binding.dataStep = bindType != 0 ? bindType : binding.octetLength;
            binding.indicatorStep = bindType != 0 ? bindType : static_cast<SQLLEN>(sizeof(SQLLEN));
        }
        const auto sqlType = static_cast<SQLSMALLINT>(column->number(SQL_DESC_CONCISE_TYPE));
        binding.sqlType = sqlType;
        ODBCTypeTranslator::mapSQLtoC(sqlType, binding.sourceType);
        // A big integer arrives as an 8-byte long; its default C type holds all 64 bits.
        binding.defaultTarget = sqlType == SQL_BIGINT ? SQLSMALLINT(SQL_C_SBIGINT) : binding.sourceType;
        // A REAL arrives as an 8-byte double, like every floating value.
        if (sqlType == SQL_REAL) binding.sourceType = SQL_C_DOUBLE;
        state.bindings.push_back(binding);
    }
    state.fieldLimit = connection_ ? connection_->fieldBufferSize() : 0;
    state.bindingsGeneration = OdbcAttribute::generation();
}

SQLRETURN ODBCStatement::fetchNRows(SQLULEN rowsetSize, SQLSMALLINT columnCount, bool scroll,
                                    SQLSMALLINT orientation, SQLLEN offset) {
    preFetchAttr(columnCount);
    FetchState& state = *fetch_;
    const SQLULEN blockSize = std::min(std::max(rowsetSize, kMinimumBlock), kMaximumBlock);
    const size_t capacity = ClientError::kCapacity;
    state.rowCodes.clear();
    state.rowErrorId = -1;
    state.warningId = -1;

    // A rowset that reaches the end of the server's block continues in the next block.
    state.pinnedUsed = 0;
    SQLULEN filled = 0;
    bool first = true;
    while (filled < rowsetSize) {
        size_t available = static_cast<size_t>(blockSize);
        const size_t wanted = static_cast<size_t>(rowsetSize - filled);
        ClientError error;
        HiveReturn result;
        if (scroll && first) {
            QLOG_DEBUG("call DBFetchScroll ");
            result = DBFetchScroll(resultSet_, orientation, offset, &error, capacity, wanted, &available);
        } else {
            QLOG_DEBUG("call DBFetch ");
            result = DBFetch(resultSet_, &error, capacity, wanted, &available);
        }
        if (result == HIVE_NO_MORE_DATA) break;
        if (result != HIVE_SUCCESS && result != HIVE_SUCCESS_WITH_MORE_DATA) raiseFetchError(error);
        const size_t rows = std::min(wanted, available);
        if (rows == 0) break;
        HiveRowView view;
        if (DBGetRowView(resultSet_, rows, &view, &error, capacity) != HIVE_SUCCESS) raiseFetchError(error);
        // Rows past the end of the block are not part of this rowset.
        const size_t held = (*view.counts)[0];
        const size_t valid = held > view.first ? std::min(rows, held - view.first) : 0;
        if (first) state.blockRows = valid;
        state.lastView = view;
        for (size_t row = 0; row < valid; ++row) {
            const SQLRETURN code = fetchOneRow(state, view, view.first + row, filled + row);
            // Row codes as the row descriptor reports them: a cut row is SQL_ROW_SUCCESS_WITH_INFO.
            state.rowCodes.push_back(code == SQL_SUCCESS_WITH_INFO ? SQLSMALLINT(SQL_ROW_SUCCESS_WITH_INFO)
                                                                   : code);
        }
        filled += valid;
        state.rowsetRows = filled;
        first = false;
        if (valid == 0) break;
        // The next block replaces this one: SQLGetData and SQLSetPos read its rows from copies.
        if (filled < rowsetSize) {
            for (size_t row = 0; row < valid; ++row) pinRow(state, view, view.first + row);
        }
    }

    if (filled == 0) {
        ard_->reportRowsProcessed(0);
        QLOG_DEBUG("Fetch SQL_NO_DATA");
        return SQL_NO_DATA;
    }
    ard_->reportFetchedRows(filled, rowsetSize, state.rowCodes);
    bool withInfo = false;
    bool succeeded = false;
    for (SQLSMALLINT code : state.rowCodes) {
        withInfo = withInfo || code == SQL_ROW_SUCCESS_WITH_INFO;
        succeeded = succeeded || code == SQL_SUCCESS || code == SQL_ROW_SUCCESS_WITH_INFO;
    }
    // One diagnostic record: a row's error before a cut value.
    if (state.rowErrorId >= 0) {
        retSqlError(state.rowErrorId, state.rowErrorText);
        return succeeded ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    }
    if (withInfo) return retSqlError(state.warningId >= 0 ? state.warningId : MYERR_01004);
    return SQL_SUCCESS;
}

void ODBCStatement::raiseFetchError(const ClientError& error) {
    // A reply that breaks the protocol leaves the connection unusable.
    if (std::strcmp(error.sqlState, "08S01") == 0) THROW_ODBC(MYERR_08S01, error.text());
    raiseClientError(error, u"Fetch failed as ");
}

SQLRETURN ODBCStatement::fetchOneRow(FetchState& state, const HiveRowView& rows, size_t blockRow,
                                     SQLULEN rowsetRow) {
    SQLRETURN result = -1;
    bool failed = false;
    const auto row = static_cast<SQLLEN>(rowsetRow);
    for (size_t column = 0; column < state.bindings.size(); ++column) {
        const ColumnBinding& binding = state.bindings[column];
        SQLRETURN r = SQL_SUCCESS;
        if (binding.data) {
            const auto element = [&](char* base) {
                return base ? reinterpret_cast<SQLLEN*>(base + state.bindOffset + row * binding.indicatorStep)
                            : nullptr;
            };
            CellTarget target;
            target.type = binding.targetType;
            target.data = binding.data + state.bindOffset + row * binding.dataStep;
            target.bufferLength = binding.octetLength;
            target.length = element(binding.length);
            target.indicator = element(binding.indicator);
            target.precision = binding.precision > 0 ? binding.precision : kDefaultNumericPrecision;
            target.scale = binding.scale;
            SQLLEN readOffset = 0;
            try {
                r = getSQLData(state, rows, blockRow, column, target, readOffset, state.fieldLimit);
            } catch (const ODBCException& e) {
                // The row fails; the other rows of the rowset are still delivered.
                if (state.rowErrorId < 0) {
                    state.rowErrorId = e.errorId();
                    state.rowErrorText = e.text();
                }
                r = SQL_ERROR;
            }
        }
        if (r == SQL_ERROR) {
            failed = true;
        } else if (r == SQL_SUCCESS_WITH_INFO) {
            result = SQL_SUCCESS_WITH_INFO;
        } else if (r == SQL_SUCCESS) {
            if (result != SQL_SUCCESS_WITH_INFO) result = SQL_SUCCESS;
        } else if (r == SQL_NO_DATA) {
            if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) result = SQL_NO_DATA;
        }
    }
    return failed ? SQL_ERROR : result;
}

SQLRETURN ODBCStatement::getSQLData(FetchState& state, const HiveRowView& rows, size_t row, size_t column,
                                    CellTarget target, SQLLEN& readOffset, SQLLEN limit) {
    ColumnBinding& binding = state.bindings[column];
    SQLSMALLINT sourceType = binding.sourceType;
    if (target.type == SQL_C_DEFAULT || target.type == SQL_ARD_TYPE) target.type = binding.defaultTarget;
    // Dates, times, timestamps and intervals arrive as text, and every text as UTF-8 (also of wide columns).
    if (sourceType > 8 || sourceType == SQL_C_WCHAR) sourceType = SQL_C_CHAR;
    const SqlFamily family = sqlFamilyOf(binding.sqlType);
    if (!fetchConversionSupported(family, target.type)) {
        // A C type no conversion knows is the application's mistake; a known one this column cannot take
        // is a restricted conversion.
        ODBCTypeTranslator::ifSupportedCType(target.type);
        THROW_ODBC(MYERR_07006, u"Restricted data type attribute violation");
    }

    if (row >= (*rows.counts)[column]) {
        QLOG_DEBUG("column has no data.");
        return SQL_NO_DATA;
    }
    const quintrel::cli::RowBlock& block = *rows.block;
    const char* cell;
    SQLLEN length;
    if (const size_t width = quintrel::cli::RowBlock::widthOf(block.column(column).kind)) {
        cell = block.fixed(column, row);
        length = static_cast<SQLLEN>(width);
    } else {
        size_t size = 0;
        cell = block.bytes(column, row, &size);
        length = static_cast<SQLLEN>(size);
    }
    // Floating values arrive as doubles (or floats) whatever the column's declared width.
    if (family == SqlFamily::ApproximateNumeric && (sourceType == SQL_C_FLOAT || sourceType == SQL_C_DOUBLE))
        sourceType = length >= 8 ? SQLSMALLINT(SQL_C_DOUBLE) : SQLSMALLINT(SQL_C_FLOAT);
    if (block.isNull(column, row)) {
        // A NULL is delivered once; reading it again finds nothing left.
        if (readOffset != 0) return SQL_NO_DATA;
        if (!target.indicator) THROW_ODBC(MYERR_22002, u"Indicator variable required but not supplied");
        storeLength(target.indicator, SQL_NULL_DATA);
        readOffset = length + 10;
        return SQL_SUCCESS;
    }

    const SQLLEN remaining = length - readOffset;
    // Nothing left once a value has been read to its end.
    if (remaining < 0 || (remaining == 0 && readOffset > 0)) return SQL_NO_DATA;
    if (length == 0 && needsValue(target.type)) {
        THROW_ODBC(MYERR_22018, u"An empty text is not a value of the target type");
    }
    // The length goes to the length element; a separate indicator element says "not NULL".
    const auto report = [&](SQLLEN produced) {
        if (target.length) storeLength(target.length, produced);
        if (target.indicator && target.indicator != target.length) storeLength(target.indicator, 0);
    };
    const auto warn = [&](int id) {
        if (state.warningId < 0) state.warningId = id;
        return SQLRETURN(SQL_SUCCESS_WITH_INFO);
    };

    if (remaining > 0) {
        const FetchedField field{family,    binding.sqlType, cell + readOffset,
                                 remaining, sourceType,      readOffset == 0};
        const FetchTarget to{target.type, target.data, target.bufferLength, target.precision, target.scale};
        SQLLEN produced = 0;
        bool fractionDropped = false;
        if (convertBySqlType(field, to, produced, fractionDropped)) {
            readOffset = length;
            report(produced);
            return fractionDropped ? warn(MYERR_01S07) : SQLRETURN(SQL_SUCCESS);
        }
    }
    // Text into a binary buffer: its bytes as they are.
    if (family == SqlFamily::Character && sourceType == SQL_C_CHAR && target.type == SQL_C_BINARY)
        sourceType = SQL_C_BINARY;

    // A bound column receives at most `limit` bytes of a text or binary value.
    const bool limited =
        limit > 0 && remaining > limit && (sourceType == SQL_C_CHAR || sourceType == SQL_C_BINARY);
    SQLLEN taken = limited ? limit : remaining;
    // A text is cut between characters.
    if (limited && sourceType == SQL_C_CHAR) {
        const char* text = cell + readOffset;
        while (taken > 1 && (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) --taken;
    }
    SQLLEN produced = target.bufferLength;
    state.translator.setSource(cell + readOffset, taken);
    // The pair of types is checked once per column, not per value.
    if (taken > 0 && (binding.checkedSource != sourceType || binding.checkedTarget != target.type)) {
        ODBCTypeTranslator::ifSupportedCType(sourceType);
        ODBCTypeTranslator::ifSupportedCType(target.type);
        binding.checkedSource = sourceType;
        binding.checkedTarget = target.type;
    }
    const tParserRetCode result =
        state.translator.convertSupportedTypes(sourceType, target.type, readOffset, target.data, produced);
    bool truncated = state.translator.truncated();
    if (limited) {
        truncated = true;
        // The whole length where the target's length follows from the source bytes.
        if (target.type == SQL_C_CHAR || target.type == SQL_C_BINARY) {
            produced = sourceType == SQL_C_BINARY && target.type == SQL_C_CHAR ? 2 * remaining : remaining;
        } else if (sourceType == SQL_C_BINARY && target.type == SQL_C_WCHAR) {
            produced = 4 * remaining;
        } else {
            produced = SQL_NO_TOTAL;
        }
    }
    report(produced);
    if (result == PARSER_EMPTY_SOURCE) {
        readOffset += 10;
        // An empty text is still a terminated text in the application's buffer.
        if (target.data && target.type == SQL_C_CHAR && target.bufferLength >= 1) {
            static_cast<char*>(target.data)[0] = 0;
        } else if (target.data && target.type == SQL_C_WCHAR && target.bufferLength >= 2) {
            std::memset(target.data, 0, 2);
        }
    }
    if (truncated) {
        QLOG_WARN("allocated buffer is smaller than expected, the raw data will be truncated");
        return warn(MYERR_01004);
    }
    if (state.translator.fractionTruncated()) return warn(MYERR_01S07);
    return SQL_SUCCESS;
}

void ODBCStatement::forgetRows() {
    if (!fetch_) return;
    fetch_->blockRows = 0;
    fetch_->rowsetRows = 0;
    fetch_->position = 0;
    fetch_->pinnedUsed = 0;
    fetch_->lastView = HiveRowView();
}

void ODBCStatement::pinRow(FetchState& state, const HiveRowView& view, size_t row) {
    if (state.pinnedUsed == state.pinnedRows.size()) {
        state.pinnedRows.emplace_back();
        state.pinnedCounts.emplace_back();
    }
    quintrel::cli::RowBlock& copy = state.pinnedRows[state.pinnedUsed];
    std::vector<size_t>& counts = state.pinnedCounts[state.pinnedUsed];
    copy.assignRow(*view.block, row);
    counts.clear();
    for (size_t c = 0; c < copy.columnCount(); ++c) counts.push_back(row < (*view.counts)[c] ? 1 : 0);
    ++state.pinnedUsed;
}

std::pair<HiveRowView, size_t> ODBCStatement::rowOfRowset(const FetchState& state, size_t rowsetRow) {
    if (rowsetRow < state.pinnedUsed) {
        HiveRowView view;
        view.block = &state.pinnedRows[rowsetRow];
        view.first = 0;
        view.counts = &state.pinnedCounts[rowsetRow];
        return {view, 0};
    }
    return {state.lastView, state.lastView.first + (rowsetRow - state.pinnedUsed)};
}

SQLRETURN ODBCStatement::sqlGetData(SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER target,
                                    SQLLEN bufferLength, SQLLEN* indicatorPtr) {
    return guardedCall(*this, [&]() -> SQLRETURN {
        if (!target) THROW_ODBC(MYERR_HY009, u"Target buffer pointer is NULL.");
        // Column 0 is the bookmark, which this driver does not provide.
        if (column == 0) THROW_ODBC(MYERR_07009, u"Invalid descriptor index");
        // No row to read from: no result, or no fetch yet.
        if (!fetch_ || fetch_->blockRows == 0 || fetch_->bindings.empty()) {
            THROW_ODBC(MYERR_24000, u"Invalid cursor state");
        }
        FetchState& state = *fetch_;
        if (column > state.columnsRead.size() || column > state.bindings.size()) {
            QLOG_ERROR("column index:" << column << " is out of range");
            THROW_ODBC(MYERR_07009, u"Invalid descriptor index");
        }
        const size_t index = column - 1;
        CellTarget cell;
        cell.type = targetType;
        cell.data = target;
        cell.bufferLength = bufferLength;
        cell.length = indicatorPtr;
        cell.indicator = indicatorPtr;
        cell.precision = kDefaultNumericPrecision;
        // SQL_ARD_TYPE reads the column as its ARD record says, with the record's precision and scale.
        if (targetType == SQL_ARD_TYPE) {
            if (const OdbcDescRec* record = ard_->findRec(column)) {
                const auto recordType = static_cast<SQLSMALLINT>(record->number(SQL_DESC_CONCISE_TYPE));
                if (recordType != 0) cell.type = recordType;
                cell.precision = static_cast<int>(record->number(SQL_DESC_PRECISION));
                cell.scale = static_cast<int>(record->number(SQL_DESC_SCALE));
            }
        }
        if (cell.precision <= 0) cell.precision = kDefaultNumericPrecision;
        if (!state.columnsRead[index] || isVariableLengthTarget(cell.type)) {
            state.columnsRead[index] = 1;
            state.warningId = -1;
            // A value read in parts is whole: no limit applies.
            const auto [view, row] = rowOfRowset(state, state.position);
            const SQLRETURN rc = getSQLData(state, view, row, index, cell, state.readOffsets[index], 0);
            if (rc == SQL_SUCCESS_WITH_INFO)
                return retSqlError(state.warningId >= 0 ? state.warningId : MYERR_01004);
            return rc;
        }
        QLOG_WARN("Not allowed to get data for the specified column that was already fetched");
        return SQL_NO_DATA;
    });
}

}  // namespace quintrel
