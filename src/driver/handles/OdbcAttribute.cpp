/*
 * Keeps the attribute values of one handle against a table of attrRow rows. initialize fetches a
 * Layout for the table, shared by all handles built from that table and rebuilt when the table or
 * the attribute.conf overrides change; it holds the rows sorted by identifier, their hooks and
 * their default numbers. A handle allocates its own numbers only on its first write, copied from
 * those defaults. It keeps texts only when one is non-empty or gets written. setAttribute and
 * getAttribute translate between ODBC's pointer-and-length convention and these stored values.
 */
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

// Maps an identifier to its override text; loadOverrides fills it and clearOverrides empties it.
// As a function-local static, it is constructed on its first call.
std::map<int32_t, WString>& overrides() {
    static std::map<int32_t, WString> map;
    return map;
}

// Counts the changes of the overrides: a layout's defaults are those of the overrides it was built with.
std::atomic<uint64_t> overridesVersion{0};

// Whole-field conversion to a 32-bit integer: no blanks, no trailing characters.
bool parseInt32(const std::string& text, int32_t& out) {
    // Examples: "42" and "-7" pass; " 42" fails on the leading blank, which strtol would otherwise
    // skip; "42x" and "42 " fail on trailing characters; "3000000000" fails on range.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Reads number through the row's width, so wider bits are cut: an Int16 holding 0x18000 reads as
// -32768, and a UInt16 holding -1 reads as 65535.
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

// The size getAttribute reports. Numbers take 4, 2 or 8 bytes and pointers 8. Text takes its
// length in SQLWCHAR units times their size, without a terminator, so "abc" gives 6 when SQLWCHAR
// is two bytes.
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

// Narrows first, then widens back into the 64-bit store: -1 set on a UInt32 becomes 4294967295,
// and 70000 on an Int16 becomes 4464.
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

std::atomic<uint64_t> OdbcAttribute::generation_{1};

// The shared, read-only part of a handle's attributes. Handles hold it by shared_ptr, so a rebuilt
// layout leaves older handles on the one they had.
struct OdbcAttribute::Layout {
    struct Entry {
        SQLINTEGER attribute;
        AttrType type;
        AttrHook hook;
        int textSlot;  // -1: not a text attribute
        int row;       // the row of the table it came from
    };
    std::vector<Entry> entries;     // ordered by identifier, one per identifier
    std::vector<int64_t> defaults;  // per entry: the number a handle starts with
    int textCount = 0;
    uint64_t overrides = 0;  // overridesVersion the defaults were taken at
    // The table it was built from, to tell whether a later table at the same address is the same one.
    const attrRow* rows = nullptr;
    std::vector<attrRow> source;

    // True only for the same address, the same row count and, row by row, the same identifier,
    // type and hook; a changed default number alone does not count as a different table.
    bool builtFrom(const attrRow* table, int count) const {
        if (table != rows || static_cast<size_t>(count) != source.size()) return false;
        for (int i = 0; i < count; ++i) {
            const attrRow& a = table[i];
            const attrRow& b = source[static_cast<size_t>(i)];
            if (a.attribute != b.attribute || a.type != b.type || a.hook != b.hook) return false;
        }
        return true;
    }
};

namespace {

void pickValue(const attrRow& row, int64_t& number, WString* text);

// stable_sort keeps the rows of one identifier in table order, which is what lets unique keep the
// earliest of them. Text entries then get slots 0, 1, ... in identifier order.
std::shared_ptr<const OdbcAttribute::Layout> buildLayout(const attrRow* rows, int count) {
    auto layout = std::make_shared<OdbcAttribute::Layout>();
    layout->rows = rows;
    layout->source.assign(rows, rows + count);
    for (int i = 0; i < count; ++i) {
        layout->entries.push_back({rows[i].attribute, rows[i].type, rows[i].hook, -1, i});
    }
    auto& entries = layout->entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.attribute < b.attribute; });
    // The first row of an identifier wins.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.attribute == b.attribute; }),
                  entries.end());
    for (auto& entry : entries) {
        if (entry.type == AttrType::WText) entry.textSlot = layout->textCount++;
    }
    layout->overrides = overridesVersion.load();
    layout->defaults.resize(entries.size());
    // Defaults are read from the original row through entry.row. Text entries get 0 here;
    // initialize picks their values per handle.
    for (size_t i = 0; i < entries.size(); ++i) pickValue(rows[entries[i].row], layout->defaults[i], nullptr);
    return layout;
}

// Handles of one kind share the layout of their table.
std::shared_ptr<const OdbcAttribute::Layout> layoutOf(const attrRow* rows, int count) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const OdbcAttribute::Layout>> layouts;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& layout : layouts) {
        if (layout->rows != rows) continue;
        // Replaced in the cache when the table at that address differs or the overrides changed
        // since it was built; handles already holding the old layout keep it.
        if (!layout->builtFrom(rows, count) || layout->overrides != overridesVersion.load()) {
            layout = buildLayout(rows, count);
        }
        return layout;
    }
    layouts.push_back(buildLayout(rows, count));
    return layouts.back();
}

// The value of a row: its default, or the attribute.conf override.
void pickValue(const attrRow& row, int64_t& number, WString* text) {
    // Number types take the override only if it parses as a 32-bit integer; a bad one is logged
    // and the row's default is kept.
    auto found = overrides().find(row.attribute);
    const WString* override = found == overrides().end() ? nullptr : &found->second;
    number = 0;
    switch (row.type) {
        case AttrType::Int32:
        case AttrType::UInt32:
        case AttrType::Int64:
        case AttrType::UInt64:
        case AttrType::Int16:
        case AttrType::UInt16: {
            int64_t value = row.number;
            if (override) {
                int32_t parsed = 0;
                if (parseInt32(toUtf8(*override), parsed)) {
                    value = parsed;
                } else {
                    QLOG_ERROR("fail convert value to long : " << toUtf8(*override));
                }
            }
            WString unused;
            // A temporary item over number reuses setValue for the narrowing, so an override of
            // 70000 on an Int16 row is stored as 4464.
            AttributeItem(row.type, number, unused).setValue(value);
            break;
        }
        case AttrType::WText:
            if (text) *text = override ? *override : (row.text ? WString(row.text) : WString());
            break;
        case AttrType::Pointer:
            number =
                override ? static_cast<int64_t>(reinterpret_cast<intptr_t>(override->c_str())) : row.number;
            break;
        default:
            // No tag_err_no is attached, so errorId reads this exception as HY000.
            BOOST_THROW_EXCEPTION(ODBCException() << tag_err_str(u"Unknown attribute type"));
    }
}

}  // namespace

// Binary search over the sorted, duplicate-free entries. It returns the position, or -1 when the
// identifier is absent or there is no layout yet.
int OdbcAttribute::find(SQLINTEGER attribute) const {
    if (!layout_) return -1;
    const auto& entries = layout_->entries;
    auto it =
        std::lower_bound(entries.begin(), entries.end(), attribute,
                         [](const Layout::Entry& entry, SQLINTEGER id) { return entry.attribute < id; });
    return it != entries.end() && it->attribute == attribute ? static_cast<int>(it - entries.begin()) : -1;
}

// The returned item refers into this handle's storage, the layout defaults or a per-thread scratch
// string, so it must not outlive them.
AttributeItem OdbcAttribute::item(int position, bool writing) const {
    const Layout::Entry& entry = layout_->entries[static_cast<size_t>(position)];
    // Stands in for the text of a non-text entry, or of a text entry read while the handle has no
    // texts. It is cleared each time, so such a read sees empty text.
    static thread_local WString scratch;
    WString* text = &scratch;
    // A write to a text entry allocates all of the layout's text slots at once.
    if (entry.textSlot >= 0 && !texts_ && writing) {
        texts_.reset(new WString[static_cast<size_t>(layout_->textCount)]);
    }
    if (entry.textSlot >= 0 && texts_) {
        text = &texts_[static_cast<size_t>(entry.textSlot)];
    } else {
        scratch.clear();
    }
    // Any write, text or not, also allocates the numbers, copied from the defaults, so the other
    // positions keep showing their defaults.
    if (!numbers_ && writing) {
        numbers_.reset(new int64_t[layout_->defaults.size()]);
        std::copy(layout_->defaults.begin(), layout_->defaults.end(), numbers_.get());
    }
    // A read before the first write sees the default; no reader writes through it.
    int64_t& number = numbers_ ? numbers_[static_cast<size_t>(position)]
                               : const_cast<int64_t&>(layout_->defaults[static_cast<size_t>(position)]);
    return AttributeItem(entry.type, number, *text);
}

size_t OdbcAttribute::size() const {
    return layout_ ? layout_->entries.size() : 0;
}

// Storage is copied only where the source has it, so a source that never wrote leaves this handle
// on the defaults too.
OdbcAttribute& OdbcAttribute::operator=(const OdbcAttribute& other) {
    if (this == &other) return *this;
    touch();
    std::shared_ptr<const Layout> layout = other.layout_;
    if (layout && layout_ && layout != layout_) {
        // Another table: this handle keeps its own hooks for the identifiers both have, none for the rest.
        auto mixed = std::make_shared<Layout>(*layout);
        for (auto& entry : mixed->entries) {
            const int mine = find(entry.attribute);
            entry.hook = mine < 0 ? nullptr : layout_->entries[static_cast<size_t>(mine)].hook;
        }
        mixed->rows = nullptr;
        layout = mixed;
    }
    const size_t count = layout ? layout->entries.size() : 0;
    const size_t textCount = layout ? static_cast<size_t>(layout->textCount) : 0;
    // The new arrays are built before anything is assigned, so an allocation failure leaves
    // layout_, numbers_ and texts_ as they were.
    std::unique_ptr<int64_t[]> numbers(count && other.numbers_ ? new int64_t[count] : nullptr);
    std::unique_ptr<WString[]> texts(textCount && other.texts_ ? new WString[textCount] : nullptr);
    if (numbers) std::copy(other.numbers_.get(), other.numbers_.get() + count, numbers.get());
    if (texts) std::copy(other.texts_.get(), other.texts_.get() + textCount, texts.get());
    layout_ = std::move(layout);
    numbers_ = std::move(numbers);
    texts_ = std::move(texts);
    return *this;
}

SQLRETURN OdbcAttribute::initialize(const attrRow* rows, int count) {
    // A null table or a count below 1 throws without an id, which reads as HY000.
    if (!rows || count < 1) {
        BOOST_THROW_EXCEPTION(ODBCException() << tag_err_str(u"invalid attribute table provided"));
    }
    touch();
    std::shared_ptr<const Layout> layout = layoutOf(rows, count);
    // Texts are picked here, per handle, because pickValue leaves them out of the shared defaults.
    std::unique_ptr<WString[]> texts(layout->textCount ? new WString[static_cast<size_t>(layout->textCount)]
                                                       : nullptr);
    for (const Layout::Entry& entry : layout->entries) {
        int64_t unused = 0;
        if (entry.textSlot >= 0) pickValue(rows[entry.row], unused, &texts[entry.textSlot]);
    }
    // The texts are kept once one is not empty.
    const bool anyText = std::any_of(texts.get(), texts.get() + layout->textCount,
                                     [](const WString& text) { return !text.empty(); });
    if (!anyText) texts.reset();
    layout_ = std::move(layout);
    numbers_.reset();
    texts_ = std::move(texts);
    return SQL_SUCCESS;
}

// The non-const form counts as a write, so even a read through it allocates the handle's numbers
// on first use.
AttributeItem OdbcAttribute::operator[](SQLINTEGER attribute) {
    touch();
    const int position = find(attribute);
    if (position < 0) THROW_ODBC(MYERR_HY092, u"Couldn't find such attribute identifier");
    return item(position, true);
}

const AttributeItem OdbcAttribute::operator[](SQLINTEGER attribute) const {
    const int position = find(attribute);
    if (position < 0) THROW_ODBC(MYERR_HY092, u"Couldn't find such attribute identifier");
    return item(position, false);
}

AttrType OdbcAttribute::getAttributeType(SQLINTEGER attribute) const {
    return (*this)[attribute].type;
}

// Runs the row's hook before storing; any hook result other than ATTR_OK is returned as is, with
// nothing stored.
ATTRRETURN OdbcAttribute::setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    try {
        const int position = find(attribute);
        if (position < 0) THROW_ODBC(MYERR_HY092, u"Couldn't find such attribute identifier");
        if (AttrHook hook = layout_->entries[static_cast<size_t>(position)].hook) {
            ATTRRETURN r = hook(owner_, value, length);
            if (r != ATTR_OK) return r;
        }
        // Taken through the non-const operator[], so this first write allocates the handle's
        // numbers.
        AttributeItem item = (*this)[attribute];
        switch (item.type) {
            case AttrType::WText: {
                // The length of a text value is in bytes, as for every attribute of the W functions.
                const auto* text = static_cast<const SQLWCHAR*>(value);
                if (!text) {
                    item.text.clear();
                } else {
                    // A negative length reads up to the terminator; a length of 10 gives 5
                    // characters when SQLWCHAR is two bytes.
                    item.text =
                        fromSqlWChar(text, length < 0 ? SQL_NTS : length / SQLINTEGER(sizeof(SQLWCHAR)));
                }
                break;
            }
            case AttrType::Pointer:
                item.setPointer(value);
                break;
            default:
                // Integer attributes arrive as the pointer value itself and are then narrowed to
                // the row's type.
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
    const int position = find(attribute);
    if (!value) {
        // Nothing to write, but the length still tells the application what buffer it needs.
        if (position >= 0 && stringLengthPtr) *stringLengthPtr = item(position, false).byteLength();
        return ATTR_OK;
    }
    if (position < 0) {
        QLOG_WARN("Attribute  " << attribute << " is out of our scope");
        // For an identifier this table lacks, the caller's buffer length is echoed back.
        if (stringLengthPtr) *stringLengthPtr = bufferLength;
        return ATTR_UNKNOWN;
    }
    const AttributeItem item = this->item(position, false);
    auto put = [&](const void* bytes, SQLINTEGER size) {
        std::memcpy(value, bytes, size);
        if (stringLengthPtr) *stringLengthPtr = size;
    };
    switch (item.type) {
        case AttrType::Int32:
        case AttrType::UInt32: {
            // Exactly 4 bytes are written, whatever bufferLength says. The bit pattern is kept, so
            // a stored -1 reads back as -1 through an SQLINTEGER.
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
            // Example: five characters with bufferLength 8 report 10, get room for 4 SQLWCHARs and
            // return ATTR_TRUNCATED, since 8 is below 12.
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

// Parses lines of identifier,value. Empty lines and lines starting with '#' are skipped, and
// fields after the second are ignored. A line with no comma, or with an empty key or value, is
// dropped. For example, "5,abc" maps 5 to abc.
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
        // emplace does not replace an existing key, so the first line for a key wins, also across
        // later loads until clearOverrides.
        overrides().emplace(key, std::move(text));
    }
    // Bumping the version makes the next layoutOf rebuild, with the new defaults, each cached
    // layout it is asked for.
    ++overridesVersion;
}

void OdbcAttribute::clearOverrides() {
    overrides().clear();
    ++overridesVersion;
}

// Reads attribute.conf from the driver directory at most once per process, even when the file was
// missing on the first call; a missing file is only logged.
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
