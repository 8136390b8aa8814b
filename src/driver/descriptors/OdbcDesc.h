// Descriptors: the common class of the four kinds and of explicitly allocated descriptors, and the kinds.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "driver/descriptors/OdbcDescRec.h"
#include "driver/handles/HandleRegistry.h"
#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCConnector;
class ODBCStatement;

enum DescKind : SQLSMALLINT { DESC_ARD = 0, DESC_APD = 1, DESC_IRD = 2, DESC_IPD = 3 };

// A statement-attribute identifier and the header field it stands for in a kind's field access.
struct DescFieldMap {
    SQLINTEGER attribute;
    SQLINTEGER field;
};

class OdbcDesc : public OdbcObject {
  public:
    // An explicitly allocated descriptor (SQLAllocHandle): kind 0, attached to the first statement of the
    // connection (null when it has none, which allocate() rejects).
    explicit OdbcDesc(ODBCConnector* conn, ODBCStatement* firstStatement = nullptr);
    // A statement's descriptor; the connection is the statement's.
    OdbcDesc(ODBCStatement* stmt, DescKind kind);
    OdbcDesc(ODBCConnector* conn, ODBCStatement* stmt, DescKind kind);
    ~OdbcDesc() override;

    // Checks the owners and loads the header fields; SQL_SUCCESS or SQL_ERROR with a diagnostic.
    SQLRETURN allocate();

    // ---- Records ----
    // Record n (1-based), created with the ones before it when absent; record 0 is the default record.
    OdbcDescRec* getRec(SQLULEN n);
    // Record n (from 1) when there is one; none is made.
    OdbcDescRec* findRec(SQLULEN n) const {
        return n >= 1 && n <= records_.size() ? records_[n - 1].get() : nullptr;
    }
    // Appends a filled record and takes it over.
    SQLRETURN pushDescRec(OdbcDescRec* record);
    SQLRETURN pushDescRec(std::unique_ptr<OdbcDescRec> record) { return pushDescRec(record.release()); }
    // Destroys every record and record 0; SQL_DESC_COUNT becomes 0.
    void clearRecords();
    // Removes the last record when n is the record count.
    void truncateRecords(SQLSMALLINT n);
    SQLSMALLINT recordCount() const { return static_cast<SQLSMALLINT>(records_.size()); }
    // Records 1..count as elements 0..count-1.
    const std::vector<std::unique_ptr<OdbcDescRec>>& records() const { return records_; }

    SQLSMALLINT countSuppliedRecords() const;
    // False when there are no records or one is without data (that one becomes the current parameter).
    bool allRecordsSupplied();
    // The first record without data (it becomes the current parameter), or null.
    OdbcDescRec* nextUnsuppliedRecord();
    SQLSMALLINT currentParam() const { return currentParam_; }
    void setCurrentParam(SQLSMALLINT number) { currentParam_ = number; }

    // Writes one row status into SQL_DESC_ARRAY_STATUS_PTR (row must be below SQL_DESC_ARRAY_SIZE).
    void setArrayStatus(SQLINTEGER row, SQLSMALLINT status);
    // Writes the statuses of a block: per return code 0, 6, 100 or other -> 0, 6, 3 or 5; the rows up to
    // totalRows after them get SQL_ROW_NOROW.
    void setArrayStatus(SQLULEN totalRows, const std::vector<SQLSMALLINT>& returnCodes);

    // ---- Fields ----
    // Header fields by statement-attribute identifier (plus SQL_DESC_COUNT and SQL_DESC_ALLOC_TYPE).
    virtual void getField(SQLINTEGER id, SQLPOINTER out);
    virtual void setField(SQLINTEGER id, SQLPOINTER value);

    SQLULEN arraySize() const { return static_cast<SQLULEN>(attributes()[SQL_DESC_ARRAY_SIZE].value()); }
    SQLLEN bindType() const { return static_cast<SQLLEN>(attributes()[SQL_DESC_BIND_TYPE].value()); }
    SQLLEN* bindOffsetPtr() const {
        return static_cast<SQLLEN*>(attributes()[SQL_DESC_BIND_OFFSET_PTR].pointer());
    }
    SQLUSMALLINT* arrayStatusPtr() const {
        return static_cast<SQLUSMALLINT*>(attributes()[SQL_DESC_ARRAY_STATUS_PTR].pointer());
    }
    SQLULEN* rowsProcessedPtr() const {
        return static_cast<SQLULEN*>(attributes()[SQL_DESC_ROWS_PROCESSED_PTR].pointer());
    }
    // Writes the rows (or parameter sets) processed, if the application asked for them. The application's
    // variable need not be aligned (some give the field of a packed structure): it is written bytewise.
    void reportRowsProcessed(SQLULEN count) const {
        if (void* target = attributes()[SQL_DESC_ROWS_PROCESSED_PTR].pointer())
            std::memcpy(target, &count, sizeof count);
    }

    SQLRETURN sqlGetDescField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                              SQLINTEGER bufferLength, SQLINTEGER* stringLengthPtr);
    SQLRETURN sqlSetDescField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                              SQLINTEGER bufferLength);
    SQLRETURN sqlGetDescRec(SQLSMALLINT recNumber, SQLWCHAR* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLengthPtr, SQLSMALLINT* typePtr, SQLSMALLINT* subTypePtr,
                            SQLLEN* lengthPtr, SQLSMALLINT* precisionPtr, SQLSMALLINT* scalePtr,
                            SQLSMALLINT* nullablePtr);
    SQLRETURN sqlSetDescRec(SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                            SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                            SQLLEN* stringLengthPtr, SQLLEN* indicatorPtr);

    // SQLCopyDesc: header and records of source; this descriptor keeps its own kind and owners.
    OdbcDesc& operator=(const OdbcDesc& source);
    void copyFrom(const OdbcDesc& source) { *this = source; }

    DescKind kind() const { return kind_; }
    // "ARD", "APD", "IRD", "IPD".
    const char* kindName() const;
    bool isExplicit() const { return explicit_; }
    ODBCStatement* stmt() const { return stmt_; }
    ODBCConnector* conn() const { return conn_; }

    // Runs when SQL_DESC_ARRAY_SIZE is set through the descriptor: a statement's parameter descriptors
    // set SQL_ATTR_PARAMSET_SIZE, its row descriptors SQL_ATTR_ROW_ARRAY_SIZE.
    void arraySizeChanged(SQLPOINTER value);

  protected:
    void loadHeader();
    // A kind's field access: the identifier is translated through `map` (unknown ones pass unchanged).
    template <size_t N>
    void getMappedField(SQLINTEGER id, SQLPOINTER out, const DescFieldMap (&map)[N],
                        const char* nullMessage) {
        getMappedField(id, out, map, N, nullMessage);
    }
    template <size_t N>
    void setMappedField(SQLINTEGER id, SQLPOINTER value, const DescFieldMap (&map)[N],
                        const char* nullMessage) {
        setMappedField(id, value, map, N, nullMessage);
    }
    void getMappedField(SQLINTEGER id, SQLPOINTER out, const DescFieldMap* map, size_t size,
                        const char* nullMessage);
    void setMappedField(SQLINTEGER id, SQLPOINTER value, const DescFieldMap* map, size_t size,
                        const char* nullMessage);
    // Bounds check of the four descriptor functions.
    void checkRecordNumber(SQLSMALLINT recNumber) const;

    DescKind kind_ = DESC_ARD;
    bool explicit_ = false;
    SQLSMALLINT currentParam_ = 0;
    ODBCStatement* stmt_ = nullptr;
    ODBCConnector* conn_ = nullptr;
    std::vector<std::unique_ptr<OdbcDescRec>> records_;
    // Record 0, made when first asked for.
    std::unique_ptr<OdbcDescRec> defaultRecord_;
    HandleRegistration registration_{this, HandleKind::Desc};
};

class OdbcArd : public OdbcDesc {
  public:
    explicit OdbcArd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_ARD) {}
    OdbcArd(ODBCConnector* conn, ODBCStatement* stmt) : OdbcDesc(conn, stmt, DESC_ARD) {}

    void getField(SQLINTEGER id, SQLPOINTER out) override;
    void setField(SQLINTEGER id, SQLPOINTER value) override;

    SQLRETURN sqlBindColumn(SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER targetValue,
                            SQLLEN bufferLength, SQLLEN* indicatorPtr);
    // After a block fetch: the row statuses, then the number of rows fetched into
    // SQL_DESC_ROWS_PROCESSED_PTR.
    void reportFetchedRows(SQLULEN rowsFetched, SQLULEN totalRows,
                           const std::vector<SQLSMALLINT>& rowReturnCodes);
};

class OdbcApd : public OdbcDesc {
  public:
    explicit OdbcApd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_APD) {}
    OdbcApd(ODBCConnector* conn, ODBCStatement* stmt) : OdbcDesc(conn, stmt, DESC_APD) {}

    void getField(SQLINTEGER id, SQLPOINTER out) override;
    void setField(SQLINTEGER id, SQLPOINTER value) override;

    SQLRETURN sqlBindParameter(SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT valueType,
                               SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                               SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicatorPtr);
    // Marks the existing records numbered below SQL_DESC_ARRAY_SIZE, and the statement's IPD records of
    // the same numbers, as having their data.
    void markRecordsSupplied();
    // Describes the ARD's bound rows as parameters (bulk operations).
    void bindFromArd(const OdbcDesc& ard);
};

class OdbcIrd : public OdbcDesc {
  public:
    explicit OdbcIrd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_IRD) {}
    OdbcIrd(ODBCConnector* conn, ODBCStatement* stmt) : OdbcDesc(conn, stmt, DESC_IRD) {}

    void getField(SQLINTEGER id, SQLPOINTER out) override;
    void setField(SQLINTEGER id, SQLPOINTER value) override;

    SQLRETURN sqlDescribeCol(SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                             SQLSMALLINT* nameLengthPtr, SQLSMALLINT* dataTypePtr, SQLULEN* columnSizePtr,
                             SQLSMALLINT* decimalDigitsPtr, SQLSMALLINT* nullablePtr);
    SQLRETURN sqlGetColAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER charAttribute,
                                 SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr,
                                 SQLLEN* numericAttribute);
};

class OdbcIpd : public OdbcDesc {
  public:
    explicit OdbcIpd(ODBCStatement* stmt) : OdbcDesc(stmt, DESC_IPD) {}
    OdbcIpd(ODBCConnector* conn, ODBCStatement* stmt) : OdbcDesc(conn, stmt, DESC_IPD) {}

    void getField(SQLINTEGER id, SQLPOINTER out) override;
    void setField(SQLINTEGER id, SQLPOINTER value) override;

    SQLRETURN sqlDescribeParam(SQLUSMALLINT parameter, SQLSMALLINT* dataTypePtr, SQLULEN* parameterSizePtr,
                               SQLSMALLINT* decimalDigitsPtr, SQLSMALLINT* nullablePtr);
};

}  // namespace quintrel
