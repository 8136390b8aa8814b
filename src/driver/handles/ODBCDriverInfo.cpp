/*
 * Holds the fixed answers the driver gives to SQLGetInfo, one row per information-type number, and
 * loads them into an ODBCDriverInfo's attribute store when one is built. A text row carries a
 * UTF-16 literal and a zero number. A numeric row carries a null text and the number, typed as 16,
 * 32 or 64 bits. The capability masks at the top are built from the ODBC header constants so that
 * the rows that report the cursor's abilities agree with one another. table() exposes the whole
 * array and its length, repeated types included, and the constructor passes both straight to the
 * store.
 */
#include "driver/handles/ODBCDriverInfo.h"

namespace quintrel {
namespace {

// The cursor is forward-only and read-only: SQLSetPos positions and refreshes within the rowset (so
// SQLGetData reads any row of a block), and SQLBulkOperations adds rows.
constexpr SQLUINTEGER kPosOperations = SQL_POS_POSITION | SQL_POS_REFRESH;
// Reported as SQL_GETDATA_EXTENSIONS. SQLGetData may be called for any column, in any order, on
// columns that are also bound, and on a row of a block cursor. Under ODBC, SQL_GD_BLOCK applies to
// the row that SQLSetPos positions, which is why it goes together with SQL_POS_POSITION in
// kPosOperations. Changing one of the two means reviewing the other.
constexpr SQLUINTEGER kGetDataExtensions = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND;
// Reported as SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1. It allows only next-row fetching, which matches
// the fetch-direction row's 0x1 and the scroll-options row's 1. Its lock type matches the
// SQL_LOCK_TYPES row, and its SQLSetPos operations are those of kPosOperations plus bulk add. The
// keyset and dynamic rows report 0, so any change to what the cursor can do must be made in these
// rows together.
constexpr SQLUINTEGER kForwardOnly1 =
    SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_BULK_ADD;

// SQLGetInfo answers by information type; for a type listed twice the first row wins.
// SQL_STATIC_CURSOR_ATTRIBUTES1 reports scrolling (SQL_CA1_NEXT, ABSOLUTE, RELATIVE) so that unixODBC does
// not put its cursor library in front of the driver for applications that ask for one "if needed" (PDO):
// that library refuses SQLGetData on a forward-only cursor. A static cursor is never granted (the cursor type
// stays forward-only, 01S02), so the scrolling is never in effect.
const attrRow kDriverInformation[] = {
    {2, AttrType::WText, u"", 0, nullptr},                             // SQL_DATA_SOURCE_NAME
    {6, AttrType::WText, u"Zelmor Quintrel ODBC Driver", 0, nullptr},  // SQL_DRIVER_NAME
    {7, AttrType::WText, u"4.3.3.1005", 0, nullptr},                   // SQL_DRIVER_VER
    {8, AttrType::UInt32, nullptr, 0x1, nullptr},                      // SQL_FETCH_DIRECTION: next only
    {10, AttrType::WText, u"03.52", 0, nullptr},                       // SQL_ODBC_VER
    {11, AttrType::WText, u"N", 0, nullptr},                           // SQL_ROW_UPDATES
    {13, AttrType::WText, u"", 0, nullptr},                            // SQL_SERVER_NAME
    {14, AttrType::WText, u"\\", 0, nullptr},                          // SQL_SEARCH_PATTERN_ESCAPE
    {16, AttrType::WText, u"", 0, nullptr},                            // SQL_DATABASE_NAME
    {17, AttrType::WText, u"Quintrel", 0, nullptr},                    // SQL_DBMS_NAME
    {18, AttrType::WText, u"2.0.0", 0, nullptr},                       // SQL_DBMS_VER
    {19, AttrType::WText, u"Y", 0, nullptr},                           // SQL_ACCESSIBLE_TABLES
    {20, AttrType::WText, u"Y", 0, nullptr},                           // SQL_ACCESSIBLE_PROCEDURES
    {21, AttrType::WText, u"Y", 0, nullptr},                           // SQL_PROCEDURES
    {23, AttrType::UInt16, nullptr, 1, nullptr},                       // SQL_CURSOR_COMMIT_BEHAVIOR
    {24, AttrType::UInt16, nullptr, 2, nullptr},                       // SQL_CURSOR_ROLLBACK_BEHAVIOR
    {25, AttrType::WText, u"N", 0, nullptr},                           // SQL_DATA_SOURCE_READ_ONLY
    {27, AttrType::WText, u"Y", 0, nullptr},                           // SQL_EXPRESSIONS_IN_ORDERBY
    {28, AttrType::UInt16, nullptr, 2, nullptr},                       // SQL_IDENTIFIER_CASE
    {29, AttrType::WText, u"`", 0, nullptr},                           // SQL_IDENTIFIER_QUOTE_CHAR
    {30, AttrType::UInt16, nullptr, 0x80, nullptr},                    // SQL_MAX_COLUMN_NAME_LEN
    {32, AttrType::UInt16, nullptr, 0x80, nullptr},                    // SQL_MAX_SCHEMA_NAME_LEN
    {34, AttrType::UInt16, nullptr, 0x80, nullptr},                    // SQL_MAX_CATALOG_NAME_LEN
    {35, AttrType::UInt16, nullptr, 0x80, nullptr},                    // SQL_MAX_TABLE_NAME_LEN
    {36, AttrType::WText, u"N", 0, nullptr},                           // SQL_MULT_RESULT_SETS
    {37, AttrType::WText, u"N", 0, nullptr},                           // SQL_MULTIPLE_ACTIVE_TXN
    {38, AttrType::WText, u"Y", 0, nullptr},                           // SQL_OUTER_JOINS
    {39, AttrType::WText, u"schema", 0, nullptr},                      // SQL_SCHEMA_TERM
    {40, AttrType::WText, u"procedure", 0, nullptr},                   // SQL_PROCEDURE_TERM
    {41, AttrType::WText, u".", 0, nullptr},                           // SQL_CATALOG_NAME_SEPARATOR
    {42, AttrType::WText, u"", 0, nullptr},                            // SQL_CATALOG_TERM
    {44, AttrType::UInt32, nullptr, 1, nullptr},                       // SQL_SCROLL_OPTIONS
    {45, AttrType::WText, u"table", 0, nullptr},                       // SQL_TABLE_TERM
    {47, AttrType::WText, u"", 0, nullptr},                            // SQL_USER_NAME
    {48, AttrType::UInt32, nullptr, 1, nullptr},                       // SQL_CONVERT_FUNCTIONS
    {49, AttrType::UInt32, nullptr, 0xFFFFFF, nullptr},                // SQL_NUMERIC_FUNCTIONS
    {50, AttrType::UInt32, nullptr, 0xDF7FFF, nullptr},                // SQL_STRING_FUNCTIONS
    {51, AttrType::UInt32, nullptr, 7, nullptr},                       // SQL_SYSTEM_FUNCTIONS
    {52, AttrType::UInt32, nullptr, 0x1FFFFF, nullptr},                // SQL_TIMEDATE_FUNCTIONS
    {53, AttrType::UInt32, nullptr, 0xA071BF, nullptr},                // SQL_CONVERT_BIGINT
    {56, AttrType::UInt32, nullptr, 0xA3EDB9, nullptr},                // SQL_CONVERT_CHAR
    {57, AttrType::UInt32, nullptr, 0xA2CDA9, nullptr},                // SQL_CONVERT_DATE
    {58, AttrType::UInt32, nullptr, 0x71BF, nullptr},                  // SQL_CONVERT_DECIMAL
    {59, AttrType::UInt32, nullptr, 0xA071BF, nullptr},                // SQL_CONVERT_DOUBLE
    {60, AttrType::UInt32, nullptr, 0xA071B9, nullptr},                // SQL_CONVERT_FLOAT
    {61, AttrType::UInt32, nullptr, 0xA071BF, nullptr},                // SQL_CONVERT_INTEGER
    {63, AttrType::UInt32, nullptr, 0x71BF, nullptr},                  // SQL_CONVERT_NUMERIC
    {65, AttrType::UInt32, nullptr, 0xA071BF, nullptr},                // SQL_CONVERT_SMALLINT
    {66, AttrType::UInt32, nullptr, 0xA34DA9, nullptr},                // SQL_CONVERT_TIME
    {68, AttrType::UInt32, nullptr, 0xA071BF, nullptr},                // SQL_CONVERT_TINYINT
    {70, AttrType::UInt32, nullptr, 0xA3EDB9, nullptr},                // SQL_CONVERT_VARCHAR
    {72, AttrType::UInt32, nullptr, 0xF, nullptr},                     // SQL_TXN_ISOLATION_OPTION
    {73, AttrType::WText, u"N", 0, nullptr},                           // SQL_INTEGRITY
    {74, AttrType::UInt16, nullptr, 2, nullptr},                       // SQL_CORRELATION_NAME
    {75, AttrType::UInt16, nullptr, 1, nullptr},                       // SQL_NON_NULLABLE_COLUMNS
    {77, AttrType::WText, u"03.52", 0, nullptr},                       // SQL_DRIVER_ODBC_VER
    {79, AttrType::UInt32, nullptr, kPosOperations, nullptr},          // SQL_POS_OPERATIONS
    {80, AttrType::UInt32, nullptr, 0, nullptr},                       // SQL_POSITIONED_STATEMENTS
    {81, AttrType::UInt32, nullptr, kGetDataExtensions, nullptr},      // SQL_GETDATA_EXTENSIONS
    {85, AttrType::UInt16, nullptr, 1, nullptr},                       // SQL_NULL_COLLATION
    {86, AttrType::UInt32, nullptr, 1, nullptr},                       // SQL_ALTER_TABLE
    {87, AttrType::WText, u"Y", 0, nullptr},                           // SQL_COLUMN_ALIAS
    {88, AttrType::UInt16, nullptr, 3, nullptr},                       // SQL_GROUP_BY
    {89, AttrType::WText,
     u"ACCESSIBLE,ANALYZE,ASENSITIVE,BEFORE,BIGINT,BINARY,BLOB,CALL,CHANGE,CONDITION,DATABASE,    "
     u"DATABASES,DAY_HOUR,DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DELAYED,DETERMINISTIC,DISTINCTROW,    "
     u"DIV,DUAL,EACH,ELSEIF,ENCLOSED,ESCAPED,EXIT,EXPLAIN,FLOAT4,FLOAT8,FORCE,FULLTEXT,GENERAL,GET,    "
     u"HIGH_PRIORITY,HOUR_MICROSECON",
     0, nullptr},                                         // SQL_KEYWORDS
    {90, AttrType::WText, u"Y", 0, nullptr},              // SQL_ORDER_BY_COLUMNS_IN_SELECT
    {91, AttrType::UInt32, nullptr, 0x1F, nullptr},       // SQL_SCHEMA_USAGE
    {93, AttrType::UInt16, nullptr, 2, nullptr},          // SQL_QUOTED_IDENTIFIER_CASE
    {94, AttrType::WText, u"", 0, nullptr},               // SQL_SPECIAL_CHARACTERS
    {95, AttrType::UInt32, nullptr, 0x1F, nullptr},       // SQL_SUBQUERIES
    {96, AttrType::UInt32, nullptr, 3, nullptr},          // SQL_UNION
    {103, AttrType::WText, u"N", 0, nullptr},             // SQL_MAX_ROW_SIZE_INCLUDES_LONG
    {111, AttrType::WText, u"N", 0, nullptr},             // SQL_NEED_LONG_DATA_LEN
    {113, AttrType::WText, u"Y", 0, nullptr},             // SQL_LIKE_ESCAPE_CLAUSE
    {114, AttrType::UInt16, nullptr, 1, nullptr},         // SQL_CATALOG_LOCATION
    {115, AttrType::UInt32, nullptr, 0x7B, nullptr},      // SQL_OJ_CAPABILITIES
    {118, AttrType::UInt32, nullptr, 1, nullptr},         // SQL_SQL_CONFORMANCE
    {119, AttrType::UInt32, nullptr, 7, nullptr},         // SQL_DATETIME_LITERALS
    {120, AttrType::UInt32, nullptr, 2, nullptr},         // SQL_BATCH_ROW_COUNT
    {121, AttrType::UInt32, nullptr, 0xF, nullptr},       // SQL_BATCH_SUPPORT
    {132, AttrType::UInt32, nullptr, 1, nullptr},         // SQL_CREATE_TABLE
    {152, AttrType::UInt32, nullptr, 1, nullptr},         // SQL_ODBC_INTERFACE_CONFORMANCE
    {153, AttrType::UInt32, nullptr, 2, nullptr},         // SQL_PARAM_ARRAY_ROW_COUNTS
    {154, AttrType::UInt32, nullptr, 2, nullptr},         // SQL_PARAM_ARRAY_SELECTS
    {155, AttrType::UInt32, nullptr, 7, nullptr},         // SQL_SQL92_DATETIME_FUNCTIONS
    {158, AttrType::UInt32, nullptr, 0x1FF0, nullptr},    // SQL_SQL92_GRANT
    {159, AttrType::UInt32, nullptr, 0x3F, nullptr},      // SQL_SQL92_NUMERIC_VALUE_FUNCTIONS
    {160, AttrType::UInt32, nullptr, 0x3E07, nullptr},    // SQL_SQL92_PREDICATES
    {161, AttrType::UInt32, nullptr, 0x1D2, nullptr},     // SQL_SQL92_RELATIONAL_JOIN_OPERATORS
    {162, AttrType::UInt32, nullptr, 0x7F80, nullptr},    // SQL_SQL92_REVOKE
    {163, AttrType::UInt32, nullptr, 0xF, nullptr},       // SQL_SQL92_ROW_VALUE_CONSTRUCTOR
    {164, AttrType::UInt32, nullptr, 0xFF, nullptr},      // SQL_SQL92_STRING_FUNCTIONS
    {165, AttrType::UInt32, nullptr, 0xF, nullptr},       // SQL_SQL92_VALUE_EXPRESSIONS
    {166, AttrType::UInt32, nullptr, 2, nullptr},         // SQL_STANDARD_CLI_CONFORMANCE
    {167, AttrType::UInt32, nullptr, 0x7, nullptr},       // SQL_STATIC_CURSOR_ATTRIBUTES1 (see above)
    {168, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_STATIC_CURSOR_ATTRIBUTES2
    {169, AttrType::UInt32, nullptr, 0x7F, nullptr},      // SQL_AGGREGATE_FUNCTIONS
    {172, AttrType::UInt32, nullptr, 1, nullptr},         // SQL_INSERT_STATEMENT
    {173, AttrType::UInt32, nullptr, 0xA00101, nullptr},  // SQL_CONVERT_GUID
    {10002, AttrType::WText, u"", 0, nullptr},            // SQL_DESCRIBE_PARAMETER
    {10003, AttrType::WText, u"N", 0, nullptr},           // SQL_CATALOG_NAME: not usable in SQL
    {10004, AttrType::WText, u"", 0, nullptr},            // SQL_COLLATION_SEQ
    {10005, AttrType::UInt16, nullptr, 0x80, nullptr},    // SQL_MAX_IDENTIFIER_LEN
    {0, AttrType::UInt16, nullptr, 0, nullptr},           // SQL_MAX_DRIVER_CONNECTIONS
    {1, AttrType::UInt16, nullptr, 0, nullptr},           // SQL_MAX_CONCURRENT_ACTIVITIES
    {3, AttrType::UInt64, nullptr, 0, nullptr},           // SQL_DRIVER_HDBC
    {4, AttrType::UInt64, nullptr, 0, nullptr},           // SQL_DRIVER_HENV
    {5, AttrType::UInt64, nullptr, 0, nullptr},           // SQL_DRIVER_HSTMT
    {9, AttrType::UInt16, nullptr, 0, nullptr},           // SQL_ODBC_API_CONFORMANCE
    {22, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_CONCAT_NULL_BEHAVIOR
    {26, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_DEFAULT_TXN_ISOLATION
    {31, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_MAX_CURSOR_NAME_LEN
    {33, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_MAX_PROCEDURE_NAME_LEN
    {46, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_TXN_CAPABLE
    {54, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CONVERT_BINARY
    {55, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CONVERT_BIT
    {62, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CONVERT_LONGVARCHAR
    {64, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CONVERT_REAL
    {67, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CONVERT_TIMESTAMP
    {69, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CONVERT_VARBINARY
    {71, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CONVERT_LONGVARBINARY
    {82, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_BOOKMARK_PERSISTENCE
    {84, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_FILE_USAGE
    {92, AttrType::UInt32, nullptr, 0, nullptr},          // SQL_CATALOG_USAGE
    {97, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_MAX_COLUMNS_IN_GROUP_BY
    {98, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_MAX_COLUMNS_IN_INDEX
    {99, AttrType::UInt16, nullptr, 0, nullptr},          // SQL_MAX_COLUMNS_IN_ORDER_BY
    {100, AttrType::UInt16, nullptr, 0, nullptr},         // SQL_MAX_COLUMNS_IN_SELECT
    {101, AttrType::UInt16, nullptr, 0, nullptr},         // SQL_MAX_COLUMNS_IN_TABLE
    {102, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_MAX_INDEX_SIZE
    {104, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_MAX_ROW_SIZE
    {105, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_MAX_STATEMENT_LEN
    {106, AttrType::UInt16, nullptr, 0, nullptr},         // SQL_MAX_TABLES_IN_SELECT
    {107, AttrType::UInt16, nullptr, 0, nullptr},         // SQL_MAX_USER_NAME_LEN
    {108, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_MAX_CHAR_LITERAL_LEN
    {109, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_TIMEDATE_ADD_INTERVALS
    {110, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_TIMEDATE_DIFF_INTERVALS
    {112, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_MAX_BINARY_LITERAL_LEN
    {116, AttrType::UInt16, nullptr, 0, nullptr},         // SQL_ACTIVE_ENVIRONMENTS
    {117, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_ALTER_DOMAIN
    {123, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CONVERT_INTERVAL_DAY_TIME
    {124, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CONVERT_INTERVAL_YEAR_MONTH
    {127, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CREATE_ASSERTION
    {128, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CREATE_CHARACTER_SET
    {129, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CREATE_COLLATION
    {130, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CREATE_DOMAIN
    {131, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CREATE_SCHEMA
    {133, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_CREATE_TRANSLATION
    {135, AttrType::UInt64, nullptr, 0, nullptr},         // SQL_DRIVER_HDESC
    {136, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_ASSERTION
    {137, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_CHARACTER_SET
    {138, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_COLLATION
    {139, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_DOMAIN
    {140, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_SCHEMA
    {141, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_TABLE
    {142, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_TRANSLATION
    {143, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DROP_VIEW
    {144, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DYNAMIC_CURSOR_ATTRIBUTES1
    {145, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DYNAMIC_CURSOR_ATTRIBUTES2
    {146, AttrType::UInt32, nullptr, kForwardOnly1, nullptr},  // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1
    {147, AttrType::UInt32, nullptr, 1, nullptr},         // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: read-only
    {148, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_INDEX_KEYWORDS
    {149, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_INFO_SCHEMA_VIEWS
    {150, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_KEYSET_CURSOR_ATTRIBUTES1
    {151, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_KEYSET_CURSOR_ATTRIBUTES2
    {156, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_SQL92_FOREIGN_KEY_DELETE_RULE
    {157, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_SQL92_FOREIGN_KEY_UPDATE_RULE
    {170, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DDL_INDEX
    {10001, AttrType::UInt32, nullptr, 0, nullptr},       // SQL_CURSOR_SENSITIVITY
    {10021, AttrType::UInt32, nullptr, 0, nullptr},       // SQL_ASYNC_MODE
    {10022, AttrType::UInt32, nullptr, 0, nullptr},       // SQL_MAX_ASYNC_CONCURRENT_STATEMENTS
    {10023, AttrType::UInt32, nullptr, 0, nullptr},       // SQL_ASYNC_DBC_FUNCTIONS
    {12, AttrType::UInt16, nullptr, SQL_OSCC_COMPLIANT, nullptr},      // SQL_ODBC_SAG_CLI_CONFORMANCE
    {15, AttrType::UInt16, nullptr, SQL_OSC_MINIMUM, nullptr},         // SQL_ODBC_SQL_CONFORMANCE
    {43, AttrType::UInt32, nullptr, SQL_SCCO_READ_ONLY, nullptr},      // SQL_SCROLL_CONCURRENCY
    {76, AttrType::UInt64, nullptr, 0, nullptr},                       // SQL_DRIVER_HLIB
    {78, AttrType::UInt32, nullptr, SQL_LCK_NO_CHANGE, nullptr},       // SQL_LOCK_TYPES
    {83, AttrType::UInt32, nullptr, 0, nullptr},                       // SQL_STATIC_SENSITIVITY
    {122, AttrType::UInt32, nullptr, 0, nullptr},                      // SQL_CONVERT_WCHAR
    {125, AttrType::UInt32, nullptr, 0, nullptr},                      // SQL_CONVERT_WLONGVARCHAR
    {126, AttrType::UInt32, nullptr, 0, nullptr},                      // SQL_CONVERT_WVARCHAR
    {134, AttrType::UInt32, nullptr, 0, nullptr},                      // SQL_CREATE_VIEW
    {10000, AttrType::WText, u"1995", 0, nullptr},                     // SQL_XOPEN_CLI_YEAR
    {39, AttrType::WText, u"schema", 0, nullptr},         // SQL_SCHEMA_TERM
    {91, AttrType::UInt32, nullptr, 0x1F, nullptr},       // SQL_SCHEMA_USAGE
    {119, AttrType::UInt32, nullptr, 0, nullptr},         // SQL_DATETIME_LITERALS
};

}  // namespace

// Returns the array and writes its element count, which sizeof computes at compile time, so adding
// or removing a row needs no other edit. The count includes every row whose information type
// repeats, so callers see all of them and not one per type. The array has static storage duration:
// the pointer stays valid for the life of the program and is never freed by callers.
const attrRow* ODBCDriverInfo::table(int& count) {
    // The table has a few hundred rows at most, well within int.
    count = static_cast<int>(sizeof(kDriverInformation) / sizeof(kDriverInformation[0]));
    return kDriverInformation;
}

// Each instance is filled from the same shared table, with the rows passed in table order.
ODBCDriverInfo::ODBCDriverInfo() {
    int count = 0;
    // table() must run before initialize(), because it is what writes the row count. count starts
    // at 0, so the store would receive no rows if that write were skipped.
    const attrRow* rows = table(count);
    // The length comes from count and not from a terminator row, because the table has none. The
    // row with type 0 is a real entry, SQL_MAX_DRIVER_CONNECTIONS, so it cannot serve as an end
    // marker.
    attributes_.initialize(rows, count);
}

}  // namespace quintrel
