// The standard listings behind SQLColumns, SQLPrimaryKeys, SQLForeignKeys and SQLProcedures in their ODBC
// layouts, and the values the driver derives in them.
#pragma once

#include <cstdint>
#include <string>

#include "HiveClient2/HiveDialect.h"
#include "HiveClient2/HiveType.h"

// GetColumns as the 18 SQLColumns columns (the standard listing's SCOPE_* and later columns dropped).
const HiveLayout& hiveColumnsLayout();
// GetPrimaryKeys as the 6 SQLPrimaryKeys columns.
const HiveLayout& hivePrimaryKeysLayout();
// GetCrossReference as the 14 SQLForeignKeys columns.
const HiveLayout& hiveForeignKeysLayout();
// GetFunctions as the 8 SQLProcedures columns; the parameter and result-set counts are NULL.
const HiveLayout& hiveProceduresLayout();

// The HiveType of a listed type name ("varchar(20)", "DECIMAL(10,2)", "array<int>", any case); HT_UNKNOWN
// for a name the library does not know.
HiveType hiveTypeOfTypeName(const std::string& typeName);
// The HiveType of a java.sql.Types code (what standard listings give as DATA_TYPE); HT_UNKNOWN for others.
HiveType hiveTypeOfJdbcType(int64_t code);

// In rows of hiveColumnsLayout: DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX,
// SQL_DATA_TYPE, SQL_DATETIME_SUB and CHAR_OCTET_LENGTH as `describe` (the driver) describes a column of the
// listed type; STRING's size is stringLength. TYPE_NAME decides (DATA_TYPE where the name is unknown).
void typeColumnListing(quintrel::cli::TRowSet& rows, HiveDescribeType describe, int64_t stringLength);
// In SQLGetTypeInfo rows: DATA_TYPE, COLUMN_SIZE, MINIMUM_SCALE, MAXIMUM_SCALE, SQL_DATA_TYPE,
// SQL_DATETIME_SUB and NUM_PREC_RADIX the same way, for the largest column of each listed type.
void typeInfoListing(quintrel::cli::TRowSet& rows, HiveDescribeType describe, int64_t stringLength);
// In rows of hiveProceduresLayout: PROCEDURE_TYPE from the listed FUNCTION_TYPE. A function that returns a
// value or a table is SQL_PT_FUNCTION; anything else SQL_PT_UNKNOWN.
void procedureTypesOfFunctions(quintrel::cli::TRowSet& rows);
