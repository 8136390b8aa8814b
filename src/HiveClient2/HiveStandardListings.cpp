/*
 * Provides fixed column layouts for catalog listings, maps type names and java.sql.Types codes to
 * the library's Hive types, and rewrites server catalog rows in place. typeColumnListing and
 * typeInfoListing walk each row of a column listing or type-info listing. For each row they
 * rebuild a column description from the listed type name, code, size and digits, pass it to the
 * caller's describe callback, and write the returned facts back into the same row set's integer
 * columns, as NULL where a fact is absent. procedureTypesOfFunctions turns the function kinds of a
 * function listing into procedure types. The anonymous helpers read and write nullable integer and
 * string columns through their null bitmaps.
 */
#include "HiveClient2/HiveStandardListings.h"

#include <algorithm>
#include <cctype>

#include "HiveClient2/HiveColumnDesc.h"
#include "HiveClient2/HiveRowSets.h"

namespace cli = quintrel::cli;

namespace {

using TypeId = cli::TTypeId;
// Short names for the server type ids used in the layouts below.
constexpr auto STRING = TypeId::STRING_TYPE;
constexpr auto SMALLINT = TypeId::SMALLINT_TYPE;
constexpr auto INT = TypeId::INT_TYPE;

// Columns of the SQLColumns layout.
enum ColumnsColumn {
    // Zero-based positions in the SQLColumns row set, matching hiveColumnsLayout;
    // typeColumnListing reads and rewrites exactly these columns.
    COLUMNS_DATA_TYPE = 4,
    COLUMNS_TYPE_NAME = 5,
    COLUMNS_COLUMN_SIZE = 6,
    COLUMNS_BUFFER_LENGTH = 7,
    COLUMNS_DECIMAL_DIGITS = 8,
    COLUMNS_NUM_PREC_RADIX = 9,
    COLUMNS_SQL_DATA_TYPE = 13,
    COLUMNS_SQL_DATETIME_SUB = 14,
    COLUMNS_CHAR_OCTET_LENGTH = 15,
};
// Position of PROCEDURE_TYPE in hiveProceduresLayout, the column procedureTypesOfFunctions
// rewrites.
constexpr size_t PROCEDURES_PROCEDURE_TYPE = 7;

// java.sql.Types codes.
enum JdbcType {
    JDBC_BIT = -7,
    JDBC_TINYINT = -6,
    JDBC_SMALLINT = 5,
    JDBC_INTEGER = 4,
    JDBC_BIGINT = -5,
    JDBC_FLOAT = 6,
    JDBC_REAL = 7,
    JDBC_DOUBLE = 8,
    JDBC_NUMERIC = 2,
    JDBC_DECIMAL = 3,
    JDBC_CHAR = 1,
    JDBC_VARCHAR = 12,
    JDBC_LONGVARCHAR = -1,
    JDBC_DATE = 91,
    JDBC_TIMESTAMP = 93,
    JDBC_BINARY = -2,
    JDBC_VARBINARY = -3,
    JDBC_LONGVARBINARY = -4,
    JDBC_NULL = 0,
    JDBC_BOOLEAN = 16,
    JDBC_JAVA_OBJECT = 2000,
    JDBC_STRUCT = 2002,
    JDBC_ARRAY = 2003,
};

// DatabaseMetaData's function kinds.
enum FunctionType { FUNCTION_RESULT_UNKNOWN = 0, FUNCTION_NO_TABLE = 1, FUNCTION_RETURNS_TABLE = 2 };
// SQLProcedures' PROCEDURE_TYPE values.
enum ProcedureType { PT_UNKNOWN = 0, PT_FUNCTION = 2 };

std::string upper(std::string text) {
    // Characters pass through unsigned char because std::toupper is undefined for negative char
    // values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    // Only spaces and tabs are trimmed; text that is all blank gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The numbers in the parentheses of a type name ("decimal(10,2)": 10 and 2); -1 where there is none.
void qualifiersOf(const std::string& typeName, int64_t& first, int64_t& second) {
    first = second = -1;
    const size_t open = typeName.find('(');
    if (open == std::string::npos) return;
    int64_t* target = &first;
    bool digits = false;
    // Reads up to ')' or to the end of the name. A missing number stays -1, as in "varchar()". A
    // number stops growing once it reaches 1000000000, so ten or more digits never overflow.
    for (size_t i = open + 1; i < typeName.size() && typeName[i] != ')'; ++i) {
        const char c = typeName[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (!digits) *target = 0;
            digits = true;
            if (*target < 1000000000) *target = *target * 10 + (c - '0');
        } else if (c == ',') {
            // Anything after a second comma is ignored.
            if (target == &second) return;
            target = &second;
            digits = false;
        }
    }
}

template <typename Values>
void setValue(Values& values, std::string& nulls, size_t row, int64_t value) {
    // Rows past the values are ignored. The null bit is cleared only where the bitmap already
    // covers the row, since a missing byte already reads as not null.
    if (row >= values.size()) return;
    values[row] = static_cast<typename Values::value_type>(value);
    if (row / 8 < nulls.size()) nulls[row / 8] = static_cast<char>(nulls[row / 8] & ~(1 << (row % 8)));
}

template <typename Values>
void setNull(Values& values, std::string& nulls, size_t row) {
    if (row >= values.size()) return;
    values[row] = 0;
    // The bitmap is extended with zero (not null) bytes so that the row's bit exists; e.g. row 17
    // with a 1-byte bitmap grows it to 3 bytes and sets bit 1 of byte 2.
    if (nulls.size() <= row / 8) nulls.resize(row / 8 + 1, '\0');
    nulls[row / 8] = static_cast<char>(nulls[row / 8] | (1 << (row % 8)));
}

bool valueAt(const cli::TI16Column& column, size_t row, int64_t& out) {
    // A null or missing value returns false and leaves out untouched.
    if (row >= column.values.size() || HiveRowSets::isNullAt(column.nulls, row)) return false;
    out = column.values[row];
    return true;
}

bool valueAt(const cli::TI32Column& column, size_t row, int64_t& out) {
    if (row >= column.values.size() || HiveRowSets::isNullAt(column.nulls, row)) return false;
    out = column.values[row];
    return true;
}

}  // namespace

// Each entry maps a column name to a position in the server's row set and a server type; here the
// positions follow the order of the entries.
const HiveLayout& hiveColumnsLayout() {
    static const HiveLayout layout = {
        {"TABLE_CAT", 0, STRING},
        {"TABLE_SCHEM", 1, STRING},
        {"TABLE_NAME", 2, STRING},
        {"COLUMN_NAME", 3, STRING},
        {"DATA_TYPE", 4, SMALLINT, true},
        {"TYPE_NAME", 5, STRING},
        {"COLUMN_SIZE", 6, INT, true},
        {"BUFFER_LENGTH", 7, INT, true},
        {"DECIMAL_DIGITS", 8, SMALLINT, true},
        {"NUM_PREC_RADIX", 9, SMALLINT, true},
        {"NULLABLE", 10, SMALLINT, true},
        {"REMARKS", 11, STRING},
        {"COLUMN_DEF", 12, STRING},
        {"SQL_DATA_TYPE", 13, SMALLINT, true},
        {"SQL_DATETIME_SUB", 14, SMALLINT, true},
        {"CHAR_OCTET_LENGTH", 15, INT, true},
        {"ORDINAL_POSITION", 16, INT, true},
        {"IS_NULLABLE", 17, STRING},
    };
    return layout;
}

const HiveLayout& hivePrimaryKeysLayout() {
    static const HiveLayout layout = {
        {"TABLE_CAT", 0, STRING},   {"TABLE_SCHEM", 1, STRING},     {"TABLE_NAME", 2, STRING},
        {"COLUMN_NAME", 3, STRING}, {"KEY_SEQ", 4, SMALLINT, true}, {"PK_NAME", 5, STRING},
    };
    return layout;
}

const HiveLayout& hiveForeignKeysLayout() {
    static const HiveLayout layout = {
        {"PKTABLE_CAT", 0, STRING},
        {"PKTABLE_SCHEM", 1, STRING},
        {"PKTABLE_NAME", 2, STRING},
        {"PKCOLUMN_NAME", 3, STRING},
        {"FKTABLE_CAT", 4, STRING},
        {"FKTABLE_SCHEM", 5, STRING},
        {"FKTABLE_NAME", 6, STRING},
        {"FKCOLUMN_NAME", 7, STRING},
        {"KEY_SEQ", 8, SMALLINT, true},
        {"UPDATE_RULE", 9, SMALLINT, true},
        {"DELETE_RULE", 10, SMALLINT, true},
        {"FK_NAME", 11, STRING},
        {"PK_NAME", 12, STRING},
        {"DEFERRABILITY", 13, SMALLINT, true},
    };
    return layout;
}

// Built from the server's function listing named below, so REMARKS and PROCEDURE_TYPE come from
// positions 3 and 4, and the three parameter and result-set counts, at -1, have no source column.
const HiveLayout& hiveProceduresLayout() {
    // The standard listing is FUNCTION_CAT, FUNCTION_SCHEM, FUNCTION_NAME, REMARKS, FUNCTION_TYPE,
    // SPECIFIC_NAME.
    static const HiveLayout layout = {
        {"PROCEDURE_CAT", 0, STRING},  {"PROCEDURE_SCHEM", 1, STRING},        {"PROCEDURE_NAME", 2, STRING},
        {"NUM_INPUT_PARAMS", -1, INT}, {"NUM_OUTPUT_PARAMS", -1, INT},        {"NUM_RESULT_SETS", -1, INT},
        {"REMARKS", 3, STRING},        {"PROCEDURE_TYPE", 4, SMALLINT, true},
    };
    return layout;
}

HiveType hiveTypeOfTypeName(const std::string& typeName) {
    // Matching is exact on the trimmed, uppercased base name before any '(' or '<': "
    // decimal(10,2)" gives DECIMAL and "array<int>" gives ARRAY. Inner spacing must match exactly,
    // so "double  precision" with two spaces is unknown.
    const std::string name = upper(trimmed(typeName));
    const std::string base = trimmed(name.substr(0, name.find_first_of("(<")));
    static const struct {
        const char* name;
        HiveType type;
    } kNames[] = {
        {"BOOLEAN", HT_BOOLEAN},
        {"TINYINT", HT_TINYINT},
        {"SMALLINT", HT_SMALLINT},
        {"INT", HT_INT},
        {"INTEGER", HT_INT},
        {"BIGINT", HT_BIGINT},
        {"FLOAT", HT_FLOAT},
        {"DOUBLE", HT_DOUBLE},
        {"DOUBLE PRECISION", HT_DOUBLE},
        {"STRING", HT_STRING},
        {"VARCHAR", HT_VARCHAR},
        {"CHAR", HT_CHAR},
        {"VARCHAR2", HT_VARCHAR},
        {"DATE", HT_DATE},
        {"TIME", HT_TIME},
        {"TIMESTAMP", HT_TIMESTAMP},
        {"TIMESTAMP WITH LOCAL TIME ZONE", HT_TIMESTAMP},
        {"BINARY", HT_BINARY},
        {"DECIMAL", HT_DECIMAL},
        {"ARRAY", HT_ARRAY},
        {"MAP", HT_MAP},
        {"STRUCT", HT_STRUCT},
        {"UNIONTYPE", HT_UNION},
        {"VOID", HT_NULL},
        {"NULL", HT_NULL},
        {"INTERVAL_YEAR_MONTH", HT_INTERVAL_YEAR_TO_MONTH},
        {"INTERVAL_DAY_TIME", HT_INTERVAL_DAY_TO_SECOND},
    };
    // Scans the table in order; an unknown name yields HT_UNKNOWN, which lets the caller fall back
    // on the listed code.
    for (const auto& known : kNames) {
        if (base == known.name) return known.type;
    }
    return HT_UNKNOWN;
}

HiveType hiveTypeOfJdbcType(int64_t code) {
    // VARCHAR and LONGVARCHAR both map to HT_STRING rather than HT_VARCHAR, JAVA_OBJECT maps to
    // HT_MAP, and any unlisted code maps to HT_UNKNOWN.
    switch (code) {
        case JDBC_BIT:
        case JDBC_BOOLEAN:
            return HT_BOOLEAN;
        case JDBC_TINYINT:
            return HT_TINYINT;
        case JDBC_SMALLINT:
            return HT_SMALLINT;
        case JDBC_INTEGER:
            return HT_INT;
        case JDBC_BIGINT:
            return HT_BIGINT;
        case JDBC_FLOAT:
        case JDBC_REAL:
            return HT_FLOAT;
        case JDBC_DOUBLE:
            return HT_DOUBLE;
        case JDBC_NUMERIC:
        case JDBC_DECIMAL:
            return HT_DECIMAL;
        case JDBC_CHAR:
            return HT_CHAR;
        case JDBC_VARCHAR:
        case JDBC_LONGVARCHAR:
            return HT_STRING;
        case JDBC_DATE:
            return HT_DATE;
        case JDBC_TIMESTAMP:
            return HT_TIMESTAMP;
        case JDBC_BINARY:
        case JDBC_VARBINARY:
        case JDBC_LONGVARBINARY:
            return HT_BINARY;
        case JDBC_NULL:
            return HT_NULL;
        case JDBC_ARRAY:
            return HT_ARRAY;
        case JDBC_STRUCT:
            return HT_STRUCT;
        case JDBC_JAVA_OBJECT:
            return HT_MAP;
        default:
            return HT_UNKNOWN;
    }
}

namespace {

// Numbers of any integer column kind.
bool numberAt(const cli::TColumn& column, size_t row, int64_t& out) {
    // The first integer member set wins, checked in i16, i32, i64 order; a string or empty column
    // reads as no number.
    if (column.__isset.i16Val) return valueAt(column.i16Val, row, out);
    if (column.__isset.i32Val) return valueAt(column.i32Val, row, out);
    if (column.__isset.i64Val) {
        if (row >= column.i64Val.values.size() || HiveRowSets::isNullAt(column.i64Val.nulls, row))
            return false;
        out = column.i64Val.values[row];
        return true;
    }
    return false;
}

// Writes a number into a column of any integer kind; `present` false writes NULL.
void putNumber(cli::TColumn& column, size_t row, int64_t value, bool present = true) {
    // One lambda serves every integer width; setValue casts the value to the member's element
    // type, so a value too large for i16 is narrowed.
    auto put = [&](auto& values, std::string& nulls) {
        if (present) {
            setValue(values, nulls, row, value);
        } else {
            setNull(values, nulls, row);
        }
    };
    // A column with no integer member set, such as a string column, is left unchanged.
    if (column.__isset.i16Val) {
        put(column.i16Val.values, column.i16Val.nulls);
    } else if (column.__isset.i32Val) {
        put(column.i32Val.values, column.i32Val.nulls);
    } else if (column.__isset.i64Val) {
        put(column.i64Val.values, column.i64Val.nulls);
    }
}

std::string textAt(const cli::TColumn& column, size_t row) {
    // Null, missing and non-string values all read as empty text, which hiveTypeOfTypeName maps to
    // HT_UNKNOWN.
    if (!column.__isset.stringVal || row >= column.stringVal.values.size() ||
        HiveRowSets::isNullAt(column.stringVal.nulls, row))
        return std::string();
    return column.stringVal.values[row];
}

size_t rowCountOf(const cli::TColumn& column) {
    // Returns the count of the first member set, checked in the same order as numberAt; columns
    // with only other members count as empty.
    if (column.__isset.i16Val) return column.i16Val.values.size();
    if (column.__isset.i32Val) return column.i32Val.values.size();
    if (column.__isset.i64Val) return column.i64Val.values.size();
    if (column.__isset.stringVal) return column.stringVal.values.size();
    return 0;
}

// The column a listed type stands for: its type from the name (the listed code where the name is unknown)
// and its qualifiers from the name (the listed size and digits where the name has none).
HiveColumnDesc listedColumn(const std::string& typeName, bool codeListed, int64_t code, bool sizeListed,
                            int64_t size, bool digitsListed, int64_t digits, int64_t stringLength) {
    // A known name wins over the code: "varchar(20)" gives HT_VARCHAR with maximum length 20
    // whatever code is listed. An unknown name such as "geo" with code 4 gives HT_INT, and with no
    // code listed it becomes HT_STRING.
    HiveType type = hiveTypeOfTypeName(typeName);
    if (type == HT_UNKNOWN && codeListed) type = hiveTypeOfJdbcType(code);
    // A type the library does not know travels as text.
    if (type == HT_UNKNOWN) type = HT_STRING;
    HiveColumnDesc column(typeName, type, stringLength);
    int64_t first = -1, second = -1;
    qualifiersOf(typeName, first, second);
    // Numbers in the name take precedence; the listed size and digits fill only the qualifiers the
    // name lacks. For example, "decimal" with size 10 and digits 2 gets precision 10 and scale 2.
    if (first < 0 && sizeListed) first = size;
    if (second < 0 && digitsListed) second = digits;
    if (type == HT_VARCHAR || type == HT_CHAR) {
        // A missing qualifier (-1) is written as 0; types other than char, varchar and decimal get
        // no qualifiers.
        column.setTypeQualifier("characterMaximumLength", std::max<int64_t>(first, 0));
    } else if (type == HT_DECIMAL) {
        column.setTypeQualifier("precision", std::max<int64_t>(first, 0));
        column.setTypeQualifier("scale", std::max<int64_t>(second, 0));
    }
    return column;
}

// Columns of the SQLGetTypeInfo layout.
enum TypeInfoColumn {
    // Zero-based positions in the SQLGetTypeInfo row set that typeInfoListing uses.
    TYPEINFO_TYPE_NAME = 0,
    TYPEINFO_DATA_TYPE = 1,
    TYPEINFO_COLUMN_SIZE = 2,
    TYPEINFO_MINIMUM_SCALE = 13,
    TYPEINFO_MAXIMUM_SCALE = 14,
    TYPEINFO_SQL_DATA_TYPE = 15,
    TYPEINFO_SQL_DATETIME_SUB = 16,
    TYPEINFO_NUM_PREC_RADIX = 17,
};

}  // namespace

void typeColumnListing(cli::TRowSet& rows, HiveDescribeType describe, int64_t stringLength) {
    // Without a callback, or with fewer than 16 columns, the rows are left as the server sent
    // them.
    if (describe == nullptr || rows.columns.size() <= COLUMNS_CHAR_OCTET_LENGTH) return;
    std::vector<cli::TColumn>& c = rows.columns;
    // Rows are counted from DATA_TYPE's values. Each row's listed code, size and digits are read
    // before any of its columns is overwritten.
    const size_t count = rowCountOf(c[COLUMNS_DATA_TYPE]);
    for (size_t r = 0; r < count; ++r) {
        int64_t code = 0, size = 0, digits = 0;
        const bool codeListed = numberAt(c[COLUMNS_DATA_TYPE], r, code);
        const bool sizeListed = numberAt(c[COLUMNS_COLUMN_SIZE], r, size);
        const bool digitsListed = numberAt(c[COLUMNS_DECIMAL_DIGITS], r, digits);
        const HiveTypeFacts f = describe(listedColumn(textAt(c[COLUMNS_TYPE_NAME], r), codeListed, code,
                                                      sizeListed, size, digitsListed, digits, stringLength));
        // DATA_TYPE, BUFFER_LENGTH and SQL_DATA_TYPE always get values. The other columns become
        // NULL when the callback reports no value: a non-positive value, or a negative one for
        // DECIMAL_DIGITS, where 0 is kept.
        putNumber(c[COLUMNS_DATA_TYPE], r, f.sqlType);
        putNumber(c[COLUMNS_COLUMN_SIZE], r, f.columnSize, f.columnSize > 0);
        putNumber(c[COLUMNS_BUFFER_LENGTH], r, f.octetLength);
        putNumber(c[COLUMNS_DECIMAL_DIGITS], r, f.decimalDigits, f.decimalDigits >= 0);
        putNumber(c[COLUMNS_NUM_PREC_RADIX], r, f.radix, f.radix > 0);
        putNumber(c[COLUMNS_SQL_DATA_TYPE], r, f.verboseType);
        putNumber(c[COLUMNS_SQL_DATETIME_SUB], r, f.datetimeSub, f.datetimeSub > 0);
        putNumber(c[COLUMNS_CHAR_OCTET_LENGTH], r, f.charOctetLength, f.charOctetLength > 0);
    }
}

void typeInfoListing(cli::TRowSet& rows, HiveDescribeType describe, int64_t stringLength) {
    // Needs all 18 columns up to NUM_PREC_RADIX; the row count comes from the TYPE_NAME column.
    if (describe == nullptr || rows.columns.size() <= TYPEINFO_NUM_PREC_RADIX) return;
    std::vector<cli::TColumn>& c = rows.columns;
    const size_t count = rowCountOf(c[TYPEINFO_TYPE_NAME]);
    for (size_t r = 0; r < count; ++r) {
        int64_t code = 0, size = 0, scale = 0;
        const bool codeListed = numberAt(c[TYPEINFO_DATA_TYPE], r, code);
        const bool sizeListed = numberAt(c[TYPEINFO_COLUMN_SIZE], r, size);
        const bool scaleListed = numberAt(c[TYPEINFO_MAXIMUM_SCALE], r, scale);
        // The largest column of the type: its listed size (and scale) as the qualifiers.
        const HiveTypeFacts f = describe(listedColumn(textAt(c[TYPEINFO_TYPE_NAME], r), codeListed, code,
                                                      sizeListed, size, scaleListed, scale, stringLength));
        // As in typeColumnListing, facts the callback reports as absent are written as NULL, while
        // scales of 0 are kept.
        putNumber(c[TYPEINFO_DATA_TYPE], r, f.sqlType);
        putNumber(c[TYPEINFO_COLUMN_SIZE], r, f.columnSize, f.columnSize > 0);
        putNumber(c[TYPEINFO_MINIMUM_SCALE], r, f.minimumScale, f.minimumScale >= 0);
        putNumber(c[TYPEINFO_MAXIMUM_SCALE], r, f.maximumScale, f.maximumScale >= 0);
        putNumber(c[TYPEINFO_SQL_DATA_TYPE], r, f.verboseType);
        putNumber(c[TYPEINFO_SQL_DATETIME_SUB], r, f.datetimeSub, f.datetimeSub > 0);
        putNumber(c[TYPEINFO_NUM_PREC_RADIX], r, f.radix, f.radix > 0);
    }
}

void procedureTypesOfFunctions(cli::TRowSet& rows) {
    // Without a PROCEDURE_TYPE column the rows stay unchanged; the column is read as i16 values.
    if (rows.columns.size() <= PROCEDURES_PROCEDURE_TYPE) return;
    cli::TI16Column& types = rows.columns[PROCEDURES_PROCEDURE_TYPE].i16Val;
    for (size_t r = 0; r < types.values.size(); ++r) {
        int64_t listed = FUNCTION_RESULT_UNKNOWN;
        const bool known = valueAt(types, r, listed);
        // Function kinds 1 and 2 become PT_FUNCTION (2); kind 0, any other value and NULL become
        // PT_UNKNOWN (0). setValue clears the null bit, so no row stays NULL.
        const bool returnsValue = known && (listed == FUNCTION_NO_TABLE || listed == FUNCTION_RETURNS_TABLE);
        setValue(types.values, types.nulls, r, returnsValue ? PT_FUNCTION : PT_UNKNOWN);
    }
}
