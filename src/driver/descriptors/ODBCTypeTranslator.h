// Type tables (server type, HiveType, ODBC SQL and C types) and the conversion of one value between C types.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <memory>

#include "HiveClient2/HiveType.h"
#include "driver/sql/ParserRetCode.h"

namespace quintrel {

class ODBCTypeTranslator {
  public:
    ODBCTypeTranslator() = default;
    // A copy starts with the other's source pointer and length and an empty local buffer.
    ODBCTypeTranslator(const ODBCTypeTranslator& other);
    ODBCTypeTranslator& operator=(const ODBCTypeTranslator& other);

    // The value to convert: `length` bytes at `data`. Set before each conversion.
    void setSource(const void* data, SQLLEN length) {
        source_ = static_cast<const unsigned char*>(data);
        sourceLength_ = length;
    }
    const void* sourcePointer() const { return source_; }
    SQLLEN sourceLength() const { return sourceLength_; }

    // Makes the local buffer a zero-filled copy of the source: max(size, source length) bytes plus two
    // zero bytes (so the copy is a terminated narrow or wide text); size <= 0 means the source length.
    // The buffer is reused and only grows. Returns PARSER_LOCAL_BUFFER_READY.
    tParserRetCode mallocLocalBuf(SQLLEN size);
    const unsigned char* localBuffer() const { return localBuffer_; }
    // Usable size of the last copy (without the two trailing zero bytes).
    SQLLEN localBufferSize() const { return localBufferSize_; }

    // Converts the source (C type sourceType) into target (C type targetType). On entry targetLength is
    // the target's capacity in bytes, on return the produced length. consumed is the caller's read
    // position in the source field: conversions that can deliver a value in parts add what they used.
    // Returns PARSER_SUCCESS, or PARSER_EMPTY_SOURCE (produced length 0) for an empty source; throws
    // ODBCException on failure.
    tParserRetCode convertTypeValue(SQLSMALLINT sourceType, SQLSMALLINT targetType, SQLLEN& consumed,
                                    SQLPOINTER target, SQLLEN& targetLength);
    // convertTypeValue for C types whose support the caller checked already (ifSupportedCType).
    tParserRetCode convertSupportedTypes(SQLSMALLINT sourceType, SQLSMALLINT targetType, SQLLEN& consumed,
                                         SQLPOINTER target, SQLLEN& targetLength);
    // Whether the last conversion cut its value to the target (the rest can be read from `consumed` on).
    bool truncated() const { return truncated_; }
    void setTruncated() { truncated_ = true; }
    // Whether the last conversion dropped nonzero fractional digits (or a time of day) of its value.
    bool fractionTruncated() const { return fractionTruncated_; }
    void setFractionTruncated() { fractionTruncated_ = true; }

    // What the last text conversion learned about a value read in parts (SQLGetData), so that each part
    // costs its own length rather than a scan of the whole rest: the value (its first byte and size), where
    // its text ends (its first zero byte, or its size), and the UTF-16 units from byte `unitsFrom` on.
    struct PartMemo {
        const unsigned char* value = nullptr;
        size_t size = 0;
        size_t textEnd = 0;
        size_t unitsFrom = SIZE_MAX;
        size_t units = 0;
    };
    PartMemo& partMemo() { return partMemo_; }

    // Precision and scale written into SQL_NUMERIC_STRUCT targets of integer and double sources.
    int32_t numericPrecision() const { return precision_; }
    int32_t numericScale() const { return scale_; }

    // ---- Type tables ----
    static bool isSupportedSQLType(SQLSMALLINT sqlType);
    static bool isSupportedCType(SQLSMALLINT cType);
    // PARSER_TYPE_SUPPORTED, or HY000 "unknown SQL type".
    static tParserRetCode ifSupportedSQLType(SQLSMALLINT sqlType);
    static tParserRetCode ifSupportedCType(SQLSMALLINT cType);
    // Default C type of a SQL type; HY000 "failed to map SQL type to C type..." when it has none.
    static tParserRetCode mapSQLtoC(SQLSMALLINT sqlType, SQLSMALLINT& cType);
    // Verbose type and interval code of a concise type (after the support check).
    static tParserRetCode mapFromSQLType(SQLSMALLINT sqlType, SQLSMALLINT& verboseType,
                                         SQLSMALLINT& intervalCode);
    static tParserRetCode mapFromCType(SQLSMALLINT cType, SQLSMALLINT& verboseType,
                                       SQLSMALLINT& intervalCode);
    // Fixed byte size of a C type, or SQL_NTS (-3) for types without one.
    static SQLLEN cTypeSize(SQLSMALLINT cType);
    // ODBC SQL type of a HiveType (107 for codes without an entry).
    static SQLSMALLINT sqlTypeOfHiveType(int hiveType);
    // Reverse lookup of the same table by SQL type (HT_UNKNOWN when absent).
    static HiveType hiveTypeOfSqlType(SQLSMALLINT sqlType);
    static HiveType hiveTypeOfServerType(int32_t typeId) { return ::hiveTypeOfServerType(typeId); }

  private:
    static constexpr SQLLEN kInlineSize = 128;

    const unsigned char* source_ = nullptr;
    SQLLEN sourceLength_ = 0;
    unsigned char inline_[kInlineSize + 2] = {};
    std::unique_ptr<unsigned char[]> heap_;
    SQLLEN heapCapacity_ = 0;
    unsigned char* localBuffer_ = nullptr;
    SQLLEN localBufferSize_ = 0;
    int32_t precision_ = 0;
    int32_t scale_ = 0;
    bool truncated_ = false;
    bool fractionTruncated_ = false;
    PartMemo partMemo_;
};

}  // namespace quintrel
