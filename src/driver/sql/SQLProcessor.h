// Normalisation of a statement's SQL text and the texts derived from it: the text with parameter values,
// the text with a row limit and the pre-compiled text with "?" markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/Text.h"
#include "driver/sql/MetaProvider.h"
#include "driver/sql/ParamValueSource.h"
#include "driver/sql/ParserRetCode.h"
#include "driver/sql/SqlType.h"

namespace quintrel {

// A bound value as it goes into SQL text: an apostrophe-quoted value gets a backslash before each
// apostrophe and backslash between its outer apostrophes; any other value is returned unchanged.
WString escapeLiteralValue(const WString& value);

class SQLProcessor {
  public:
    // Asked on every unifySQLFormat: whether ODBC escape sequences are rewritten ("Use_Escape" is "true").
    using UseEscapeQuery = std::function<bool()>;

    // Where a numbered placeholder stands in unifiedSQL.
    struct MarkerSpan {
        size_t position;
        size_t length;
    };

    // The provider may be null until a procedure call needs it. Without a query, escapes are rewritten.
    explicit SQLProcessor(std::unique_ptr<MetaProvider> metaProvider = nullptr,
                          UseEscapeQuery useEscape = nullptr);
    ~SQLProcessor();
    SQLProcessor(const SQLProcessor&) = delete;
    SQLProcessor& operator=(const SQLProcessor&) = delete;

    // Starts a new statement text: trims it, removes the catalog prefix, rewrites escapes, classifies it
    // and numbers its parameter markers. PARSER_SUCCESS, or raises.
    tParserRetCode unifySQLFormat(WString text);

    // Derives filledSQL, translatedSQL, executedSQL and finalSQL. PARSER_EMPTY_SQL without a text,
    // PARSER_NEED_DATA while a parameter waits for its data.
    tParserRetCode prepareSQL();

    // prepareSQL with the values of parameter set `set` alone substituted, whatever the batch size.
    tParserRetCode prepareSQLForSet(uint64_t set);
    // Whether the bound parameter sets travel in one generated statement (an insert, or a delete whose
    // conditions the batch delete carries); otherwise a text runs once per set.
    bool hasBatchForm() const;
    // Whether the statement is a query that produces rows (select, show, describe, explain), which may
    // run when it is prepared in order to describe its result.
    bool isRowQuery() const { return rowQuery_; }

    // The text for direct execution, derived on demand.
    const WString& getFinalSQL();

    // unifiedSQL with every placeholder turned back into "?", derived on demand.
    const WString& getPreCompiledSQL();

    tParserRetCode translateSQL(const WString& text);
    void appendLimit(const WString& text);

    // Table (or procedure) name and database of a simple statement; raises when none can be found.
    tParserRetCode getTableName(WString sql, WString& tableName, WString& dbName);

    // Table of the last executed query.
    WString getSelectedTableName();

    // The numbered placeholder that stands for parameter marker `index` (0-based): "wildcard(<index>)".
    WString makeWildcard(uint64_t index) const;

    // Puts the bound parameter values in place of the placeholders of unifiedSQL, each at the position of
    // its own marker, into filledSQL. With several parameter sets the text becomes one batch insert or
    // batch delete carrying all of them. PARSER_SUCCESS or PARSER_NEED_DATA; raises on errors.
    tParserRetCode fillParams();

    // Number of parameter sets that filledSQL carries: 0 for a text without parameters, 1 for a
    // substituted text, the batch size for a generated batch statement.
    uint64_t filledSetCount() const { return filledSetCount_; }
    // The parameter set whose value could not be rendered by the last fillParams, when that is why it
    // raised; nothing was generated then.
    std::optional<uint64_t> failedParamSet() const { return failedParamSet_; }

    void setBatchSize(uint64_t size);
    // The batch size when set, else the parameter source's array size (1 without a source).
    uint64_t getBatchSize() const;

    // Column name -> index in the column-name list (names compared without case and backquotes).
    using PositionMap = std::map<WString, size_t>;

    // Column names of the insert or delete (for a delete, its condition columns, upper-cased).
    void getColumnNames(_sqltype kind, const WString& tableName, const WString& dbName);
    // Value expressions of the insert, or right-hand sides of the delete's conditions.
    void getColumnParams(_sqltype kind);
    // The comma-separated, trimmed pieces of unifiedSQL between `start` and `end`.
    void splitNamesFromSQL(std::vector<WString>& list, uint64_t start, uint64_t end) const;
    // The SQL text of one cell: the value expression at `index` (looked up by name when `index` is 0) with
    // the values of parameter set `row` in place of its placeholders.
    WString getBindParamValue(const WString& columnName, const PositionMap& positionMap, uint64_t row,
                              size_t index);
    tParserRetCode genCommonBatchInsert(const WString& dbName, const WString& tableName, uint64_t count);
    tParserRetCode genStructBatchInsert(const WString& dbName, const WString& tableName,
                                        const WString& keyName, const std::vector<WString>& structFields,
                                        uint64_t count);
    tParserRetCode genCommonBatchDelete(const WString& dbName, const WString& tableName, uint64_t count);

    const std::vector<WString>& columnNames() const { return columnNames_; }
    std::vector<WString> columnValues() const;

    void setUseEscape(UseEscapeQuery useEscape) { useEscape_ = std::move(useEscape); }
    void setMaxRows(uint64_t maxRows) { maxRows_ = maxRows; }
    uint64_t maxRows() const { return maxRows_; }
    // The statement's parameter values (not owned); null when it has none.
    void setParamSource(ParamValueSource* source) { paramSource_ = source; }
    ParamValueSource* paramSource() const { return paramSource_; }
    MetaProvider* metaProvider() const { return metaProvider_.get(); }

    const WString& unifiedSQL() const { return unifiedSQL_; }
    const WString& filledSQL() const { return filledSQL_; }
    const WString& translatedSQL() const { return translatedSQL_; }
    const WString& executedSQL() const { return executedSQL_; }
    const WString& finalSQL() const { return finalSQL_; }
    bool hasParameters() const { return hasParameters_; }
    uint64_t paramCount() const { return paramCount_; }
    _sqltype statementClass() const { return statementClass_; }
    _sqltype statementKind() const { return statementKind_; }
    uint64_t valuesListStart() const { return valuesListStart_; }
    uint64_t valuesListEnd() const { return valuesListEnd_; }
    uint64_t columnListStart() const { return columnListStart_; }
    uint64_t columnListEnd() const { return columnListEnd_; }
    // 0-based positions of the called procedure's REF CURSOR parameters.
    const std::vector<int32_t>& refCursorParams() const { return refCursorParams_; }
    // For a procedure call, per non-cursor parameter: (marker index, procedure parameter position).
    const std::vector<std::pair<int32_t, int32_t>>& paramMappings() const { return paramMappings_; }
    // The placeholders of unifiedSQL in marker order.
    const std::vector<MarkerSpan>& markers() const { return markers_; }

  private:
    void resetForText();
    void markersToPlaceholders(const WString& text, WString& output);
    void scanInsert(const WString& text, WString& output);
    void scanCall(const WString& text, WString& output);
    void appendPlaceholder(WString& output);
    // unifiedSQL with marker i replaced by replacements[i], in one pass.
    WString replaceMarkers(const std::vector<WString>& replacements) const;

    // A placeholder inside a value expression.
    struct EntryMarker {
        size_t offset;  // in the expression's text
        size_t length;
        uint64_t index;
    };
    // A value expression of the insert or delete, with the placeholders it holds.
    struct ColumnValue {
        WString text;
        std::vector<EntryMarker> markers;
    };
    // A piece of unifiedSQL: [position, position + length).
    struct Span {
        size_t position;
        size_t length;
    };
    // The delete's conditions "name = value" after its WHERE; raises when they have another form.
    struct Condition {
        WString name;
        Span value;
    };
    std::vector<Condition> splitDeleteConditions() const;
    std::vector<Span> splitSpans(uint64_t start, uint64_t end) const;
    ColumnValue columnValueAt(const Span& span) const;
    WString renderCell(const ColumnValue& value, uint64_t row);
    WString renderedValue(uint64_t recordNumber, uint64_t row);
    // Whether parameter set `row` is marked SQL_PARAM_IGNORE (left out of generated batches).
    bool setIgnored(uint64_t row) const;
    PositionMap buildPositionMap() const;
    WString qualifiedName(const WString& dbName, const WString& tableName) const;
    WString valuesOfSet(const PositionMap& positions, uint64_t row, const char* logLabel);

    WString unifiedSQL_;
    WString filledSQL_;
    WString translatedSQL_;
    WString executedSQL_;
    WString finalSQL_;
    WString preCompiledSQL_;
    bool hasParameters_ = false;
    uint64_t paramCount_ = 0;
    _sqltype statementClass_ = SQLTYPE_QUERY;
    _sqltype statementKind_ = SQLTYPE_QUERY;
    std::vector<WString> columnNames_;
    std::vector<ColumnValue> columnValues_;
    ParamValueSource* paramSource_ = nullptr;
    const WString placeholderBase_ = u"wildcard";
    uint64_t valuesListStart_ = 0;
    uint64_t valuesListEnd_ = 0;
    uint64_t columnListStart_ = 0;
    uint64_t columnListEnd_ = 0;
    uint64_t batchSize_ = 0;
    std::unique_ptr<MetaProvider> metaProvider_;
    uint64_t maxRows_ = 0;
    std::vector<int32_t> refCursorParams_;
    std::vector<std::pair<int32_t, int32_t>> paramMappings_;
    std::vector<MarkerSpan> markers_;
    UseEscapeQuery useEscape_;
    uint64_t filledSetCount_ = 0;
    std::optional<uint64_t> failedParamSet_;
    // The first keyword's kind for this text alone (SQLTYPE_INSERT, SQLTYPE_DELETE, else SQLTYPE_QUERY),
    // whether it stands at the start (no comment before it), and whether the text is a row query.
    _sqltype textKind_ = SQLTYPE_QUERY;
    bool keywordAtStart_ = true;
    bool rowQuery_ = false;
    // The one parameter set prepareSQLForSet substitutes.
    std::optional<uint64_t> singleSet_;
};

}  // namespace quintrel
