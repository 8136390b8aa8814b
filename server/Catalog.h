// Catalog listings from SQLite's metadata, and the result sets of the catalog calls in ODBC layouts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ColumnTypes.h"
#include "Database.h"
#include "Results.h"

namespace quintrel::devserver::catalog {

struct TableEntry {
    std::string database;
    std::string name;
    std::string comment;
    bool view = false;
};

struct ColumnEntry {
    std::string name;
    std::string declared;  // declared type of the dialect ("VARCHAR(20)", "struct<a:int>")
    ColumnType type;
    bool notNull = false;
    std::optional<std::string> defaultValue;
    std::string comment;
    int position = 0;  // from 1
};

// (name, comment) of every database.
std::vector<std::pair<std::string, std::string>> listDatabases(const DataDirectory& data);
std::vector<TableEntry> listTables(const DataDirectory& data, const std::string& databasePattern,
                                   const std::string& tablePattern);
std::vector<ColumnEntry> listColumns(const DataDirectory& data, const std::string& database,
                                     const std::string& table);

// A name argument of a catalog call: absent means "all"; an empty schema means the current database.
using NameArg = std::optional<std::string>;

std::unique_ptr<TableResult> tables(const DataDirectory& data, const NameArg& schema, const NameArg& table,
                                    const std::optional<std::vector<std::string>>& types,
                                    const std::string& currentDatabase);
std::unique_ptr<TableResult> columns(const DataDirectory& data, const NameArg& schema, const NameArg& table,
                                     const NameArg& column, const std::string& currentDatabase);
std::unique_ptr<TableResult> procedures(const DataDirectory& data, const NameArg& schema,
                                        const NameArg& procedure, const std::string& currentDatabase);
std::unique_ptr<TableResult> procedureColumns(const DataDirectory& data, const NameArg& schema,
                                              const NameArg& procedure, const NameArg& column,
                                              const std::string& currentDatabase);
std::unique_ptr<TableResult> statistics(const DataDirectory& data, const NameArg& schema,
                                        const NameArg& table, int unique, const std::string& currentDatabase);
std::unique_ptr<TableResult> primaryKeys(const DataDirectory& data, const NameArg& schema,
                                         const NameArg& table, const std::string& currentDatabase);
// The listings of a server of the standard service: GetColumns with java.sql.Types codes and the standard
// type names, the keys (SQLite's primary and foreign keys), and the functions (`functionNames`, no
// schema, returning a value) with the procedures of the matching databases (result unknown).
std::unique_ptr<TableResult> standardColumns(const DataDirectory& data, const NameArg& schema,
                                             const NameArg& table, const NameArg& column,
                                             const std::string& currentDatabase);
std::unique_ptr<TableResult> standardPrimaryKeys(const DataDirectory& data, const NameArg& schema,
                                                 const NameArg& table, const std::string& currentDatabase);
std::unique_ptr<TableResult> crossReference(const DataDirectory& data, const NameArg& parentSchema,
                                            const NameArg& parentTable, const NameArg& foreignSchema,
                                            const NameArg& foreignTable, const std::string& currentDatabase);
std::unique_ptr<TableResult> standardFunctions(const DataDirectory& data, const NameArg& schema,
                                               const NameArg& function,
                                               const std::vector<std::string>& functionNames);
std::unique_ptr<TableResult> typeInfo(int dataType);
std::unique_ptr<TableResult> schemas(const DataDirectory& data, const NameArg& schema);
std::unique_ptr<TableResult> catalogs();
std::unique_ptr<TableResult> tableTypes();
std::unique_ptr<TableResult> functions();
std::unique_ptr<TableResult> crossReference();

// Answers of SHOW DATABASES, SHOW TABLES and DESCRIBE.
std::unique_ptr<TableResult> showDatabases(const DataDirectory& data, const std::string& pattern);
std::unique_ptr<TableResult> showTables(const DataDirectory& data, const std::string& database,
                                        const std::string& pattern);
std::unique_ptr<TableResult> describe(const DataDirectory& data, const std::string& database,
                                      const std::string& table);

}  // namespace quintrel::devserver::catalog
