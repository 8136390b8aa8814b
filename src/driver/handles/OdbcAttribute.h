// Typed attribute tables: every handle keeps its attributes, fields or information answers in one.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <memory>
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

// One attribute of a table: its type, and its value where the table keeps it.
struct AttributeItem {
    AttributeItem(AttrType type, int64_t& number, WString& text) : type(type), number(number), text(text) {}

    AttrType type;
    int64_t& number;
    // Only text attributes keep their text; on the others it is a scratch string.
    WString& text;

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
    explicit OdbcAttribute(OdbcObject* owner) : owner_(owner) { touch(); }
    ~OdbcAttribute() { touch(); }
    OdbcAttribute(const OdbcAttribute&) = delete;
    // Copies every identifier and value; the target keeps its owner and its own hooks.
    OdbcAttribute& operator=(const OdbcAttribute& other);

    SQLRETURN initialize(const attrRow* rows, int count);
    ATTRRETURN setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    ATTRRETURN getAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* stringLengthPtr);
    AttrType getAttributeType(SQLINTEGER attribute) const;
    AttributeItem operator[](SQLINTEGER attribute);
    const AttributeItem operator[](SQLINTEGER attribute) const;
    bool contains(SQLINTEGER attribute) const { return find(attribute) >= 0; }
    size_t size() const;

    // A process-wide count that changes whenever any table may have changed (a table made, copied or
    // destroyed, or an item handed out for writing): what was derived from tables at one count still holds
    // while the count is the same.
    static uint64_t generation() { return generation_.load(std::memory_order_relaxed); }

    // Identifiers, types and hooks of one table, shared by every handle built from it.
    struct Layout;
    // Loads "attribute.conf" beside the driver, once per process. Always returns false.
    static bool preLoadAttrFile();
    // Parses attribute.conf text into the override map (first value of a key wins). For tests.
    static void loadOverrides(const std::string& content);
    static void clearOverrides();

  private:
    static void touch() { generation_.fetch_add(1, std::memory_order_relaxed); }

    static std::atomic<uint64_t> generation_;
    // Position of the attribute in the layout, or -1.
    int find(SQLINTEGER attribute) const;
    // A view of one attribute; `writing` makes the texts when they are not there yet.
    AttributeItem item(int position, bool writing) const;

    OdbcObject* owner_;
    std::shared_ptr<const Layout> layout_;
    // Per handle only the values: one number per attribute, one text per text attribute, each array made
    // once one of its values is set (until then the layout's defaults and empty texts are read).
    mutable std::unique_ptr<int64_t[]> numbers_;
    mutable std::unique_ptr<WString[]> texts_;
};

}  // namespace quintrel
