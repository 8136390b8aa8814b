/*
 * Holds a statement's cursor name: each cursor starts with a generated name, setName replaces it
 * after refusing reserved prefixes, and copyName writes it into the caller's buffer and reports
 * when it had to be cut.
 */
#include "driver/connection/ODBCCursor.h"

#include <cctype>

namespace quintrel {

ODBCCursor::ODBCCursor(ODBCStatement* statement) : cursorName_(u"CUR_" + handleId()), statement_(statement) {}

WString ODBCCursor::getName() {
    // setName accepts an empty name, so an empty one is replaced here before it is handed out.
    if (cursorName_.empty()) cursorName_ = u"SQL_CUR1";
    return cursorName_;
}

SQLRETURN ODBCCursor::setName(const SQLWCHAR* name, SQLSMALLINT length) {
    if (!name) THROW_ODBC(MYERR_HY009, u"Cursor Name is NULL ");
    WString text = fromSqlWChar(name, length);
    WString upper = text;
    for (char16_t& c : upper) {
        // Only ASCII letters are folded, so the reserved-prefix check ignores their case while the
        // stored name keeps the caller's spelling.
        if (c < 128) c = static_cast<char16_t>(std::toupper(static_cast<int>(c)));
    }
    if (upper.rfind(u"SQLCUR", 0) == 0 || upper.rfind(u"SQL_CUR", 0) == 0) {
        THROW_ODBC(MYERR_34000, u"Invalid Cursor Name ");
    }
    cursorName_ = text;
    return SQL_SUCCESS;
}

SQLRETURN ODBCCursor::copyName(SQLWCHAR* buffer, SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr) {
    if (bufferLength < 0) THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length");
    // Characters, with the full length reported; a null buffer asks for the length alone.
    WString name = getName();
    if (nameLengthPtr) *nameLengthPtr = static_cast<SQLSMALLINT>(name.size());
    // putCharacters returns true when it had to cut the name; the length reported above is the
    // full one either way.
    if (!putCharacters(name, buffer, static_cast<size_t>(bufferLength))) return SQL_SUCCESS;
    QLOG_WARN("cursorName.length() > nCursorMaxLength");
    return SQL_SUCCESS_WITH_INFO;
}

}  // namespace quintrel
