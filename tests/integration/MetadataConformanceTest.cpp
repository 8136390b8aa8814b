// Column descriptions and catalog results as ODBC defines them, in both server dialects: every metadata
// field of every column type through SQLDescribeCol, SQLColAttribute (and ODBC 2's SQLColAttributes), the
// implementation row descriptor, SQLColumns and SQLGetTypeInfo; the result column names of every catalog
// function and the special forms of SQLTables; SQLSetPos within a rowset; SQLGetInfo's cursor answers.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// One column of sample.all_types with its description by ODBC's definitions (StrColSize 4096).
struct TypeCase {
    // Selected in table order, so a case's index in cases() plus one is its result column number
    // in checkResultDescriptions.
    const char* column;
    // Expected from SQLDescribeCol, SQL_DESC_CONCISE_TYPE, ODBC 2's SQL_COLUMN_TYPE, the
    // descriptor, and DATA_TYPE of both SQLColumns and SQLGetTypeInfo.
    SQLSMALLINT concise;
    // SQL_DATETIME for the date, timestamp and time columns, the concise type otherwise; also
    // expected as SQL_DATA_TYPE in the catalog rows.
    SQLSMALLINT verbose;
    SQLSMALLINT code;  // SQL_DESC_DATETIME_INTERVAL_CODE, SQL_DATETIME_SUB (0: NULL)
    // Expected as SQLDescribeCol's size, SQL_DESC_LENGTH, ODBC 2's SQL_COLUMN_PRECISION and
    // SQLColumns' COLUMN_SIZE.
    SQLULEN size;
    SQLSMALLINT digits;  // -1: DECIMAL_DIGITS is NULL (SQLDescribeCol gives 0)
    // Checked as SQL_DESC_OCTET_LENGTH, ODBC 2's SQL_COLUMN_LENGTH, SQLGetDescRec's length and
    // SQLColumns' BUFFER_LENGTH.
    SQLLEN octets;       // transfer octet length
    // Checked through both SQL_DESC_DISPLAY_SIZE and ODBC 2's SQL_COLUMN_DISPLAY_SIZE.
    SQLLEN display;
    SQLSMALLINT precision;  // SQL_DESC_PRECISION
    // Checked as SQL_DESC_SCALE and as SQLGetDescRec's scale.
    SQLSMALLINT scale;
    SQLSMALLINT radix;     // 0: NULL
    const char* typeName;  // the SQLGetTypeInfo row
    // When false, the type's row is still matched by name, but its COLUMN_SIZE is not compared
    // with this column's declared size.
    bool fixedSize;        // SQLGetTypeInfo's COLUMN_SIZE is this column's size
};

// Checked in both dialects. For example, "price" is DECIMAL with size 10 and 2 digits, so
// SQLDescribeCol must give 10 and 2 and SQLColumns "10" and "2". "name" is sized by StrColSize, so
// its size is 4096 with 16384 transfer octets.
const TypeCase kTypes[] = {
    {"id", SQL_INTEGER, SQL_INTEGER, 0, 10, 0, 4, 11, 10, 0, 10, "INT", true},
    {"flag", SQL_BIT, SQL_BIT, 0, 1, -1, 1, 1, 1, 0, 0, "BOOLEAN", true},
    {"tiny", SQL_TINYINT, SQL_TINYINT, 0, 3, 0, 1, 4, 3, 0, 10, "TINYINT", true},
    {"small", SQL_SMALLINT, SQL_SMALLINT, 0, 5, 0, 2, 6, 5, 0, 10, "SMALLINT", true},
    {"big", SQL_BIGINT, SQL_BIGINT, 0, 19, 0, 8, 20, 19, 0, 10, "BIGINT", true},
    {"ratio", SQL_REAL, SQL_REAL, 0, 7, -1, 4, 14, 24, 0, 10, "FLOAT", true},
    {"amount", SQL_DOUBLE, SQL_DOUBLE, 0, 15, -1, 8, 24, 53, 0, 10, "DOUBLE", true},
    {"price", SQL_DECIMAL, SQL_DECIMAL, 0, 10, 2, 12, 12, 10, 2, 10, "DECIMAL", false},
    {"name", SQL_VARCHAR, SQL_VARCHAR, 0, 4096, -1, 16384, 4096, 0, 0, 0, "STRING", true},
    {"code", SQL_VARCHAR, SQL_VARCHAR, 0, 20, -1, 80, 20, 0, 0, 0, "VARCHAR", false},
    {"initials", SQL_CHAR, SQL_CHAR, 0, 3, -1, 12, 3, 0, 0, 0, "CHAR", false},
    {"birthday", SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE, 10, -1, 6, 10, 0, 0, 0, "DATE", true},
    {"updated", SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 29, 9, 16, 29, 9, 0, 0, "TIMESTAMP",
     true},
    {"payload", SQL_BINARY, SQL_BINARY, 0, 4096, -1, 4096, 8192, 0, 0, 0, "BINARY", true},
};
// Columns the standard service has no type of its own for are left out there.
const TypeCase kQuintrelOnly[] = {
    {"label", SQL_VARCHAR, SQL_VARCHAR, 0, 30, -1, 120, 30, 0, 0, 0, "VARCHAR2", false},
    {"alarm", SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME, 8, 0, 6, 8, 0, 0, 0, "TIME", true},
};

// Keeps the low byte of each code unit. That serves ASCII column names. `length` counts
// characters, as SQLDescribeColW reports it.
std::string narrow(const SQLWCHAR* text, SQLSMALLINT length) {
    std::string out;
    for (SQLSMALLINT i = 0; i < length; ++i) out += static_cast<char>(text[i]);
    return out;
}

// The unsigned char cast keeps toupper's argument in range for bytes above 127. It lets
// SQLGetTypeInfo's TYPE_NAME match typeName whatever case the server uses.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Decimal text, the form in which expected numbers are compared against catalog columns read as
// text.
std::string number(SQLLEN value) {
    return std::to_string(value);
}

// A fixture over a ServerSession in the driver's own dialect. StandardMetadata reruns the same
// checks in the HiveServer2 dialect by overriding standard(). All helpers work on the shared
// `stmt`.
class Metadata : public ServerSession {
  protected:
    // Decides whether kQuintrelOnly is added to the cases.
    virtual bool standard() const { return false; }

    // The select list and the column numbers follow this order: kTypes first, then the driver-only
    // columns.
    std::vector<TypeCase> cases() const {
        std::vector<TypeCase> all(std::begin(kTypes), std::end(kTypes));
        if (!standard()) all.insert(all.end(), std::begin(kQuintrelOnly), std::end(kQuintrelOnly));
        return all;
    }

    // Requires exactly SQL_SUCCESS. The -12345 sentinel shows in the failure message if the call
    // succeeds without writing the value.
    SQLLEN colAttribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN value = -12345;
        EXPECT_EQ(SQL_SUCCESS, SQLColAttributeW(stmt, column, field, nullptr, 0, nullptr, &value))
            << "field " << field << "\n"
            << diag();
        return value;
    }

    // The result column names.
    std::vector<std::string> names() {
        // A statement with no result gives zero, and so an empty vector.
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &count)) << diag();
        std::vector<std::string> out;
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
            // Names of 64 characters or more do not fit this buffer.
            SQLWCHAR name[64];
            SQLSMALLINT length = 0;
            EXPECT_EQ(SQL_SUCCESS,
                      SQLDescribeColW(stmt, i, name, 64, &length, nullptr, nullptr, nullptr, nullptr));
            // Column numbers start at 1, so out[0] is column 1.
            out.push_back(narrow(name, length));
        }
        return out;
    }

    // Column `name` of every row, by name ("NULL" for NULL).
    std::vector<std::string> column(const std::string& name) {
        const std::vector<std::string> all = names();
        const auto at = std::find(all.begin(), all.end(), name);
        EXPECT_NE(all.end(), at) << name;
        const size_t index = static_cast<size_t>(at - all.begin());
        std::vector<std::string> out;
        // Reading the rows consumes the result, so a second call on the same result finds no rows.
        for (const auto& row : fetchText()) out.push_back(row.at(index));
        return out;
    }

    // The rows of the current result as maps from column name to text.
    std::vector<std::map<std::string, std::string>> rowsByName() {
        const std::vector<std::string> all = names();
        std::vector<std::map<std::string, std::string>> out;
        for (const auto& row : fetchText()) {
            std::map<std::string, std::string> named;
            // If two columns share a name, the later column's value wins.
            for (size_t i = 0; i < all.size(); ++i) named[all[i]] = row.at(i);
            out.push_back(named);
        }
        return out;
    }

    void checkResultDescriptions();
    void checkColumnsAndTypeInfo();
};

void Metadata::checkResultDescriptions() {
    const std::vector<TypeCase> cases = this->cases();
    std::string list;
    // Builds "id,flag,tiny,…" from the cases, so result column n is cases[n-1].
    for (const TypeCase& c : cases) list += std::string(list.empty() ? "" : ",") + c.column;
    const std::string sql = "select " + list + " from sample.all_types";
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) << diag();
    SQLHDESC ird = nullptr;
    // The implementation row descriptor of the statement just executed, read field by field below.
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
    SQLLEN count = 0;
    // ODBC 2's column count through column 0: 14 columns in the standard dialect, 16 with the
    // driver-only ones.
    ASSERT_EQ(SQL_SUCCESS, SQLColAttributes(stmt, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &count));
    EXPECT_EQ(static_cast<SQLLEN>(cases.size()), count);
    for (size_t i = 0; i < cases.size(); ++i) {
        const TypeCase& c = cases[i];
        SCOPED_TRACE(c.column);
        const auto n = static_cast<SQLUSMALLINT>(i + 1);
        // Starting at -1 makes an output the driver never wrote fail the comparison.
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  SQLDescribeColW(stmt, n, nullptr, 0, nullptr, &type, &size, &digits, &nullable));
        EXPECT_EQ(c.concise, type);
        EXPECT_EQ(c.size, size);
        // A NULL DECIMAL_DIGITS is reported as 0 here, so "name" (digits -1) expects 0 while
        // "updated" expects 9.
        EXPECT_EQ(c.digits < 0 ? 0 : c.digits, digits);

        // Unlike colAttribute, this accepts SQL_SUCCESS_WITH_INFO as well.
        auto attribute = [&](SQLUSMALLINT field) {
            SQLLEN value = -12345;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttributeW(stmt, n, field, nullptr, 0, nullptr, &value)))
                << field;
            return value;
        };
        EXPECT_EQ(c.concise, attribute(SQL_DESC_CONCISE_TYPE));
        EXPECT_EQ(c.verbose, attribute(SQL_DESC_TYPE));
        // Non-datetime columns expect 0 here.
        EXPECT_EQ(c.code, attribute(SQL_DESC_DATETIME_INTERVAL_CODE));
        EXPECT_EQ(static_cast<SQLLEN>(c.size), attribute(SQL_DESC_LENGTH));
        EXPECT_EQ(c.octets, attribute(SQL_DESC_OCTET_LENGTH));
        EXPECT_EQ(c.display, attribute(SQL_DESC_DISPLAY_SIZE));
        EXPECT_EQ(c.precision, attribute(SQL_DESC_PRECISION));
        EXPECT_EQ(c.scale, attribute(SQL_DESC_SCALE));
        EXPECT_EQ(c.radix, attribute(SQL_DESC_NUM_PREC_RADIX));
        EXPECT_EQ(SQL_NULLABLE, attribute(SQL_DESC_NULLABLE));
        // ODBC 2's fields keep their ODBC 2 meanings, through SQLColAttributes as well.
        EXPECT_EQ(c.octets, attribute(SQL_COLUMN_LENGTH));
        EXPECT_EQ(static_cast<SQLLEN>(c.size), attribute(SQL_COLUMN_PRECISION));
        EXPECT_EQ(c.digits < 0 ? 0 : c.digits, attribute(SQL_COLUMN_SCALE));
        SQLLEN old = 0;
        // `old` is reused for both ODBC 2 calls; each comparison reads it right after its own
        // call.
        EXPECT_EQ(SQL_SUCCESS, SQLColAttributes(stmt, n, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &old));
        EXPECT_EQ(c.concise, old);
        EXPECT_EQ(SQL_SUCCESS, SQLColAttributes(stmt, n, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &old));
        EXPECT_EQ(c.display, old);

        // The descriptor: verbose type with its subcode, and SQLGetDescRec's view.
        SQLSMALLINT field = -1;
        // `field` is an SQLSMALLINT, matching these two descriptor fields, so no buffer length is
        // needed.
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescFieldW(ird, n, SQL_DESC_TYPE, &field, 0, nullptr));
        EXPECT_EQ(c.verbose, field);
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescFieldW(ird, n, SQL_DESC_CONCISE_TYPE, &field, 0, nullptr));
        EXPECT_EQ(c.concise, field);
        SQLSMALLINT recType = 0, subType = 0, precision = 0, scale = 0, recNullable = 0;
        SQLLEN length = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescRecW(ird, n, nullptr, 0, nullptr, &recType, &subType, &length,
                                              &precision, &scale, &recNullable));
        EXPECT_EQ(c.verbose, recType);
        // The subtype is the datetime code for datetime types and the verbose type otherwise.
        // "birthday" gives SQL_DATETIME/SQL_CODE_DATE, "id" gives SQL_INTEGER twice.
        EXPECT_EQ(c.verbose == SQL_DATETIME ? c.code : c.verbose, subType);
        EXPECT_EQ(c.octets, length);
        EXPECT_EQ(c.precision, precision);
        EXPECT_EQ(c.scale, scale);
    }
    // Closes the cursor so the statement can run the catalog calls that follow.
    SQLFreeStmt(stmt, SQL_CLOSE);
}

void Metadata::checkColumnsAndTypeInfo() {
    const std::vector<TypeCase> cases = this->cases();
    // A null catalog, schema "sample", table "all_types", and every column.
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, (SQLCHAR*)"sample", SQL_NTS, (SQLCHAR*)"all_types",
                                      SQL_NTS, nullptr, 0));
    std::map<std::string, std::map<std::string, std::string>> listed;
    // Keyed by COLUMN_NAME. Table columns with no case are ignored, and each case must find its
    // own row.
    for (auto& row : rowsByName()) listed[row["COLUMN_NAME"]] = row;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_EQ(1u, listed.count(c.column));
        std::map<std::string, std::string>& row = listed[c.column];
        EXPECT_EQ(number(c.concise), row["DATA_TYPE"]);
        EXPECT_EQ(number(static_cast<SQLLEN>(c.size)), row["COLUMN_SIZE"]);
        EXPECT_EQ(number(c.octets), row["BUFFER_LENGTH"]);
        // NULL catalog values arrive as the text "NULL", so digits of -1 expect "NULL".
        EXPECT_EQ(c.digits < 0 ? "NULL" : number(c.digits), row["DECIMAL_DIGITS"]);
        EXPECT_EQ(c.radix == 0 ? "NULL" : number(c.radix), row["NUM_PREC_RADIX"]);
        EXPECT_EQ(number(c.verbose), row["SQL_DATA_TYPE"]);
        EXPECT_EQ(c.code == 0 ? "NULL" : number(c.code), row["SQL_DATETIME_SUB"]);
    }
    // One SQLGetTypeInfo call per case. Every row returned must carry the requested DATA_TYPE, and
    // the row named typeName must exist. For SQL_VARCHAR the rows STRING and VARCHAR are both
    // expected, plus VARCHAR2 in the driver dialect.
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(stmt, c.concise));
        bool found = false;
        for (auto& row : rowsByName()) {
            EXPECT_EQ(number(c.concise), row["DATA_TYPE"]) << row["TYPE_NAME"];
            // Rows of other types with the same DATA_TYPE are skipped after the DATA_TYPE check.
            if (upper(row["TYPE_NAME"]) != c.typeName) continue;
            found = true;
            // DECIMAL, VARCHAR, CHAR and VARCHAR2 are not fixed size, so their type row's size is
            // left unchecked.
            if (c.fixedSize) {
                EXPECT_EQ(number(static_cast<SQLLEN>(c.size)), row["COLUMN_SIZE"]);
            }
            EXPECT_EQ(number(c.verbose), row["SQL_DATA_TYPE"]);
            EXPECT_EQ(c.code == 0 ? "NULL" : number(c.code), row["SQL_DATETIME_SUB"]);
            EXPECT_EQ(c.radix == 0 ? "NULL" : number(c.radix), row["NUM_PREC_RADIX"]);
        }
        EXPECT_TRUE(found) << c.typeName;
    }
}

class StandardMetadata : public Metadata {
  protected:
    // The suite's server is started once in the hiveserver2 dialect.
    static void SetUpTestSuite() { startSuite({"--dialect", "hiveserver2"}); }
    void SetUp() override {
        ServerSession::SetUp();
        // Each test then reconnects after the base SetUp with ServerDialect=HiveServer2, so server
        // and connection both use that dialect.
        reconnect("ServerDialect=HiveServer2;");
    }
    // Leaves out kQuintrelOnly, whose types this dialect lacks.
    bool standard() const override { return true; }
};

TEST_F(Metadata, EveryFieldOfEveryTypeAgrees) {
    // Must run first: it closes the cursor that checkColumnsAndTypeInfo's catalog calls need free.
    checkResultDescriptions();
    checkColumnsAndTypeInfo();
}

TEST_F(StandardMetadata, EveryFieldOfEveryTypeAgrees) {
    checkResultDescriptions();
    checkColumnsAndTypeInfo();
}

// STRING's size is StrColSize from the connection string as well as from a data source.
TEST_F(Metadata, StringSizeFromTheConnectionString) {
    // Replaces the 4096 that kTypes expects for "name".
    reconnect("StrColSize=100000;");
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)"select name from sample.all_types", SQL_NTS))
        << diag();
    SQLULEN size = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeColW(stmt, 1, nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr));
    EXPECT_EQ(100000u, size);
    // Closes the select's cursor before the catalog call on the same statement.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, (SQLCHAR*)"sample", SQL_NTS, (SQLCHAR*)"all_types",
                                      SQL_NTS, (SQLCHAR*)"name", SQL_NTS));
    // Filtered to the column "name", so exactly one row is expected.
    EXPECT_EQ(std::vector<std::string>{"100000"}, column("COLUMN_SIZE"));
}

// SQLTables' five result columns; also used in the catalog-name cases.
const std::vector<std::string> kTablesColumns = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE",
                                                 "REMARKS"};

// The result column names of every catalog function are ODBC's.
void checkCatalogNames(SQLHSTMT stmt, const std::function<std::vector<std::string>()>& names) {
    // Each call with a schema filter is restricted to schema "sample", and those with a table
    // filter to "all_types".
    SQLCHAR* sample = (SQLCHAR*)"sample";
    SQLCHAR* table = (SQLCHAR*)"all_types";
    const struct {
        const char* function;
        std::function<SQLRETURN()> call;
        std::vector<std::string> columns;
    } cases[] = {
        {"SQLTables", [&] { return SQLTables(stmt, nullptr, 0, sample, SQL_NTS, nullptr, 0, nullptr, 0); },
         kTablesColumns},
        {"SQLColumns",
         [&] { return SQLColumns(stmt, nullptr, 0, sample, SQL_NTS, table, SQL_NTS, nullptr, 0); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
          "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
          "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}},
        {"SQLStatistics",
         [&] { return SQLStatistics(stmt, nullptr, 0, sample, SQL_NTS, table, SQL_NTS, SQL_INDEX_ALL, 0); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
          "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"}},
        {"SQLGetTypeInfo",
         [&] { return SQLGetTypeInfo(stmt, SQL_ALL_TYPES); },
         {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS",
          "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE",
          "AUTO_UNIQUE_VALUE", "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE",
          "SQL_DATETIME_SUB", "NUM_PREC_RADIX", "INTERVAL_PRECISION"}},
        {"SQLPrimaryKeys",
         [&] { return SQLPrimaryKeys(stmt, nullptr, 0, sample, SQL_NTS, table, SQL_NTS); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
        {"SQLForeignKeys",
         [&] {
             // Primary-key side is sample.all_types; the foreign-key table is null.
             return SQLForeignKeys(stmt, nullptr, 0, sample, SQL_NTS, table, SQL_NTS, nullptr, 0, nullptr, 0,
                                   nullptr, 0);
         },
         {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM",
          "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME",
          "DEFERRABILITY"}},
        {"SQLSpecialColumns",
         [&] {
             // Best-row-id columns for the session scope, with nullable columns allowed.
             return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, sample, SQL_NTS, table, SQL_NTS,
                                      SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
          "PSEUDO_COLUMN"}},
        {"SQLTablePrivileges",
         [&] { return SQLTablePrivileges(stmt, nullptr, 0, sample, SQL_NTS, table, SQL_NTS); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}},
        {"SQLColumnPrivileges",
         [&] { return SQLColumnPrivileges(stmt, nullptr, 0, sample, SQL_NTS, table, SQL_NTS, nullptr, 0); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
          "IS_GRANTABLE"}},
        {"SQLProcedureColumns",
         [&] { return SQLProcedureColumns(stmt, nullptr, 0, sample, SQL_NTS, nullptr, 0, nullptr, 0); },
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
          "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE",
          "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
          "ORDINAL_POSITION", "IS_NULLABLE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const SQLRETURN rc = c.call();
        // SQL_SUCCESS_WITH_INFO also passes. On failure the statement's diagnostics are printed.
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics(SQL_HANDLE_STMT, stmt);
        const std::vector<std::string> got = names();
        // Only the first as many names as expected are compared, so extra trailing driver columns
        // pass. With 20 names against 18 expected, the first 18 are compared. With only 5 names, a
        // vector of 5 is compared against 18 and fails.
        EXPECT_EQ(c.columns, std::vector<std::string>(got.begin(),
                                                      got.begin() + std::min(got.size(), c.columns.size())));
        // Closes each cursor before the next catalog call on the same statement.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

// SQLTables' special forms, with the other names as empty strings or as null pointers.
void checkTablesForms(SQLHSTMT stmt,
                      const std::function<std::vector<std::map<std::string, std::string>>()>& rows,
                      bool standard) {
    // Writable arrays, because SQLTables takes non-const SQLCHAR pointers.
    SQLCHAR percent[] = "%";
    SQLCHAR empty[] = "";
    // The first pass passes "" with SQL_NTS; the second passes null pointers with length 0.
    for (bool nullNames : {false, true}) {
        SCOPED_TRACE(nullNames ? "null names" : "empty names");
        SQLCHAR* none = nullNames ? nullptr : empty;
        const SQLSMALLINT noneLength = nullNames ? 0 : SQL_NTS;

        // Catalog "%" with the other names empty asks for the list of catalogs. The driver dialect
        // must list exactly one catalog, and no row may name a table.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLTables(stmt, percent, SQL_NTS, none, noneLength, none, noneLength, nullptr, 0));
        auto catalogs = rows();
        if (!standard) {
            ASSERT_EQ(1u, catalogs.size());
            EXPECT_EQ("QUINTREL", catalogs[0]["TABLE_CAT"]);
        }
        for (auto& row : catalogs) EXPECT_EQ("NULL", row["TABLE_NAME"]);

        // Schema "%" lists schemas; "sample" must be among them.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLTables(stmt, none, noneLength, percent, SQL_NTS, none, noneLength, nullptr, 0));
        std::set<std::string> schemas;
        for (auto& row : rows()) {
            schemas.insert(row["TABLE_SCHEM"]);
            EXPECT_EQ("NULL", row["TABLE_NAME"]);
        }
        EXPECT_EQ(1u, schemas.count("sample"));

        // Table type "%" lists the table types.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLTables(stmt, none, noneLength, none, noneLength, none, noneLength, percent, SQL_NTS));
        std::vector<std::string> types;
        for (auto& row : rows()) {
            types.push_back(row["TABLE_TYPE"]);
            EXPECT_EQ("NULL", row["TABLE_NAME"]);
        }
        // Sorting makes the row order irrelevant; a duplicate type would still fail.
        std::sort(types.begin(), types.end());
        EXPECT_EQ((std::vector<std::string>{"TABLE", "VIEW"}), types);
    }
}

TEST_F(Metadata, CatalogResultsCarryOdbcNames) {
    checkCatalogNames(stmt, [&] { return names(); });
    checkTablesForms(
        stmt, [&] { return rowsByName(); }, false);
    // A plain lookup, checked only in the driver dialect: exactly one row, for the table, with
    // type TABLE.
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, nullptr, 0, (SQLCHAR*)"sample", SQL_NTS, (SQLCHAR*)"all_types",
                                     SQL_NTS, nullptr, 0));
    const auto rows = rowsByName();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("all_types", rows[0].at("TABLE_NAME"));
    EXPECT_EQ("TABLE", rows[0].at("TABLE_TYPE"));
}

TEST_F(StandardMetadata, CatalogResultsCarryOdbcNames) {
    checkCatalogNames(stmt, [&] { return names(); });
    checkTablesForms(
        stmt, [&] { return rowsByName(); }, true);
}

// SQLSetPos positions within the rowset and refreshes it; the cursor is read-only.
TEST_F(Metadata, SetPosWithinTheRowset) {
    // A rowset of three rows. Only id is bound; name is read with SQLGetData after positioning.
    setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 3);
    SQLINTEGER ids[3] = {};
    SQLLEN indicators[3] = {};
    SQLUSMALLINT status[3] = {};
    setPointer(SQL_ATTR_ROW_STATUS_PTR, status);
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, indicators));
    ASSERT_EQ(SQL_SUCCESS,
              SQLExecDirect(stmt, (SQLCHAR*)"select id, name from sample.all_types order by id", SQL_NTS));
    // One fetch brings rows 1 to 3 by id. The expectations imply their names are "first", "it's"
    // and NULL.
    ASSERT_EQ(SQL_SUCCESS, SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)) << diag();
    char name[32];
    SQLLEN length = 0;
    const struct {
        SQLSETPOSIROW row;
        const char* name;
    } positions[] = {{2, "it's"}, {1, "first"}, {3, nullptr}};
    for (const auto& p : positions) {
        // SQL_POSITION picks the row SQLGetData reads. The order 2, 1, 3 shows that moving
        // backwards within the rowset works.
        ASSERT_EQ(SQL_SUCCESS, SQLSetPos(stmt, p.row, SQL_POSITION, SQL_LOCK_NO_CHANGE)) << diag();
        ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length)) << diag();
        if (p.name) {
            EXPECT_EQ(std::string(p.name), std::string(name));
        } else {
            // A NULL name is seen only through the indicator, as SQL_NULL_DATA.
            EXPECT_EQ(SQL_NULL_DATA, length);
        }
    }
    // Zeroing the bound buffer makes each refresh's writes visible.
    ids[0] = ids[1] = ids[2] = 0;
    // Refreshing row 2 rewrites only ids[1]; row 0 then refreshes the whole rowset.
    EXPECT_EQ(SQL_SUCCESS, SQLSetPos(stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE)) << diag();
    EXPECT_EQ((std::vector<SQLINTEGER>{0, 2, 0}), std::vector<SQLINTEGER>(ids, ids + 3));
    EXPECT_EQ(SQL_SUCCESS, SQLSetPos(stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE)) << diag();
    EXPECT_EQ((std::vector<SQLINTEGER>{1, 2, 3}), std::vector<SQLINTEGER>(ids, ids + 3));

    const struct {
        SQLSETPOSIROW row;
        SQLUSMALLINT operation;
        SQLUSMALLINT lock;
        const char* state;
    } refused[] = {
        {1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HYC00"},   {1, SQL_DELETE, SQL_LOCK_NO_CHANGE, "HYC00"},
        {1, SQL_ADD, SQL_LOCK_NO_CHANGE, "HYC00"},      {1, SQL_POSITION, SQL_LOCK_EXCLUSIVE, "HYC00"},
        {4, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"}, {0, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY109"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.row) + "/" + std::to_string(r.operation) + "/" +
                     std::to_string(r.lock));
        EXPECT_EQ(SQL_ERROR, SQLSetPos(stmt, r.row, r.operation, r.lock));
        // The first record of the diagnostics left by the SQLSetPos call just made.
        EXPECT_EQ(r.state, firstState(SQL_HANDLE_STMT, stmt));
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    // With the cursor closed there is no rowset to position in.
    EXPECT_EQ(SQL_ERROR, SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
}

TEST_F(Metadata, GetInfoTellsWhatTheCursorDoes) {
    const struct {
        SQLUSMALLINT type;
        SQLUINTEGER value;
    } answers[] = {
        {SQL_POS_OPERATIONS, SQL_POS_POSITION | SQL_POS_REFRESH},
        {SQL_POSITIONED_STATEMENTS, 0},
        {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION |
                                                  SQL_CA1_POS_REFRESH | SQL_CA1_BULK_ADD},
        // Scrolling for a static cursor, which is never granted: keeps unixODBC's cursor library out.
        {SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE},
        {SQL_KEYSET_CURSOR_ATTRIBUTES1, 0},
        {SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND},
    };
    for (const auto& a : answers) {
        // The sentinel shows up in the failure if the driver never writes the value.
        SQLUINTEGER value = 0xdead;
        EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(connection->dbc, a.type, &value, sizeof value, nullptr)) << a.type;
        EXPECT_EQ(a.value, value) << a.type;
    }
    char text[16];
    // Catalog names cannot be used in SQL (SQLTables still lists the one catalog).
    EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(connection->dbc, SQL_CATALOG_NAME, text, sizeof text, nullptr));
    EXPECT_EQ(std::string("N"), text);
    // An unknown information type is refused with HY096.
    EXPECT_EQ(SQL_ERROR, SQLGetInfo(connection->dbc, 9999, text, sizeof text, nullptr));
    EXPECT_EQ("HY096", firstState(SQL_HANDLE_DBC, connection->dbc));
}

}  // namespace
}  // namespace quintrel_test
