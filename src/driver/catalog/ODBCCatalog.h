// The catalog functions of a statement. Each leaves its answer where a query leaves its result: in the
// statement's result-set slot, with the IRD describing the columns. Diagnostics go to the statement.
#pragma once

#include <string>
#include <vector>

#include "driver/catalog/CatalogText.h"
#include "driver/handles/OdbcObject.h"

class HiveResultSet;

namespace quintrel {

class ODBCStatement;

class ODBCCatalog : public OdbcObject {
  public:
    explicit ODBCCatalog(ODBCStatement* stmt);

    SQLRETURN sqlTables(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                        SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                        SQLWCHAR* tableType, SQLSMALLINT typeLength);
    SQLRETURN sqlColumns(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                         SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                         SQLSMALLINT columnLength);
    SQLRETURN sqlColumnPrivileges(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                  SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                                  SQLWCHAR* column, SQLSMALLINT columnLength);
    SQLRETURN sqlForeignKeys(SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLWCHAR* pkSchema,
                             SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable, SQLSMALLINT pkTableLength,
                             SQLWCHAR* fkCatalog, SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                             SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable, SQLSMALLINT fkTableLength);
    SQLRETURN sqlGetTypeInfo(SQLSMALLINT dataType);
    SQLRETURN sqlPrimaryKeys(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                             SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);
    SQLRETURN sqlProcedureColumns(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                  SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength,
                                  SQLWCHAR* column, SQLSMALLINT columnLength);
    SQLRETURN sqlProcedures(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                            SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength);
    // The identifier type, scope and nullable arguments are not used.
    SQLRETURN sqlSpecialColumns(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);
    SQLRETURN sqlStatistics(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                            SQLUSMALLINT unique, SQLUSMALLINT reserved);
    SQLRETURN sqlTablePrivileges(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                 SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);

    // Describes the new result in the IRD; SQL_ERROR (and no result) when it has no columns.
    SQLRETURN prepareResults();

  private:
    // Closes the statement's result and empties its IRD.
    void resetResults();
    // Runs one facade call with the slot and this object's error record, then describes its result.
    template <typename Call>
    SQLRETURN answer(const char* function, Call call);
    // Runs SQL text through the statement's own direct execution.
    SQLRETURN executeText(const WString& sql);
    // SQLTables against a server of the standard service: its listings instead of the system views.
    SQLRETURN standardTables(const CatalogArg& catalog, const CatalogArg& schema, const CatalogArg& table,
                             const CatalogArg& tableTypes, const std::vector<std::string>& types);
    [[noreturn]] void raiseClientError();

    ODBCStatement* statement;
    HiveResultSet** resultSlot;
    // The record the client library fills on failure, made by the first call.
    _hive_err_info& clientError();

    std::unique_ptr<_hive_err_info> clientError_;
};

}  // namespace quintrel
