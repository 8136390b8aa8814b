/*
 * Sets up the statement attributes table, with hooks that copy some attribute writes into the
 * statement's descriptors. Row attributes reach the ARD and IRD, and parameter attributes reach
 * the APD and IPD, through copyToHeaders. SQL_ATTR_PARAMSET_SIZE also updates the processor's
 * batch size, and SQL_ATTR_MAX_ROWS is passed on to the statement. statementAttributeRows hands
 * out the table together with its row count.
 */
#include "driver/statement/StatementAttributes.h"

#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

// Writes a header field of two descriptors directly through their items (no descriptor hook runs).
template <SQLSMALLINT Field>
void copyToHeaders(OdbcDesc* first, OdbcDesc* second, SQLPOINTER value) {
    // Both descriptors get the same value. The field's own type decides whether it is stored as a
    // pointer or as the integer the pointer carries, as for SQL_DESC_ARRAY_SIZE.
    for (OdbcDesc* desc : {first, second}) {
        AttributeItem item = desc->attributes()[Field];
        if (item.type == AttrType::Pointer) {
            item.setPointer(value);
        } else {
            // Integer attributes arrive packed in the SQLPOINTER, and the intptr_t cast recovers
            // them.
            item.setValue(static_cast<int64_t>(reinterpret_cast<intptr_t>(value)));
        }
    }
}

// A template over the descriptor field lets one body serve each row attribute in the table. The
// length is unused and the result is always ATTR_OK.
template <SQLSMALLINT Field>
ATTRRETURN rowHook(OdbcObject* owner, SQLPOINTER value, SQLINTEGER) {
    auto* stmt = static_cast<ODBCStatement*>(owner);
    copyToHeaders<Field>(stmt->ard(), stmt->ird(), value);
    return ATTR_OK;
}

// The parameter twin of rowHook: the same field is written into the APD and IPD headers.
template <SQLSMALLINT Field>
ATTRRETURN paramHook(OdbcObject* owner, SQLPOINTER value, SQLINTEGER) {
    auto* stmt = static_cast<ODBCStatement*>(owner);
    copyToHeaders<Field>(stmt->apd(), stmt->ipd(), value);
    return ATTR_OK;
}

// The number of parameter sets: the processor's batch size follows it by every route (the statement
// attribute, SQLParamOptions, SQL_DESC_ARRAY_SIZE of the APD or IPD, a bulk operation's rowset), so that
// a generated batch never reads more sets than the application's arrays hold.
ATTRRETURN paramsetSizeHook(OdbcObject* owner, SQLPOINTER value, SQLINTEGER length) {
    auto* stmt = static_cast<ODBCStatement*>(owner);
    // When the statement has no processor, only the descriptors are updated.
    if (SQLProcessor* processor = stmt->processor()) {
        processor->setBatchSize(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)));
    }
    return paramHook<SQL_DESC_ARRAY_SIZE>(owner, value, length);
}

ATTRRETURN maxRowsHook(OdbcObject* owner, SQLPOINTER value, SQLINTEGER) {
    // The row limit arrives as the integer packed into the pointer.
    static_cast<ODBCStatement*>(owner)->setMaxRows(static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value)));
    return ATTR_OK;
}

constexpr AttrType U64 = AttrType::UInt64;
constexpr AttrType PTR = AttrType::Pointer;

// Each row names an attribute, its storage type, a number and an optional hook. SQL_ROWSET_SIZE
// and SQL_ATTR_ROW_ARRAY_SIZE use the same hook, so both reach SQL_DESC_ARRAY_SIZE of the ARD and
// IRD.
const attrRow kStatementAttributes[] = {
    {SQL_ATTR_APP_PARAM_DESC, PTR, nullptr, 0, nullptr},
    {SQL_ATTR_APP_ROW_DESC, PTR, nullptr, 0, nullptr},
    {SQL_ATTR_ASYNC_ENABLE, U64, nullptr, 0, nullptr},
    {SQL_ATTR_CONCURRENCY, U64, nullptr, 1, nullptr},
    {SQL_ATTR_CURSOR_SCROLLABLE, U64, nullptr, 0, nullptr},
    {SQL_ATTR_CURSOR_SENSITIVITY, U64, nullptr, 0, nullptr},
    {SQL_ATTR_CURSOR_TYPE, U64, nullptr, 0, nullptr},
    {SQL_ATTR_ENABLE_AUTO_IPD, U64, nullptr, 1, nullptr},
    {SQL_ATTR_FETCH_BOOKMARK_PTR, PTR, nullptr, 0, nullptr},
    {SQL_ATTR_IMP_PARAM_DESC, PTR, nullptr, 0, nullptr},
    {SQL_ATTR_IMP_ROW_DESC, PTR, nullptr, 0, nullptr},
    {SQL_ATTR_KEYSET_SIZE, U64, nullptr, 0, nullptr},
    {SQL_ATTR_MAX_LENGTH, U64, nullptr, 4096, nullptr},
    {SQL_ATTR_MAX_ROWS, U64, nullptr, 0, maxRowsHook},
    {SQL_ATTR_METADATA_ID, U64, nullptr, 0, nullptr},
    {SQL_ATTR_NOSCAN, U64, nullptr, 0, nullptr},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, PTR, nullptr, 0, paramHook<SQL_DESC_BIND_OFFSET_PTR>},
    {SQL_ATTR_PARAM_BIND_TYPE, U64, nullptr, 0, paramHook<SQL_DESC_BIND_TYPE>},
    {SQL_ATTR_PARAM_OPERATION_PTR, PTR, nullptr, 0, nullptr},
    {SQL_ATTR_PARAM_STATUS_PTR, PTR, nullptr, 0, paramHook<SQL_DESC_ARRAY_STATUS_PTR>},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, PTR, nullptr, 0, paramHook<SQL_DESC_ROWS_PROCESSED_PTR>},
    {SQL_ATTR_PARAMSET_SIZE, U64, nullptr, 1, paramsetSizeHook},
    {SQL_ATTR_QUERY_TIMEOUT, U64, nullptr, 0, nullptr},
    {SQL_ATTR_RETRIEVE_DATA, U64, nullptr, 1, nullptr},
    {SQL_ATTR_ROW_ARRAY_SIZE, U64, nullptr, 1, rowHook<SQL_DESC_ARRAY_SIZE>},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, PTR, nullptr, 0, rowHook<SQL_DESC_BIND_OFFSET_PTR>},
    {SQL_ATTR_ROW_BIND_TYPE, U64, nullptr, 0, rowHook<SQL_DESC_BIND_TYPE>},
    {SQL_ATTR_ROW_NUMBER, U64, nullptr, 0, nullptr},
    {SQL_ATTR_ROW_OPERATION_PTR, PTR, nullptr, 0, nullptr},
    {SQL_ATTR_ROW_STATUS_PTR, PTR, nullptr, 0, rowHook<SQL_DESC_ARRAY_STATUS_PTR>},
    {SQL_ATTR_ROWS_FETCHED_PTR, PTR, nullptr, 0, rowHook<SQL_DESC_ROWS_PROCESSED_PTR>},
    {SQL_ATTR_SIMULATE_CURSOR, U64, nullptr, 2, nullptr},
    {SQL_ATTR_USE_BOOKMARKS, U64, nullptr, 1, nullptr},
    {SQL_ROWSET_SIZE, U64, nullptr, 1, rowHook<SQL_DESC_ARRAY_SIZE>},
};

}  // namespace

const attrRow* statementAttributeRows(int& count) {
    // The count comes from the array's size, so it follows the table when rows are added or
    // removed.
    count = static_cast<int>(sizeof(kStatementAttributes) / sizeof(kStatementAttributes[0]));
    return kStatementAttributes;
}

}  // namespace quintrel
