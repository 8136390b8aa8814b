#include "driver/connection/ODBCTransaction.h"

#include "driver/connection/ClientFacade.h"
#include "driver/connection/ODBCConnector.h"

namespace quintrel {

SQLRETURN ODBCTransaction::commitTran() {
    return run(u"commit", u"transaction fail to commit");
}

SQLRETURN ODBCTransaction::rollbackTran() {
    return run(u"rollback", u"transaction fail to rollback");
}

SQLRETURN ODBCTransaction::run(const char16_t* statement, const char16_t* failure) {
    _hive_err_info& error = connector_->clientError();
    // The server's reason is logged by the client library; the record keeps the fixed text.
    if (clientFacade().execute(operation_, statement, nullptr, 0, 0, &error, MAX_HIVE_ERR_MSG_LEN, 0) ==
        HIVE_ERROR) {
        THROW_ODBC(MYERR_HY000, failure);
    }
    return SQL_SUCCESS;
}

}  // namespace quintrel
