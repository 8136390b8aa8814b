// One descriptor record (a column or a parameter): its fields, its translator and its put-data bytes.
#pragma once

#include <vector>

#include "HiveClient2/HiveColumnDesc.h"
#include "driver/descriptors/ODBCTypeTranslator.h"
#include "driver/handles/OdbcObject.h"

namespace quintrel {

class OdbcDesc;

class OdbcDescRec : public OdbcObject {
  public:
    explicit OdbcDescRec(OdbcDesc* parent);
    // A record owned by `parent` with copies of other's fields, put-data bytes and supplied flag; its
    // translator starts from other's source with an empty local buffer.
    OdbcDescRec(OdbcDesc* parent, const OdbcDescRec& other);
    ~OdbcDescRec() override = default;

    OdbcDesc* parentDesc() const { return parentDesc_; }
    ODBCTypeTranslator& translator() { return translator_; }

    // Set when the parameter's data is available for execution.
    bool supplied() const;
    void setSupplied(bool supplied) {
        supplied_ = supplied;
        pendingIndicator_ = nullptr;
    }
    // A bound parameter: whether it waits for data at execution (SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC
    // of any length in its indicator) is read when first asked, with the binding offset of `offsetSource`
    // then in force: when the parameter is bound, the indicator may still be an offset, not an address.
    void deferSupplied(const SQLLEN* indicator, const OdbcDesc* offsetSource, SQLULEN columnSize);

    // Data supplied in parts at execution time: appended bytes, always followed by a zero byte.
    unsigned char* putDataBuffer() { return putData_.empty() ? nullptr : putData_.data(); }
    SQLLEN putDataSize() const { return putDataSize_; }
    // Stable address of the size, usable as the record's length/indicator pointer.
    SQLLEN* putDataSizePtr() { return &putDataSize_; }
    void appendPutData(const void* data, SQLLEN length);
    void freePutData();

    // Typed field access (the field must be one of the record's; HY092 otherwise).
    int64_t number(SQLINTEGER field) const { return attributes()[field].value(); }
    void setNumber(SQLINTEGER field, int64_t value) { attributes()[field].setValue(value); }
    SQLPOINTER pointer(SQLINTEGER field) const { return attributes()[field].pointer(); }
    void setPointer(SQLINTEGER field, const void* value) { attributes()[field].setPointer(value); }
    const WString& text(SQLINTEGER field) const { return attributes()[field].text; }
    void setText(SQLINTEGER field, const WString& value) { attributes()[field].text = value; }

    // Fills an implementation row record from a result column's description.
    SQLRETURN fillData(const HiveColumnDesc* columnDesc);

    // True when the bound value of parameter row `row` (0-based) is SQL_NULL_DATA.
    bool isNullValue(SQLULEN row) const;
    // The bound value of parameter row `row` as an SQL literal: text, GUID, date and timestamp C types
    // (and year-to-month intervals) in apostrophes, bytes as X'<hex digits>', numbers and the rest bare,
    // "NULL" for SQL_NULL_DATA. Nothing inside the text is escaped. Reads no more than the bound buffer
    // holds; raises HY090 when no length says how much that is, 07S01 for SQL_DEFAULT_PARAM and
    // SQL_IGNORE.
    WString getValueNameAsString(SQLULEN row);

  private:
    // Address of the element of row `row`, with the bind offset and bind type of the parent descriptor.
    struct BoundValue {
        const unsigned char* data;
        const SQLLEN* indicator;
        SQLLEN elementSize;
        SQLLEN nominalLength;
        bool fixedSize;
    };
    BoundValue locate(SQLULEN row) const;
    // This record's number in its descriptor (0 when it is none of its records).
    size_t parameterNumber() const;

    OdbcDesc* parentDesc_;
    ODBCTypeTranslator translator_;
    std::vector<unsigned char> putData_;
    SQLLEN putDataSize_ = 0;
    mutable bool supplied_ = false;
    // The indicator a deferred check reads; null when the flag is settled.
    mutable const SQLLEN* pendingIndicator_ = nullptr;
    const OdbcDesc* pendingOffsetSource_ = nullptr;
    SQLULEN pendingColumnSize_ = 0;
};

}  // namespace quintrel
