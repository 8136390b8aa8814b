#include "driver/descriptors/OdbcDesc.h"

namespace quintrel {
namespace {

const attrRow kHeaderFields[] = {
    {SQL_DESC_ALLOC_TYPE, AttrType::Int16, nullptr, 1, nullptr},
    {SQL_DESC_BIND_TYPE, AttrType::Int32, nullptr, 0, nullptr},
    {SQL_DESC_ARRAY_SIZE, AttrType::UInt64, nullptr, 1, nullptr},
    {SQL_DESC_COUNT, AttrType::Int16, nullptr, 0, nullptr},
    {SQL_DESC_ARRAY_STATUS_PTR, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_DESC_ROWS_PROCESSED_PTR, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_DESC_BIND_OFFSET_PTR, AttrType::Pointer, nullptr, 0, nullptr},
};

SQLRETURN notImplemented(OdbcObject& object) { return object.retSqlError(MYERR_HYC00); }

}  // namespace

OdbcDesc::OdbcDesc(ODBCConnector* conn) : conn_(conn) { allocate(); }

OdbcDesc::OdbcDesc(ODBCStatement* stmt, DescKind kind) : kind_(kind), stmt_(stmt) { allocate(); }

SQLRETURN OdbcDesc::allocate() {
    attributes_->initialize(kHeaderFields, sizeof(kHeaderFields) / sizeof(kHeaderFields[0]));
    return SQL_SUCCESS;
}

SQLRETURN OdbcDesc::sqlGetDescField(SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return notImplemented(*this);
}

SQLRETURN OdbcDesc::sqlSetDescField(SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER) {
    return notImplemented(*this);
}

SQLRETURN OdbcDesc::sqlGetDescRec(SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*,
                                  SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*) {
    return notImplemented(*this);
}

SQLRETURN OdbcDesc::sqlSetDescRec(SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT, SQLSMALLINT,
                                  SQLPOINTER, SQLLEN*, SQLLEN*) {
    return notImplemented(*this);
}

void OdbcDesc::copyFrom(const OdbcDesc& source) { *attributes_ = source.attributes(); }

SQLRETURN OdbcArd::sqlBindColumn(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return notImplemented(*this);
}

SQLRETURN OdbcApd::sqlBindParameter(SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                    SQLPOINTER, SQLLEN, SQLLEN*) {
    return notImplemented(*this);
}

SQLRETURN OdbcIrd::sqlDescribeCol(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                                  SQLSMALLINT*, SQLSMALLINT*) {
    return notImplemented(*this);
}

SQLRETURN OdbcIrd::sqlGetColAttribute(SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*) {
    return notImplemented(*this);
}

SQLRETURN OdbcIpd::sqlDescribeParam(SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) {
    return notImplemented(*this);
}

}  // namespace quintrel
