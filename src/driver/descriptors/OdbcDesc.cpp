/*
 * Implements a descriptor: a header of fields held in an attribute table plus a vector of owned
 * records numbered from 1, with SQL_DESC_COUNT rewritten after every change to that vector. The
 * handle calls (sqlGetDescField, sqlSetDescField, sqlGetDescRec, sqlSetDescRec) check the record
 * number, then reach either the header (record 0) or a record from getRec, which grows the vector
 * on demand. Statement-attribute identifiers are mapped onto header fields, and an implicit
 * descriptor copies a new array size back into its statement. The array-status helpers write
 * per-row statuses into the application's status array.
 */
#include "driver/descriptors/OdbcDesc.h"

#include <climits>
#include <cstring>
#include <new>

#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

// Hook stored in the header table's SQL_DESC_ARRAY_SIZE row. The table calls it with the
// descriptor as owner, so the cast relies on this table only being loaded into OdbcDesc
// attributes.
ATTRRETURN arraySizeHook(OdbcObject* owner, SQLPOINTER value, SQLINTEGER) {
    static_cast<OdbcDesc*>(owner)->arraySizeChanged(value);
    return ATTR_OK;
}

// Header fields that loadHeader installs. Only the array-size row has a hook, so setting any other
// header field changes just the stored value.
const attrRow kHeaderFields[] = {
    {SQL_DESC_ALLOC_TYPE, AttrType::Int16, nullptr, 1, nullptr},
    {SQL_DESC_BIND_TYPE, AttrType::Int32, nullptr, 0, nullptr},
    {SQL_DESC_ARRAY_SIZE, AttrType::UInt64, nullptr, 1, arraySizeHook},
    {SQL_DESC_COUNT, AttrType::Int16, nullptr, 0, nullptr},
    {SQL_DESC_ARRAY_STATUS_PTR, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_DESC_ROWS_PROCESSED_PTR, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_DESC_BIND_OFFSET_PTR, AttrType::Pointer, nullptr, 0, nullptr},
};

// Header field that a statement-attribute identifier stands for in the base getField and setField.
SQLINTEGER baseFieldOf(SQLINTEGER id) {
    // Row and parameter variants of an attribute share one header field. The operation and status
    // pointers both land on SQL_DESC_ARRAY_STATUS_PTR. Any identifier not listed throws HY091.
    switch (id) {
        case SQL_ATTR_ROW_BIND_TYPE:
        case SQL_ATTR_PARAM_BIND_TYPE:
            return SQL_DESC_BIND_TYPE;
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        case SQL_ATTR_ROW_BIND_OFFSET_PTR:
            return SQL_DESC_BIND_OFFSET_PTR;
        case SQL_ATTR_PARAM_OPERATION_PTR:
        case SQL_ATTR_PARAM_STATUS_PTR:
        case SQL_ATTR_ROW_OPERATION_PTR:
        case SQL_ATTR_ROW_STATUS_PTR:
            return SQL_DESC_ARRAY_STATUS_PTR;
        case SQL_ATTR_PARAMS_PROCESSED_PTR:
        case SQL_ATTR_ROWS_FETCHED_PTR:
            return SQL_DESC_ROWS_PROCESSED_PTR;
        case SQL_ATTR_PARAMSET_SIZE:
        case SQL_ATTR_ROW_ARRAY_SIZE:
            return SQL_DESC_ARRAY_SIZE;
        case SQL_DESC_COUNT:
        case SQL_DESC_ALLOC_TYPE:
            return id;
        default:
            THROW_ODBC(MYERR_HY091, u"Invalid descriptor field identifier");
    }
}

// Maps a per-row return code to the row status written into the status array. Codes not listed,
// including errors, become SQL_ROW_ERROR.
SQLUSMALLINT rowStatusOf(SQLSMALLINT returnCode) {
    switch (returnCode) {
        case SQL_SUCCESS:
            return SQL_ROW_SUCCESS;
        case 6:
            return SQL_ROW_SUCCESS_WITH_INFO;
        case SQL_NO_DATA:
            return SQL_ROW_NOROW;
        default:
            return SQL_ROW_ERROR;
    }
}

}  // namespace

// An explicitly allocated descriptor. Because explicit_ is set, arraySizeChanged never pushes its
// array size into a statement.
OdbcDesc::OdbcDesc(ODBCConnector* conn, ODBCStatement* firstStatement)
    : explicit_(true), stmt_(firstStatement), conn_(conn) {
    loadHeader();
}

// A null statement gives a null connection, which allocate later rejects with HY009.
OdbcDesc::OdbcDesc(ODBCStatement* stmt, DescKind kind)
    : OdbcDesc(stmt ? stmt->connection() : nullptr, stmt, kind) {}

OdbcDesc::OdbcDesc(ODBCConnector* conn, ODBCStatement* stmt, DescKind kind)
    : kind_(kind), stmt_(stmt), conn_(conn) {
    loadHeader();
}

OdbcDesc::~OdbcDesc() = default;

void OdbcDesc::loadHeader() {
    attributes_.initialize(kHeaderFields, sizeof(kHeaderFields) / sizeof(kHeaderFields[0]));
}

// Both owners must be set before the header is reloaded. Failures are thrown inside guardedCall,
// which turns them into the returned code.
SQLRETURN OdbcDesc::allocate() {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("Descriptor LOGGIN");
        if (!conn_) THROW_ODBC(MYERR_HY009, u"pConn is NULL!");
        if (!stmt_) THROW_ODBC(MYERR_HY009, u"pStmt is NULL!");
        QLOG_DEBUG("pDesc= " << toUtf8(handleId()));
        loadHeader();
        QLOG_DEBUG("ALLOC Desc SQL_SUCCESS");
        return SQLRETURN(SQL_SUCCESS);
    });
}

const char* OdbcDesc::kindName() const {
    switch (kind_) {
        case DESC_ARD:
            return "ARD";
        case DESC_APD:
            return "APD";
        case DESC_IRD:
            return "IRD";
        case DESC_IPD:
            return "IPD";
        default:
            return "Unkonw";
    }
}

// Keeps an implicit descriptor and its statement in step. APD and IPD drive
// SQL_ATTR_PARAMSET_SIZE; ARD and IRD drive SQL_ATTR_ROW_ARRAY_SIZE. The statement is written only
// when its table has that attribute.
void OdbcDesc::arraySizeChanged(SQLPOINTER value) {
    if (explicit_ || !stmt_) return;
    SQLINTEGER attribute =
        kind_ == DESC_APD || kind_ == DESC_IPD ? SQL_ATTR_PARAMSET_SIZE : SQL_ATTR_ROW_ARRAY_SIZE;
    OdbcAttribute& statementAttributes = stmt_->attributes();
    if (statementAttributes.contains(attribute)) statementAttributes.setAttribute(attribute, value, 0);
}

// ---- Records ----

OdbcDescRec* OdbcDesc::getRec(SQLULEN n) {
    // Record 0 never touches records_ or the count. It gets one lazily created default record,
    // reused until clearRecords.
    if (n == 0) {
        QLOG_WARN("Record Num is smaller than or equal to zero, returning default Descriptor Record");
        if (!defaultRecord_) defaultRecord_ = std::make_unique<OdbcDescRec>(this);
        return defaultRecord_.get();
    }
    // SQLSMALLINT record numbers cap the vector at SHRT_MAX records.
    if (n > static_cast<SQLULEN>(SHRT_MAX)) THROW_ODBC(MYERR_07009, u"Invalid descriptor index");
    // Growth fills every gap. For example, with 2 records, getRec(5) creates records 3, 4 and 5,
    // and SQL_DESC_COUNT becomes 5.
    if (n > records_.size()) {
        try {
            records_.reserve(n);
            while (records_.size() < n) records_.push_back(std::make_unique<OdbcDescRec>(this));
        } catch (const std::bad_alloc&) {
            // If allocation fails partway, the count is set to the records actually created before
            // throwing, so it still matches records_.
            attributes()[SQL_DESC_COUNT].setValue(recordCount());
            THROW_ODBC(MYERR_HY000,
                       u"The driver was unable to allocate memory that is required to support execution or "
                       u"completion of the function.");
        }
        attributes()[SQL_DESC_COUNT].setValue(recordCount());
    }
    return records_[n - 1].get();
}

SQLRETURN OdbcDesc::pushDescRec(OdbcDescRec* record) {
    if (!record) THROW_ODBC(MYERR_HY009, u"hDescRec is NULL!");
    // The pointer is owned before the limit check, so the record is freed even when the push is
    // refused.
    std::unique_ptr<OdbcDescRec> owned(record);
    if (records_.size() >= static_cast<size_t>(SHRT_MAX))
        THROW_ODBC(MYERR_07009, u"Invalid descriptor index");
    records_.push_back(std::move(owned));
    attributes()[SQL_DESC_COUNT].setValue(recordCount());
    return SQL_SUCCESS;
}

// Also drops the record-0 default record, so a later getRec(0) builds a fresh one.
void OdbcDesc::clearRecords() {
    records_.clear();
    defaultRecord_.reset();
    attributes()[SQL_DESC_COUNT].setValue(0);
}

void OdbcDesc::truncateRecords(SQLSMALLINT n) {
    if (n < 1 || n < recordCount()) return;
    while (!records_.empty() && recordCount() >= n) records_.pop_back();
    attributes()[SQL_DESC_COUNT].setValue(recordCount());
}

SQLSMALLINT OdbcDesc::countSuppliedRecords() const {
    SQLSMALLINT count = 0;
    for (const auto& record : records_) {
        if (record->supplied()) ++count;
    }
    return count;
}

// An empty descriptor counts as not supplied, even though nextUnsuppliedRecord would find nothing.
bool OdbcDesc::allRecordsSupplied() {
    if (records_.empty()) return false;
    return nextUnsuppliedRecord() == nullptr;
}

// Side effect: currentParam_ becomes the 1-based number of the record returned. It is left
// unchanged when every record is supplied.
OdbcDescRec* OdbcDesc::nextUnsuppliedRecord() {
    for (size_t i = 0; i < records_.size(); ++i) {
        if (!records_[i]->supplied()) {
            currentParam_ = static_cast<SQLSMALLINT>(i + 1);
            return records_[i].get();
        }
    }
    return nullptr;
}

// The row must lie in [0, array size). A null status pointer makes the call a no-op after that
// check.
void OdbcDesc::setArrayStatus(SQLINTEGER row, SQLSMALLINT status) {
    if (row < 0 || static_cast<SQLULEN>(row) >= arraySize()) {
        THROW_ODBC(MYERR_HY000, u"rowNum < actual array size");
    }
    SQLUSMALLINT* statuses = arrayStatusPtr();
    if (statuses) statuses[row] = static_cast<SQLUSMALLINT>(status);
}

// Rows with a return code, up to the array size, get a mapped status, and the remaining rows up to
// totalRows get SQL_ROW_NOROW. For example, size 10, totalRows 5 and 3 codes fill rows 0–2 mapped
// and rows 3–4 NOROW.
void OdbcDesc::setArrayStatus(SQLULEN totalRows, const std::vector<SQLSMALLINT>& returnCodes) {
    SQLULEN size = arraySize();
    if (size < totalRows) THROW_ODBC(MYERR_HY000, u"totalRows > actual array size");
    SQLUSMALLINT* statuses = arrayStatusPtr();
    if (!statuses) return;
    size_t i = 0;
    for (; i < returnCodes.size() && i < size; ++i) statuses[i] = rowStatusOf(returnCodes[i]);
    for (; i < totalRows; ++i) statuses[i] = SQL_ROW_NOROW;
}

// ---- Fields ----

void OdbcDesc::getField(SQLINTEGER id, SQLPOINTER out) {
    // The identifier is mapped first, so an unknown one raises HY091 even when out is null.
    SQLINTEGER field = baseFieldOf(id);
    if (!out) THROW_ODBC(MYERR_HY009, u"ptr is NULL!");
    attributes_.getAttribute(field, out, 0, nullptr);
}

void OdbcDesc::setField(SQLINTEGER id, SQLPOINTER value) {
    attributes_.setAttribute(baseFieldOf(id), value, 0);
}

void OdbcDesc::getMappedField(SQLINTEGER id, SQLPOINTER out, const DescFieldMap* map, size_t size,
                              const char* nullMessage) {
    if (kind_ == DESC_APD) {
        QLOG_DEBUG("getting field of " << kindName());
    } else {
        QLOG_DEBUG("getting " << kindName() << " filed :<" << id << " > ...");
    }
    if (!out) THROW_ODBC(MYERR_HY009, widen(nullMessage));
    // An identifier with no map entry is used as the field itself. When several entries match, the
    // last one wins.
    SQLINTEGER field = id;
    for (size_t i = 0; i < size; ++i) {
        if (map[i].attribute == id) field = map[i].field;
    }
    attributes_.getAttribute(field, out, 0, nullptr);
}

void OdbcDesc::setMappedField(SQLINTEGER id, SQLPOINTER value, const DescFieldMap* map, size_t size,
                              const char* nullMessage) {
    if (kind_ == DESC_APD) {
        QLOG_DEBUG("setting field of " << kindName());
    } else {
        QLOG_DEBUG("setting " << kindName() << " filed : <" << id << " > ...");
    }
    if (!value) THROW_ODBC(MYERR_HY009, widen(nullMessage));
    SQLINTEGER field = id;
    bool mapped = false;
    for (size_t i = 0; i < size; ++i) {
        if (map[i].attribute == id) {
            field = map[i].field;
            mapped = true;
        }
    }
    // Only APD descriptors reject identifiers missing from the map. Other kinds store them under
    // the identifier itself.
    if (!mapped && kind_ == DESC_APD) THROW_ODBC(MYERR_HY009, u"unknow of APD field");
    attributes_.setAttribute(field, value, 0);
}

// A number above SQL_DESC_COUNT reports 42S22, and a negative one reports 07009. Record 0 always
// passes.
void OdbcDesc::checkRecordNumber(SQLSMALLINT recNumber) const {
    if (recNumber > recordCount()) THROW_ODBC(MYERR_42S22, u"Column not found");
    if (recNumber < 0) THROW_ODBC(MYERR_07009, u"Invalid descriptor index");
}

SQLRETURN OdbcDesc::sqlGetDescField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                                    SQLINTEGER bufferLength, SQLINTEGER* stringLengthPtr) {
    return guardedCall(*this, [&] {
        checkRecordNumber(recNumber);
        // Record 0 addresses the header's attribute table; other numbers go to that record's own
        // table.
        OdbcObject* target = recNumber == 0 ? static_cast<OdbcObject*>(this) : getRec(recNumber);
        return retTruncation(target->getAttribute(field, value, bufferLength, stringLengthPtr));
    });
}

SQLRETURN OdbcDesc::sqlSetDescField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                                    SQLINTEGER bufferLength) {
    return guardedCall(*this, [&] {
        checkRecordNumber(recNumber);
        OdbcObject* target = recNumber == 0 ? static_cast<OdbcObject*>(this) : getRec(recNumber);
        // Unknown field identifiers fail with HY092 before anything is written.
        if (!target->attributes().contains(field)) {
            THROW_ODBC(MYERR_HY092, u"Couldn't find such attribute identifier");
        }
        target->attributes().setAttribute(field, value, bufferLength);
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN OdbcDesc::sqlGetDescRec(SQLSMALLINT recNumber, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                  SQLSMALLINT* stringLengthPtr, SQLSMALLINT* typePtr, SQLSMALLINT* subTypePtr,
                                  SQLLEN* lengthPtr, SQLSMALLINT* precisionPtr, SQLSMALLINT* scalePtr,
                                  SQLSMALLINT* nullablePtr) {
    return guardedCall(*this, [&] {
        checkRecordNumber(recNumber);
        if (bufferLength < 0) THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length");
        // Record 0 passes the number check, so here it reads the default record from getRec.
        OdbcDescRec* record = getRec(static_cast<SQLULEN>(recNumber));
        // The name's buffer and length count characters.
        const WString& recordName = record->text(SQL_DESC_NAME);
        const bool cut = putCharacters(recordName, name, static_cast<size_t>(bufferLength));
        // Reports the full name length even when putCharacters cut the copy. The cut turns the
        // result into 01004 after all outputs are filled.
        if (stringLengthPtr) *stringLengthPtr = static_cast<SQLSMALLINT>(recordName.size());
        auto type = static_cast<SQLSMALLINT>(record->number(SQL_DESC_TYPE));
        if (typePtr) *typePtr = type;
        // For datetime and interval types the subtype is the interval code; for other types it
        // repeats the type.
        if (subTypePtr) {
            *subTypePtr = type == SQL_DATETIME || type == SQL_INTERVAL
                              ? static_cast<SQLSMALLINT>(record->number(SQL_DESC_DATETIME_INTERVAL_CODE))
                              : type;
        }
        if (lengthPtr) *lengthPtr = static_cast<SQLLEN>(record->number(SQL_DESC_OCTET_LENGTH));
        if (precisionPtr) *precisionPtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_PRECISION));
        if (scalePtr) *scalePtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_SCALE));
        if (nullablePtr) *nullablePtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_NULLABLE));
        return cut ? retSqlError(MYERR_01004) : SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN OdbcDesc::sqlSetDescRec(SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                                  SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                  SQLLEN* stringLengthPtr, SQLLEN* indicatorPtr) {
    return guardedCall(*this, [&] {
        checkRecordNumber(recNumber);
        OdbcDescRec* record = getRec(static_cast<SQLULEN>(recNumber));
        // Fields are written one after another. subType always goes into
        // SQL_DESC_DATETIME_INTERVAL_CODE, whatever the type.
        record->setNumber(SQL_DESC_TYPE, type);
        record->setNumber(SQL_DESC_DATETIME_INTERVAL_CODE, subType);
        record->setNumber(SQL_DESC_OCTET_LENGTH, length);
        record->setNumber(SQL_DESC_PRECISION, precision);
        record->setNumber(SQL_DESC_SCALE, scale);
        record->setPointer(SQL_DESC_DATA_PTR, data);
        record->setPointer(SQL_DESC_OCTET_LENGTH_PTR, stringLengthPtr);
        record->setPointer(SQL_DESC_INDICATOR_PTR, indicatorPtr);
        return SQLRETURN(SQL_SUCCESS);
    });
}

OdbcDesc& OdbcDesc::operator=(const OdbcDesc& source) {
    if (this == &source) return *this;
    clearRecords();
    // The header table is copied, then the records are rebuilt with this descriptor as owner.
    // SQL_DESC_COUNT is then reset from the new vector.
    attributes_ = source.attributes();
    records_.reserve(source.records_.size());
    for (const auto& record : source.records_)
        records_.push_back(std::make_unique<OdbcDescRec>(this, *record));
    attributes()[SQL_DESC_COUNT].setValue(recordCount());
    return *this;
}

}  // namespace quintrel
