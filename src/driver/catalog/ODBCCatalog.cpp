#include "driver/catalog/ODBCCatalog.h"

#include "driver/statement/ODBCStatement.h"

namespace quintrel {

SQLRETURN ODBCCatalog::sqlTables(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlColumns(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlColumnPrivileges(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlForeignKeys(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlGetTypeInfo(SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlPrimaryKeys(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlProcedureColumns(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlProcedures(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlSpecialColumns(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlStatistics(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

SQLRETURN ODBCCatalog::sqlTablePrivileges(SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    // Catalog functions post their diagnostics on the statement.
    return stmt_->retSqlError(MYERR_HYC00);
}

}  // namespace quintrel
