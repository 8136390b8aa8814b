#include "driver/statement/ODBCStatement.h"

#include "driver/connection/ODBCConnector.h"
#include "driver/statement/StatementAttributes.h"

namespace quintrel {
namespace {

SQLRETURN notImplemented(OdbcObject& object) { return object.retSqlError(MYERR_HYC00); }

}  // namespace

ODBCStatement::ODBCStatement(ODBCConnector* connection)
    : connection_(connection),
      ard_(std::make_unique<OdbcArd>(this)),
      ird_(std::make_unique<OdbcIrd>(this)),
      apd_(std::make_unique<OdbcApd>(this)),
      ipd_(std::make_unique<OdbcIpd>(this)),
      catalog_(std::make_unique<ODBCCatalog>(this)),
      cursor_(std::make_unique<ODBCCursor>(this)) {}

ODBCStatement::~ODBCStatement() {
    if (connection_) connection_->removeStatement(this);
}

SQLRETURN ODBCStatement::sqlAllocStmt() {
    return guardedCall(*this, [&] {
        int count = 0;
        const attrRow* rows = statementAttributeRows(count);
        attributes_->initialize(rows, count);
        (*attributes_)[SQL_ATTR_APP_ROW_DESC].setPointer(ard_.get());
        (*attributes_)[SQL_ATTR_APP_PARAM_DESC].setPointer(apd_.get());
        (*attributes_)[SQL_ATTR_IMP_ROW_DESC].setPointer(ird_.get());
        (*attributes_)[SQL_ATTR_IMP_PARAM_DESC].setPointer(ipd_.get());
        if (connection_) connection_->addStatement(this);
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCStatement::sqlSetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    return guardedCall(*this, [&] { return setAttribute(attribute, value, stringLength); });
}

SQLRETURN ODBCStatement::sqlGetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                        SQLINTEGER* stringLengthPtr) {
    return guardedCall(*this, [&] { return getAttribute(attribute, value, bufferLength, stringLengthPtr); });
}

SQLRETURN ODBCStatement::sqlSetStmtOption(SQLUSMALLINT option, SQLULEN value) {
    return sqlSetStmtAttr(option, reinterpret_cast<SQLPOINTER>(value), 0);
}

SQLRETURN ODBCStatement::sqlGetStmtOption(SQLUSMALLINT option, SQLPOINTER value) {
    return sqlGetStmtAttr(option, value, -3, nullptr);
}

SQLRETURN ODBCStatement::sqlExecDirect(SQLWCHAR*, SQLINTEGER) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlPrepare(SQLWCHAR*, SQLINTEGER) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlExecute() { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlNumResultCols(SQLSMALLINT*) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlRowCount(SQLLEN*) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlMoreResults() { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlNumParams(SQLSMALLINT*) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlCancel() { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlFreeStmt(SQLUSMALLINT) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlCloseCursor() { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlParamOptions(SQLULEN, SQLULEN*) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlParamData(SQLPOINTER*) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlPutData(SQLPOINTER, SQLLEN) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlFetch() { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlFetchScroll(SQLSMALLINT, SQLLEN) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlExtendedFetch(SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*) {
    return notImplemented(*this);
}
SQLRETURN ODBCStatement::sqlGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return notImplemented(*this);
}
SQLRETURN ODBCStatement::sqlSetCursorName(SQLWCHAR* name, SQLSMALLINT length) {
    return guardedCall(*this, [&] { return cursor_->setName(name, length); });
}
SQLRETURN ODBCStatement::sqlGetCursorName(SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr) {
    return guardedCall(*this, [&] {
        SQLRETURN rc = cursor_->copyName(name, bufferLength, nameLengthPtr);
        return rc == SQL_SUCCESS_WITH_INFO ? retSqlError(MYERR_01004) : rc;
    });
}
SQLRETURN ODBCStatement::sqlBulkOperations(SQLUSMALLINT) { return notImplemented(*this); }
SQLRETURN ODBCStatement::sqlSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) { return notImplemented(*this); }

}  // namespace quintrel
