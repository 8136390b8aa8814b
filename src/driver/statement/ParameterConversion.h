// Bound parameter values converted from their C type to the SQL type they were bound as: one step for
// values substituted into SQL text and for typed parameters of pre-compiled statements.
#pragma once

#include <sql.h>

#include "HiveClient2/HiveType.h"
#include "common/Text.h"

namespace quintrel {

class OdbcDescRec;

struct ConvertedParameter {
    bool isNull = false;
    // The SQL literal: apostrophe-quoted text (unescaped), X'<hex digits>', a bare number, or "NULL".
    WString literal;
    // The client library's type code for a typed parameter; HT_UNKNOWN keeps the code of the C type.
    int typeCode = HT_UNKNOWN;
};

// The value of parameter set `row` (0-based) of APD record `apdRecord`, converted to the SQL type of IPD
// record `ipdRecord` (may be null: then the C type alone decides). A value that the conversion cannot carry
// exactly raises the SQLSTATE of ODBC's C-to-SQL conversion (07006, 22001, 22003, 22007, 22008, 22018);
// nothing is replaced or cut.
ConvertedParameter convertParameter(OdbcDescRec& apdRecord, const OdbcDescRec* ipdRecord, SQLULEN row);

}  // namespace quintrel
