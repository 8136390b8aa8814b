// Column types of the dialect: how a declared type is stored in SQLite, read back from SQLite's declared
// type text, described on the wire (TTypeId and qualifiers) and described to catalog listings.
#pragma once

#include <string>

#include "protocol/gen-cpp/TCLIService_types.h"

namespace quintrel::devserver {

namespace cli = quintrel::cli;

// How the values of a column travel in a TColumn.
enum class WireKind { Bool, Byte, I16, I32, I64, Double, Binary, String };

struct ColumnType {
    cli::TTypeId::type id = cli::TTypeId::STRING_TYPE;
    int length = 0;  // VARCHAR, VARCHAR2, CHAR
    int precision = 0;
    int scale = 0;
    std::string name;  // type name for catalogs: "INT", "VARCHAR", ... or the whole text of a struct type

    WireKind wireKind() const;
    cli::TTypeDesc typeDesc() const;
    // Reads a type from SQLite's declared type text (as CREATE TABLE stored it). Empty text: STRING.
    static ColumnType fromDeclared(const std::string& declared);
    static ColumnType of(cli::TTypeId::type id);
};

// The declared type written into SQLite for a type of the dialect, chosen so that SQLite's column affinity
// keeps the values as the dialect means them (STRING as text, BINARY as blob) and fromDeclared reads the
// same type back.
std::string sqliteDeclaredType(const std::string& dialectType);

// Name of the constraint that keeps texts that are no numbers out of a numeric column.
inline constexpr const char* kNumericValueConstraint = "numeric_value";

// Whether a column of this type holds numbers (integers, approximate and exact numbers).
inline bool isNumericColumn(const ColumnType& type) {
    switch (type.wireKind()) {
        case WireKind::Byte:
        case WireKind::I16:
        case WireKind::I32:
        case WireKind::I64:
        case WireKind::Double:
            return true;
        default:
            return type.id == cli::TTypeId::DECIMAL_TYPE;
    }
}

// Catalog facts of a type, ODBC style.
struct CatalogTypeFacts {
    short odbcType;     // ODBC SQL type (SQL_TYPE_DATE style codes)
    short listedType;   // DATA_TYPE of column listings (16 for BOOLEAN, as the client expects to rewrite)
    int columnSize;     // 0: none
    int decimalDigits;  // -1: none
    int radix;          // 0: none
    short sqlDataType;  // verbose type
    short datetimeSub;  // 0: none
    int octetLength;    // 0: none
    const char* literalPrefix;
    const char* literalSuffix;
    const char* createParams;
    bool caseSensitive;
    bool unsignedAttr;  // only meaningful for numeric types
    bool numeric;
};
CatalogTypeFacts catalogFacts(const ColumnType& type);

}  // namespace quintrel::devserver
