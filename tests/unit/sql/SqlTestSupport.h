// Fakes and helpers shared by the SQL processing tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/handles/ODBCException.h"
#include "driver/sql/SQLProcessor.h"

namespace quintrel::testing_support {

struct FakeRowKey {
    RowKeyKind kind = ROW_KEY_PLAIN;
    WString keyName;
    std::vector<WString> fields;
};

class FakeMetaProvider : public MetaProvider {
  public:
    std::map<WString, std::vector<WString>> procedures;  // by lower-case name
    std::map<WString, std::vector<WString>> tables;      // column names by table name
    std::map<WString, FakeRowKey> rowKeys;               // by table name; others are unknown
    WString askedDb;
    WString askedName;

    MetaRetCode getAllColumns(const WString& dbName, const WString& tableName,
                              std::vector<WString>& names) override {
        askedDb = dbName;
        askedName = tableName;
        auto found = tables.find(tableName);
        if (found != tables.end()) names.insert(names.end(), found->second.begin(), found->second.end());
        return META_SUCCESS;
    }
    MetaRetCode getProcedureColumns(WString dbName, const WString& name,
                                    std::vector<WString>& types) override {
        askedDb = dbName;
        askedName = name;
        auto found = procedures.find(name);
        if (found != procedures.end()) types.insert(types.end(), found->second.begin(), found->second.end());
        return META_SUCCESS;
    }
    RowKeyKind getRowKeyInfo(const WString& dbName, const WString& tableName, WString& keyName,
                             std::vector<WString>& fieldNames, std::vector<WString>& fieldTypes) override {
        askedDb = dbName;
        askedName = tableName;
        auto found = rowKeys.find(tableName);
        if (found == rowKeys.end()) return ROW_KEY_UNKNOWN;
        keyName = found->second.keyName;
        for (const WString& field : found->second.fields) {
            fieldNames.push_back(field);
            fieldTypes.push_back(u"string");
        }
        return found->second.kind;
    }
};

class FakeParams : public ParamValueSource {
  public:
    std::vector<WString> values;  // rendered values of records 1, 2, ... in parameter set 0
    // When set: the rendered value of (record, parameter set), for `records` records.
    std::function<WString(uint64_t record, uint64_t set)> cell;
    uint64_t records = 0;
    std::optional<uint64_t> failingSet;  // rendering any value of this set raises 07001
    bool waiting = false;
    uint64_t sets = 1;

    uint64_t recordCount() const override { return cell ? records : values.size(); }
    bool needsData() override { return waiting; }
    uint64_t arraySize() const override { return sets; }
    WString renderedValue(uint64_t recordNumber, uint64_t row) override {
        if (failingSet == row) THROW_ODBC(MYERR_07001, u"source pointer of binding parameter is invalid");
        if (cell) return cell(recordNumber, row);
        EXPECT_EQ(0u, row);
        return values.at(recordNumber - 1);
    }
};

// The id and text of the ODBCException that `action` raises; (-1, "") when it raises none.
template <typename Action>
std::pair<int, std::string> odbcError(Action&& action) {
    try {
        action();
    } catch (const ODBCException& e) {
        return {e.errorId(), toUtf8(e.text())};
    }
    return {-1, ""};
}

inline WString quoted(const WString& text) {
    return u"'" + text + u"'";
}

// The statement as the server's lexer sees it: the text outside literals (each literal reduced to a
// pair of quotes) and the decoded contents of the literals.
struct Lexed {
    WString skeleton;
    std::vector<WString> literals;
};

inline Lexed lex(const WString& sql) {
    Lexed lexed;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char16_t quote = sql[i];
        if (quote != u'\'' && quote != u'"') {
            lexed.skeleton += quote;
            continue;
        }
        WString content;
        size_t j = i + 1;
        for (; j < sql.size() && sql[j] != quote; ++j) {
            if (sql[j] == u'\\' && j + 1 < sql.size()) ++j;
            content += sql[j];
        }
        if (j >= sql.size()) {
            lexed.skeleton += u"<unterminated>";
            break;
        }
        lexed.skeleton += WString(2, quote);
        lexed.literals.push_back(content);
        i = j;
    }
    return lexed;
}

}  // namespace quintrel::testing_support
