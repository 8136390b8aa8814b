// Typed attribute tables: every handle keeps its attributes, fields or information answers in one.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <vector>

#include "common/Text.h"

namespace quintrel {

class OdbcObject;

enum class AttrType : uint8_t { Int32, UInt32, Int64, UInt64, Int16, UInt16, WText, Pointer };

enum ATTRRETURN {
    ATTR_HOOK_TOOK = 0,  // the hook took the value; nothing is stored
    ATTR_UNKNOWN = 1,    // unknown attribute on read
    ATTR_OK = 2,         // normal end; from a hook: go on and store
    ATTR_TRUNCATED = 4,  // text value cut
};

// Set hook: runs before a value is stored.
using AttrHook = ATTRRETURN (*)(OdbcObject* owner, SQLPOINTER value, SQLINTEGER length);

struct attrRow {
    SQLINTEGER attribute;
    AttrType type;
    const char16_t* text;
    int64_t number;
    AttrHook hook;
};

struct AttributeItem {
    WString text;
    int64_t number = 0;
    AttrHook hook = nullptr;
    SQLINTEGER attribute = 0;
    AttrType type = AttrType::Int64;

    SQLPOINTER pointer() const { return reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(number)); }
    void setPointer(const void* p) { number = static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
    // The stored number read back with the item's width and signedness.
    int64_t value() const;
    // Stores a number cut to the item's width.
    void setValue(int64_t v);
    // Bytes of the value as it is read: the width of a number, twice the characters of a text.
    SQLINTEGER byteLength() const;
};

class OdbcAttribute {
  public:
    explicit OdbcAttribute(OdbcObject* owner) : owner_(owner) {}
    OdbcAttribute(const OdbcAttribute&) = delete;
    // Copies every identifier and value; the target keeps its owner and its own hooks.
    OdbcAttribute& operator=(const OdbcAttribute& other);

    SQLRETURN initialize(const attrRow* rows, int count);
    ATTRRETURN setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    ATTRRETURN getAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* stringLengthPtr);
    AttrType getAttributeType(SQLINTEGER attribute) const;
    AttributeItem& operator[](SQLINTEGER attribute);
    const AttributeItem& operator[](SQLINTEGER attribute) const;
    bool contains(SQLINTEGER attribute) const { return find(attribute) != nullptr; }
    size_t size() const { return items_.size(); }

    static AttributeItem pickValue(const attrRow& row);
    // Loads "attribute.conf" beside the driver, once per process. Always returns false.
    static bool preLoadAttrFile();
    // Parses attribute.conf text into the override map (first value of a key wins). For tests.
    static void loadOverrides(const std::string& content);
    static void clearOverrides();

  private:
    AttributeItem* find(SQLINTEGER attribute);
    const AttributeItem* find(SQLINTEGER attribute) const;

    OdbcObject* owner_;
    // One block per handle, ordered by identifier.
    std::vector<AttributeItem> items_;
};

}  // namespace quintrel
