// The four descriptor kinds: binding, describing and their field translation.
#include <cstring>

#include "driver/descriptors/OdbcDesc.h"
#include "driver/descriptors/NumericText.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

// Given to the mapped field access as its message for null pointers: the APD has one of its own
// and the other three kinds share the second.
constexpr const char* kApdNullMessage = "Pointer to Attribute is invalid";
constexpr const char* kOtherNullMessage = "cannot set Null pointer to APD field ";

// Each kind's table turns a statement-attribute identifier into the header field it stands for, so
// getting or setting a statement attribute and the descriptor field reach the same value; the
// parameter kinds map the SQL_ATTR_PARAM* identifiers and the row kinds the SQL_ATTR_ROW* ones.
const DescFieldMap kApdMap[] = {
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_PARAM_BIND_TYPE, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_PARAM_STATUS_PTR, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, SQL_DESC_ROWS_PROCESSED_PTR},
    {SQL_ATTR_PARAMSET_SIZE, SQL_DESC_ARRAY_SIZE},
};
const DescFieldMap kArdMap[] = {
    {SQL_ATTR_ROW_BIND_TYPE, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_ROW_STATUS_PTR, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_ROWS_FETCHED_PTR, SQL_DESC_ROWS_PROCESSED_PTR},
    {SQL_ATTR_ROW_ARRAY_SIZE, SQL_DESC_ARRAY_SIZE},
};
// Like the APD table except that SQL_ATTR_PARAM_OPERATION_PTR, not SQL_ATTR_PARAM_STATUS_PTR,
// reaches SQL_DESC_ARRAY_STATUS_PTR.
const DescFieldMap kIpdMap[] = {
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_PARAM_BIND_TYPE, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_PARAM_OPERATION_PTR, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, SQL_DESC_ROWS_PROCESSED_PTR},
    {SQL_ATTR_PARAMSET_SIZE, SQL_DESC_ARRAY_SIZE},
};
// Like the ARD table except that SQL_ATTR_ROW_OPERATION_PTR, not SQL_ATTR_ROW_STATUS_PTR, reaches
// SQL_DESC_ARRAY_STATUS_PTR.
const DescFieldMap kIrdMap[] = {
    {SQL_ATTR_ROW_BIND_TYPE, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_ROW_OPERATION_PTR, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_ROWS_FETCHED_PTR, SQL_DESC_ROWS_PROCESSED_PTR},
    {SQL_ATTR_ROW_ARRAY_SIZE, SQL_DESC_ARRAY_SIZE},
};

}  // namespace

// ---- Field access per kind ----

void OdbcApd::getField(SQLINTEGER id, SQLPOINTER out) {
    // Each override only picks its kind's table and message; the translation and the header access
    // are shared in OdbcDesc.
    getMappedField(id, out, kApdMap, kApdNullMessage);
}
void OdbcApd::setField(SQLINTEGER id, SQLPOINTER value) {
    setMappedField(id, value, kApdMap, kApdNullMessage);
}
void OdbcArd::getField(SQLINTEGER id, SQLPOINTER out) {
    getMappedField(id, out, kArdMap, kOtherNullMessage);
}
void OdbcArd::setField(SQLINTEGER id, SQLPOINTER value) {
    setMappedField(id, value, kArdMap, kOtherNullMessage);
}
void OdbcIpd::getField(SQLINTEGER id, SQLPOINTER out) {
    getMappedField(id, out, kIpdMap, kOtherNullMessage);
}
void OdbcIpd::setField(SQLINTEGER id, SQLPOINTER value) {
    setMappedField(id, value, kIpdMap, kOtherNullMessage);
}
void OdbcIrd::getField(SQLINTEGER id, SQLPOINTER out) {
    getMappedField(id, out, kIrdMap, kOtherNullMessage);
}
void OdbcIrd::setField(SQLINTEGER id, SQLPOINTER value) {
    setMappedField(id, value, kIrdMap, kOtherNullMessage);
}

// ---- OdbcApd ----

SQLRETURN OdbcApd::sqlBindParameter(SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT valueType,
                                    SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                                    SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicatorPtr) {
    // The whole binding runs inside guardedCall(*this, ...), which gives the method its return
    // value; a THROW_ODBC in the lambda leaves it before the later steps run.
    return guardedCall(*this, [&] {
        QLOG_DEBUG("start binding parameters");
        // A parameter without a value buffer is bound when it has an indicator (SQL_NULL_DATA or data at
        // execution make the buffer unnecessary); the indicator is read only at execution time, when a
        // binding offset no longer stands in for its address.
        if (!value && !indicatorPtr) {
            // Both pointers null: nothing is bound or changed, and the call still returns
            // SQL_SUCCESS, even with parameter 0, since that check comes after.
            QLOG_WARN("binding a NULL parameters pointer will be ignored");
            return SQLRETURN(SQL_SUCCESS);
        }
        // Without a length/indicator buffer every value is non-NULL, text is terminated and bytes fill
        // the buffer.
        if (parameter == 0) {
            THROW_ODBC(MYERR_07009, u"The value specified for the argument ParameterNumber was less than 1");
        }
        SQLSMALLINT cType = valueType;
        // SQL_C_DEFAULT is turned into a concrete C type from the SQL type before anything is
        // stored, so the record never holds SQL_C_DEFAULT.
        if (cType == SQL_C_DEFAULT) {
            if (!ODBCTypeTranslator::isSupportedSQLType(parameterType)) {
                THROW_ODBC(
                    MYERR_07006,
                    u"The data type identified by the ValueType argument cannot be converted to the data "
                    u"type identified by the ParameterType argument.");
            }
            ODBCTypeTranslator::mapSQLtoC(parameterType, cType);
            // A big integer's default C type holds all of its 64 bits.
            if (parameterType == SQL_BIGINT) cType = SQL_C_SBIGINT;
        }
        // Both types are checked after SQL_C_DEFAULT is resolved, so a default C type is validated
        // as the type it resolved to.
        ODBCTypeTranslator::ifSupportedSQLType(parameterType);
        ODBCTypeTranslator::ifSupportedCType(cType);
        // The IPD is looked up before getRec, so a statement without one fails with HY009 and
        // leaves the APD's records untouched.
        OdbcIpd* ipd = stmt_ ? stmt_->ipd() : nullptr;
        if (!ipd) THROW_ODBC(MYERR_HY009, u"Target descriptor is NULL");

        // getRec makes the missing records before this one: binding parameter 3 on an empty APD
        // creates records 1, 2 and 3, and SQL_DESC_COUNT becomes 3.
        OdbcDescRec* record = getRec(parameter);
        SQLSMALLINT verboseType = 0;
        SQLSMALLINT intervalCode = 0;
        // Splits the concise C type into the verbose type and the interval code that SQL_DESC_TYPE
        // and SQL_DESC_DATETIME_INTERVAL_CODE need.
        ODBCTypeTranslator::mapFromCType(cType, verboseType, intervalCode);
        record->setNumber(SQL_DESC_CONCISE_TYPE, cType);
        record->setNumber(SQL_DESC_TYPE, verboseType);
        record->setNumber(SQL_DESC_DATETIME_INTERVAL_CODE, intervalCode);
        // SQL_DESC_LENGTH takes the column size and SQL_DESC_OCTET_LENGTH the buffer length; they
        // are separate arguments and may differ.
        record->setNumber(SQL_DESC_LENGTH, static_cast<int64_t>(columnSize));
        record->setNumber(SQL_DESC_OCTET_LENGTH, bufferLength);
        record->setPointer(SQL_DESC_DATA_PTR, value);
        // One application variable serves as both the octet-length and the indicator pointer, as
        // it does in sqlBindColumn.
        record->setPointer(SQL_DESC_OCTET_LENGTH_PTR, indicatorPtr);
        record->setPointer(SQL_DESC_INDICATOR_PTR, indicatorPtr);
        // Whether the value comes at execution time (SQL_DATA_AT_EXEC, or SQL_LEN_DATA_AT_EXEC of the column
        // size computed in 32 bits) is read from the indicator when first asked: with a binding offset the
        // indicator of a bound value is an offset until the statement executes.
        if (indicatorPtr) {
            record->deferSupplied(indicatorPtr, this, columnSize);
        } else {
            record->setSupplied(true);
        }

        // The IPD side describes the parameter as the server sees it: the SQL type, not the C
        // type, goes into its record of the same number.
        OdbcDescRec* ipdRecord = ipd->getRec(parameter);
        ODBCTypeTranslator::mapFromSQLType(parameterType, verboseType, intervalCode);
        ipdRecord->setNumber(SQL_DESC_CONCISE_TYPE, parameterType);
        ipdRecord->setNumber(SQL_DESC_TYPE, verboseType);
        ipdRecord->setNumber(SQL_DESC_DATETIME_INTERVAL_CODE, intervalCode);
        ipdRecord->setNumber(SQL_DESC_LENGTH, static_cast<int64_t>(columnSize));
        // Precision and interval precision start as the column size; the switch below overrides
        // them only for the types that take them from decimal digits.
        ipdRecord->setNumber(SQL_DESC_PRECISION, static_cast<int64_t>(columnSize));
        ipdRecord->setNumber(SQL_DESC_DATETIME_INTERVAL_PRECISION, static_cast<int64_t>(columnSize));
        ipdRecord->setNumber(SQL_DESC_PARAMETER_TYPE, ioType);
        // Example: SQL_TYPE_TIMESTAMP with column size 23 and decimal digits 3 leaves
        // SQL_DESC_LENGTH 23 and SQL_DESC_PRECISION 3; SQL_DECIMAL with 10 and 2 gives precision
        // 10 and scale 2.
        switch (parameterType) {
            case SQL_DECIMAL:
            case SQL_NUMERIC:
                ipdRecord->setNumber(SQL_DESC_SCALE, decimalDigits);
                ipdRecord->setNumber(SQL_DESC_PRECISION, static_cast<int64_t>(columnSize));
                break;
            case SQL_FLOAT:
            case SQL_REAL:
            case SQL_DOUBLE:
                ipdRecord->setNumber(SQL_DESC_PRECISION, static_cast<int64_t>(columnSize));
                break;
            case SQL_TIME:
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIME:
            case SQL_TYPE_TIMESTAMP:
            case SQL_INTERVAL_SECOND:
            case SQL_INTERVAL_DAY_TO_SECOND:
            case SQL_INTERVAL_HOUR_TO_SECOND:
            case SQL_INTERVAL_MINUTE_TO_SECOND:
                ipdRecord->setNumber(SQL_DESC_PRECISION, decimalDigits);
                break;
            case SQL_CHAR:
            case SQL_VARCHAR:
            case SQL_LONGVARCHAR:
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY:
            case SQL_DATETIME:
            case SQL_TYPE_DATE:
                ipdRecord->setNumber(SQL_DESC_LENGTH, static_cast<int64_t>(columnSize));
                break;
            default:
                break;
        }
        // Written for every type after the switch, so SQL_DESC_SCALE always equals decimalDigits;
        // the SQL_DECIMAL and SQL_NUMERIC case writes the same value.
        ipdRecord->setNumber(SQL_DESC_SCALE, decimalDigits);
        if (indicatorPtr) {
            // The IPD record defers to the APD (`this`, not the IPD), so its supplied state is
            // read from the same indicator under the APD's binding offset.
            ipdRecord->deferSupplied(indicatorPtr, this, columnSize);
        } else {
            ipdRecord->setSupplied(true);
        }
        QLOG_DEBUG("bind paramter successfully");
        return SQLRETURN(SQL_SUCCESS);
    });
}

void OdbcApd::markRecordsSupplied() {
    OdbcIpd* ipd = stmt_ ? stmt_->ipd() : nullptr;
    // Both bounds apply: with SQL_DESC_ARRAY_SIZE 4 and two APD records only records 1 and 2 are
    // marked.
    SQLULEN size = arraySize();
    for (SQLULEN i = 1; i < size && i <= records_.size(); ++i) {
        records_[i - 1]->setSupplied(true);
        // An IPD record is touched only when the IPD already has that number, so getRec never
        // grows the IPD here.
        if (ipd && i <= static_cast<SQLULEN>(ipd->recordCount())) ipd->getRec(i)->setSupplied(true);
    }
}

void OdbcApd::bindFromArd(const OdbcDesc& ard) {
    // Clearing first leaves the APD with exactly the ARD's record count, whatever parameters were
    // bound before.
    clearRecords();
    const OdbcAttribute& header = ard.attributes();
    // Numeric header values go through setAttribute as pointer-sized integers;
    // SQL_DESC_ROWS_PROCESSED_PTR is not copied from the ARD.
    attributes_.setAttribute(
        SQL_DESC_ARRAY_SIZE,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(header[SQL_DESC_ARRAY_SIZE].value())), 0);
    attributes_.setAttribute(
        SQL_DESC_BIND_TYPE,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(header[SQL_DESC_BIND_TYPE].value())), 0);
    attributes_.setAttribute(SQL_DESC_ARRAY_STATUS_PTR, header[SQL_DESC_ARRAY_STATUS_PTR].pointer(), 0);
    attributes_.setAttribute(SQL_DESC_BIND_OFFSET_PTR, header[SQL_DESC_BIND_OFFSET_PTR].pointer(), 0);
    // ARD element i, which is column i + 1, becomes parameter i + 1.
    for (size_t i = 0; i < ard.records().size(); ++i) {
        const OdbcDescRec* source = ard.records()[i].get();
        OdbcDescRec* record = getRec(i + 1);
        int64_t cType = source->number(SQL_DESC_CONCISE_TYPE);
        int64_t octetLength = source->number(SQL_DESC_OCTET_LENGTH);
        record->setNumber(SQL_DESC_CONCISE_TYPE, cType);
        // The ARD's concise C type is also written as the verbose type, and its octet length
        // serves as both length fields.
        record->setNumber(SQL_DESC_TYPE, cType);
        record->setNumber(SQL_DESC_LENGTH, octetLength);
        record->setNumber(SQL_DESC_OCTET_LENGTH, octetLength);
        record->setPointer(SQL_DESC_DATA_PTR, source->pointer(SQL_DESC_DATA_PTR));
        // The ARD's indicator pointer fills both APD length pointers; sqlBindColumn stores the
        // same pointer in both of the ARD's.
        record->setPointer(SQL_DESC_OCTET_LENGTH_PTR, source->pointer(SQL_DESC_INDICATOR_PTR));
        record->setPointer(SQL_DESC_INDICATOR_PTR, source->pointer(SQL_DESC_INDICATOR_PTR));
        // Marked supplied at once, without reading the indicator, so no data-at-execution state
        // comes from the ARD.
        record->setSupplied(true);
    }
}

// ---- OdbcArd ----

SQLRETURN OdbcArd::sqlBindColumn(SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER targetValue,
                                 SQLLEN bufferLength, SQLLEN* indicatorPtr) {
    return guardedCall(*this, [&] {
        // Both pointers null unbinds the column: the record stays but loses its data and length
        // pointers.
        if (!targetValue && !indicatorPtr) {
            OdbcDescRec* record = getRec(column);
            record->setPointer(SQL_DESC_DATA_PTR, nullptr);
            record->setPointer(SQL_DESC_OCTET_LENGTH_PTR, nullptr);
            // Unbinding the last column also drops every trailing record left without a data
            // pointer: with columns 1 to 4 where 3 was unbound earlier, unbinding 4 removes
            // records 4 and 3 and leaves SQL_DESC_COUNT at 2.
            if (column != 0 && column == static_cast<SQLUSMALLINT>(recordCount())) {
                while (recordCount() > 0 && !records_.back()->pointer(SQL_DESC_DATA_PTR)) {
                    truncateRecords(recordCount());
                }
            }
            return SQLRETURN(SQL_SUCCESS);
        }
        OdbcDescRec* record = getRec(column);
        if (!record) THROW_ODBC(MYERR_HY009, u"Target descriptor is NULL");
        ODBCTypeTranslator::ifSupportedCType(targetType);
        // A type for which cTypeSize gives a positive size uses that size as its octet length and
        // ignores bufferLength; otherwise bufferLength is stored.
        SQLLEN fixedSize = ODBCTypeTranslator::cTypeSize(targetType);
        record->setNumber(SQL_DESC_CONCISE_TYPE, targetType);
        record->setNumber(SQL_DESC_OCTET_LENGTH, fixedSize > 0 ? fixedSize : bufferLength);
        record->setPointer(SQL_DESC_DATA_PTR, targetValue);
        record->setPointer(SQL_DESC_INDICATOR_PTR, indicatorPtr);
        record->setPointer(SQL_DESC_OCTET_LENGTH_PTR, indicatorPtr);
        record->setNumber(SQL_DESC_TYPE, targetType);
        // A numeric target starts with the driver's precision and scale 0; SQLSetDescField may change them.
        if (targetType == SQL_C_NUMERIC) {
            record->setNumber(SQL_DESC_PRECISION, kDefaultNumericPrecision);
            record->setNumber(SQL_DESC_SCALE, 0);
        }
        return SQLRETURN(SQL_SUCCESS);
    });
}

void OdbcArd::reportFetchedRows(SQLULEN rowsFetched, SQLULEN totalRows,
                                const std::vector<SQLSMALLINT>& rowReturnCodes) {
    // Statuses are written before the fetched count, the order the header comment of this method
    // gives.
    setArrayStatus(totalRows, rowReturnCodes);
    reportRowsProcessed(rowsFetched);
}

// ---- OdbcIpd ----

SQLRETURN OdbcIpd::sqlDescribeParam(SQLUSMALLINT parameter, SQLSMALLINT* dataTypePtr,
                                    SQLULEN* parameterSizePtr, SQLSMALLINT* decimalDigitsPtr,
                                    SQLSMALLINT* nullablePtr) {
    return guardedCall(*this, [&] {
        // A number above the IPD's record count fails with HY002 before getRec, so describing
        // never creates IPD records for unknown parameters.
        if (parameter > recordCount()) THROW_ODBC(MYERR_HY002, u"Invalid column number");
        OdbcDescRec* record = getRec(parameter);
        if (dataTypePtr) *dataTypePtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_CONCISE_TYPE));
        if (parameterSizePtr) *parameterSizePtr = static_cast<SQLULEN>(record->number(SQL_DESC_LENGTH));
        if (decimalDigitsPtr)
            *decimalDigitsPtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_PRECISION));
        if (nullablePtr) *nullablePtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_NULLABLE));
        return SQLRETURN(SQL_SUCCESS);
    });
}

// ---- OdbcIrd ----

SQLRETURN OdbcIrd::sqlDescribeCol(SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                  SQLSMALLINT* nameLengthPtr, SQLSMALLINT* dataTypePtr,
                                  SQLULEN* columnSizePtr, SQLSMALLINT* decimalDigitsPtr,
                                  SQLSMALLINT* nullablePtr) {
    return guardedCall(*this, [&] {
        if (column > recordCount()) THROW_ODBC(MYERR_07009, u"Invalid descriptor index: no such column");
        // Checked before any output is written, so a negative length leaves every output
        // untouched.
        if (bufferLength < 0) THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length");
        OdbcDescRec* record = getRec(column);
        // The name's buffer and length count characters.
        const WString& columnName = record->text(SQL_DESC_NAME);
        const bool cut = putCharacters(columnName, name, static_cast<size_t>(bufferLength));
        // The full name length is reported even when the copy was cut: an 11-character name with
        // bufferLength 5 gives 11 here and 01004 below.
        if (nameLengthPtr) *nameLengthPtr = static_cast<SQLSMALLINT>(columnName.size());
        if (dataTypePtr) *dataTypePtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_CONCISE_TYPE));
        if (columnSizePtr) *columnSizePtr = static_cast<SQLULEN>(record->number(SQL_DESC_LENGTH));
        // Decimal digits: the fraction digits of date, time and interval types, else the scale.
        if (decimalDigitsPtr) {
            const int64_t verbose = record->number(SQL_DESC_TYPE);
            // SQL_DATETIME and SQL_INTERVAL are verbose types, so every concise date, time or
            // interval type is recognized through SQL_DESC_TYPE.
            const bool fraction = verbose == SQL_DATETIME || verbose == SQL_INTERVAL;
            *decimalDigitsPtr =
                static_cast<SQLSMALLINT>(record->number(fraction ? SQL_DESC_PRECISION : SQL_DESC_SCALE));
        }
        if (nullablePtr) *nullablePtr = static_cast<SQLSMALLINT>(record->number(SQL_DESC_NULLABLE));
        // Truncation is reported only after all outputs are filled, so the caller still gets the
        // type, size, digits and nullability.
        return cut ? retSqlError(MYERR_01004) : SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN OdbcIrd::sqlGetColAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER charAttribute,
                                      SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr,
                                      SQLLEN* numericAttribute) {
    return guardedCall(*this, [&] {
        // The column count is a header field: the column number is not looked at.
        if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
            if (numericAttribute) *numericAttribute = recordCount();
            return SQLRETURN(SQL_SUCCESS);
        }
        // Column 0 is rejected here, so the default record is never reached through this function.
        if (column == 0 || column > recordCount()) {
            THROW_ODBC(MYERR_07009, u"Invalid descriptor index: no such column");
        }
        OdbcDescRec* record = getRec(column);
        if (!record) THROW_ODBC(MYERR_HY009, u"get DescRec failure");
        // ODBC 2 identifiers whose ODBC 3 fields have other numbers; the rest are the same numbers, and
        // SQL_COLUMN_LENGTH, SQL_COLUMN_PRECISION and SQL_COLUMN_SCALE are fields of their own.
        if (field == SQL_COLUMN_TYPE) field = SQL_DESC_CONCISE_TYPE;
        // Only fields the record actually holds are answered; any other identifier gives HY092.
        if (!record->attributes().contains(field)) {
            THROW_ODBC(MYERR_HY092, u"Couldn't find such attribute identifier");
        }
        // A copy of the item, used for its type and for the text length and pointer written below.
        const AttributeItem item = record->attributes()[field];
        bool cut = false;
        switch (item.type) {
            case AttrType::WText: {
                // Bytes; a cut text gives 01004.
                cut = charAttribute && bufferLength >= 0 &&
                      record->attributes().getAttribute(field, charAttribute, bufferLength, nullptr) ==
                          ATTR_TRUNCATED;
                // The length is in bytes, two per character: a five-character label gives 10,
                // whether or not the buffer took it all.
                if (stringLengthPtr) *stringLengthPtr = static_cast<SQLSMALLINT>(2 * item.text.size());
                break;
            }
            case AttrType::Pointer: {
                // The pointer is written only when the buffer holds a whole pointer, but its size
                // is reported in either case.
                if (charAttribute && bufferLength >= static_cast<SQLSMALLINT>(sizeof(SQLPOINTER))) {
                    SQLPOINTER pointer = item.pointer();
                    std::memcpy(charAttribute, &pointer, sizeof(pointer));
                }
                if (stringLengthPtr) *stringLengthPtr = static_cast<SQLSMALLINT>(sizeof(SQLPOINTER));
                break;
            }
            case AttrType::Int16:
            case AttrType::Int32:
            case AttrType::Int64:
            case AttrType::UInt64:
                // Integer fields go only to numericAttribute; charAttribute and stringLengthPtr
                // are left as they are.
                if (numericAttribute) *numericAttribute = static_cast<SQLLEN>(item.value());
                break;
            default:
                // Any other item type gives HY024 rather than a value.
                THROW_ODBC(MYERR_HY024, u"Invalid attribute value");
        }
        return cut ? retSqlError(MYERR_01004) : SQLRETURN(SQL_SUCCESS);
    });
}

}  // namespace quintrel
