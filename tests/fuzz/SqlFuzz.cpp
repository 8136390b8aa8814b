// The statement text as the statement hands it to the SQL processor: normalisation (escape sequences,
// catalog prefix, markers), then the texts derived from it with parameter values, in batches too.
// Input: one option byte, then the text (UTF-8; with option bit 0, raw UTF-16 code units, so that unpaired
// surrogates and any other code unit reach the processor). A failure must be an ODBCException.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/Text.h"
#include "driver/handles/ODBCException.h"
#include "driver/sql/SQLProcessor.h"

using namespace quintrel;
using quintrel::fuzz::fail;

namespace {

// Tables of two columns; the row key a plain column or a struct of the two, as the option says.
class FuzzMetadata : public MetaProvider {
  public:
    explicit FuzzMetadata(bool structKey) : structKey_(structKey) {}
    MetaRetCode getAllColumns(const WString&, const WString&, std::vector<WString>& names) override {
        names.push_back(u"a");
        names.push_back(u"b");
        return META_SUCCESS;
    }
    MetaRetCode getProcedureColumns(WString, const WString&, std::vector<WString>& typeNames) override {
        typeNames.push_back(u"int");
        typeNames.push_back(u"REF CURSOR");
        return META_SUCCESS;
    }
    RowKeyKind getRowKeyInfo(const WString&, const WString&, WString& keyName,
                             std::vector<WString>& fieldNames, std::vector<WString>& fieldTypes) override {
        if (!structKey_) return ROW_KEY_PLAIN;
        keyName = u"k";
        fieldNames = {u"a", u"b"};
        fieldTypes = {u"int", u"string"};
        return ROW_KEY_STRUCT;
    }

  private:
    bool structKey_;
};

// Parameter values with the characters that matter in SQL text: quotes, backslashes, comment marks.
class FuzzParameters : public ParamValueSource {
  public:
    FuzzParameters(uint64_t records, uint64_t sets) : records_(records), sets_(sets) {}
    uint64_t recordCount() const override { return records_; }
    bool needsData() override { return false; }
    uint64_t arraySize() const override { return sets_; }
    WString renderedValue(uint64_t recordNumber, uint64_t row) override {
        static const char16_t* const values[] = {u"42",   u"'it''s'", u"'a\\'", u"-1",
                                                 u"'--'", u"NULL",    u"'?'"};
        return values[(recordNumber + row) % (sizeof values / sizeof values[0])];
    }

  private:
    uint64_t records_;
    uint64_t sets_;
};

WString textOf(const uint8_t* data, size_t size, bool wide) {
    if (!wide) return fromUtf8(reinterpret_cast<const char*>(data), size);
    WString text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(&text[0], data, text.size() * 2);
    return text;
}

// Every placeholder lies inside the unified text and is the one its index names.
void checkMarkers(const SQLProcessor& processor) {
    const WString& unified = processor.unifiedSQL();
    const auto& markers = processor.markers();
    for (size_t i = 0; i < markers.size(); ++i) {
        const auto& marker = markers[i];
        if (marker.position > unified.size() || marker.length > unified.size() - marker.position ||
            unified.compare(marker.position, marker.length, processor.makeWildcard(i)) != 0) {
            fail("a marker that is not its placeholder in the unified text");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quintrel::fuzz::Options options(data, size);
    const uint8_t flags = options.next();
    const bool wide = flags & 1;
    const uint64_t sets = 1 + ((flags >> 1) & 3);
    const bool escapes = !(flags & 8);
    const bool structKey = flags & 16;
    const WString text = textOf(data, size, wide);

    SQLProcessor processor(std::make_unique<FuzzMetadata>(structKey), [escapes] { return escapes; });
    if (flags & 32) processor.setMaxRows(10);
    try {
        processor.unifySQLFormat(text);
    } catch (const ODBCException&) {
        return 0;
    }
    checkMarkers(processor);
    processor.getPreCompiledSQL();
    processor.hasBatchForm();

    FuzzParameters parameters(processor.paramCount(), sets);
    processor.setParamSource(&parameters);
    try {
        processor.prepareSQL();
        processor.getFinalSQL();
    } catch (const ODBCException&) {
    }
    if (sets > 1) {
        try {
            processor.prepareSQLForSet(sets - 1);
        } catch (const ODBCException&) {
        }
    }
    try {
        WString table;
        WString database;
        processor.getTableName(processor.unifiedSQL(), table, database);
    } catch (const ODBCException&) {
    }
    try {
        processor.getSelectedTableName();
    } catch (const ODBCException&) {
    }
    return 0;
}
