/*
 * Turns a server's wire formats into the form the rest of the client reads. typeFromWire and
 * translateSchema renumber the type ids of a standard() dialect into the library's numbering.
 * columnsFromRows turns a row-by-row result into one typed column per schema column. The layout
 * functions give catalog listings a fixed set of columns: they rename, reorder, cast or fill
 * columns with NULLs, and layoutSchema and layoutRows must be given the same layout.
 * keepRowsOfType filters a listing by a type code. In every null bitmap here, bit row % 8 of byte
 * row / 8 set means that row is NULL.
 */
#include "HiveClient2/HiveDialect.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "HiveClient2/HiveRowSets.h"

namespace cli = quintrel::cli;

namespace {

// The standard numbering from 18 up (below 18 both agree).
enum StandardTypeId {
    STANDARD_VARCHAR = 18,
    STANDARD_CHAR = 19,
    STANDARD_INTERVAL_YEAR_MONTH = 20,
    STANDARD_INTERVAL_DAY_TIME = 21,
    STANDARD_TIMESTAMPLOCALTZ = 22,
};

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values, which
// tolower does not accept; such bytes are not changed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Rows must arrive in order, so that row equals values.size() before the push. The bitmap grows
// zero-filled (not NULL) up to byte row / 8. A NULL still pushes a default value so later rows
// keep their positions: row 10 sets bit 2 of byte 1.
template <typename Value>
void append(std::vector<Value>& values, std::string& nulls, size_t row, const Value* value) {
    if (nulls.size() <= row / 8) nulls.resize(row / 8 + 1, '\0');
    if (value == nullptr) {
        nulls[row / 8] = static_cast<char>(nulls[row / 8] | (1 << (row % 8)));
        values.push_back(Value());
    } else {
        values.push_back(*value);
    }
}

}  // namespace

// The match ignores case, so "HiveServer2" and "hiveserver2" are the same. An empty name picks
// QUINTREL. An unknown name returns false and leaves out as it was.
bool HiveDialect::fromName(const std::string& name, HiveDialect& out) {
    const std::string key = lower(name);
    if (key.empty() || key == "quintrel") {
        out = HiveDialect(QUINTREL);
        return true;
    }
    if (key == "hiveserver2") {
        out = HiveDialect(HIVESERVER2);
        return true;
    }
    return false;
}

// Only a standard() dialect is renumbered. Ids below 18 pass through unchanged, 18 to 22 map to
// their library types (TIMESTAMPLOCALTZ becomes plain TIMESTAMP), and any id above 22 becomes
// STRING.
int32_t HiveDialect::typeFromWire(int32_t id) const {
    if (!standard() || id < STANDARD_VARCHAR) return id;
    switch (id) {
        case STANDARD_VARCHAR:
            return cli::TTypeId::VARCHAR_TYPE;
        case STANDARD_CHAR:
            return cli::TTypeId::CHAR_TYPE;
        case STANDARD_INTERVAL_YEAR_MONTH:
            return cli::TTypeId::INTERVAL_YEAR_TO_MONTH_TYPE;
        case STANDARD_INTERVAL_DAY_TIME:
            return cli::TTypeId::INTERVAL_DAY_TO_SECOND_TYPE;
        case STANDARD_TIMESTAMPLOCALTZ:
            return cli::TTypeId::TIMESTAMP_TYPE;
        default:
            // A type newer than the library: its values travel as text.
            return cli::TTypeId::STRING_TYPE;
    }
}

// Only primitive type entries are rewritten; the other entries of a column's type description stay
// as the server sent them.
void HiveDialect::translateSchema(cli::TTableSchema& schema) const {
    if (!standard()) return;
    for (cli::TColumnDesc& column : schema.columns) {
        for (cli::TTypeEntry& entry : column.typeDesc.types) {
            if (entry.__isset.primitiveEntry)
                entry.primitiveEntry.type =
                    static_cast<cli::TTypeId::type>(typeFromWire(entry.primitiveEntry.type));
        }
    }
}

// This does nothing when the row set already has columns. Each column gets exactly one member
// marked set, the one storageKindOf picks for its schema entry. Every row then appends one value
// or NULL to that member. The row list is emptied, so afterwards readers see only the columns.
void columnsFromRows(const std::vector<cli::TColumnDesc>& schema, cli::TRowSet& rowSet) {
    if (rowSet.__isset.columns) return;
    std::vector<cli::TColumn> columns(schema.size());
    std::vector<HiveRowSets::StorageKind> kinds;
    for (size_t c = 0; c < schema.size(); ++c) {
        kinds.push_back(HiveRowSets::storageKindOf(schema[c]));
        cli::TColumn& column = columns[c];
        switch (kinds.back()) {
            case HiveRowSets::STORAGE_BOOLEAN:
                column.__isset.boolVal = true;
                break;
            case HiveRowSets::STORAGE_TINYINT:
                column.__isset.byteVal = true;
                break;
            case HiveRowSets::STORAGE_SMALLINT:
                column.__isset.i16Val = true;
                break;
            case HiveRowSets::STORAGE_INT:
                column.__isset.i32Val = true;
                break;
            case HiveRowSets::STORAGE_BIGINT:
                column.__isset.i64Val = true;
                break;
            case HiveRowSets::STORAGE_DOUBLE:
                column.__isset.doubleVal = true;
                break;
            case HiveRowSets::STORAGE_STRING:
                column.__isset.stringVal = true;
                break;
            case HiveRowSets::STORAGE_BINARY:
                column.__isset.binaryVal = true;
                break;
        }
    }
    for (size_t r = 0; r < rowSet.rows.size(); ++r) {
        const std::vector<cli::TColumnValue>& values = rowSet.rows[r].colVals;
        // Row numbers in the messages count from 1.
        if (values.size() != schema.size())
            throw std::runtime_error("Row " + std::to_string(r + 1) + " has " +
                                     std::to_string(values.size()) + " values for " +
                                     std::to_string(schema.size()) + " columns.");
        for (size_t c = 0; c < schema.size(); ++c) {
            const cli::TColumnValue& v = values[c];
            cli::TColumn& column = columns[c];
            bool fits = true;
            switch (kinds[c]) {
                case HiveRowSets::STORAGE_BOOLEAN:
                    fits = v.__isset.boolVal;
                    append(column.boolVal.values, column.boolVal.nulls, r,
                           v.boolVal.__isset.value ? &v.boolVal.value : nullptr);
                    break;
                case HiveRowSets::STORAGE_TINYINT:
                    fits = v.__isset.byteVal;
                    append(column.byteVal.values, column.byteVal.nulls, r,
                           v.byteVal.__isset.value ? &v.byteVal.value : nullptr);
                    break;
                case HiveRowSets::STORAGE_SMALLINT:
                    fits = v.__isset.i16Val;
                    append(column.i16Val.values, column.i16Val.nulls, r,
                           v.i16Val.__isset.value ? &v.i16Val.value : nullptr);
                    break;
                case HiveRowSets::STORAGE_INT:
                    fits = v.__isset.i32Val;
                    append(column.i32Val.values, column.i32Val.nulls, r,
                           v.i32Val.__isset.value ? &v.i32Val.value : nullptr);
                    break;
                case HiveRowSets::STORAGE_BIGINT:
                    fits = v.__isset.i64Val;
                    append(column.i64Val.values, column.i64Val.nulls, r,
                           v.i64Val.__isset.value ? &v.i64Val.value : nullptr);
                    break;
                case HiveRowSets::STORAGE_DOUBLE:
                    fits = v.__isset.doubleVal;
                    append(column.doubleVal.values, column.doubleVal.nulls, r,
                           v.doubleVal.__isset.value ? &v.doubleVal.value : nullptr);
                    break;
                case HiveRowSets::STORAGE_STRING:
                    fits = v.__isset.stringVal;
                    append(column.stringVal.values, column.stringVal.nulls, r,
                           v.stringVal.__isset.value ? &v.stringVal.value : nullptr);
                    break;
                case HiveRowSets::STORAGE_BINARY:
                    // Row values have no binary member: bytes come as a string value.
                    fits = v.__isset.stringVal;
                    append(column.binaryVal.values, column.binaryVal.nulls, r,
                           v.stringVal.__isset.value ? &v.stringVal.value : nullptr);
                    break;
            }
            // A NULL may come in any member (or none); a value in another member than its column's is not
            // ours to guess.
            const bool hasValue = (v.__isset.boolVal && v.boolVal.__isset.value) ||
                                  (v.__isset.byteVal && v.byteVal.__isset.value) ||
                                  (v.__isset.i16Val && v.i16Val.__isset.value) ||
                                  (v.__isset.i32Val && v.i32Val.__isset.value) ||
                                  (v.__isset.i64Val && v.i64Val.__isset.value) ||
                                  (v.__isset.doubleVal && v.doubleVal.__isset.value) ||
                                  (v.__isset.stringVal && v.stringVal.__isset.value) || v.__isset.handleVal;
            // A row member other than the column's own gives that column a NULL. That is accepted
            // when the member holds no value and raised otherwise. Example: a BIGINT cell sent as
            // i32Val with no value becomes NULL, while one holding 5 throws.
            if (!fits && hasValue)
                throw std::runtime_error("Row " + std::to_string(r + 1) + " holds the value of column " +
                                         std::to_string(c + 1) + " in a member its type is not read from.");
        }
    }
    rowSet.rows.clear();
    rowSet.__set_columns(std::move(columns));
}

namespace {

using TypeId = cli::TTypeId;

// A column normally has one member set and the others empty, so the longest member gives its row
// count.
size_t valueCount(const cli::TColumn& c) {
    return std::max({c.boolVal.values.size(), c.byteVal.values.size(), c.i16Val.values.size(),
                     c.i32Val.values.size(), c.i64Val.values.size(), c.doubleVal.values.size(),
                     c.stringVal.values.size(), c.binaryVal.values.size()});
}

// The values must already hold row (nullColumn sizes them). The cast narrows, so callers check the
// range first. Clearing the bit turns the row from NULL into a value.
template <typename Values>
void setInteger(Values& values, std::string& nulls, size_t row, int64_t value) {
    values[row] = static_cast<typename Values::value_type>(value);
    if (row / 8 < nulls.size()) nulls[row / 8] = static_cast<char>(nulls[row / 8] & ~(1 << (row % 8)));
}

// SMALLINT and INT get their own integer members; every other type becomes a string column. The
// bitmap is all ones, including the padding bits past the last row: 10 rows give 2 bytes of 0xff.
cli::TColumn nullColumn(TypeId::type type, size_t rows) {
    cli::TColumn column;
    const std::string nulls((rows + 7) / 8, '\xff');
    if (type == TypeId::SMALLINT_TYPE) {
        column.i16Val.values.assign(rows, 0);
        column.i16Val.nulls = nulls;
        column.__isset.i16Val = true;
    } else if (type == TypeId::INT_TYPE) {
        column.i32Val.values.assign(rows, 0);
        column.i32Val.nulls = nulls;
        column.__isset.i32Val = true;
    } else {
        column.stringVal.values.assign(rows, std::string());
        column.stringVal.nulls = nulls;
        column.__isset.stringVal = true;
    }
    return column;
}

// The integer of row r of a listing column, whichever integer member or text holds it; false for a NULL
// or a text that is no integer.
bool integerAt(const cli::TColumn& c, size_t r, int64_t& out) {
    // A row past the end of the member counts as NULL.
    auto take = [&](const auto& values, const std::string& nulls) {
        if (r >= values.size() || HiveRowSets::isNullAt(nulls, r)) return false;
        out = static_cast<int64_t>(values[r]);
        return true;
    };
    if (c.__isset.i16Val) return take(c.i16Val.values, c.i16Val.nulls);
    if (c.__isset.i32Val) return take(c.i32Val.values, c.i32Val.nulls);
    if (c.__isset.i64Val) return take(c.i64Val.values, c.i64Val.nulls);
    // The integer members are tried in this order, and the first one marked set is the only one
    // read.
    if (c.__isset.byteVal) return take(c.byteVal.values, c.byteVal.nulls);
    if (c.__isset.stringVal) {
        const auto& values = c.stringVal.values;
        // An empty text is not an integer.
        if (r >= values.size() || HiveRowSets::isNullAt(c.stringVal.nulls, r) || values[r].empty())
            return false;
        char* end = nullptr;
        // errno is cleared first because strtoll only sets it on overflow. The end check rejects
        // trailing text such as "12a". strtoll itself skips leading spaces and accepts a sign, so
        // " +12" reads as 12.
        errno = 0;
        const long long value = std::strtoll(values[r].c_str(), &end, 10);
        if (errno != 0 || *end != '\0') return false;
        out = value;
        return true;
    }
    return false;
}

// A listing column as SMALLINT or INT values (other types: as it is); a value the type cannot hold is NULL.
cli::TColumn castColumn(const cli::TColumn& source, TypeId::type type, size_t rows) {
    // Any other type returns an unchanged copy of the source.
    if (type != TypeId::SMALLINT_TYPE && type != TypeId::INT_TYPE) return source;
    cli::TColumn column = nullColumn(type, rows);
    // The range kept is -limit-1 to limit, so -32768 to 32767 for SMALLINT. A value of 40000 or a
    // text that is no number leaves that row NULL.
    const int64_t limit = type == TypeId::SMALLINT_TYPE ? INT16_MAX : INT32_MAX;
    for (size_t r = 0; r < rows; ++r) {
        int64_t value = 0;
        if (!integerAt(source, r, value) || value > limit || value < -limit - 1) continue;
        if (type == TypeId::SMALLINT_TYPE) {
            setInteger(column.i16Val.values, column.i16Val.nulls, r, value);
        } else {
            setInteger(column.i32Val.values, column.i32Val.nulls, r, value);
        }
    }
    return column;
}

// Packs the kept rows together and moves each null bit to the row's new index. With kept = {true,
// false, true}, old row 2 becomes row 1, and its null bit moves from bit 2 to bit 1. The bitmap is
// then cut to fit the kept count.
template <typename Values>
void keep(Values& values, std::string& nulls, const std::vector<bool>& kept) {
    Values out;
    std::string outNulls((kept.size() + 7) / 8, '\0');
    for (size_t r = 0; r < values.size() && r < kept.size(); ++r) {
        if (!kept[r]) continue;
        const size_t at = out.size();
        if (HiveRowSets::isNullAt(nulls, r))
            outNulls[at / 8] = static_cast<char>(outNulls[at / 8] | (1 << (at % 8)));
        out.push_back(values[r]);
    }
    outNulls.resize((out.size() + 7) / 8);
    values = std::move(out);
    nulls = std::move(outNulls);
}

// The arguments are source column indexes, and -1 makes that column all NULL strings. TABLE_NAME
// and REMARKS are always NULL, so the catalog, schema and table-type listings share the
// five-column shape of the table listing.
HiveLayout tablesRowLayout(int catalog, int schema, int type) {
    return {{"TABLE_CAT", catalog, TypeId::STRING_TYPE},
            {"TABLE_SCHEM", schema, TypeId::STRING_TYPE},
            {"TABLE_NAME", -1, TypeId::STRING_TYPE},
            {"TABLE_TYPE", type, TypeId::STRING_TYPE},
            {"REMARKS", -1, TypeId::STRING_TYPE}};
}

}  // namespace

// Each layout is a function-local static, built on first use and shared afterwards. Here the
// catalog name is taken from source column 0.
const HiveLayout& hiveCatalogsLayout() {
    static const HiveLayout layout = tablesRowLayout(0, -1, -1);
    return layout;
}

const HiveLayout& hiveSchemasLayout() {
    // The standard listing is TABLE_SCHEM, TABLE_CATALOG.
    static const HiveLayout layout = tablesRowLayout(1, 0, -1);
    return layout;
}

const HiveLayout& hiveTableTypesLayout() {
    static const HiveLayout layout = tablesRowLayout(-1, -1, 0);
    return layout;
}

// The five source columns pass through in their own order; only their names and positions are set.
const HiveLayout& hiveTablesLayout() {
    static const HiveLayout layout = {{"TABLE_CAT", 0, TypeId::STRING_TYPE},
                                      {"TABLE_SCHEM", 1, TypeId::STRING_TYPE},
                                      {"TABLE_NAME", 2, TypeId::STRING_TYPE},
                                      {"TABLE_TYPE", 3, TypeId::STRING_TYPE},
                                      {"REMARKS", 4, TypeId::STRING_TYPE}};
    return layout;
}

// The first 18 source columns pass through by position under standard names. INTERVAL_PRECISION is
// added as a SMALLINT column, taken from a source column that is never present, so it is always
// NULL.
const HiveLayout& hiveTypeInfoLayout() {
    static const HiveLayout layout = [] {
        static const char* const names[] = {"TYPE_NAME",          "DATA_TYPE",        "COLUMN_SIZE",
                                            "LITERAL_PREFIX",     "LITERAL_SUFFIX",   "CREATE_PARAMS",
                                            "NULLABLE",           "CASE_SENSITIVE",   "SEARCHABLE",
                                            "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
                                            "LOCAL_TYPE_NAME",    "MINIMUM_SCALE",    "MAXIMUM_SCALE",
                                            "SQL_DATA_TYPE",      "SQL_DATETIME_SUB", "NUM_PREC_RADIX"};
        HiveLayout out;
        for (int i = 0; i < 18; ++i) out.push_back({names[i], i, TypeId::STRING_TYPE});
        out.push_back({"INTERVAL_PRECISION", -1, TypeId::SMALLINT_TYPE});
        return out;
    }();
    return layout;
}

// A column without a source gets only the layout's type. A cast column keeps the source
// description but has its type replaced by the layout's. Every column takes its name from the
// layout and its position counts from 1.
cli::TTableSchema layoutSchema(const cli::TTableSchema& source, const HiveLayout& layout) {
    cli::TTableSchema schema;
    for (size_t i = 0; i < layout.size(); ++i) {
        const HiveLayoutColumn& wanted = layout[i];
        cli::TColumnDesc column;
        const bool present = wanted.source >= 0 && static_cast<size_t>(wanted.source) < source.columns.size();
        if (present && !wanted.cast) {
            column = source.columns[static_cast<size_t>(wanted.source)];
        } else {
            if (present) column = source.columns[static_cast<size_t>(wanted.source)];
            column.typeDesc.types.clear();
            cli::TPrimitiveTypeEntry primitive;
            primitive.__set_type(wanted.type);
            cli::TTypeEntry entry;
            entry.__set_primitiveEntry(primitive);
            column.typeDesc.types.push_back(entry);
        }
        column.__set_columnName(wanted.name);
        column.__set_position(static_cast<int32_t>(i + 1));
        schema.columns.push_back(column);
    }
    return schema;
}

// The row count comes from the first source column, and a result with no columns has 0 rows.
// Columns without a source are filled with NULLs of the layout's type. Cast columns go through
// castColumn, and the rest are copied.
void layoutRows(cli::TRowSet& rowSet, const HiveLayout& layout) {
    std::vector<cli::TColumn>& source = rowSet.columns;
    const size_t rows = source.empty() ? 0 : valueCount(source[0]);
    std::vector<cli::TColumn> columns;
    for (const HiveLayoutColumn& wanted : layout) {
        if (wanted.source >= 0 && static_cast<size_t>(wanted.source) < source.size()) {
            const cli::TColumn& from = source[static_cast<size_t>(wanted.source)];
            columns.push_back(wanted.cast ? castColumn(from, wanted.type, rows) : from);
        } else {
            columns.push_back(nullColumn(wanted.type, rows));
        }
    }
    rowSet.__set_columns(std::move(columns));
}

// The type code of each row is read from the first integer member set, without looking at the null
// bitmap. A string column reads every row as 0. A column index out of range keeps all rows.
void keepRowsOfType(cli::TRowSet& rowSet, size_t column, int value) {
    if (column >= rowSet.columns.size()) return;
    // SQL_DATE, SQL_TIME and SQL_TIMESTAMP (ODBC 2) are SQL_TYPE_DATE, SQL_TYPE_TIME and SQL_TYPE_TIMESTAMP.
    auto canonical = [](int64_t type) { return type >= 9 && type <= 11 ? type + 82 : type; };
    const cli::TColumn& types = rowSet.columns[column];
    std::vector<bool> kept(valueCount(types));
    for (size_t r = 0; r < kept.size(); ++r) {
        int64_t type = 0;
        if (types.__isset.i16Val)
            type = types.i16Val.values[r];
        else if (types.__isset.i32Val)
            type = types.i32Val.values[r];
        else if (types.__isset.i64Val)
            type = types.i64Val.values[r];
        else if (types.__isset.byteVal)
            type = types.byteVal.values[r];
        // canonical maps 9, 10 and 11 to 91, 92 and 93, so asking for 9 keeps rows whose type is 9
        // or 91.
        kept[r] = canonical(type) == canonical(value);
    }
    // Every member that is set is packed with the same mask, so all columns keep the same rows in
    // the same order.
    for (cli::TColumn& c : rowSet.columns) {
        if (c.__isset.boolVal) keep(c.boolVal.values, c.boolVal.nulls, kept);
        if (c.__isset.byteVal) keep(c.byteVal.values, c.byteVal.nulls, kept);
        if (c.__isset.i16Val) keep(c.i16Val.values, c.i16Val.nulls, kept);
        if (c.__isset.i32Val) keep(c.i32Val.values, c.i32Val.nulls, kept);
        if (c.__isset.i64Val) keep(c.i64Val.values, c.i64Val.nulls, kept);
        if (c.__isset.doubleVal) keep(c.doubleVal.values, c.doubleVal.nulls, kept);
        if (c.__isset.stringVal) keep(c.stringVal.values, c.stringVal.nulls, kept);
        if (c.__isset.binaryVal) keep(c.binaryVal.values, c.binaryVal.nulls, kept);
    }
}
