// The catalog functions of a statement.
#pragma once

#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCStatement;

class ODBCCatalog : public OdbcObject {
public:
    explicit ODBCCatalog(ODBCStatement* stmt) : stmt_(stmt) {}

    SQLRETURN sqlTables(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                        SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* tableType, SQLSMALLINT typeLength);
    SQLRETURN sqlColumns(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                         SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength);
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
    SQLRETURN sqlSpecialColumns(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);
    SQLRETURN sqlStatistics(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                            SQLUSMALLINT unique, SQLUSMALLINT reserved);
    SQLRETURN sqlTablePrivileges(SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                 SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);

private:
    ODBCStatement* stmt_;
};

}  // namespace quintrel
