// What a statement or catalog call hands to the ODBC layer: the column schema, the current row set and the
// fetch policy. Remote result sets read from a server operation; non-schema ones stand for statements
// without results; local empty ones present a fixed column layout without rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "HiveClient2/HiveRowSets.h"
#include "HiveClient2/hiveclient.h"
#include "protocol/gen-cpp/TCLIService_types.h"

class HiveOperation;

// One column of a fixed catalog layout: name, server type and the value of its only (undelivered) row
// ("\N" stands for NULL).
struct HiveColumnSpec {
    const char* name;
    quintrel::cli::TTypeId::type type;
    const char* defaultValue;
};

// A column descriptor filled from a server column description.
HiveColumnDesc* createHiveColumnDesc(const quintrel::cli::TColumnDesc& column, size_t defaultStringLength);

class HiveResultSet {
  public:
    HiveResultSet() = default;
    virtual ~HiveResultSet() = default;
    HiveResultSet(const HiveResultSet&) = delete;
    HiveResultSet& operator=(const HiveResultSet&) = delete;

    virtual HiveRowSets& getRowSets() { return rowSets_; }
    virtual HiveReturn hasResults(bool* hasResults, _hive_err_info* err, size_t errLen);
    virtual HiveReturn hasMoreResultSets(bool* more, _hive_err_info* err, size_t errLen);
    virtual HiveReturn getColumnCount(size_t* count, _hive_err_info* err, size_t errLen);
    virtual HiveReturn createColumnDesc(size_t index, HiveColumnDesc** desc, size_t defaultStringLength,
                                        _hive_err_info* err, size_t errLen);
    // Delivers up to maxRows rows; rowsReady: on entry the block size wanted, on return the rows of the
    // current block.
    virtual HiveReturn fetch(size_t maxRows, size_t* rowsReady, _hive_err_info* err, size_t errLen) = 0;
    virtual HiveReturn getRowCount(int64_t* count, _hive_err_info* err, size_t errLen) = 0;
    virtual void stepBack() = 0;
    virtual int64_t stepForward() = 0;
    virtual HiveReturn fetchNewResults(_hive_err_info* err, size_t errLen) = 0;
    virtual HiveReturn initialize(HiveOperation* operation, _hive_err_info* err, size_t errLen) = 0;
    // orientation: the ODBC fetch orientation (SQL_FETCH_NEXT 1 ... SQL_FETCH_RELATIVE 6).
    virtual HiveReturn fetchScroll(int orientation, size_t maxRows, size_t* rowsReady, _hive_err_info* err,
                                   size_t errLen) = 0;

    const quintrel::cli::TTableSchema& getSchema() const;

  protected:
    // The schema's columns; none while there is no schema.
    const std::vector<quintrel::cli::TColumnDesc>& columns() const;

    // Shared with the operation that read it.
    std::shared_ptr<const quintrel::cli::TTableSchema> schema_;
    bool moreResultSets_ = false;
    HiveOperation* operation_ = nullptr;
    bool hasRows_ = false;
    HiveRowSets rowSets_;
    bool firstFetchDone_ = false;
    bool restartFromFirstRow_ = true;
    int64_t rowCursor_ = -1;
};

class HiveRemoteResultSet : public HiveResultSet {
  public:
    static constexpr size_t kDefaultStringLength = 4096;
    // The one-column result whose first value carries a statement's row count.
    static const char* const ROW_COUNT_COLUMN;

    explicit HiveRemoteResultSet(size_t fetchSize) : fetchSize_(fetchSize) {}

    HiveReturn fetch(size_t maxRows, size_t* rowsReady, _hive_err_info* err, size_t errLen) override;
    HiveReturn getRowCount(int64_t* count, _hive_err_info* err, size_t errLen) override;
    void stepBack() override;
    int64_t stepForward() override;
    HiveReturn fetchNewResults(_hive_err_info* err, size_t errLen) override;
    HiveReturn initialize(HiveOperation* operation, _hive_err_info* err, size_t errLen) override;
    HiveReturn fetchScroll(int orientation, size_t maxRows, size_t* rowsReady, _hive_err_info* err,
                           size_t errLen) override;
    HiveReturn hasResults(bool* hasResults, _hive_err_info* err, size_t errLen) override;

    void setFetchSize(size_t fetchSize) { fetchSize_ = fetchSize; }
    size_t getFetchSize() const { return fetchSize_; }
    bool serverHasMoreRows() const { return serverHasMoreRows_; }

  private:
    HiveReturn initializeSchema(_hive_err_info* err, size_t errLen);
    HiveReturn readRowCount(_hive_err_info* err, size_t errLen);
    HiveReturn deliver(quintrel::cli::TFetchOrientation::type orientation, size_t maxRows, size_t* rowsReady,
                       _hive_err_info* err, size_t errLen);
    void rewriteCatalogColumns(quintrel::cli::TRowSet& rows) const;
    bool rewritesCatalogColumns() const;
    // Whether a block without hasMoreRows is the last one, so that no fetch of an empty block follows it.
    bool serverReportsLastBlock() const;
    // Rows read whole in their decoded form rather than into the block straight from the reply.
    bool readsDecodedRows() const;
    // After a failed fetch: no rows.
    void dropBlock();
    // Sends the next fetch ahead when the connection reads ahead and the server has more rows.
    void readAhead();
    // Rows asked by the next fetch: the fetch size, fewer when rows of the size seen so far (for the first
    // block: the size the schema allows) would pass the connection's byte budget.
    size_t rowsToAsk() const;
    // Notes the bytes per row of a block just read.
    void measureRows();

    size_t fetchSize_;
    quintrel::cli::TFetchOrientation::type orientation_ = quintrel::cli::TFetchOrientation::FETCH_FIRST;
    int operationKind_ = 8;
    size_t defaultStringLength_ = kDefaultStringLength;
    int64_t rowCount_ = -1;
    // The result was the server's row-count reply of a data change, consumed into rowCount_.
    bool rowCountReply_ = false;
    bool serverHasMoreRows_ = false;
    // The operation holds a fetch of the next block, sent ahead for this result.
    bool readAheadSent_ = false;
    // Average bytes of a row in the last block read (0: none read yet).
    size_t bytesPerRow_ = 0;
};

class HiveNonSchemaResultSet : public HiveResultSet {
  public:
    HiveNonSchemaResultSet() = default;

    HiveReturn hasMoreResultSets(bool* more, _hive_err_info* err, size_t errLen) override;
    HiveReturn fetch(size_t maxRows, size_t* rowsReady, _hive_err_info* err, size_t errLen) override;
    HiveReturn getRowCount(int64_t* count, _hive_err_info* err, size_t errLen) override;
    void stepBack() override {}
    int64_t stepForward() override { return 0; }
    HiveReturn fetchNewResults(_hive_err_info* err, size_t errLen) override;
    HiveReturn initialize(HiveOperation* operation, _hive_err_info* err, size_t errLen) override;
    HiveReturn fetchScroll(int orientation, size_t maxRows, size_t* rowsReady, _hive_err_info* err,
                           size_t errLen) override;
};

class HiveLocalEmptyResultSet : public HiveResultSet {
  public:
    HiveLocalEmptyResultSet(const HiveColumnSpec* columns, size_t columnCount);

    HiveReturn fetch(size_t maxRows, size_t* rowsReady, _hive_err_info* err, size_t errLen) override;
    HiveReturn getRowCount(int64_t* count, _hive_err_info* err, size_t errLen) override;
    void stepBack() override {}
    int64_t stepForward() override { return 0; }
    HiveReturn fetchNewResults(_hive_err_info* err, size_t errLen) override;
    HiveReturn initialize(HiveOperation* operation, _hive_err_info* err, size_t errLen) override;
    HiveReturn fetchScroll(int orientation, size_t maxRows, size_t* rowsReady, _hive_err_info* err,
                           size_t errLen) override;

  private:
    const HiveColumnSpec* columns_;
    size_t columnCount_;
    bool rowBuilt_ = false;
};
