/*
 * Turns declared column type text into wire type ids and catalog facts, maps dialect types to
 * SQLite declarations, and does exact decimal arithmetic on numeric text without going through
 * floating point. ColumnType::fromDeclared tries the complex-type prefixes first, then normalises
 * the text with splitDeclared and looks it up in kNamedTypes, and falls back to substring tests in
 * the style of SQLite's affinity rules. sqliteDeclaredType goes the other way: decimals are stored
 * as "DECIMAL TEXT", which fromDeclared reads back as DECIMAL. ExactDecimal::parse and fixed
 * handle the decimal text that decimalColumnText and compareDecimalTexts work on. The
 * negative-zero helpers build one fixed byte marker, its hex literal and a test for it.
 */
#include "ColumnTypes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "SqlLexer.h"

namespace quintrel::devserver {
namespace {

using cli::TTypeId;

// Returns an empty string for all-blank input. The unsigned char cast keeps isspace defined for
// bytes above 127.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Only position 0 is tested, because rfind starts there. The prefix is compared with toLower(s) as
// given, so callers pass it in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    const std::string lower = toLower(s);
    return lower.rfind(prefix, 0) == 0;
}

// "DECIMAL ( 10 , 2 )" -> base "DECIMAL", arguments {10, 2}; words of the base are joined by one blank.
void splitDeclared(const std::string& declared, std::string& base, std::vector<int>& args) {
    const size_t paren = declared.find('(');
    // With no '(' found, substr(0, npos) takes the whole text.
    std::string head = toUpper(trim(declared.substr(0, paren)));
    base.clear();
    bool blank = false;
    for (char c : head) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        // Leading blanks never add a separator because base is still empty, and trailing blanks
        // are gone after trim, so "double   precision" becomes "DOUBLE PRECISION".
        if (blank && !base.empty()) base += ' ';
        blank = false;
        base += c;
    }
    if (paren == std::string::npos) return;
    std::string number;
    // Only digits and commas count and every other character is skipped, so "( 10 , 2 )" gives
    // {10, 2}. An empty slot before a comma gives 0.
    for (size_t i = paren + 1; i < declared.size() && declared[i] != ')'; ++i) {
        const char c = declared[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            number += c;
        } else if (c == ',') {
            args.push_back(number.empty() ? 0 : std::stoi(number));
            number.clear();
        }
    }
    // The last argument is added only if it has digits: "DECIMAL(10,)" gives {10} and "DECIMAL()"
    // gives {}.
    if (!number.empty()) args.push_back(std::stoi(number));
}

// name is the upper-case spelling matched against the normalised base, and catalogName is the name
// reported for the type.
struct NamedType {
    const char* name;
    TTypeId::type id;
    const char* catalogName;
};

// Several spellings share one id and one catalogName. The "DECIMAL TEXT" entry lets the
// declarations written by sqliteDeclaredType read back as DECIMAL.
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
    {"DECIMAL TEXT", TTypeId::DECIMAL_TYPE, "DECIMAL"},
    {"DATE", TTypeId::DATE_TYPE, "DATE"},
    {"TIMESTAMP", TTypeId::TIMESTAMP_TYPE, "TIMESTAMP"},
    {"DATETIME", TTypeId::TIMESTAMP_TYPE, "TIMESTAMP"},
    {"TIME", TTypeId::TIME_TYPE, "TIME"},
    {"BINARY", TTypeId::BINARY_TYPE, "BINARY"},
    {"VARBINARY", TTypeId::BINARY_TYPE, "BINARY"},
    {"BLOB", TTypeId::BINARY_TYPE, "BINARY"},
};

// Ids with no entry in kNamedTypes, such as the struct, array, map and union ids, are reported as
// "STRING".
const char* catalogNameOf(TTypeId::type id) {
    for (const NamedType& t : kNamedTypes) {
        if (t.id == id) return t.catalogName;
    }
    return "STRING";
}

}  // namespace

// DECIMAL, the character types, the date and time types, and the complex types all fall to String.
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

// Builds a one-entry descriptor. The length qualifier is added only for VARCHAR, VARCHAR2 and
// CHAR, and precision and scale only for DECIMAL. The Thrift-style __isset flag is set so the
// qualifier map counts as present.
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

// Sets only id and name; length, precision and scale keep ColumnType's defaults.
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
    // Matched without regard to case, and the full declared text is kept as the name, so
    // "STRUCT<a:int>" is reported verbatim.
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
    // Needs an exact match on the normalised base: " varchar ( 20 ) " gives base "VARCHAR" and
    // length 20.
    for (const NamedType& named : kNamedTypes) {
        if (base != named.name) continue;
        t.id = named.id;
        t.name = named.catalogName;
        if (t.id == TTypeId::VARCHAR_TYPE || t.id == TTypeId::VARCHAR2_TYPE || t.id == TTypeId::CHAR_TYPE) {
            // Only the first argument is used. Without one, CHAR gets length 1 and VARCHAR or
            // VARCHAR2 gets 65535.
            t.length = args.empty() ? (t.id == TTypeId::CHAR_TYPE ? 1 : 65535) : args[0];
        } else if (t.id == TTypeId::DECIMAL_TYPE) {
            // "NUMERIC(8)" gives precision 8 and scale 0, and a bare "DECIMAL" gives 10 and 0.
            t.precision = args.empty() ? 10 : args[0];
            t.scale = args.size() < 2 ? 0 : args[1];
        }
        return t;
    }
    // Anything else: SQLite's affinity rules decide.
    if (base.find("INT") != std::string::npos) return of(TTypeId::BIGINT_TYPE);
    // The INT test above runs first, so a base containing both INT and CHAR becomes BIGINT.
    // "NATIVE VARYING CHARACTER" reaches here and becomes STRING.
    if (base.find("CHAR") != std::string::npos || base.find("CLOB") != std::string::npos ||
        base.find("TEXT") != std::string::npos)
        return of(TTypeId::STRING_TYPE);
    if (base.find("BLOB") != std::string::npos) return of(TTypeId::BINARY_TYPE);
    if (base.find("REAL") != std::string::npos || base.find("FLOA") != std::string::npos ||
        base.find("DOUB") != std::string::npos)
        return of(TTypeId::DOUBLE_TYPE);
    // A base that matches none of the tests, such as "JSON", is treated as STRING.
    return of(TTypeId::STRING_TYPE);
}

// Any text with '<' is taken as a complex type and returned through sqliteLiteral.
std::string sqliteDeclaredType(const std::string& dialectTypeText) {
    const std::string dialectType = trim(dialectTypeText);
    if (dialectType.find('<') != std::string::npos) return sqliteLiteral(dialectType);
    std::string base;
    std::vector<int> args;
    splitDeclared(dialectType, base, args);
    // These pairs read back through fromDeclared: TEXT as STRING and BLOB as BINARY.
    if (base == "STRING") return "TEXT";
    if (base == "BINARY") return "BLOB";
    if (base == "DECIMAL" || base == "DEC" || base == "NUMERIC" || base == "NUMBER") {
        // TEXT affinity keeps every digit; fromDeclared reads the word pair back as DECIMAL.
        std::string declared = "DECIMAL TEXT";
        // The parenthesised arguments are kept, so "NUMERIC(12,3)" becomes "DECIMAL TEXT(12,3)",
        // which splitDeclared splits into base "DECIMAL TEXT" and {12, 3}.
        const size_t paren = dialectType.find('(');
        if (paren != std::string::npos) declared += dialectType.substr(paren);
        return declared;
    }
    // Every other type is returned trimmed but otherwise as written.
    return dialectType;
}

// Accepts blanks, an optional sign, digits with an optional fraction, an optional exponent, then
// blanks, and nothing else. Example "-012.50e1": all is "01250", fraction 2 and exponent 1, so
// digits become "125" and exponent 1 - 2 + 1 = 0, giving -125.
bool ExactDecimal::parse(const char* text, size_t length, ExactDecimal& out) {
    size_t i = 0;
    auto blank = [&](size_t k) { return k < length && std::isspace(static_cast<unsigned char>(text[k])); };
    auto digit = [&](size_t k) { return k < length && std::isdigit(static_cast<unsigned char>(text[k])); };
    while (blank(i)) ++i;
    out = ExactDecimal();
    if (i < length && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
    std::string all;
    size_t fraction = 0;
    while (digit(i)) all += text[i++];
    if (i < length && text[i] == '.') {
        ++i;
        while (digit(i)) {
            all += text[i++];
            ++fraction;
        }
    }
    // At least one digit is needed on either side of the point: ".5" and "5." pass, while "." and
    // "-" fail.
    if (all.empty()) return false;
    long exponent = 0;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        // An 'e' must be followed by a digit, so "1e" and "1e+" fail.
        if (!digit(i)) return false;
        while (digit(i)) {
            exponent = exponent * 10 + (text[i++] - '0');
            // Far beyond any column's precision: not a value to keep.
            if (exponent > 10000) return false;
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (blank(i)) ++i;
    // Any leftover character, as in "12abc", rejects the whole text.
    if (i != length) return false;
    const size_t first = all.find_first_not_of('0');
    // All-zero input keeps empty digits and exponent 0, and its sign is cleared, so "-0.00" is
    // plain zero.
    if (first == std::string::npos) {
        out.negative = false;
        return true;
    }
    const size_t last = all.find_last_not_of('0');
    out.digits = all.substr(first, last + 1 - first);
    // Each trailing zero dropped from digits adds one to the exponent.
    out.exponent =
        static_cast<int>(exponent - static_cast<long>(fraction) + static_cast<long>(all.size() - 1 - last));
    return true;
}

// Prints exactly scale fraction digits, rounding the magnitude half up and applying the sign
// afterwards. A negative scale counts as 0.
std::string ExactDecimal::fixed(int scale) const {
    scale = std::max(scale, 0);
    // Units of 10^-scale.
    std::string units;
    const long shift = static_cast<long>(exponent) + scale;
    if (shift >= 0) {
        units = digits + std::string(static_cast<size_t>(shift), '0');
    } else {
        const size_t cut = static_cast<size_t>(-shift);
        // Example: digits "125" with exponent -2 (1.25) at scale 1 gives cut 1, and the dropped
        // '5' rounds "12" up to "13", printed as "1.3". If cut exceeds the digit count, the value
        // is under half a unit and becomes zero.
        const bool roundUp = cut <= digits.size() && digits[digits.size() - cut] >= '5';
        units = cut < digits.size() ? digits.substr(0, digits.size() - cut) : std::string();
        if (roundUp) {
            size_t k = units.size();
            while (k > 0 && units[k - 1] == '9') units[--k] = '0';
            if (k == 0) {
                units.insert(units.begin(), '1');
            } else {
                ++units[k - 1];
            }
        }
    }
    // The zero test comes before padding and decides the sign, so -0.001 at scale 2 prints "0.00",
    // not "-0.00".
    const bool zero = units.find_first_not_of('0') == std::string::npos;
    // Pads to at least one integer digit: units "5" at scale 2 becomes "005", printed as "0.05".
    if (units.size() < static_cast<size_t>(scale) + 1)
        units.insert(0, static_cast<size_t>(scale) + 1 - units.size(), '0');
    std::string text = negative && !zero ? "-" : "";
    text.append(units, 0, units.size() - static_cast<size_t>(scale));
    if (scale > 0) {
        text += '.';
        text.append(units, units.size() - static_cast<size_t>(scale), std::string::npos);
    }
    return text;
}

// Text that does not parse as a number is returned unchanged.
std::string decimalColumnText(const char* text, size_t length, int scale) {
    ExactDecimal number;
    if (!ExactDecimal::parse(text, length, number)) return std::string(text, length);
    return number.fixed(scale);
}

// Numbers sort before non-numbers. Two non-numbers are compared byte by byte, and on a common
// prefix the shorter comes first. Such results are memcmp's raw value, so only the sign is
// meaningful.
int compareDecimalTexts(const char* a, size_t aLength, const char* b, size_t bLength) {
    ExactDecimal x, y;
    const bool xNumber = ExactDecimal::parse(a, aLength, x);
    const bool yNumber = ExactDecimal::parse(b, bLength, y);
    if (!xNumber || !yNumber) {
        if (xNumber != yNumber) return xNumber ? -1 : 1;
        const int c = std::memcmp(a, b, std::min(aLength, bLength));
        if (c != 0) return c;
        return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
    }
    // Zero has empty digits, so its sign is 0 and it falls between the negative and positive
    // values.
    const int xSign = x.digits.empty() ? 0 : (x.negative ? -1 : 1);
    const int ySign = y.digits.empty() ? 0 : (y.negative ? -1 : 1);
    if (xSign != ySign) return xSign < ySign ? -1 : 1;
    if (xSign == 0) return 0;
    // Same sign: compare magnitudes by the place of the leading digit, then digit by digit.
    const long xOrder = static_cast<long>(x.digits.size()) + x.exponent;
    const long yOrder = static_cast<long>(y.digits.size()) + y.exponent;
    int magnitude = xOrder != yOrder ? (xOrder < yOrder ? -1 : 1) : x.digits.compare(y.digits);
    magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
    // Multiplying by the sign reverses the order of magnitudes for negative values.
    return xSign * magnitude;
}

// The explicit length keeps every byte of the literal, including the embedded zero byte at which a
// plain C-string constructor would stop.
const std::string& negativeZeroMarker() {
    static const std::string marker("\x80\x00quintrel-0.0", 14);
    return marker;
}

// Writes each marker byte as two upper-case hex digits, high nibble first, inside X'...'.
std::string negativeZeroLiteral() {
    static const char kHex[] = "0123456789ABCDEF";
    std::string literal = "X'";
    for (unsigned char c : negativeZeroMarker()) {
        literal += kHex[c >> 4];
        literal += kHex[c & 15];
    }
    return literal + "'";
}

// Matches only a non-null pointer whose length and bytes equal the marker exactly.
bool isNegativeZeroMarker(const void* bytes, int length) {
    const std::string& marker = negativeZeroMarker();
    return bytes != nullptr && length == static_cast<int>(marker.size()) &&
           std::memcmp(bytes, marker.data(), marker.size()) == 0;
}

// DECIMAL takes its sizes from the parsed precision and scale, and VARCHAR, VARCHAR2 and CHAR take
// both size and octet length from length. BINARY and the default, which covers STRING and the
// complex types, use INT_MAX as an unbounded size.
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
