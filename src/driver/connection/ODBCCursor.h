// The cursor name of a statement.
#pragma once

#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCStatement;

class ODBCCursor : public OdbcObject {
  public:
    // Starts with a name of its own: "CUR_" and the cursor object's handle id.
    explicit ODBCCursor(ODBCStatement* statement);
    ~ODBCCursor() override = default;

    // The name; an empty one becomes "SQL_CUR1" first.
    WString getName();

    // SQLSetCursorNameW: `length` characters, or up to the terminator when negative. Names beginning with
    // SQLCUR or SQL_CUR (any case) are reserved. Throws ODBCException.
    SQLRETURN setName(const SQLWCHAR* name, SQLSMALLINT length);
    // SQLGetCursorNameW: the name cut to bufferLength - 1 characters; *nameLengthPtr gets its full length.
    // Returns SQL_SUCCESS_WITH_INFO when cut. Throws ODBCException.
    SQLRETURN copyName(SQLWCHAR* buffer, SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr);

    ODBCStatement* statement() const { return statement_; }

  private:
    WString cursorName_;
    ODBCStatement* statement_;
};

}  // namespace quintrel
