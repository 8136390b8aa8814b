// Hand-built schemas and column-oriented row sets for the decoding and result-set tests.
#pragma once

#include <string>
#include <vector>

#include "protocol/gen-cpp/TCLIService_types.h"

namespace rowset_fixtures {

namespace cli = quintrel::cli;

// Builds one primitive type entry, the form from which the readers take a column's type.
inline cli::TColumnDesc columnOf(const std::string& name, cli::TTypeId::type type) {
    cli::TPrimitiveTypeEntry primitive;
    primitive.__set_type(type);
    cli::TTypeEntry entry;
    entry.__set_primitiveEntry(primitive);
    cli::TColumnDesc column;
    column.__set_columnName(name);
    column.typeDesc.types.push_back(entry);
    return column;
}

// nulls is a bitmap in which bit i marks row i as null; the empty default marks no row, since bits
// beyond the bitmap read as clear.
inline cli::TColumn strings(const std::vector<std::string>& values, const std::string& nulls = "") {
    cli::TStringColumn c;
    c.values = values;
    c.nulls = nulls;
    cli::TColumn column;
    column.__set_stringVal(c);
    return column;
}

// Same bitmap rule as strings; values may hold zero bytes, which binary cells keep.
inline cli::TColumn binaries(const std::vector<std::string>& values, const std::string& nulls = "") {
    cli::TBinaryColumn c;
    c.values = values;
    c.nulls = nulls;
    cli::TColumn column;
    column.__set_binaryVal(c);
    return column;
}

inline cli::TColumn ints(const std::vector<int32_t>& values, const std::string& nulls = "") {
    cli::TI32Column c;
    c.values = values;
    c.nulls = nulls;
    cli::TColumn column;
    column.__set_i32Val(c);
    return column;
}

inline cli::TColumn smallints(const std::vector<int16_t>& values, const std::string& nulls = "") {
    cli::TI16Column c;
    c.values = values;
    c.nulls = nulls;
    cli::TColumn column;
    column.__set_i16Val(c);
    return column;
}

// Takes no null bitmap, so every value is non-null; the tests also use it for float columns.
inline cli::TColumn doubles(const std::vector<double>& values) {
    cli::TDoubleColumn c;
    c.values = values;
    cli::TColumn column;
    column.__set_doubleVal(c);
    return column;
}

// Columns stay in the order given and line up with the schema columns by position.
inline cli::TRowSet rowSetOf(const std::vector<cli::TColumn>& columns) {
    cli::TRowSet rows;
    rows.__set_columns(columns);
    return rows;
}

}  // namespace rowset_fixtures
