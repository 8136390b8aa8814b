// The statement handle.
#pragma once

#include <memory>

#include "driver/catalog/ODBCCatalog.h"
#include "driver/connection/ODBCCursor.h"
#include "driver/descriptors/OdbcDesc.h"
#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCConnector;

class ODBCStatement : public OdbcObject {
public:
    explicit ODBCStatement(ODBCConnector* connection);
    ~ODBCStatement() override;

    SQLRETURN sqlAllocStmt();
    SQLRETURN sqlExecDirect(SQLWCHAR* text, SQLINTEGER length);
    SQLRETURN sqlPrepare(SQLWCHAR* text, SQLINTEGER length);
    SQLRETURN sqlExecute();
    SQLRETURN sqlNumResultCols(SQLSMALLINT* countPtr);
    SQLRETURN sqlRowCount(SQLLEN* rowCountPtr);
    SQLRETURN sqlMoreResults();
    SQLRETURN sqlNumParams(SQLSMALLINT* countPtr);
    SQLRETURN sqlCancel();
    SQLRETURN sqlFreeStmt(SQLUSMALLINT option);
    SQLRETURN sqlCloseCursor();
    SQLRETURN sqlSetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
    SQLRETURN sqlGetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                             SQLINTEGER* stringLengthPtr);
    SQLRETURN sqlSetStmtOption(SQLUSMALLINT option, SQLULEN value);
    SQLRETURN sqlGetStmtOption(SQLUSMALLINT option, SQLPOINTER value);
    SQLRETURN sqlParamOptions(SQLULEN rowCount, SQLULEN* rowIndexPtr);
    SQLRETURN sqlParamData(SQLPOINTER* valuePtr);
    SQLRETURN sqlPutData(SQLPOINTER data, SQLLEN length);
    SQLRETURN sqlFetch();
    SQLRETURN sqlFetchScroll(SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN sqlExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCountPtr,
                               SQLUSMALLINT* rowStatusArray);
    SQLRETURN sqlGetData(SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER target, SQLLEN bufferLength,
                         SQLLEN* indicatorPtr);
    SQLRETURN sqlSetCursorName(SQLWCHAR* name, SQLSMALLINT length);
    SQLRETURN sqlGetCursorName(SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr);
    SQLRETURN sqlBulkOperations(SQLUSMALLINT operation);
    SQLRETURN sqlSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lockType);

    ODBCConnector* connection() const { return connection_; }
    OdbcArd* ard() const { return ard_.get(); }
    OdbcIrd* ird() const { return ird_.get(); }
    OdbcApd* apd() const { return apd_.get(); }
    OdbcIpd* ipd() const { return ipd_.get(); }
    ODBCCatalog* catalog() const { return catalog_.get(); }
    ODBCCursor* cursor() const { return cursor_.get(); }
    // SQL_ATTR_MAX_ROWS as the SQL processor applies it.
    void setMaxRows(SQLULEN maxRows) { maxRows_ = maxRows; }
    SQLULEN maxRows() const { return maxRows_; }

private:
    ODBCConnector* connection_;
    std::unique_ptr<OdbcArd> ard_;
    std::unique_ptr<OdbcIrd> ird_;
    std::unique_ptr<OdbcApd> apd_;
    std::unique_ptr<OdbcIpd> ipd_;
    std::unique_ptr<ODBCCatalog> catalog_;
    std::unique_ptr<ODBCCursor> cursor_;
    SQLULEN maxRows_ = 0;
};

}  // namespace quintrel
