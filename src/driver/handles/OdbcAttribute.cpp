#include "driver/handles/OdbcAttribute.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "common/Installer.h"
#include "common/Logging.h"
#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

std::map<int32_t, WString>& overrides() {
    static std::map<int32_t, WString> map;
    return map;
}

// Whole-field conversion to a 32-bit integer: no blanks, no trailing characters.
bool parseInt32(const std::string& text, int32_t& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int64_t AttributeItem::value() const {
    switch (type) {
        case AttrType::Int32:
            return static_cast<int32_t>(number);
        case AttrType::UInt32:
            return static_cast<uint32_t>(number);
        case AttrType::Int16:
            return static_cast<int16_t>(number);
        case AttrType::UInt16:
            return static_cast<uint16_t>(number);
        default:
            return number;
    }
}

SQLINTEGER AttributeItem::byteLength() const {
    switch (type) {
        case AttrType::Int32:
        case AttrType::UInt32:
            return 4;
        case AttrType::Int16:
        case AttrType::UInt16:
            return 2;
        case AttrType::WText:
            return static_cast<SQLINTEGER>(text.size() * sizeof(SQLWCHAR));
        default:
            return 8;
    }
}

void AttributeItem::setValue(int64_t v) {
    switch (type) {
        case AttrType::Int32:
            number = static_cast<int32_t>(v);
            break;
        case AttrType::UInt32:
            number = static_cast<uint32_t>(v);
            break;
        case AttrType::Int16:
            number = static_cast<int16_t>(v);
            break;
        case AttrType::UInt16:
            number = static_cast<uint16_t>(v);
            break;
        default:
            number = v;
            break;
    }
}

AttributeItem* OdbcAttribute::find(SQLINTEGER attribute) {
    return const_cast<AttributeItem*>(static_cast<const OdbcAttribute*>(this)->find(attribute));
}

const AttributeItem* OdbcAttribute::find(SQLINTEGER attribute) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), attribute,
                               [](const AttributeItem& item, SQLINTEGER id) { return item.attribute < id; });
    return it != items_.end() && it->attribute == attribute ? &*it : nullptr;
}

OdbcAttribute& OdbcAttribute::operator=(const OdbcAttribute& other) {
    if (this == &other) return *this;
    std::vector<AttributeItem> copy = other.items_;
    for (AttributeItem& item : copy) {
        const AttributeItem* mine = find(item.attribute);
        item.hook = mine ? mine->hook : nullptr;
    }
    items_.swap(copy);
    return *this;
}

SQLRETURN OdbcAttribute::initialize(const attrRow* rows, int count) {
    if (!rows || count < 1) {
        BOOST_THROW_EXCEPTION(ODBCException() << tag_err_str(u"invalid attribute table provided"));
    }
    std::vector<AttributeItem> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        AttributeItem item = pickValue(rows[i]);
        item.hook = rows[i].hook;
        item.attribute = rows[i].attribute;
        items.push_back(std::move(item));
    }
    auto byId = [](const AttributeItem& a, const AttributeItem& b) { return a.attribute < b.attribute; };
    std::stable_sort(items.begin(), items.end(), byId);
    // The first row of an identifier wins.
    auto sameId = [](const AttributeItem& a, const AttributeItem& b) { return a.attribute == b.attribute; };
    items.erase(std::unique(items.begin(), items.end(), sameId), items.end());
    items.shrink_to_fit();
    items_.swap(items);
    return SQL_SUCCESS;
}

AttributeItem OdbcAttribute::pickValue(const attrRow& row) {
    AttributeItem item;
    item.type = row.type;
    auto found = overrides().find(row.attribute);
    const WString* override = found == overrides().end() ? nullptr : &found->second;
    switch (row.type) {
        case AttrType::Int32:
        case AttrType::UInt32:
        case AttrType::Int64:
        case AttrType::UInt64:
        case AttrType::Int16:
        case AttrType::UInt16: {
            int64_t number = row.number;
            if (override) {
                int32_t parsed = 0;
                if (parseInt32(toUtf8(*override), parsed)) {
                    number = parsed;
                } else {
                    QLOG_ERROR("fail convert value to long : " << toUtf8(*override));
                }
            }
            item.setValue(number);
            break;
        }
        case AttrType::WText:
            item.text = override ? *override : (row.text ? WString(row.text) : WString());
            break;
        case AttrType::Pointer:
            if (override) {
                item.setPointer(override->c_str());
            } else {
                item.number = row.number;
            }
            break;
        default:
            BOOST_THROW_EXCEPTION(ODBCException() << tag_err_str(u"Unknown attribute type"));
    }
    return item;
}

AttributeItem& OdbcAttribute::operator[](SQLINTEGER attribute) {
    AttributeItem* item = find(attribute);
    if (!item) THROW_ODBC(MYERR_HY092, u"Couldn't find such attribute identifier");
    return *item;
}

const AttributeItem& OdbcAttribute::operator[](SQLINTEGER attribute) const {
    const AttributeItem* item = find(attribute);
    if (!item) THROW_ODBC(MYERR_HY092, u"Couldn't find such attribute identifier");
    return *item;
}

AttrType OdbcAttribute::getAttributeType(SQLINTEGER attribute) const {
    return (*this)[attribute].type;
}

ATTRRETURN OdbcAttribute::setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    try {
        AttributeItem& item = (*this)[attribute];
        if (item.hook) {
            ATTRRETURN r = item.hook(owner_, value, length);
            if (r != ATTR_OK) return r;
        }
        switch (item.type) {
            case AttrType::WText: {
                // The length of a text value is in bytes, as for every attribute of the W functions.
                const auto* text = static_cast<const SQLWCHAR*>(value);
                if (!text) {
                    item.text.clear();
                } else {
                    item.text =
                        fromSqlWChar(text, length < 0 ? SQL_NTS : length / SQLINTEGER(sizeof(SQLWCHAR)));
                }
                break;
            }
            case AttrType::Pointer:
                item.setPointer(value);
                break;
            default:
                item.setValue(static_cast<int64_t>(reinterpret_cast<intptr_t>(value)));
                break;
        }
        return ATTR_OK;
    } catch (const ODBCException&) {
        THROW_ODBC(MYERR_HY092, u"set attribute error");
    }
}

ATTRRETURN OdbcAttribute::getAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                       SQLINTEGER* stringLengthPtr) {
    const AttributeItem* found = find(attribute);
    if (!value) {
        // Nothing to write, but the length still tells the application what buffer it needs.
        if (found && stringLengthPtr) *stringLengthPtr = found->byteLength();
        return ATTR_OK;
    }
    if (!found) {
        QLOG_WARN("Attribute  " << attribute << " is out of our scope");
        if (stringLengthPtr) *stringLengthPtr = bufferLength;
        return ATTR_UNKNOWN;
    }
    const AttributeItem& item = *found;
    auto put = [&](const void* bytes, SQLINTEGER size) {
        std::memcpy(value, bytes, size);
        if (stringLengthPtr) *stringLengthPtr = size;
    };
    switch (item.type) {
        case AttrType::Int32:
        case AttrType::UInt32: {
            uint32_t v = static_cast<uint32_t>(item.number);
            put(&v, 4);
            return ATTR_OK;
        }
        case AttrType::Int16:
        case AttrType::UInt16: {
            uint16_t v = static_cast<uint16_t>(item.number);
            put(&v, 2);
            return ATTR_OK;
        }
        case AttrType::Int64:
        case AttrType::UInt64:
        case AttrType::Pointer:
            put(&item.number, 8);
            return ATTR_OK;
        case AttrType::WText: {
            // Bytes: the full length is reported, the text cut to the buffer and terminated.
            if (bufferLength < 0) THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length");
            SQLINTEGER n = static_cast<SQLINTEGER>(item.text.size());
            if (stringLengthPtr) *stringLengthPtr = 2 * n;
            size_t capacity = static_cast<size_t>(bufferLength) / 2;
            copyToSqlWChar(item.text, static_cast<SQLWCHAR*>(value), capacity);
            if (bufferLength < 2 * n + 2) {
                QLOG_WARN("given length is smaller than required");
                return ATTR_TRUNCATED;
            }
            return ATTR_OK;
        }
    }
    THROW_ODBC(MYERR_HY092, u"get attribute error");
}

void OdbcAttribute::loadOverrides(const std::string& content) {
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t comma = line.find(',', start);
            fields.push_back(
                line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) continue;
        int32_t key = 0;
        if (!parseInt32(fields[0], key)) {
            QLOG_ERROR("faile to convert key to int : " << fields[0]);
            continue;
        }
        // Each byte of the file is one character.
        WString text;
        for (unsigned char byte : fields[1]) text += static_cast<char16_t>(byte);
        overrides().emplace(key, std::move(text));
    }
}

void OdbcAttribute::clearOverrides() {
    overrides().clear();
}

bool OdbcAttribute::preLoadAttrFile() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string path = toUtf8(driverDirectory()) + "/attribute.conf";
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            QLOG_WARN("could not open file : " << path);
            return;
        }
        std::stringstream content;
        content << file.rdbuf();
        loadOverrides(content.str());
    });
    return false;
}

}  // namespace quintrel
