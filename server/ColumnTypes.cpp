#include "ColumnTypes.h"

#include <cctype>
#include <climits>
#include <vector>

#include "SqlLexer.h"

namespace quintrel::devserver {
namespace {

using cli::TTypeId;

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
    const std::string lower = toLower(s);
    return lower.rfind(prefix, 0) == 0;
}

// "DECIMAL ( 10 , 2 )" -> base "DECIMAL", arguments {10, 2}; words of the base are joined by one blank.
void splitDeclared(const std::string& declared, std::string& base, std::vector<int>& args) {
    const size_t paren = declared.find('(');
    std::string head = toUpper(trim(declared.substr(0, paren)));
    base.clear();
    bool blank = false;
    for (char c : head) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        if (blank && !base.empty()) base += ' ';
        blank = false;
        base += c;
    }
    if (paren == std::string::npos) return;
    std::string number;
    for (size_t i = paren + 1; i < declared.size() && declared[i] != ')'; ++i) {
        const char c = declared[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            number += c;
        } else if (c == ',') {
            args.push_back(number.empty() ? 0 : std::stoi(number));
            number.clear();
        }
    }
    if (!number.empty()) args.push_back(std::stoi(number));
}

struct NamedType {
    const char* name;
    TTypeId::type id;
    const char* catalogName;
};

const NamedType kNamedTypes[] = {
    {"BOOLEAN", TTypeId::BOOLEAN_TYPE, "BOOLEAN"},
    {"BOOL", TTypeId::BOOLEAN_TYPE, "BOOLEAN"},
    {"TINYINT", TTypeId::TINYINT_TYPE, "TINYINT"},
    {"SMALLINT", TTypeId::SMALLINT_TYPE, "SMALLINT"},
    {"INT", TTypeId::INT_TYPE, "INT"},
    {"INTEGER", TTypeId::INT_TYPE, "INT"},
    {"MEDIUMINT", TTypeId::INT_TYPE, "INT"},
    {"BIGINT", TTypeId::BIGINT_TYPE, "BIGINT"},
    {"FLOAT", TTypeId::FLOAT_TYPE, "FLOAT"},
    {"DOUBLE", TTypeId::DOUBLE_TYPE, "DOUBLE"},
    {"DOUBLE PRECISION", TTypeId::DOUBLE_TYPE, "DOUBLE"},
    {"REAL", TTypeId::DOUBLE_TYPE, "DOUBLE"},
    {"STRING", TTypeId::STRING_TYPE, "STRING"},
    {"TEXT", TTypeId::STRING_TYPE, "STRING"},
    {"CLOB", TTypeId::STRING_TYPE, "STRING"},
    {"VARCHAR", TTypeId::VARCHAR_TYPE, "VARCHAR"},
    {"NVARCHAR", TTypeId::VARCHAR_TYPE, "VARCHAR"},
    {"CHARACTER VARYING", TTypeId::VARCHAR_TYPE, "VARCHAR"},
    {"VARCHAR2", TTypeId::VARCHAR2_TYPE, "VARCHAR2"},
    {"CHAR", TTypeId::CHAR_TYPE, "CHAR"},
    {"CHARACTER", TTypeId::CHAR_TYPE, "CHAR"},
    {"NCHAR", TTypeId::CHAR_TYPE, "CHAR"},
    {"DECIMAL", TTypeId::DECIMAL_TYPE, "DECIMAL"},
    {"DEC", TTypeId::DECIMAL_TYPE, "DECIMAL"},
    {"NUMERIC", TTypeId::DECIMAL_TYPE, "DECIMAL"},
    {"NUMBER", TTypeId::DECIMAL_TYPE, "DECIMAL"},
    {"DATE", TTypeId::DATE_TYPE, "DATE"},
    {"TIMESTAMP", TTypeId::TIMESTAMP_TYPE, "TIMESTAMP"},
    {"DATETIME", TTypeId::TIMESTAMP_TYPE, "TIMESTAMP"},
    {"TIME", TTypeId::TIME_TYPE, "TIME"},
    {"BINARY", TTypeId::BINARY_TYPE, "BINARY"},
    {"VARBINARY", TTypeId::BINARY_TYPE, "BINARY"},
    {"BLOB", TTypeId::BINARY_TYPE, "BINARY"},
};

const char* catalogNameOf(TTypeId::type id) {
    for (const NamedType& t : kNamedTypes) {
        if (t.id == id) return t.catalogName;
    }
    return "STRING";
}

}  // namespace

WireKind ColumnType::wireKind() const {
    switch (id) {
        case TTypeId::BOOLEAN_TYPE:
            return WireKind::Bool;
        case TTypeId::TINYINT_TYPE:
            return WireKind::Byte;
        case TTypeId::SMALLINT_TYPE:
            return WireKind::I16;
        case TTypeId::INT_TYPE:
            return WireKind::I32;
        case TTypeId::BIGINT_TYPE:
            return WireKind::I64;
        case TTypeId::FLOAT_TYPE:
        case TTypeId::DOUBLE_TYPE:
            return WireKind::Double;
        case TTypeId::BINARY_TYPE:
            return WireKind::Binary;
        default:
            return WireKind::String;
    }
}

cli::TTypeDesc ColumnType::typeDesc() const {
    cli::TPrimitiveTypeEntry primitive;
    primitive.type = id;
    auto qualifier = [&primitive](const char* key, int value) {
        cli::TTypeQualifierValue v;
        v.__set_i32Value(value);
        primitive.typeQualifiers.qualifiers[key] = v;
        primitive.__isset.typeQualifiers = true;
    };
    if (id == TTypeId::VARCHAR_TYPE || id == TTypeId::VARCHAR2_TYPE || id == TTypeId::CHAR_TYPE) {
        qualifier("characterMaximumLength", length);
    } else if (id == TTypeId::DECIMAL_TYPE) {
        qualifier("precision", precision);
        qualifier("scale", scale);
    }
    cli::TTypeEntry entry;
    entry.__set_primitiveEntry(primitive);
    cli::TTypeDesc desc;
    desc.types.push_back(entry);
    return desc;
}

ColumnType ColumnType::of(TTypeId::type id) {
    ColumnType t;
    t.id = id;
    t.name = catalogNameOf(id);
    return t;
}

ColumnType ColumnType::fromDeclared(const std::string& declaredText) {
    const std::string declared = trim(declaredText);
    ColumnType t;
    if (declared.empty()) return of(TTypeId::STRING_TYPE);
    struct Complex {
        const char* prefix;
        TTypeId::type id;
    };
    for (const Complex& c :
         {Complex{"struct<", TTypeId::STRUCT_TYPE}, Complex{"array<", TTypeId::ARRAY_TYPE},
          Complex{"map<", TTypeId::MAP_TYPE}, Complex{"uniontype<", TTypeId::UNION_TYPE}}) {
        if (startsWithNoCase(declared, c.prefix)) {
            t.id = c.id;
            t.name = declared;
            return t;
        }
    }
    std::string base;
    std::vector<int> args;
    splitDeclared(declared, base, args);
    for (const NamedType& named : kNamedTypes) {
        if (base != named.name) continue;
        t.id = named.id;
        t.name = named.catalogName;
        if (t.id == TTypeId::VARCHAR_TYPE || t.id == TTypeId::VARCHAR2_TYPE || t.id == TTypeId::CHAR_TYPE) {
            t.length = args.empty() ? (t.id == TTypeId::CHAR_TYPE ? 1 : 65535) : args[0];
        } else if (t.id == TTypeId::DECIMAL_TYPE) {
            t.precision = args.empty() ? 10 : args[0];
            t.scale = args.size() < 2 ? 0 : args[1];
        }
        return t;
    }
    // Anything else: SQLite's affinity rules decide.
    if (base.find("INT") != std::string::npos) return of(TTypeId::BIGINT_TYPE);
    if (base.find("CHAR") != std::string::npos || base.find("CLOB") != std::string::npos ||
        base.find("TEXT") != std::string::npos)
        return of(TTypeId::STRING_TYPE);
    if (base.find("BLOB") != std::string::npos) return of(TTypeId::BINARY_TYPE);
    if (base.find("REAL") != std::string::npos || base.find("FLOA") != std::string::npos ||
        base.find("DOUB") != std::string::npos)
        return of(TTypeId::DOUBLE_TYPE);
    return of(TTypeId::STRING_TYPE);
}

std::string sqliteDeclaredType(const std::string& dialectTypeText) {
    const std::string dialectType = trim(dialectTypeText);
    if (dialectType.find('<') != std::string::npos) return sqliteLiteral(dialectType);
    std::string base;
    std::vector<int> args;
    splitDeclared(dialectType, base, args);
    if (base == "STRING") return "TEXT";
    if (base == "BINARY") return "BLOB";
    return dialectType;
}

CatalogTypeFacts catalogFacts(const ColumnType& type) {
    //                      odbc listed size digits radix verbose sub octet prefix suffix params  case  uns
    //                      num
    switch (type.id) {
        case TTypeId::BOOLEAN_TYPE:
            return {-7, 16, 1, -1, 0, -7, 0, 0, nullptr, nullptr, nullptr, false, true, false};
        case TTypeId::TINYINT_TYPE:
            return {-6, -6, 3, 0, 10, -6, 0, 0, nullptr, nullptr, nullptr, false, false, true};
        case TTypeId::SMALLINT_TYPE:
            return {5, 5, 5, 0, 10, 5, 0, 0, nullptr, nullptr, nullptr, false, false, true};
        case TTypeId::INT_TYPE:
            return {4, 4, 10, 0, 10, 4, 0, 0, nullptr, nullptr, nullptr, false, false, true};
        case TTypeId::BIGINT_TYPE:
            return {-5, -5, 19, 0, 10, -5, 0, 0, nullptr, nullptr, nullptr, false, false, true};
        case TTypeId::FLOAT_TYPE:
            return {6, 6, 7, -1, 10, 6, 0, 0, nullptr, nullptr, nullptr, false, false, true};
        case TTypeId::DOUBLE_TYPE:
            return {8, 8, 15, -1, 10, 8, 0, 0, nullptr, nullptr, nullptr, false, false, true};
        case TTypeId::DECIMAL_TYPE:
            return {3, 3,       type.precision, type.scale,        10,    3,     0,
                    0, nullptr, nullptr,        "precision,scale", false, false, true};
        case TTypeId::VARCHAR_TYPE:
        case TTypeId::VARCHAR2_TYPE:
            return {12,          12,  type.length, -1,           0,    12,    0,
                    type.length, "'", "'",         "max length", true, false, false};
        case TTypeId::CHAR_TYPE:
            return {1, 1, type.length, -1, 0, 1, 0, type.length, "'", "'", "length", true, false, false};
        case TTypeId::DATE_TYPE:
            return {91, 91, 10, -1, 0, 9, 1, 0, "'", "'", nullptr, false, false, false};
        case TTypeId::TIMESTAMP_TYPE:
            return {93, 93, 29, 9, 0, 9, 3, 0, "'", "'", nullptr, false, false, false};
        case TTypeId::TIME_TYPE:
            return {92, 92, 8, 0, 0, 9, 2, 0, "'", "'", nullptr, false, false, false};
        case TTypeId::BINARY_TYPE:
            return {-2, -2, INT_MAX, -1, 0, -2, 0, INT_MAX, nullptr, nullptr, nullptr, false, false, false};
        default:
            return {12, 12, INT_MAX, -1, 0, 12, 0, INT_MAX, "'", "'", nullptr, true, false, false};
    }
}

}  // namespace quintrel::devserver
