// Base of every object that carries ODBC attributes or a diagnostic record.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>

#include "HiveClient2/HiveErrorInfo.h"
#include "common/Logging.h"
#include "common/Text.h"
#include "driver/handles/ODBCException.h"
#include "driver/handles/OdbcAttribute.h"

namespace quintrel {

// The diagnostic record; an empty message means no diagnostic.
struct tagERROR {
    SQLSMALLINT retcode;
    char16_t sqlstate[6];
    char16_t message[514];
    SQLINTEGER nativeError;
};

class OdbcError {
  public:
    OdbcError() = default;

    SQLRETURN setError(int id, const char16_t* text);
    // A server's failure: the row's return code with the server's SQLSTATE (null: the row's) and error code.
    SQLRETURN setError(int id, const char16_t* text, const char16_t* sqlstate, SQLINTEGER nativeError);
    const tagERROR& record() const;
    void copyFrom(const OdbcError& other);
    bool empty() const { return !record_ || record_->message[0] == 0; }

    SQLRETURN getDiagField(SQLSMALLINT recNumber, SQLSMALLINT diagIdentifier, SQLPOINTER diagInfo,
                           SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr) const;

  private:
    tagERROR& writable();

    // Allocated by the first diagnostic: most handles never post one.
    std::unique_ptr<tagERROR> record_;
};

class OdbcObject {
  public:
    OdbcObject();
    virtual ~OdbcObject() = default;
    OdbcObject(const OdbcObject&) = delete;
    OdbcObject& operator=(const OdbcObject&) = delete;

    // Posts a diagnostic (the table's message when text is null) and returns the table's return code.
    SQLRETURN retSqlError(int id, const WString& text);
    SQLRETURN retSqlError(int id);
    // Posts the record an ODBCException names.
    SQLRETURN retSqlError(const ODBCException& e);
    // Takes over the diagnostic record of another object (as the latest record of this one).
    void takeRecord(const OdbcObject& other);
    // Posts 01004 when rc is SQL_SUCCESS_WITH_INFO from a cut text; returns rc otherwise.
    SQLRETURN retTruncation(SQLRETURN rc);

    SQLRETURN setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    // SQL_SUCCESS_WITH_INFO, without a record, when a text value was cut to bufferLength: the ODBC-level
    // caller posts 01004 on its own handle.
    SQLRETURN getAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* stringLengthPtr);
    // Passes charValue for text and pointer attributes, numericValue for integer ones.
    SQLRETURN getAttribute(SQLINTEGER attribute, SQLPOINTER charValue, SQLINTEGER bufferLength,
                           SQLINTEGER* stringLengthPtr, SQLPOINTER numericValue);

    SQLRETURN sqlGetDiagRec(SQLSMALLINT recNumber, SQLWCHAR* sqlState, SQLINTEGER* nativeErrorPtr,
                            SQLWCHAR* messageText, SQLSMALLINT bufferLength, SQLSMALLINT* textLengthPtr);
    SQLRETURN sqlError(SQLWCHAR* sqlState, SQLINTEGER* nativeErrorPtr, SQLWCHAR* messageText,
                       SQLSMALLINT bufferLength, SQLSMALLINT* textLengthPtr);
    SQLRETURN sqlGetDiagField(SQLSMALLINT recNumber, SQLSMALLINT diagIdentifier, SQLPOINTER diagInfo,
                              SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr);

    OdbcAttribute& attributes() { return attributes_; }
    const OdbcAttribute& attributes() const { return attributes_; }
    // The handle's address as text (log lines, default cursor names).
    WString handleId() const;
    const OdbcError& error() const { return error_; }

  protected:
    OdbcAttribute attributes_;
    SQLUSMALLINT errorReadCount_ = 1;
    OdbcError error_;
};

// The method guard: runs body, turning an ODBCException into the handle's diagnostic record.
template <typename Body>
SQLRETURN guardedCall(OdbcObject& object, Body&& body) {
    try {
        return body();
    } catch (const ODBCException& e) {
        return object.retSqlError(e);
    }
}

}  // namespace quintrel
