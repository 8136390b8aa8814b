// Column layouts of the catalog functions the driver answers with an empty result.
#pragma once

#include <cstddef>

#include "HiveClient2/HiveResultSet.h"

extern const HiveColumnSpec HIVE_PRIMARY_KEYS_LAYOUT[];
extern const size_t HIVE_PRIMARY_KEYS_COLUMNS;  // 6
extern const HiveColumnSpec HIVE_FOREIGN_KEYS_LAYOUT[];
extern const size_t HIVE_FOREIGN_KEYS_COLUMNS;  // 14
extern const HiveColumnSpec HIVE_SPECIAL_COLUMNS_LAYOUT[];
extern const size_t HIVE_SPECIAL_COLUMNS_COLUMNS;  // 8
extern const HiveColumnSpec HIVE_COLUMN_PRIVILEGES_LAYOUT[];
extern const size_t HIVE_COLUMN_PRIVILEGES_COLUMNS;  // 8
extern const HiveColumnSpec HIVE_TABLE_PRIVILEGES_LAYOUT[];
extern const size_t HIVE_TABLE_PRIVILEGES_COLUMNS;  // 7
// The standard dialect's answers where its service has no listing.
extern const HiveColumnSpec HIVE_PROCEDURE_COLUMNS_LAYOUT[];
extern const size_t HIVE_PROCEDURE_COLUMNS_COLUMNS;  // 19
extern const HiveColumnSpec HIVE_STATISTICS_LAYOUT[];
extern const size_t HIVE_STATISTICS_COLUMNS;  // 13
