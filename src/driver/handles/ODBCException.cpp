/*
 * Maps errors onto the SQLSTATE table. sqlStateTable holds one row per myodbc_errid, and an
 * ODBCException carries a row index and a text as boost error info. throwClientError turns a
 * client-library failure record into such an exception. errorIdOfClientState and isErrorSqlState
 * decide which of three shapes that exception takes.
 */
#include "driver/handles/ODBCException.h"

#include <cstring>
#include <string>

namespace quintrel {

// Indexed by myodbc_errid, so a row inserted or moved here must move in the enum too; MYERR_COUNT
// sizes the array. The last field is the return code: 1 (SQL_SUCCESS_WITH_INFO) for the warning
// states and -1 (SQL_ERROR) for the rest.
const SqlStateEntry sqlStateTable[MYERR_COUNT] = {
    {u"01000", u"General warning", 1},
    {u"01004", u"String data, right truncated", 1},
    {u"01S02", u"Option value changed", 1},
    {u"01S03", u"No rows updated/deleted", 1},
    {u"01S04", u"More than one row updated/deleted", 1},
    {u"01S06", u"Attempt to fetch before the result set returned the first rowset", 1},
    {u"07001", u"SQLBindParameter not used for all parameters", -1},
    {u"07005", u"Prepared statement not a cursor-specification", -1},
    {u"07006", u"Restricted data type attribute violation", -1},
    {u"07009", u"Invalid descriptor index", -1},
    {u"08002", u"Connection name in use", -1},
    {u"08003", u"Connection does not exist", -1},
    {u"24000", u"Invalid cursor state", -1},
    {u"25000", u"Invalid transaction state", -1},
    {u"25S01", u"Transaction state unknown", -1},
    {u"34000", u"Invalid cursor name", -1},
    {u"HYT00", u"Timeout expired", -1},
    {u"HY000", u"General driver defined error", -1},
    {u"HY001", u"Memory allocation error", -1},
    {u"HY002", u"Invalid column number", -1},
    {u"HY003", u"Invalid application buffer type", -1},
    {u"HY004", u"Invalid SQL data type", -1},
    {u"HY007", u"Associated statement is not prepared", -1},
    {u"HY009", u"Invalid use of null pointer", -1},
    {u"HY010", u"Function sequence error", -1},
    {u"HY011", u"Attribute can not be set now", -1},
    {u"HY012", u"Invalid transaction operation code", -1},
    {u"HY013", u"Memory management error", -1},
    {u"HY015", u"No cursor name available", -1},
    {u"HY016", u"Cannot modify an implementation row descriptor", -1},
    {u"HY017", u"Invalid use of an automatically allocated descriptor handle", -1},
    {u"HY024", u"Invalid attribute value", -1},
    {u"HY090", u"Invalid string or buffer length", -1},
    {u"HY091", u"Invalid descriptor field identifier", -1},
    {u"HY092", u"Invalid attribute/option identifier", -1},
    {u"HY093", u"Invalid parameter number", -1},
    {u"HY095", u"Function type out of range", -1},
    {u"HY106", u"Fetch type out of range", -1},
    {u"HY107", u"Row value out of range", -1},
    {u"HY109", u"Invalid cursor position", -1},
    {u"HYC00", u"Optional feature not implemented", -1},
    {u"21S01", u"Column count does not match value count", -1},
    {u"23000", u"Integrity constraint violation", -1},
    {u"42000", u"Syntax error or access violation", -1},
    {u"42S01", u"Base table or view already exists ", -1},
    {u"42S02", u"Base table or view not found", -1},
    {u"42S12", u"Index not found", -1},
    {u"42S21", u"Column already exists", -1},
    {u"42S22", u"Column not found", -1},
    {u"08S01", u"Communication link failure", -1},
    {u"08004", u"Server rejected the connection", -1},
    {u"IM013", u"Trace file error", -1},
    {u"HY008", u"Operation canceled", -1},
    {u"22007", u"Invalid datetime format", -1},
    {u"28000", u"Invalid authorization specification", -1},
    {u"22003", u"Numeric value out of range", -1},
    {u"22018", u"Text is not a value of the target type", -1},
    {u"07S01", u"Invalid use of default parameter", -1},
    {u"08001", u"Client unable to establish connection", -1},
    {u"HYT01", u"Connection timeout expired", -1},
    {u"01S07", u"Fractional truncation", 1},
    {u"22002", u"Indicator variable required but not supplied", -1},
    {u"22008", u"Datetime field overflow", -1},
    {u"22001", u"String data, right truncated", -1},
    {u"HY096", u"Information type out of range", -1},
};

// Only four states are mapped. For example, "08S01" gives MYERR_08S01, while "42S02" or a null
// pointer gives the fallback unchanged.
int errorIdOfClientState(const char* sqlState, int fallback) {
    if (sqlState == nullptr) return fallback;
    const std::string state(sqlState);
    if (state == "08S01") return MYERR_08S01;
    if (state == "HYT00") return MYERR_HYT00;
    if (state == "HYT01") return MYERR_HYT01;
    if (state == "HY008") return MYERR_HY008;
    return fallback;
}

// An exception thrown without tag_err_no, or with an index outside 0..MYERR_COUNT-1, reads as
// HY000, so a caller indexing sqlStateTable with the result stays in range.
int ODBCException::errorId() const {
    const int* id = boost::get_error_info<tag_err_no>(*this);
    return (id && *id >= 0 && *id < MYERR_COUNT) ? *id : MYERR_HY000;
}

WString ODBCException::text() const {
    const WString* str = boost::get_error_info<tag_err_str>(*this);
    return str ? *str : WString();
}

// Examples: "42S02" passes; "01004" fails as a warning class; "42s02" fails on the lower-case
// letter; "4200" fails on its length.
bool isErrorSqlState(const std::string& state) {
    if (state.size() != 5) return false;
    for (char c : state) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return state.compare(0, 2, "00") != 0 && state.compare(0, 2, "01") != 0 && state.compare(0, 2, "02") != 0;
}

void throwClientError(const _hive_err_info& error, const WString& text) {
    // The state array need not be terminated, because strnlen stops at the array's size.
    const std::string state(error.sqlState, strnlen(error.sqlState, sizeof error.sqlState));
    // A lost link, a time limit or a cancel: the library's own state.
    const int linkId = errorIdOfClientState(state.c_str(), MYERR_HY000);
    // An empty state also takes this branch, since the fallback is HY000, and throws a plain HY000
    // with no native error.
    if (state.empty() || linkId != MYERR_HY000) THROW_ODBC(linkId, text);
    // A server failure: its code is the native error even when its SQLSTATE is not usable.
    ODBCException e;
    // Built by hand rather than with THROW_ODBC, because the native error and the server's state
    // are attached on top of the id and the text.
    e << tag_err_no(MYERR_HY000) << tag_err_str(text) << tag_err_native(error.nativeError);
    // A malformed or non-error state is dropped, so the exception keeps the table's HY000 state.
    if (isErrorSqlState(state)) e << tag_err_state(widen(state));
    BOOST_THROW_EXCEPTION(e);
}

}  // namespace quintrel
