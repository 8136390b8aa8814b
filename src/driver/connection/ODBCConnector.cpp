#include "driver/connection/ODBCConnector.h"

#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

const attrRow kConnectionAttributes[] = {
    {SQL_ATTR_ACCESS_MODE, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_ASYNC_ENABLE, AttrType::UInt64, nullptr, 0, nullptr},
    {SQL_ATTR_AUTO_IPD, AttrType::UInt32, nullptr, 1, nullptr},
    {SQL_ATTR_AUTOCOMMIT, AttrType::UInt32, nullptr, 1, nullptr},
    {SQL_ATTR_CONNECTION_DEAD, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_CONNECTION_TIMEOUT, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_CURRENT_CATALOG, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_ATTR_ENLIST_IN_DTC, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_ATTR_LOGIN_TIMEOUT, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_METADATA_ID, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_ODBC_CURSORS, AttrType::UInt64, nullptr, 2, nullptr},
    {SQL_ATTR_PACKET_SIZE, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_QUIET_MODE, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_ATTR_TRACE, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_TRACEFILE, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_ATTR_TRANSLATE_LIB, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_ATTR_TRANSLATE_OPTION, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_TXN_ISOLATION, AttrType::UInt32, nullptr, 0, nullptr},
};

SQLRETURN notImplemented(OdbcObject& object) { return object.retSqlError(MYERR_HYC00); }

}  // namespace

ODBCConnector::ODBCConnector(ODBCEnv* env) : env_(env) {}

ODBCConnector::~ODBCConnector() {
    std::list<ODBCStatement*> statements;
    statements.swap(statements_);
    for (ODBCStatement* statement : statements) delete statement;
    if (env_) env_->remove(this);
}

SQLRETURN ODBCConnector::sqlAllocConnect() {
    return guardedCall(*this, [&] {
        attributes_->initialize(kConnectionAttributes,
                                sizeof(kConnectionAttributes) / sizeof(kConnectionAttributes[0]));
        driverInfo_ = std::make_unique<ODBCDriverInfo>();
        if (env_) env_->add(this);
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCConnector::sqlConnect(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    return notImplemented(*this);
}

SQLRETURN ODBCConnector::sqlDriverConnect(SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                          SQLUSMALLINT) {
    return notImplemented(*this);
}

SQLRETURN ODBCConnector::sqlBrowseConnect(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    return notImplemented(*this);
}

SQLRETURN ODBCConnector::sqlDisconnect() { return notImplemented(*this); }

SQLRETURN ODBCConnector::sqlSetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("hDbc = " << toUtf8(handleId_));
        return setAttribute(attribute, value, stringLength);
    });
}

SQLRETURN ODBCConnector::sqlGetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                           SQLINTEGER* stringLengthPtr) {
    return guardedCall(*this, [&] { return getAttribute(attribute, value, bufferLength, stringLengthPtr); });
}

SQLRETURN ODBCConnector::sqlSetConnectOption(SQLUSMALLINT option, SQLULEN value) {
    return sqlSetConnectAttr(option, reinterpret_cast<SQLPOINTER>(value), -1);
}

SQLRETURN ODBCConnector::sqlGetConnectOption(SQLUSMALLINT option, SQLPOINTER value) {
    return sqlGetConnectAttr(option, value, 0, nullptr);
}

SQLRETURN ODBCConnector::sqlGetInfo(SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* stringLengthPtr) {
    return guardedCall(*this, [&] {
        if (!driverInfo_) THROW_ODBC(MYERR_HY000, u"Driver information has not been initialized");
        SQLINTEGER length = 0;
        driverInfo_->getAttribute(infoType, value, bufferLength, &length);
        if (stringLengthPtr) *stringLengthPtr = static_cast<SQLSMALLINT>(length);
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCConnector::sqlEndTran(SQLSMALLINT) { return notImplemented(*this); }

SQLRETURN ODBCConnector::sqlTransact(SQLUSMALLINT completionType) {
    return sqlEndTran(static_cast<SQLSMALLINT>(completionType));
}

void ODBCConnector::addStatement(ODBCStatement* statement) { statements_.push_back(statement); }

void ODBCConnector::removeStatement(ODBCStatement* statement) { statements_.remove(statement); }

}  // namespace quintrel
