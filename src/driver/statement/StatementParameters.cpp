// Typed parameters of pre-compiled statements, data at execution, and output parameters of calls.
#include <algorithm>
#include <cstring>
#include <string>

#include "driver/connection/ODBCConnector.h"
#include "driver/statement/ODBCStatement.h"
#include "driver/statement/ParameterConversion.h"

namespace quintrel {
namespace {

// The column size of a server-typed parameter; `text` for character and unknown types.
SQLULEN columnSizeOf(SQLSMALLINT sqlType, SQLULEN text) {
    // Each fixed type's size is the number of its characters as text: 3, 5, 10 and 19 digits for
    // the integer widths, 7 and 15 digits of precision for REAL and the doubles, and 10, 8 and 29
    // characters for a date, a time and a timestamp with nine fraction digits.
    switch (sqlType) {
        case SQL_BIT:
            return 1;
        case SQL_TINYINT:
            return 3;
        case SQL_SMALLINT:
            return 5;
        case SQL_INTEGER:
            return 10;
        case SQL_BIGINT:
            return 19;
        case SQL_REAL:
            return 7;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return 15;
        case SQL_TYPE_DATE:
            return 10;
        case SQL_TYPE_TIME:
            return 8;
        case SQL_TYPE_TIMESTAMP:
            return 29;
        default:
            return text;
    }
}

// Bytes of a terminated value given to SQLPutData: wide text ends at a wide NUL.
SQLLEN terminatedLength(const void* data, int64_t cType) {
    if (!data) return 0;
    if (cType == SQL_C_WCHAR) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        size_t n = 0;
        // Each 2-byte unit is copied out with memcpy before it is compared, so the buffer need not
        // be aligned for char16_t; the result counts bytes, so u"ab" gives n = 2 and a length of
        // 4.
        for (char16_t c; std::memcpy(&c, bytes + 2 * n, sizeof c), c != 0;) ++n;
        return static_cast<SQLLEN>(2 * n);
    }
    // Every other C type is measured as narrow text up to its first zero byte.
    return static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data)));
}

}  // namespace

// Unsigned C types move up one size (SQL_C_USHORT to HT_INT, SQL_C_ULONG to HT_BIGINT) because
// their range exceeds the signed type of the same width; any C type not listed yields HT_UNKNOWN.
int ODBCStatement::parameterTypeCode(SQLSMALLINT cType) {
    switch (cType) {
        case 0:
            return HT_NULL;
        case SQL_C_BIT:
            return HT_BOOLEAN;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
            // Sent as a small integer: the client library reads a tiny integer's text as one character.
            return HT_SMALLINT;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            return HT_SMALLINT;
        case SQL_C_USHORT:
        case SQL_C_LONG:
        case SQL_C_SLONG:
            return HT_INT;
        case -5:
        case SQL_C_SBIGINT:
        case SQL_C_ULONG:
        case SQL_C_UBIGINT:
            return HT_BIGINT;
        case 6:
        case SQL_C_FLOAT:
            return HT_FLOAT;
        case SQL_C_DOUBLE:
            return HT_DOUBLE;
        case 12:
            return HT_STRING;
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
            return HT_DATE;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
            // The client library sends its timestamp type as text, like dates.
            return HT_TIMESTAMP;
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
            // A time travels as its quoted text; the client library has no time parameter.
            return HT_CHAR;
        case 3:
        case SQL_C_NUMERIC:
            return HT_DECIMAL;
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
        case SQL_C_GUID:
            return HT_CHAR;
        case SQL_C_BINARY:
            return HT_BINARY;
        case SQL_C_INTERVAL_YEAR_TO_MONTH:
            return HT_INTERVAL_YEAR_TO_MONTH;
        case SQL_C_INTERVAL_DAY_TO_SECOND:
            return HT_INTERVAL_DAY_TO_SECOND;
        default:
            return HT_UNKNOWN;
    }
}

// Builds four parallel arrays (type code, UTF-8 text, NULL flag, direction) for parameter set
// `row` and hands them to the client library in one call; n, the supplied APD records plus the
// cursor parameters, is also the most entries a call statement may send.
SQLRETURN ODBCStatement::setSQLParameters(SQLULEN row) {
    const uint64_t cursors = processor()->refCursorParams().size();
    const size_t n = static_cast<size_t>(apd_->countSuppliedRecords()) + static_cast<size_t>(cursors);
    std::vector<int> types;
    std::vector<std::string> values;
    std::vector<bool> isNull;
    std::vector<int> directions;
    types.reserve(n);
    values.reserve(n);
    directions.reserve(n);

    auto append = [&](SQLULEN recordNumber) {
        OdbcDescRec* record = apd_->getRec(recordNumber);
        const auto cType = static_cast<SQLSMALLINT>(record->number(SQL_DESC_CONCISE_TYPE));
        OdbcDescRec* ipdRecord = ipd_->getRec(recordNumber);
        const auto direction = static_cast<int>(ipdRecord->number(SQL_DESC_PARAMETER_TYPE));
        // An output parameter's buffer holds no value yet: it travels without one.
        ConvertedParameter converted;
        // Assigning the result of convertParameter replaces the whole struct, so its own isNull
        // decides the NULL flag from there on.
        converted.isNull = direction == SQL_PARAM_OUTPUT || record->isNullValue(row);
        if (!converted.isNull) converted = convertParameter(*record, ipdRecord, row);
        const bool null = converted.isNull;
        values.push_back(null ? std::string() : toUtf8(converted.literal));
        isNull.push_back(null);
        // The converter's type code wins; the mapping of the bound C type is used only when the
        // converter left it unknown.
        int code = converted.typeCode != HT_UNKNOWN ? converted.typeCode : parameterTypeCode(cType);
        // An unsigned value beyond the signed 64-bit range travels as a number of another kind.
        if (cType == SQL_C_UBIGINT && !null && converted.typeCode == HT_UNKNOWN &&
            (values.back().size() > 19 ||
             (values.back().size() == 19 && values.back() > "9223372036854775807"))) {
            code = HT_DECIMAL;
        }
        types.push_back(code);
        directions.push_back(direction);
    };

    // A call sends its parameters in the order of the processor's mappings, reading APD and IPD
    // record marker + 1 for each.
    if (processor()->statementClass() == SQLTYPE_CALL) {
        for (const auto& mapping : processor()->paramMappings())
            append(static_cast<SQLULEN>(mapping.first) + 1);
        for (int32_t position : processor()->refCursorParams()) {
            // A cursor placeholder goes in at its position, clamped to the end; with values [a,
            // b], position 1 gives [a, "", b], and each insert shifts the entries after it before
            // the next position is applied.
            const size_t at = std::min(static_cast<size_t>(position), values.size());
            values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), std::string());
            isNull.insert(isNull.begin() + static_cast<std::ptrdiff_t>(at), false);
            types.insert(types.begin() + static_cast<std::ptrdiff_t>(at), HT_CURSOR);
            directions.insert(directions.begin() + static_cast<std::ptrdiff_t>(at), SQL_PARAM_OUTPUT);
        }
        // Placeholders can push the arrays past n; the entries beyond n are dropped.
        if (values.size() > n) {
            values.resize(n);
            isNull.resize(n);
            types.resize(n);
            directions.resize(n);
        }
    } else {
        // Any other statement sends every APD record from 1 up to its record count, in order.
        const SQLSMALLINT count = apd_->recordCount();
        for (SQLSMALLINT i = 1; i <= count; ++i) append(static_cast<SQLULEN>(i));
    }

    // A NULL value travels as a typed parameter without a value.
    std::vector<const char*> texts(values.size());
    // The pointers point into `values`, which is not changed again and lives until DBSetParameters
    // has returned.
    for (size_t i = 0; i < values.size(); ++i) texts[i] = isNull[i] ? nullptr : values[i].c_str();
    // No more parameters are sent than the statement has markers; entries past the marker count
    // are dropped.
    const int count = static_cast<int>(std::min<uint64_t>(processor()->paramCount(), texts.size()));
    ClientError error;
    if (DBSetParameters(operation(), count, types.data(), texts.data(), directions.data(), &error,
                        ClientError::kCapacity, 0) != HIVE_SUCCESS) {
        // The result set is released before the client's error is raised.
        releaseResultSet();
        raiseClientError(error, u"set parameter failure as ");
    }
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::sqlDescribeParam(SQLUSMALLINT parameter, SQLSMALLINT* dataTypePtr,
                                          SQLULEN* parameterSizePtr, SQLSMALLINT* decimalDigitsPtr,
                                          SQLSMALLINT* nullablePtr) {
    return guardedCall(*this, [&] {
        const auto markers = static_cast<SQLUSMALLINT>(processor()->paramCount());
        const auto bound = static_cast<SQLUSMALLINT>(ipd_->recordCount());
        // Any index from 1 to the larger of the marker count and the IPD record count is accepted:
        // with 3 markers and 1 bound record, parameter 2 is described from the pre-compiled type
        // or the text default.
        if (parameter == 0 || parameter > std::max(markers, bound)) {
            THROW_ODBC(MYERR_07009, u"Invalid descriptor index: the statement has no parameter " +
                                        widen(std::to_string(parameter)));
        }
        // A bound parameter is described as bound; otherwise by the type the server gave at pre-compile
        // time, else as text of the size of a STRING column.
        SQLSMALLINT type = SQL_VARCHAR;
        // Without a connection the text default is 4096.
        SQLULEN size = connection_ ? static_cast<SQLULEN>(connection_->strColSize()) : 4096;
        SQLSMALLINT digits = 0;
        OdbcDescRec* record = parameter <= bound ? ipd_->getRec(parameter) : nullptr;
        // A record whose concise type is still 0 has had no type set and counts as unbound.
        if (record && record->number(SQL_DESC_CONCISE_TYPE) != 0) {
            type = static_cast<SQLSMALLINT>(record->number(SQL_DESC_CONCISE_TYPE));
            size = static_cast<SQLULEN>(record->number(SQL_DESC_LENGTH));
            digits = static_cast<SQLSMALLINT>(record->number(SQL_DESC_SCALE));
        } else if (preCompiled_) {
            // The server numbers parameters from 0; a negative type keeps the VARCHAR default and
            // its size.
            const int32_t serverType = DBPreCompiledParamType(operation_, parameter - 1);
            if (serverType >= 0) {
                type = ODBCTypeTranslator::sqlTypeOfHiveType(hiveTypeOfServerType(serverType));
                size = columnSizeOf(type, size);
            }
        }
        if (dataTypePtr) *dataTypePtr = type;
        if (parameterSizePtr) *parameterSizePtr = size;
        if (decimalDigitsPtr) *decimalDigitsPtr = digits;
        // Every parameter is reported as nullable.
        if (nullablePtr) *nullablePtr = SQL_NULLABLE;
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCStatement::sqlParamData(SQLPOINTER* valuePtr) {
    return guardedCall(*this, [&]() -> SQLRETURN {
        if (!ard_) THROW_ODBC(MYERR_HY009, u"NULL == pARD");
        // A record that still awaits data is handed out with its data pointer, the value the
        // application bound for it; once every record is supplied, the statement executes.
        OdbcDescRec* waiting = apd_->nextUnsuppliedRecord();
        if (!waiting) return doExecute();
        if (valuePtr) *valuePtr = waiting->pointer(SQL_DESC_DATA_PTR);
        return SQL_NEED_DATA;
    });
}

SQLRETURN ODBCStatement::sqlPutData(SQLPOINTER data, SQLLEN length) {
    return guardedCall(*this, [&] {
        if (!apd_) THROW_ODBC(MYERR_HY009, u"pointer to APD is NULL");
        // The data belongs to the parameter SQLParamData handed out last, also when it comes in parts.
        OdbcDescRec* record = nullptr;
        // The current parameter, when it is a valid record number, takes the data; otherwise the
        // first record still waiting does.
        const SQLSMALLINT current = apd_->currentParam();
        if (current >= 1 && current <= apd_->recordCount()) {
            record = apd_->getRec(static_cast<SQLULEN>(current));
        } else {
            record = apd_->nextUnsuppliedRecord();
            if (!record) {
                QLOG_DEBUG("there is no para without data");
                THROW_ODBC(MYERR_HY009, u"All param has prepared");
            }
        }
        // SQL_NTS is measured by the record's concise type: wide text up to a 2-byte zero,
        // anything else up to a zero byte.
        if (length == SQL_NTS) length = terminatedLength(data, record->number(SQL_DESC_CONCISE_TYPE));
        if (length == SQL_NULL_DATA) {
            // The parameter's value is NULL: it has its data.
            QLOG_DEBUG("free internal bind parameter");
            // Parts put earlier are dropped, and the length and indicator pointers both point at
            // the statement's nullIndicator_, which every parameter put as NULL shares.
            record->freePutData();
            record->setPointer(SQL_DESC_DATA_PTR, nullptr);
            record->setPointer(SQL_DESC_OCTET_LENGTH_PTR, &nullIndicator_);
            record->setPointer(SQL_DESC_INDICATOR_PTR, &nullIndicator_);
            record->setSupplied(true);
            return SQLRETURN(SQL_SUCCESS);
        }
        // Negative lengths other than SQL_NTS and SQL_NULL_DATA are rejected; a zero length with a
        // null pointer is accepted and appends nothing.
        if (length < 0) THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length");
        if (!data && length > 0) THROW_ODBC(MYERR_HY009, u"Invalid use of null pointer");
        QLOG_DEBUG("copy user memory " << data << " to local par "
                                       << static_cast<void*>(record->putDataBuffer()) << " with length "
                                       << length);
        // The first part of this execution's value: what an earlier execution put is not part of it.
        if (!record->supplied()) record->freePutData();
        record->appendPutData(data, length);
        QLOG_DEBUG("parameter for this column has been provided");
        record->setSupplied(true);
        QLOG_DEBUG("bind data pointer to its internal memory "
                   << static_cast<void*>(record->putDataBuffer()));
        // The record is rebound to its own buffer, and both length pointers point at that buffer's
        // size, so the execution reads the collected bytes and not the application's pointer.
        record->setPointer(SQL_DESC_DATA_PTR, record->putDataBuffer());
        record->setPointer(SQL_DESC_OCTET_LENGTH_PTR, record->putDataSizePtr());
        record->setPointer(SQL_DESC_INDICATOR_PTR, record->putDataSizePtr());
        QLOG_DEBUG("SQL_SUCCESS");
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCStatement::fetchOutputParams() {
    SQLRETURN result = SQL_SUCCESS;
    // Each mapping pairs a marker with the position of its value in the server's reply.
    for (const auto& [marker, position] : processor()->paramMappings()) {
        const auto recordNumber = static_cast<SQLULEN>(marker) + 1;
        // Markers past the IPD's records have no description and are skipped.
        if (recordNumber > static_cast<SQLULEN>(ipd_->recordCount())) continue;
        OdbcDescRec* ipdRecord = ipd_->getRec(recordNumber);
        const auto direction = ipdRecord->number(SQL_DESC_PARAMETER_TYPE);
        // Only output and input/output parameters whose IPD record is supplied are read back; an
        // error from getSQLParam propagates out of the loop.
        if ((direction == SQL_PARAM_INPUT_OUTPUT || direction == SQL_PARAM_OUTPUT) && ipdRecord->supplied()) {
            // A value cut to its buffer makes the execution a success with information.
            if (getSQLParam(position, apd_->getRec(recordNumber)) == SQL_SUCCESS_WITH_INFO) {
                result = SQL_SUCCESS_WITH_INFO;
            }
        }
    }
    return result;
}

// Reads output value `position` (counted from 0, from 1 at the client library) and converts it
// into the APD record's buffer.
SQLRETURN ODBCStatement::getSQLParam(int position, OdbcDescRec* record) {
    QLOG_DEBUG("get one column of data");
    // The server's value arrives as text; it is converted into the bound C type.
    const SQLSMALLINT from = SQL_C_CHAR;
    auto to = static_cast<SQLSMALLINT>(record->number(SQL_DESC_CONCISE_TYPE));
    // A default target type keeps the text as it came, as SQL_C_CHAR.
    if (to == SQL_C_DEFAULT || to == SQL_ARD_TYPE) to = from;
    QLOG_DEBUG("get param of col " << position);
    std::string value;
    bool isNull = false;
    ClientError error;
    if (DBGetParam(operation(), position + 1, &value, &isNull, &error, ClientError::kCapacity) !=
        HIVE_SUCCESS) {
        raiseClientError(error);
    }
    const auto bufferLength = static_cast<SQLLEN>(record->number(SQL_DESC_OCTET_LENGTH));
    QLOG_DEBUG("convert type from " << from << " to " << to);
    auto* lengthPtr = static_cast<SQLLEN*>(record->pointer(SQL_DESC_OCTET_LENGTH_PTR));
    // The conversion starts from the record's buffer length and replaces it with the length it
    // produced.
    SQLLEN produced = bufferLength;
    ODBCTypeTranslator translator;
    if (isNull) {
        // A NULL is reported only through the octet-length pointer; the buffer is left untouched.
        produced = SQL_NULL_DATA;
    } else {
        SQLLEN consumed = 0;
        translator.setSource(value.data(), static_cast<SQLLEN>(value.size()));
        translator.convertTypeValue(from, to, consumed, record->pointer(SQL_DESC_DATA_PTR), produced);
    }
    QLOG_DEBUG("set actual returning buffer length");
    if (lengthPtr) *lengthPtr = produced;
    // Only texts and bytes can be cut; fixed-size values fill their buffer whatever its declared length.
    const bool variableLength = to == SQL_C_CHAR || to == SQL_C_WCHAR || to == SQL_C_BINARY;
    // A truncated NULL cannot happen, and a truncation reported for a fixed-size target does not
    // count as a warning.
    if (variableLength && !isNull && translator.truncated()) {
        QLOG_WARN("allocated buffer is smaller than expected, the raw data will be truncated");
        return SQL_SUCCESS_WITH_INFO;
    }
    QLOG_DEBUG("get one column of data done ");
    return SQL_SUCCESS;
}

}  // namespace quintrel
