// Results of operations, delivered as column-oriented row sets: straight from SQLite's steps, or from rows
// the server built itself (catalog listings, row counts).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ColumnTypes.h"
#include "Database.h"

namespace quintrel::devserver {

// A block of rows as the binary protocol writes the elements of TRowSet.columns: one TColumn structure per
// column, back to back.
struct EncodedRows {
    int64_t startRowOffset = 0;
    uint32_t columns = 0;
    std::string bytes;
};

struct ResultColumn {
    std::string name;
    ColumnType type;
    std::string comment;
};

class ResultSource {
  public:
    virtual ~ResultSource() = default;
    virtual const std::vector<ResultColumn>& columns() const = 0;
    // Builds the next block of at most maxRows rows (from the first row when restart is set) into rows;
    // returns whether rows remain after the block. cancel may stop a long block.
    virtual bool fetch(int64_t maxRows, bool restart, cli::TRowSet& rows,
                       const std::atomic<bool>* cancel) = 0;
    // The same block, encoded; the default serializes what fetch builds.
    virtual bool encode(int64_t maxRows, bool restart, EncodedRows& rows, const std::atomic<bool>* cancel);
    cli::TTableSchema schema() const;
};

// Accumulates the values of one column straight into the TColumn member that its type travels in (the
// generated structures have no move operations, so the column is filled in place, never copied).
class ColumnBuilder {
  public:
    ColumnBuilder(const ColumnType& type, cli::TColumn& target, size_t capacity);
    void appendNull();
    void append(const Value& value);
    void appendSqlite(sqlite3_stmt* stmt, int column);
    void finish();

  private:
    void markNull();
    std::string decimalText(double d) const;
    std::string decimalText(int64_t i) const;

    WireKind kind_;
    int decimalScale_;  // scale of a DECIMAL column, -1 for other types
    cli::TColumn& column_;
    std::string nulls_;
    size_t count_ = 0;
};

// Encodes the values of one column straight from SQLite into the binary protocol's bytes of a TColumn.
class ColumnEncoder {
  public:
    ColumnEncoder(const ColumnType& type, size_t capacity);
    void append(sqlite3_value* value);
    // Appends the TColumn structure and starts over.
    void finish(std::string& out);

  private:
    void appendNull();
    void appendText(const char* p, size_t n);

    WireKind kind_;
    int decimalScale_;
    std::string values_;
    std::string nulls_;
    uint32_t count_ = 0;
};

// Rows held in memory.
class TableResult : public ResultSource {
  public:
    explicit TableResult(std::vector<ResultColumn> columns) : columns_(std::move(columns)) {}
    void addRow(std::vector<Value> row) { rows_.push_back(std::move(row)); }
    size_t rowCount() const { return rows_.size(); }
    const std::vector<std::vector<Value>>& rows() const { return rows_; }
    const std::vector<ResultColumn>& columns() const override { return columns_; }
    bool fetch(int64_t maxRows, bool restart, cli::TRowSet& rows, const std::atomic<bool>* cancel) override;

    // The one-row answer to DML: "__quintrel_rowcount" holding "<n> rows".
    static std::unique_ptr<TableResult> rowCount(int64_t count);

  private:
    std::vector<ResultColumn> columns_;
    std::vector<std::vector<Value>> rows_;
    size_t position_ = 0;
};

// A SQLite statement stepped as the client fetches.
class SqliteResult : public ResultSource {
  public:
    // Takes ownership of stmt, already stepped once with the result firstStep (SQLITE_ROW or SQLITE_DONE).
    SqliteResult(std::shared_ptr<SqliteSession> session, sqlite3_stmt* stmt, int firstStep);
    ~SqliteResult() override;
    const std::vector<ResultColumn>& columns() const override { return columns_; }
    bool fetch(int64_t maxRows, bool restart, cli::TRowSet& rows, const std::atomic<bool>* cancel) override;
    bool encode(int64_t maxRows, bool restart, EncodedRows& rows, const std::atomic<bool>* cancel) override;

  private:
    // Steps through at most maxRows rows, calling row() for each; returns whether rows remain.
    template <class Row>
    bool step(int64_t maxRows, bool restart, const std::atomic<bool>* cancel, int64_t& first, Row row);

    std::shared_ptr<SqliteSession> session_;
    sqlite3_stmt* stmt_;
    bool hasRow_;
    int64_t delivered_ = 0;
    std::vector<ResultColumn> columns_;
};

}  // namespace quintrel::devserver
