/*
 * Keeps one diagnostic record per handle and answers the ODBC diagnostic and attribute calls from
 * it and from the handle's attribute table. retSqlError fills the record from sqlStateTable by
 * error id, or from an ODBCException's attached details. It also resets the read counter, so the
 * next sqlError reads that record. sqlGetDiagRec and sqlError read record 1 only, while
 * getDiagField also answers header fields for record 0. The record is allocated on the first post;
 * until then reads see a zeroed record.
 */
#include "driver/handles/OdbcObject.h"

#include <cstring>

namespace quintrel {
namespace {

// Counts char16_t units up to the terminating zero; text must not be null.
size_t textLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Writes a text into diagInfo cut to bufferLength bytes (terminated), its full length in bytes to
// *lengthPtr; SQL_SUCCESS_WITH_INFO when it was cut.
SQLRETURN putDiagText(const char16_t* text, SQLPOINTER diagInfo, SQLSMALLINT bufferLength,
                      SQLSMALLINT* stringLengthPtr) {
    // The full length is reported in bytes, even when the buffer is null or too small: a
    // 10-character text reports 20, and a 12-byte buffer reaches putCharacters as room for 6
    // characters.
    size_t n = textLength(text);
    if (stringLengthPtr) *stringLengthPtr = static_cast<SQLSMALLINT>(n * 2);
    // A null buffer or a negative length only reports the length, and counts as success.
    if (!diagInfo || bufferLength < 0) return SQL_SUCCESS;
    return putCharacters(WString(text, n), static_cast<SQLWCHAR*>(diagInfo),
                         static_cast<size_t>(bufferLength) / 2)
               ? SQL_SUCCESS_WITH_INFO
               : SQL_SUCCESS;
}

// Copies exactly sizeof(T) bytes, so each field's caller picks the ODBC width the application
// buffer must hold; a null buffer is skipped.
template <typename T>
void putNumber(SQLPOINTER diagInfo, T value) {
    if (diagInfo) std::memcpy(diagInfo, &value, sizeof(T));
}

}  // namespace

const tagERROR& OdbcError::record() const {
    // Before any post, readers get this zeroed record instead of allocating one: empty texts,
    // return code and native error 0.
    static const tagERROR none{};
    return record_ ? *record_ : none;
}

tagERROR& OdbcError::writable() {
    // make_unique value-initializes, so a new record starts as all zeros.
    if (!record_) record_ = std::make_unique<tagERROR>();
    return *record_;
}

void OdbcError::copyFrom(const OdbcError& other) {
    // Self-copy does nothing; a source without a record leaves this object without one too, so
    // empty() agrees on both.
    if (&other == this) return;
    if (other.record_) {
        writable() = *other.record_;
    } else {
        record_.reset();
    }
}

SQLRETURN OdbcError::setError(int id, const char16_t* text) {
    // An out-of-range id falls back to the HY000 row instead of indexing past the table.
    if (id < 0 || id >= MYERR_COUNT) id = MYERR_HY000;
    const SqlStateEntry& row = sqlStateTable[id];
    tagERROR& r = writable();
    r.retcode = row.retcode;
    // The native error is derived from the id: id 3 gives 503. The server overload replaces it.
    r.nativeError = id + 500;
    // Copies five characters (the array less its terminator) and terminates at index 5.
    std::memcpy(r.sqlstate, row.sqlstate, sizeof(r.sqlstate) - sizeof(char16_t));
    r.sqlstate[5] = 0;
    const char16_t* message = text ? text : row.message;
    // The message is cut to 513 characters so r.message always keeps its terminating zero.
    size_t n = std::min(textLength(message), sizeof(r.message) / sizeof(char16_t) - 1);
    std::memcpy(r.message, message, n * sizeof(char16_t));
    r.message[n] = 0;
    return row.retcode;
}

SQLRETURN OdbcError::setError(int id, const char16_t* text, const char16_t* sqlstate,
                              SQLINTEGER nativeError) {
    SQLRETURN rc = setError(id, text);
    tagERROR& r = writable();
    // Only a five-character SQLSTATE replaces the row's; the native error is taken as given either
    // way.
    if (sqlstate && textLength(sqlstate) == 5) {
        std::memcpy(r.sqlstate, sqlstate, 5 * sizeof(char16_t));
        r.sqlstate[5] = 0;
    }
    r.nativeError = nativeError;
    return rc;
}

SQLRETURN OdbcError::getDiagField(SQLSMALLINT recNumber, SQLSMALLINT diagIdentifier, SQLPOINTER diagInfo,
                                  SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr) const {
    // Numbers above 1 are no data; for record 0 the header fields are answered and record fields
    // return SQL_ERROR through needsRecord.
    if (recNumber > 1) return SQL_NO_DATA;
    const tagERROR& r = record();
    auto needsRecord = [&] { return recNumber < 1; };
    switch (diagIdentifier) {
        case SQL_DIAG_RETURNCODE:
            putNumber<SQLSMALLINT>(diagInfo, r.retcode);
            return SQL_SUCCESS;
        case SQL_DIAG_NUMBER:
            putNumber<SQLINTEGER>(diagInfo, 1);
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_COUNT:
            putNumber<SQLLEN>(diagInfo, 0);
            return SQL_SUCCESS;
        case SQL_DIAG_SQLSTATE:
            if (needsRecord()) return SQL_ERROR;
            return putDiagText(r.sqlstate, diagInfo, bufferLength, stringLengthPtr);
        case SQL_DIAG_NATIVE:
            putNumber<SQLINTEGER>(diagInfo, r.nativeError);
            return SQL_SUCCESS;
        case SQL_DIAG_MESSAGE_TEXT:
            if (needsRecord()) return SQL_ERROR;
            // An empty message is reported as a single space.
            return putDiagText(r.message[0] ? r.message : u" ", diagInfo, bufferLength, stringLengthPtr);
        case SQL_DIAG_DYNAMIC_FUNCTION:
            return putDiagText(u" ", diagInfo, bufferLength, stringLengthPtr);
        case SQL_DIAG_CLASS_ORIGIN:
            if (needsRecord()) return SQL_ERROR;
            // SQLSTATEs of class IM report "ODBC 3.0"; every other class reports "ISO 9075".
            return putDiagText(r.sqlstate[0] == u'I' && r.sqlstate[1] == u'M' ? u"ODBC 3.0" : u"ISO 9075",
                               diagInfo, bufferLength, stringLengthPtr);
        case SQL_DIAG_SUBCLASS_ORIGIN:
            if (needsRecord()) return SQL_ERROR;
            return putDiagText(u"ODBC 3.0", diagInfo, bufferLength, stringLengthPtr);
        case SQL_DIAG_CONNECTION_NAME:
            // Like the server name, this writes neither the buffer nor the length.
            if (needsRecord()) return SQL_ERROR;
            return SQL_SUCCESS;
        case SQL_DIAG_SERVER_NAME:
            return SQL_SUCCESS;
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            putNumber<SQLINTEGER>(diagInfo, 0);
            return SQL_SUCCESS;
        case SQL_DIAG_CURSOR_ROW_COUNT:
            putNumber<SQLLEN>(diagInfo, 0);
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_NUMBER:
            if (needsRecord()) return SQL_ERROR;
            putNumber<SQLLEN>(diagInfo, SQL_ROW_NUMBER_UNKNOWN);
            return SQL_SUCCESS;
        case SQL_DIAG_COLUMN_NUMBER:
            if (needsRecord()) return SQL_ERROR;
            putNumber<SQLINTEGER>(diagInfo, SQL_COLUMN_NUMBER_UNKNOWN);
            return SQL_SUCCESS;
        default:
            return SQL_ERROR;
    }
}

OdbcObject::OdbcObject() : attributes_(this) {
    OdbcAttribute::preLoadAttrFile();
}

WString OdbcObject::handleId() const {
    return widen(pointerText(this));
}

SQLRETURN OdbcObject::retSqlError(int id, const WString& text) {
    // Resetting the read counter makes the next sqlError read this new record as record 1.
    errorReadCount_ = 1;
    QLOG_ERROR(toUtf8(text));
    return error_.setError(id, text.c_str());
}

SQLRETURN OdbcObject::retSqlError(int id) {
    errorReadCount_ = 1;
    // Only in-range ids are logged; setError maps the rest to HY000.
    if (id >= 0 && id < MYERR_COUNT) QLOG_ERROR(toUtf8(sqlStateTable[id].message));
    return error_.setError(id, nullptr);
}

SQLRETURN OdbcObject::retSqlError(const ODBCException& e) {
    const WString* text = boost::get_error_info<tag_err_str>(e);
    const int32_t* native = boost::get_error_info<tag_err_native>(e);
    // A native code marks a server failure: its SQLSTATE and code are posted, and the message
    // falls back to the table's text for the id.
    if (native) {
        const WString* state = boost::get_error_info<tag_err_state>(e);
        const WString message = text ? *text : WString(sqlStateTable[e.errorId()].message);
        errorReadCount_ = 1;
        QLOG_ERROR(toUtf8(message));
        return error_.setError(e.errorId(), message.c_str(), state ? state->c_str() : nullptr, *native);
    }
    return text ? retSqlError(e.errorId(), *text) : retSqlError(e.errorId());
}

void OdbcObject::takeRecord(const OdbcObject& other) {
    errorReadCount_ = 1;
    error_.copyFrom(other.error_);
}

SQLRETURN OdbcObject::retTruncation(SQLRETURN rc) {
    // Only the truncation code posts 01004; the return then becomes that row's code.
    return rc == SQL_SUCCESS_WITH_INFO ? retSqlError(MYERR_01004) : rc;
}

SQLRETURN OdbcObject::setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    // The table's result, ATTR_UNKNOWN included, is not passed on: the call reports SQL_SUCCESS.
    attributes_.setAttribute(attribute, value, length);
    return SQL_SUCCESS;
}

SQLRETURN OdbcObject::getAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                   SQLINTEGER* stringLengthPtr) {
    ATTRRETURN r = ATTR_OK;
    try {
        r = attributes_.getAttribute(attribute, value, bufferLength, stringLengthPtr);
    } catch (const ODBCException& e) {
        // HY090 is rethrown unchanged; any other ODBCException from the table becomes HY092.
        if (e.errorId() == MYERR_HY090) throw;
        THROW_ODBC(MYERR_HY092, u"get attribute error");
    }
    // Only ATTR_TRUNCATED changes the return; an unknown attribute still gives SQL_SUCCESS.
    return r == ATTR_TRUNCATED ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN OdbcObject::getAttribute(SQLINTEGER attribute, SQLPOINTER charValue, SQLINTEGER bufferLength,
                                   SQLINTEGER* stringLengthPtr, SQLPOINTER numericValue) {
    AttrType type = attributes_.getAttributeType(attribute);
    bool textual = type == AttrType::WText || type == AttrType::Pointer;
    return getAttribute(attribute, textual ? charValue : numericValue, bufferLength, stringLengthPtr);
}

SQLRETURN OdbcObject::sqlGetDiagRec(SQLSMALLINT recNumber, SQLWCHAR* sqlState, SQLINTEGER* nativeErrorPtr,
                                    SQLWCHAR* messageText, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* textLengthPtr) {
    if (recNumber < 1) return SQL_ERROR;
    if (recNumber > 1) return SQL_NO_DATA;
    const tagERROR& r = error_.record();
    // With no posted diagnostic, the outputs are set to an empty message, SQLSTATE 00000 and
    // native 0 before returning no data.
    if (error_.empty()) {
        if (messageText && bufferLength > 0) messageText[0] = 0;
        if (sqlState) copyToSqlWChar(u"00000", sqlState, 6);
        if (nativeErrorPtr) *nativeErrorPtr = 0;
        if (textLengthPtr) *textLengthPtr = 0;
        return SQL_NO_DATA;
    }
    // Unlike getDiagField, bufferLength here counts characters, and textLengthPtr reports
    // characters, not bytes.
    if (bufferLength < 0) return SQL_ERROR;
    // Characters: the message cut to the buffer, its full length reported, a cut told by the return code
    // (the diagnostic functions post no record of their own).
    WString message(r.message);
    const bool cut = putCharacters(message, messageText, static_cast<size_t>(bufferLength));
    if (textLengthPtr) *textLengthPtr = static_cast<SQLSMALLINT>(message.size());
    if (sqlState) copyToSqlWChar(WString(r.sqlstate), sqlState, 6);
    if (nativeErrorPtr) *nativeErrorPtr = r.nativeError;
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN OdbcObject::sqlError(SQLWCHAR* sqlState, SQLINTEGER* nativeErrorPtr, SQLWCHAR* messageText,
                               SQLSMALLINT bufferLength, SQLSMALLINT* textLengthPtr) {
    // Post-increment: the first call after a post reads record 1, and the second asks for record 2
    // and gets SQL_NO_DATA, until retSqlError or takeRecord sets the counter back to 1.
    SQLSMALLINT record = static_cast<SQLSMALLINT>(errorReadCount_++);
    return sqlGetDiagRec(record, sqlState, nativeErrorPtr, messageText, bufferLength, textLengthPtr);
}

SQLRETURN OdbcObject::sqlGetDiagField(SQLSMALLINT recNumber, SQLSMALLINT diagIdentifier, SQLPOINTER diagInfo,
                                      SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr) {
    return error_.getDiagField(recNumber, diagIdentifier, diagInfo, bufferLength, stringLengthPtr);
}

}  // namespace quintrel
