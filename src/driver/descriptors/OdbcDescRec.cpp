/*
 * Implements one descriptor record: a fixed table of typed fields, filled from a result column's
 * description by fillData and read back for bound parameters. For a parameter row, locate finds
 * the data and indicator addresses from the parent descriptor's bind offset and bind type.
 * boundBytes turns the indicator into either a null flag or a byte count that stays within the
 * buffer, and getValueNameAsString renders those bytes as an SQL literal. Bytes supplied in parts
 * at execution collect in putData_, and the copying constructor moves pointers that named the
 * other record's put-data buffer or size. deferSupplied can record an indicator, and the supplied
 * flag is then settled from it on the first query.
 */
#include "driver/descriptors/OdbcDescRec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "driver/descriptors/OdbcDesc.h"
#include "driver/descriptors/TypeMetadata.h"

namespace quintrel {
namespace {

// Short aliases for the value types named in the field table below.
constexpr AttrType I16 = AttrType::Int16;
constexpr AttrType I32 = AttrType::Int32;
constexpr AttrType I64 = AttrType::Int64;
constexpr AttrType U64 = AttrType::UInt64;
constexpr AttrType TXT = AttrType::WText;
constexpr AttrType PTR = AttrType::Pointer;

// Every field a record holds, with its value type; the last three columns are empty in every row.
// number, pointer and text reach fields through this table, so a field must be listed here to be
// used. The ODBC 2 SQL_COLUMN_* fields sit beside the SQL_DESC_* ones, and fillData fills them
// separately.
const attrRow kRecordFields[] = {
    {SQL_DESC_AUTO_UNIQUE_VALUE, I32, nullptr, 0, nullptr},
    {SQL_DESC_BASE_COLUMN_NAME, TXT, nullptr, 0, nullptr},
    {SQL_DESC_BASE_TABLE_NAME, TXT, nullptr, 0, nullptr},
    {SQL_DESC_CASE_SENSITIVE, I32, nullptr, 0, nullptr},
    {SQL_DESC_CATALOG_NAME, TXT, nullptr, 0, nullptr},
    {SQL_DESC_CONCISE_TYPE, I16, nullptr, 0, nullptr},
    {SQL_DESC_DATA_PTR, PTR, nullptr, 0, nullptr},
    {SQL_DESC_DATETIME_INTERVAL_CODE, I16, nullptr, 0, nullptr},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, I32, nullptr, 0, nullptr},
    {SQL_DESC_DISPLAY_SIZE, I64, nullptr, 0, nullptr},
    {SQL_DESC_FIXED_PREC_SCALE, I16, nullptr, 0, nullptr},
    {SQL_DESC_INDICATOR_PTR, PTR, nullptr, 0, nullptr},
    {SQL_DESC_LABEL, TXT, nullptr, 0, nullptr},
    {SQL_DESC_LENGTH, U64, nullptr, 0, nullptr},
    {SQL_DESC_LITERAL_PREFIX, TXT, nullptr, 0, nullptr},
    {SQL_DESC_LITERAL_SUFFIX, TXT, nullptr, 0, nullptr},
    {SQL_DESC_LOCAL_TYPE_NAME, TXT, nullptr, 0, nullptr},
    {SQL_DESC_NAME, TXT, nullptr, 0, nullptr},
    {SQL_DESC_NULLABLE, I16, nullptr, 0, nullptr},
    {SQL_DESC_OCTET_LENGTH, I64, nullptr, 0, nullptr},
    {SQL_DESC_OCTET_LENGTH_PTR, PTR, nullptr, 0, nullptr},
    {SQL_DESC_PARAMETER_TYPE, I16, nullptr, 0, nullptr},
    {SQL_DESC_PRECISION, I16, nullptr, 0, nullptr},
    {SQL_DESC_SCALE, I16, nullptr, 0, nullptr},
    {SQL_DESC_SCHEMA_NAME, TXT, nullptr, 0, nullptr},
    {SQL_DESC_SEARCHABLE, I16, nullptr, 0, nullptr},
    {SQL_DESC_TYPE, I16, nullptr, 0, nullptr},
    {SQL_DESC_TYPE_NAME, TXT, nullptr, 0, nullptr},
    {SQL_DESC_UNNAMED, I16, nullptr, 0, nullptr},
    {SQL_DESC_UNSIGNED, I16, nullptr, 0, nullptr},
    {SQL_DESC_UPDATABLE, I16, nullptr, 0, nullptr},
    {SQL_DESC_NUM_PREC_RADIX, I32, nullptr, 0, nullptr},
    {SQL_DESC_TABLE_NAME, TXT, nullptr, 0, nullptr},
    {SQL_COLUMN_LENGTH, I64, nullptr, 0, nullptr},
    {SQL_COLUMN_NAME, TXT, nullptr, 0, nullptr},
    {SQL_COLUMN_NULLABLE, I16, nullptr, 0, nullptr},
    {SQL_COLUMN_PRECISION, I32, nullptr, 0, nullptr},
    {SQL_COLUMN_SCALE, I16, nullptr, 0, nullptr},
};

// C types whose rendered values are quoted literals.
bool isQuotedCType(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
        case SQL_C_GUID:
        case SQL_C_TYPE_DATE:
        case SQL_C_TYPE_TIMESTAMP:
        case SQL_C_INTERVAL_YEAR_TO_MONTH:
            return true;
        default:
            return false;
    }
}

// Reads through memcpy so the address need not be aligned for SQLLEN; bind offsets and row strides
// can leave an indicator at any byte.
SQLLEN readLength(const SQLLEN* address) {
    SQLLEN value;
    std::memcpy(&value, address, sizeof(value));
    return value;
}

// The literal of a bound date, time, timestamp, GUID or float value; false for every other C type.
// Dates, times, timestamps and GUIDs are quoted; a timestamp's fraction (nanoseconds) is written without
// trailing zeros.
bool renderStructured(SQLSMALLINT cType, const unsigned char* data, WString& literal) {
    // 64 bytes hold every literal built here; a quoted timestamp with nine fraction digits is 31
    // characters.
    char text[64];
    switch (cType) {
        case SQL_C_FLOAT: {
            float value;
            std::memcpy(&value, data, sizeof value);
            // Nine significant digits are enough for any float to read back as the same value;
            // e.g. 0.1f prints as 0.100000001.
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
            break;
        }
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE: {
            SQL_DATE_STRUCT date;
            std::memcpy(&date, data, sizeof date);
            std::snprintf(text, sizeof text, "'%04d-%02u-%02u'", date.year, date.month, date.day);
            break;
        }
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME: {
            SQL_TIME_STRUCT time;
            std::memcpy(&time, data, sizeof time);
            std::snprintf(text, sizeof text, "'%02u:%02u:%02u'", time.hour, time.minute, time.second);
            break;
        }
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: {
            SQL_TIMESTAMP_STRUCT stamp;
            std::memcpy(&stamp, data, sizeof stamp);
            // The closing apostrophe is left off for now; n is the length written so far, and the
            // fraction and apostrophe are appended at text + n.
            int n = std::snprintf(text, sizeof text, "'%04d-%02u-%02u %02u:%02u:%02u", stamp.year,
                                  stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
            if (stamp.fraction != 0) {
                char fraction[16];
                // The modulo keeps the fraction to nine digits, and %09u keeps its leading zeros;
                // e.g. 120000000 prints as "120000000", which is trimmed to "12" and written as
                // .12.
                std::snprintf(fraction, sizeof fraction, "%09u",
                              static_cast<unsigned>(stamp.fraction % 1000000000u));
                // At least one digit is kept, so a fraction that is a multiple of 1000000000
                // reduces to 0 and is written as .0.
                size_t digits = std::strlen(fraction);
                while (digits > 1 && fraction[digits - 1] == '0') --digits;
                n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%.*s",
                                   static_cast<int>(digits), fraction);
            }
            std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "'");
            break;
        }
        case SQL_C_GUID: {
            SQLGUID guid;
            std::memcpy(&guid, data, sizeof guid);
            // Data1 is widened to unsigned for %08X; Data4's eight bytes print as two hex pairs, a
            // dash, then six pairs.
            std::snprintf(text, sizeof text, "'%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X'",
                          static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                          guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                          guid.Data4[6], guid.Data4[7]);
            break;
        }
        default:
            return false;
    }
    // Only a successful case reaches here; the narrow text is widened to the driver's wide string.
    literal = widen(text);
    return true;
}

}  // namespace

// The field table is set up before any field is read or written; every other member keeps its
// default.
OdbcDescRec::OdbcDescRec(OdbcDesc* parent) : parentDesc_(parent) {
    attributes_.initialize(kRecordFields, sizeof(kRecordFields) / sizeof(kRecordFields[0]));
}

OdbcDescRec::OdbcDescRec(OdbcDesc* parent, const OdbcDescRec& other)
    : parentDesc_(parent),
      translator_(other.translator_),
      putData_(other.putData_),
      putDataSize_(other.putDataSize_),
      supplied_(other.supplied_),
      pendingIndicator_(other.pendingIndicator_),
      pendingOffsetSource_(other.pendingOffsetSource_),
      pendingColumnSize_(other.pendingColumnSize_) {
    // After this copy, every pointer field still holds other's addresses; the checks below compare
    // them with other's put-data buffer and size counter.
    attributes_ = other.attributes();
    // Put-data bytes travel with their record: pointers into the other record's own buffers point into ours.
    const void* otherBuffer = other.putData_.empty() ? nullptr : other.putData_.data();
    // Only a data pointer equal to the start of other's buffer is moved. putDataBuffer is non-null
    // here, because putData_ was copied from a non-empty vector.
    if (otherBuffer && pointer(SQL_DESC_DATA_PTR) == otherBuffer)
        setPointer(SQL_DESC_DATA_PTR, putDataBuffer());
    // Octet-length and indicator pointers that named other's size counter are moved to this
    // record's counter, which holds the same copied value.
    for (SQLINTEGER field : {SQL_DESC_OCTET_LENGTH_PTR, SQL_DESC_INDICATOR_PTR}) {
        if (pointer(field) == &other.putDataSize_) setPointer(field, putDataSizePtr());
    }
}

// The record counts as supplied until supplied() first reads the stored indicator and settles the
// real answer.
void OdbcDescRec::deferSupplied(const SQLLEN* indicator, const OdbcDesc* offsetSource, SQLULEN columnSize) {
    supplied_ = true;
    pendingIndicator_ = indicator;
    pendingOffsetSource_ = offsetSource;
    pendingColumnSize_ = columnSize;
}

bool OdbcDescRec::supplied() const {
    // Runs once per deferral: clearing pendingIndicator_ settles the flag, so later calls return
    // the cached value without reading application memory again.
    if (pendingIndicator_) {
        auto address = reinterpret_cast<const unsigned char*>(pendingIndicator_);
        const SQLLEN* offset = pendingOffsetSource_ ? pendingOffsetSource_->bindOffsetPtr() : nullptr;
        // The offset is read now, not at binding, so a bind offset set after binding is applied.
        if (offset) address += readLength(offset);
        // E.g. SQL_LEN_DATA_AT_EXEC(10) is the offset minus 10, which lies below the offset, so
        // supplied_ becomes false.
        const SQLLEN value = readLength(reinterpret_cast<const SQLLEN*>(address));
        // SQL_LEN_DATA_AT_EXEC(n) for any n: every length at or below the offset defers the value.
        supplied_ = !(value == SQL_DATA_AT_EXEC || value <= SQL_LEN_DATA_AT_EXEC_OFFSET);
        if (!supplied_) QLOG_WARN("paramter has not been prepared");
        pendingIndicator_ = nullptr;
    }
    return supplied_;
}

void OdbcDescRec::appendPutData(const void* data, SQLLEN length) {
    // A negative length counts as zero, so the call still writes the terminating zero byte.
    if (length < 0) length = 0;
    size_t oldSize = static_cast<size_t>(putDataSize_);
    try {
        // The vector keeps one byte past the data for the zero terminator, while putDataSize_
        // counts only the data; e.g. appends of 3 and then 4 bytes leave a size of 7 in an 8-byte
        // vector, with the second append overwriting the first terminator.
        putData_.resize(oldSize + static_cast<size_t>(length) + 1);
    } catch (const std::bad_alloc&) {
        // Allocation failure is raised as an ODBC error instead of escaping as std::bad_alloc.
        THROW_ODBC(MYERR_HY009, u"Invalid use of null pointer");
    }
    // The copy is skipped for zero length, so data is not read then.
    if (length > 0) std::memcpy(putData_.data() + oldSize, data, static_cast<size_t>(length));
    putData_[oldSize + static_cast<size_t>(length)] = 0;
    putDataSize_ += length;
}

void OdbcDescRec::freePutData() {
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    std::vector<unsigned char>().swap(putData_);
    putDataSize_ = 0;
}

// Writes every descriptive field; the data, indicator and octet-length pointers and the parameter
// type keep their values. The column name goes to four fields, while the table, catalog, schema
// and local type names are set empty.
SQLRETURN OdbcDescRec::fillData(const HiveColumnDesc* columnDesc) {
    if (!columnDesc) THROW_ODBC(MYERR_HY009, u"column descriptor is NULL");
    WString name = columnDesc->getColumnNameW();
    const TypeMetadata type = typeMetadata(*columnDesc);
    setNumber(SQL_DESC_AUTO_UNIQUE_VALUE, 0);
    setText(SQL_DESC_BASE_COLUMN_NAME, name);
    setText(SQL_DESC_NAME, name);
    setText(SQL_COLUMN_NAME, name);
    setText(SQL_DESC_LABEL, name);
    setText(SQL_DESC_BASE_TABLE_NAME, WString());
    setText(SQL_DESC_TABLE_NAME, WString());
    setNumber(SQL_DESC_CASE_SENSITIVE, columnDesc->getIsCaseSensitive() ? 1 : 0);
    setText(SQL_DESC_CATALOG_NAME, WString());
    setNumber(SQL_DESC_CONCISE_TYPE, type.conciseType);
    setNumber(SQL_DESC_TYPE, type.verboseType);
    setNumber(SQL_DESC_DATETIME_INTERVAL_CODE, type.intervalCode);
    setNumber(SQL_DESC_DATETIME_INTERVAL_PRECISION, type.intervalPrecision);
    setNumber(SQL_DESC_DISPLAY_SIZE, type.displaySize);
    setNumber(SQL_DESC_FIXED_PREC_SCALE, 0);
    setNumber(SQL_DESC_LENGTH, type.columnSize);
    setNumber(SQL_DESC_OCTET_LENGTH, type.octetLength);
    setText(SQL_DESC_LITERAL_PREFIX, type.literalPrefix);
    setText(SQL_DESC_LITERAL_SUFFIX, type.literalSuffix);
    setText(SQL_DESC_LOCAL_TYPE_NAME, WString());
    setNumber(SQL_DESC_NULLABLE, columnDesc->getIsNullable() ? SQL_NULLABLE : SQL_NO_NULLS);
    setNumber(SQL_DESC_NUM_PREC_RADIX, type.radix);
    setNumber(SQL_DESC_PRECISION, type.precision);
    setNumber(SQL_DESC_SCALE, type.scale);
    setText(SQL_DESC_SCHEMA_NAME, WString());
    setNumber(SQL_DESC_SEARCHABLE, SQL_PRED_SEARCHABLE);
    setText(SQL_DESC_TYPE_NAME, type.typeName);
    // A column with an empty name is reported as unnamed.
    setNumber(SQL_DESC_UNNAMED, name.empty() ? SQL_UNNAMED : SQL_NAMED);
    setNumber(SQL_DESC_UNSIGNED, type.isUnsigned ? SQL_TRUE : SQL_FALSE);
    setNumber(SQL_DESC_UPDATABLE, SQL_ATTR_READONLY);
    // The ODBC 2 fields keep their ODBC 2 meanings: length is the transfer octet length, precision the
    // column size and scale the decimal digits.
    setNumber(SQL_COLUMN_NULLABLE, number(SQL_DESC_NULLABLE));
    setNumber(SQL_COLUMN_LENGTH, type.octetLength);
    // The ODBC 2 precision field is 32-bit, so a column size above INT32_MAX is capped.
    setNumber(SQL_COLUMN_PRECISION, std::min<int64_t>(type.columnSize, INT32_MAX));
    setNumber(SQL_COLUMN_SCALE, type.decimalDigits);
    return SQL_SUCCESS;
}

// Row-wise binding (nonzero bind type) uses the bind type as the stride for both addresses.
// Column-wise binding uses the element size for data and sizeof(SQLLEN) for the indicator. The
// bind offset is added to both; e.g. with an 8-byte SQLLEN, row 2 of a column-wise SQL_C_LONG with
// offset 8 gives data + 16 and indicator + 24.
OdbcDescRec::BoundValue OdbcDescRec::locate(SQLULEN row) const {
    auto cType = static_cast<SQLSMALLINT>(number(SQL_DESC_CONCISE_TYPE));
    auto* data = static_cast<const unsigned char*>(pointer(SQL_DESC_DATA_PTR));
    auto* indicator = static_cast<const unsigned char*>(pointer(SQL_DESC_INDICATOR_PTR));
    SQLLEN bindOffset = 0;
    SQLLEN bindType = 0;
    if (parentDesc_) {
        const SQLLEN* offsetPtr = parentDesc_->bindOffsetPtr();
        if (offsetPtr) bindOffset = readLength(offsetPtr);
        bindType = parentDesc_->bindType();
    }
    BoundValue bound{};
    // A positive size marks a fixed-size C type; otherwise the element size comes from the octet
    // length field and the nominal length from the length field.
    bound.elementSize = ODBCTypeTranslator::cTypeSize(cType);
    bound.fixedSize = bound.elementSize > 0;
    bound.nominalLength = bound.elementSize;
    if (!bound.fixedSize) {
        QLOG_WARN("unknown type size , using columnSize");
        bound.elementSize = static_cast<SQLLEN>(number(SQL_DESC_OCTET_LENGTH));
        bound.nominalLength = static_cast<SQLLEN>(number(SQL_DESC_LENGTH));
    }
    QLOG_DEBUG("calculate offset of raw data pointer");
    auto r = static_cast<SQLLEN>(row);
    SQLLEN rowOffset = bindType != 0 ? r * bindType : r * bound.elementSize;
    // A null data or indicator pointer stays null instead of being offset.
    bound.data = data ? data + rowOffset + bindOffset : nullptr;
    QLOG_DEBUG("calculate offset of indicator pointer");
    SQLLEN indicatorOffset = bindType != 0 ? r * bindType : r * static_cast<SQLLEN>(sizeof(SQLLEN));
    bound.indicator =
        indicator ? reinterpret_cast<const SQLLEN*>(indicator + indicatorOffset + bindOffset) : nullptr;
    return bound;
}

// A linear search of the parent's records by address; the 1-based result matches parameter
// numbering and appears in the error messages of boundBytes.
size_t OdbcDescRec::parameterNumber() const {
    if (parentDesc_) {
        const auto& records = parentDesc_->records();
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].get() == this) return i + 1;
        }
    }
    return 0;
}

bool OdbcDescRec::isNullValue(SQLULEN row) const {
    BoundValue bound = locate(row);
    // Without an indicator the value is never NULL.
    return bound.indicator && readLength(bound.indicator) == SQL_NULL_DATA;
}

// Yields the value's address and byte count, or isNull. A missing indicator is read as SQL_NTS, so
// text bound without one is measured up to its terminator.
OdbcDescRec::BoundBytes OdbcDescRec::boundBytes(SQLULEN row) {
    auto cType = static_cast<SQLSMALLINT>(number(SQL_DESC_CONCISE_TYPE));
    BoundValue bound = locate(row);
    BoundBytes out;
    SQLLEN indicator = bound.indicator ? readLength(bound.indicator) : SQL_NTS;
    if (indicator == SQL_NULL_DATA) {
        out.isNull = true;
        return out;
    }
    if (!bound.data) THROW_ODBC(MYERR_07001, u"source pointer of binding parameter is invalid");
    out.data = bound.data;

    // Never more than the application's buffer holds: a fixed-size value has its size; text and bytes
    // have the length in the indicator (at most the buffer's length), or up to their terminator.
    const bool text = cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
    // When the data pointer is this record's own put-data buffer, the appended byte count bounds
    // the value instead of the octet length field.
    const bool putData = !putData_.empty() && bound.data == putData_.data();
    const SQLLEN bufferLength = putData ? putDataSize_ : static_cast<SQLLEN>(number(SQL_DESC_OCTET_LENGTH));
    SQLLEN sourceLength;
    // Fixed-size C types ignore any length in the indicator.
    if (bound.fixedSize) {
        sourceLength = bound.elementSize;
    } else if (indicator == SQL_DEFAULT_PARAM || indicator == SQL_IGNORE) {
        THROW_ODBC(MYERR_07S01, u"Invalid use of default parameter: the value of parameter " +
                                    widen(std::to_string(parameterNumber())) + u" was not given");
    } else if (bound.indicator && indicator >= 0) {
        // A length beyond a known buffer is rejected, but put-data and a buffer length of zero or
        // less skip this check; e.g. indicator 20 with octet length 16 raises HY090.
        if (!putData && bufferLength > 0 && indicator > bufferLength) {
            THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length: parameter " +
                                        widen(std::to_string(parameterNumber())) + u" gives " +
                                        widen(std::to_string(indicator)) + u" bytes in a buffer of " +
                                        widen(std::to_string(bufferLength)));
        }
        sourceLength = indicator;
    } else if (indicator == SQL_NTS && text) {
        // Terminated text, looked for within the buffer when its length is known.
        const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        // The limit counts characters, not bytes; without a buffer length the scan runs until it
        // finds a terminator.
        const size_t limit = bufferLength > 0 ? static_cast<size_t>(bufferLength) / unit : SIZE_MAX;
        size_t n = 0;
        if (unit == 1) {
            n = strnlen(reinterpret_cast<const char*>(bound.data), limit);
        } else {
            // UTF-16 units are copied out with memcpy because the buffer need not be 2-byte
            // aligned; e.g. u"ab" followed by a zero unit gives n = 2 and so 4 bytes.
            for (char16_t c; n < limit && (std::memcpy(&c, bound.data + 2 * n, 2), c != 0);) ++n;
        }
        sourceLength = static_cast<SQLLEN>(unit * n);
    } else if (!bound.indicator && cType == SQL_C_BINARY && bufferLength > 0) {
        // Without an indicator, bytes fill the buffer.
        sourceLength = bufferLength;
    } else {
        // Reached for a negative indicator other than those above, SQL_NTS on a type that is not
        // text, or bytes that have neither an indicator nor a buffer length.
        THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length: parameter " +
                                    widen(std::to_string(parameterNumber())) +
                                    u" has no length that tells how many bytes its buffer holds");
    }
    out.length = sourceLength;
    return out;
}

// Works in this order: null check, structured literals, hex for bytes, then conversion to wide
// text through a fresh translator.
WString OdbcDescRec::getValueNameAsString(SQLULEN row) {
    auto cType = static_cast<SQLSMALLINT>(number(SQL_DESC_CONCISE_TYPE));
    const BoundBytes bytes = boundBytes(row);
    if (bytes.isNull) return u"NULL";

    // Dates, times, timestamps and single-precision floats: literals formed from the application's
    // structure or value (the conversion table has no text form of them).
    WString literal;
    if (renderStructured(cType, bytes.data, literal)) {
        QLOG_DEBUG("Type convert result:" << toUtf8(literal));
        return literal;
    }
    const SQLLEN sourceLength = bytes.length;
    BoundValue bound{};
    bound.data = bytes.data;

    if (cType == SQL_C_BINARY) {
        // Bytes travel as a binary literal of their hex digits.
        static const char16_t digits[] = u"0123456789ABCDEF";
        WString hex = u"X'";
        // Two hex digits per byte, plus X' and the closing apostrophe; e.g. bytes 0x0A and 0xFF
        // give X'0AFF'.
        hex.reserve(static_cast<size_t>(sourceLength) * 2 + 3);
        for (SQLLEN i = 0; i < sourceLength; ++i) {
            hex += digits[bound.data[i] >> 4];
            hex += digits[bound.data[i] & 0x0f];
        }
        return hex + u"'";
    }

    WString result;
    if (sourceLength >= 0) {
        ODBCTypeTranslator converter;
        converter.setSource(bound.data, sourceLength);
        // Capacity is in bytes: room for one UTF-16 unit per source byte plus 128 bytes of slack;
        // e.g. 10 source bytes start at 148 bytes, which is 74 characters.
        SQLLEN capacity = sourceLength * 2 + 128;
        SQLLEN produced = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                result.assign(static_cast<size_t>(capacity) / 2, u'\0');
            } catch (const std::bad_alloc&) {
                THROW_ODBC(MYERR_HY000, u"can't realloc more memory");
            }
            SQLLEN consumed = 0;
            // produced goes in as the capacity and comes back as the number of bytes the converter
            // wrote or needs.
            produced = capacity;
            converter.convertTypeValue(cType, SQL_C_WCHAR, consumed, &result[0], produced);
            // Room for a two-byte terminator means the output fit; otherwise the second attempt
            // uses the reported size plus 128, and after it the result is cut to what fits.
            if (produced + 2 <= capacity) break;
            capacity = produced + 128;
        }
        // The character count is capped at the string's size and cut further at the first zero
        // unit, so a terminator written by the converter is dropped.
        size_t chars = static_cast<size_t>(produced > 0 ? produced / 2 : 0);
        if (chars > result.size()) chars = result.size();
        size_t end = result.find(u'\0');
        result.resize(end != WString::npos && end < chars ? end : chars);
    }
    QLOG_DEBUG("Type convert result:" << toUtf8(result));
    // The converted text is wrapped in apostrophes as it stands; any apostrophe inside it is left
    // untouched.
    if (isQuotedCType(cType)) return u"'" + result + u"'";
    return result;
}

}  // namespace quintrel
