// Descriptors: the common class of the four kinds and of explicitly allocated descriptors.
#pragma once

#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCConnector;
class ODBCStatement;

enum DescKind : SQLSMALLINT { DESC_ARD = 0, DESC_APD = 1, DESC_IRD = 2, DESC_IPD = 3 };

class OdbcDesc : public OdbcObject {
public:
    // An explicitly allocated descriptor of a connection.
    explicit OdbcDesc(ODBCConnector* conn);
    OdbcDesc(ODBCStatement* stmt, DescKind kind);
    ~OdbcDesc() override = default;

    SQLRETURN allocate();
    SQLRETURN sqlGetDescField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                              SQLINTEGER bufferLength, SQLINTEGER* stringLengthPtr);
    SQLRETURN sqlSetDescField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                              SQLINTEGER bufferLength);
    SQLRETURN sqlGetDescRec(SQLSMALLINT recNumber, SQLWCHAR* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLengthPtr, SQLSMALLINT* typePtr, SQLSMALLINT* subTypePtr,
                            SQLLEN* lengthPtr, SQLSMALLINT* precisionPtr, SQLSMALLINT* scalePtr,
                            SQLSMALLINT* nullablePtr);
    SQLRETURN sqlSetDescRec(SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                            SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLengthPtr,
                            SQLLEN* indicatorPtr);
    // SQLCopyDesc: this descriptor becomes a copy of source.
    void copyFrom(const OdbcDesc& source);

    DescKind kind() const { return kind_; }
    ODBCStatement* stmt() const { return stmt_; }
    ODBCConnector* conn() const { return conn_; }

protected:
    DescKind kind_ = DESC_ARD;
    ODBCStatement* stmt_ = nullptr;
    ODBCConnector* conn_ = nullptr;
};

class OdbcArd : public OdbcDesc {
public:
    explicit OdbcArd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_ARD) {}
    SQLRETURN sqlBindColumn(SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER targetValue,
                            SQLLEN bufferLength, SQLLEN* indicatorPtr);
};

class OdbcApd : public OdbcDesc {
public:
    explicit OdbcApd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_APD) {}
    SQLRETURN sqlBindParameter(SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT valueType,
                               SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                               SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicatorPtr);
};

class OdbcIrd : public OdbcDesc {
public:
    explicit OdbcIrd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_IRD) {}
    SQLRETURN sqlDescribeCol(SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                             SQLSMALLINT* nameLengthPtr, SQLSMALLINT* dataTypePtr, SQLULEN* columnSizePtr,
                             SQLSMALLINT* decimalDigitsPtr, SQLSMALLINT* nullablePtr);
    SQLRETURN sqlGetColAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER charAttribute,
                                 SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr, SQLLEN* numericAttribute);
};

class OdbcIpd : public OdbcDesc {
public:
    explicit OdbcIpd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_IPD) {}
    SQLRETURN sqlDescribeParam(SQLUSMALLINT parameter, SQLSMALLINT* dataTypePtr, SQLULEN* parameterSizePtr,
                               SQLSMALLINT* decimalDigitsPtr, SQLSMALLINT* nullablePtr);
};

}  // namespace quintrel
