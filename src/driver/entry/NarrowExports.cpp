// The narrow (ANSI) exported functions. Narrow text is UTF-8, as Linux applications write it; each function
// converts its text at the edge and runs the wide function, so both entries behave the same. Lengths of
// narrow text are in bytes.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Text.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/handles/HandleRegistry.h"
#include "driver/handles/OdbcObject.h"

using namespace quintrel;

namespace {

// A narrow text argument as the wide function takes it. A null text stays null; a length that is neither
// SQL_NTS nor a count is passed on for the wide function to refuse.
class WideArg {
  public:
    // Converts once, at construction, so text() stays valid for the object's life, and the wide
    // call must finish while the WideArg is in scope. A non-negative length converts exactly that
    // many bytes and becomes the count of wide units. For example, "héllo" given as 6 bytes
    // becomes 5 units, so length_ is 5. A negative length (SQL_NTS or any other) converts up to
    // the first zero byte, and the length is kept as given.
    WideArg(const SQLCHAR* text, SQLINTEGER length) : null_(!text), length_(length) {
        if (!text) return;
        const char* bytes = reinterpret_cast<const char*>(text);
        if (length >= 0) {
            text_ = fromUtf8(bytes, static_cast<size_t>(length));
            length_ = static_cast<SQLINTEGER>(text_.size());
        } else {
            text_ = fromUtf8(bytes, std::strlen(bytes));
        }
    }
    // A null argument becomes a null pointer, not an empty string, so null and empty stay apart
    // when the wide function receives them.
    SQLWCHAR* text() { return null_ ? nullptr : reinterpret_cast<SQLWCHAR*>(text_.data()); }
    SQLINTEGER length() const { return length_; }
    // The same count narrowed to SQLSMALLINT, for wide functions whose length arguments are short.
    SQLSMALLINT shortLength() const { return static_cast<SQLSMALLINT>(length_); }
    // The length in bytes of the wide text (for the attribute and field setters).
    SQLINTEGER byteLength() const {
        // A count is rescaled from units to bytes: 5 units give 5 * sizeof(SQLWCHAR) bytes. A
        // negative marker such as SQL_NTS is passed on unchanged.
        return length_ >= 0 ? static_cast<SQLINTEGER>(text_.size() * sizeof(SQLWCHAR)) : length_;
    }

  private:
    // True when the caller passed a null pointer; text_ then stays empty and is never handed out.
    bool null_;
    // After construction this is either the number of units in text_ for a counted argument, or
    // the caller's negative marker.
    SQLINTEGER length_;
    // Owns the converted text that text() points into.
    WString text_;
};

// Copies UTF-8 text into a narrow buffer of `capacity` bytes, cut at a character boundary and terminated;
// true when it was cut. A null buffer takes nothing and is not a cut.
bool putNarrow(const std::string& text, SQLCHAR* buffer, SQLLEN capacity) {
    if (!buffer) return false;
    // A buffer with no room at all, not even for the terminator, gets nothing and counts as a cut.
    if (capacity <= 0) return true;
    // One byte is held back for the terminator, so at most capacity - 1 bytes of text are copied.
    size_t size = std::min(text.size(), static_cast<size_t>(capacity - 1));
    // When the text is cut, the cut point steps back over UTF-8 continuation bytes (10xxxxxx) so
    // no character is split. For "aé" (61 C3 A9) with capacity 3, size starts at 2. Byte A9 is a
    // continuation, so size drops to 1 and only "a" plus the terminator is written, returning
    // true.
    if (size < text.size()) {
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    }
    std::memcpy(buffer, text.data(), size);
    buffer[size] = 0;
    // A cut is measured against the UTF-8 size, so a text that fits in exactly capacity - 1 bytes
    // is not a cut.
    return size < text.size();
}

// The wide buffer that a wide function writes one text output into, and its hand-over to the narrow
// buffer. The wide function is given room for the whole value (a narrow buffer of n bytes holds at most n
// characters; a longer value is asked for again at its full length), so the full length in bytes of the
// UTF-8 text is known.
class NarrowResult {
  public:
    // unitsPerLength: 1 where the wide function counts characters, 2 where it counts bytes.
    NarrowResult(SQLLEN narrowCapacity, int unitsPerLength)
        : unitsPerLength_(unitsPerLength),
          wide_(std::min(static_cast<size_t>(std::max<SQLLEN>(narrowCapacity, 0)) + 64, maxUnits())) {}

    // The constructor sized this zero-filled buffer to the narrow capacity plus 64 units, capped
    // at maxUnits(). A capacity of 100 gives 164 units, while 40000 gives 32767 units with
    // unitsPerLength 1 or 16383 with 2. Each wide unit comes from at least one UTF-8 byte, so a
    // value that fits the narrow buffer also fits here. capacity() tells the wide function 164
    // units as 328 when it counts bytes.
    SQLWCHAR* buffer() { return wide_.data(); }
    // The capacity to tell the wide function, in its own unit.
    SQLLEN capacity() const { return static_cast<SQLLEN>(wide_.size()) * unitsPerLength_; }
    // After a call that reported `reported` (in the wide function's unit): true when the buffer was too small
    // and has been made large enough for a second call.
    bool grow(SQLLEN reported) {
        // The reported length is converted to units and one unit is added for the terminator. With
        // unitsPerLength 2, a reported 400 bytes needs 201 units. The cap at maxUnits() means a
        // longer value cannot be fetched whole.
        const size_t needed =
            std::min(static_cast<size_t>(std::max<SQLLEN>(reported, 0) / unitsPerLength_) + 1, maxUnits());
        // No growth when the first buffer already held the full value; the caller then skips the
        // second call.
        if (needed <= wide_.size()) return false;
        // assign refills with zeros, so any unit the second call does not write reads as a
        // terminator in deliver().
        wide_.assign(needed, 0);
        return true;
    }
    // Hands the text over; returns true when the narrow buffer cut it. *fullLength: its length in bytes.
    template <typename Length>
    bool deliver(SQLCHAR* out, SQLLEN outCapacity, Length* fullLength) const {
        // The text ends at the first zero unit, or at the buffer's end if there is none; the
        // length the wide function reported is not used here.
        const size_t units = std::find(wide_.begin(), wide_.end(), SQLWCHAR(0)) - wide_.begin();
        const std::string text = toUtf8(reinterpret_cast<const char16_t*>(wide_.data()), units);
        // The stored length is the UTF-8 byte count of the whole value, not of the part that fits,
        // so a caller can size a second call. It is stored even when the narrow buffer is null.
        if (fullLength) *fullLength = static_cast<Length>(text.size());
        return putNarrow(text, out, outCapacity);
    }

  private:
    // Most a SQLSMALLINT buffer length can give.
    size_t maxUnits() const { return static_cast<size_t>(32767 / unitsPerLength_); }

    // Either 1 or 2, fixed at construction. It scales capacity(), grow() and the cap in
    // maxUnits().
    int unitsPerLength_;
    // Zero-filled wide units that the wide function writes into.
    std::vector<SQLWCHAR> wide_;
};

// A cut narrow output: SQL_SUCCESS_WITH_INFO with 01004 on the handle (when the call itself succeeded).
SQLRETURN reportCut(SQLRETURN rc, OdbcObject* handle) {
    // Any code other than SQL_SUCCESS, including SQL_SUCCESS_WITH_INFO, is returned as is and no
    // 01004 is added.
    if (rc != SQL_SUCCESS) return rc;
    // With no live handle, the code still becomes SQL_SUCCESS_WITH_INFO, only without a record.
    if (handle) handle->retSqlError(MYERR_01004);
    return SQL_SUCCESS_WITH_INFO;
}

// Returns the handle only when the registry knows it as live for that kind, so 01004 is posted
// only on a recognised handle. A stale or mismatched handle gives null.
OdbcObject* liveObject(SQLSMALLINT type, SQLHANDLE h) {
    // Types outside SQL_HANDLE_ENV..SQL_HANDLE_DESC are refused before the cast to HandleKind.
    if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) return nullptr;
    return isLiveHandle(h, static_cast<HandleKind>(type)) ? static_cast<OdbcObject*>(h) : nullptr;
}
// The connection counterpart, used where the connection's textAttribute and textInfo tables are
// consulted.
ODBCConnector* liveConnection(SQLHDBC h) {
    return isLiveHandle(h, HandleKind::Dbc) ? static_cast<ODBCConnector*>(h) : nullptr;
}

// Runs a wide function that writes one text output with a SQLSMALLINT length in characters (or bytes, with
// unitsPerLength 2), and hands the text to the narrow buffer. `call(buffer, capacity, lengthPtr)`.
// `mayRepeat`: the call has no effect beyond its outputs, so it may run again with a larger buffer.
template <typename Call>
SQLRETURN withNarrowText(SQLCHAR* out, SQLLEN outCapacity, SQLSMALLINT* outLength, OdbcObject* handle,
                         int unitsPerLength, bool mayRepeat, Call&& call) {
    // A call that may not repeat gets the largest buffer up front: 32767 units, or 16383 with
    // unitsPerLength 2. One call then fetches everything that can fit. A repeatable call starts
    // near the narrow size instead.
    NarrowResult result(mayRepeat ? outCapacity : 32767, unitsPerLength);
    // Receives the wide function's full length, in its own unit.
    SQLSMALLINT reported = 0;
    SQLRETURN rc = call(result.buffer(), result.capacity(), &reported);
    // Failures, SQL_NO_DATA included, are returned unchanged, and nothing is written to out or
    // outLength.
    if (!SQL_SUCCEEDED(rc)) return rc;
    // grow() decides from the first reported length; the second call's result replaces the first
    // entirely.
    if (mayRepeat && result.grow(reported)) {
        rc = call(result.buffer(), result.capacity(), &reported);
        if (!SQL_SUCCEEDED(rc)) return rc;
    }
    // outLength receives the UTF-8 byte length; a cut adds 01004 only when rc is SQL_SUCCESS.
    return result.deliver(out, outCapacity, outLength) ? reportCut(rc, handle) : rc;
}

// Identifiers of the text fields of SQLColAttribute(s), SQLGetDescField and SQLSetDescField.
bool isTextField(SQLUSMALLINT field) {
    // Only the identifiers listed here are converted; every other field identifier goes to the
    // wide function untouched.
    switch (field) {
        case SQL_COLUMN_NAME:
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_NAME:
            return true;
        default:
            return false;
    }
}

// Diagnostic fields returned as text; all other identifiers go to the wide function unchanged.
bool isTextDiagField(SQLSMALLINT field) {
    switch (field) {
        case SQL_DIAG_SQLSTATE:
        case SQL_DIAG_MESSAGE_TEXT:
        case SQL_DIAG_DYNAMIC_FUNCTION:
        case SQL_DIAG_CLASS_ORIGIN:
        case SQL_DIAG_SUBCLASS_ORIGIN:
        case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME:
            return true;
        default:
            return false;
    }
}

// The SQLSTATE of a diagnostic call: five characters and a terminator.
void narrowState(const SQLWCHAR* wide, SQLCHAR* out) {
    // A null state buffer is skipped.
    if (!out) return;
    // Copies six units, terminator included, keeping only the low byte of each. SQLSTATE
    // characters are ASCII, so nothing is lost.
    for (int i = 0; i < 6; ++i) out[i] = static_cast<SQLCHAR>(wide[i]);
}

// SQLGetDiagRec and SQLError: the record's text without a diagnostic of their own.
template <typename Call>
SQLRETURN diagnosticRecord(SQLCHAR* state, SQLCHAR* message, SQLSMALLINT bufferLength,
                           SQLSMALLINT* textLength, Call&& call) {
    // Zeroed so that, when the wide function writes no state, wideState[0] stays zero and the
    // caller's state buffer is left alone below.
    SQLWCHAR wideState[6] = {0};
    // 1024 + 64 = 1088 units, counted in characters. No second call is made, so the message is
    // limited to what this buffer holds.
    NarrowResult result(1024, 1);
    SQLSMALLINT reported = 0;
    const SQLRETURN rc =
        call(wideState, result.buffer(), static_cast<SQLSMALLINT>(result.capacity()), &reported);
    // Without a record the wide function may still write the empty values ("00000", an empty message).
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return rc;
    // On SQL_NO_DATA, the state is copied only if the wide function wrote one.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || wideState[0]) narrowState(wideState, state);
    // textLength gets the UTF-8 byte length of the text in the wide buffer.
    const bool cut = result.deliver(message, bufferLength, textLength);
    // A cut turns only SQL_SUCCESS into SQL_SUCCESS_WITH_INFO; SQL_NO_DATA and
    // SQL_SUCCESS_WITH_INFO pass through as they are.
    return cut && rc == SQL_SUCCESS ? SQLRETURN(SQL_SUCCESS_WITH_INFO) : rc;
}

}  // namespace

extern "C" {

// ---- Connection ----

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
    // Each argument is converted separately: a null DSN, user or password stays null, and SQL_NTS
    // stays SQL_NTS.
    WideArg wideDsn(dsn, dsnLength), wideUser(user, userLength), widePassword(password, passwordLength);
    return SQLConnectW(dbc, wideDsn.text(), wideDsn.shortLength(), wideUser.text(), wideUser.shortLength(),
                       widePassword.text(), widePassword.shortLength());
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr,
                                   SQLUSMALLINT completion) {
    // wideIn lives until the lambda has returned, so the pointer handed to the wide function stays
    // valid throughout the call.
    WideArg wideIn(in, inLength);
    // mayRepeat is false because a second SQLDriverConnectW would connect again, so the buffer is
    // sized at its maximum instead. 01004 goes on the connection when the completed string is cut.
    return withNarrowText(out, outMax, outLengthPtr, liveConnection(dbc), 1, false,
                          [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* length) {
                              return SQLDriverConnectW(dbc, window, wideIn.text(), wideIn.shortLength(),
                                                       buffer, static_cast<SQLSMALLINT>(capacity), length,
                                                       completion);
                          });
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr) {
    WideArg wideIn(in, inLength);
    // Each browse call moves the connection's browse state on, so it is not repeated either; the
    // buffer starts at its maximum.
    return withNarrowText(out, outMax, outLengthPtr, liveConnection(dbc), 1, false,
                          [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* length) {
                              return SQLBrowseConnectW(dbc, wideIn.text(), wideIn.shortLength(), buffer,
                                                       static_cast<SQLSMALLINT>(capacity), length);
                          });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    ODBCConnector* connection = liveConnection(dbc);
    // Only text attributes of a live connection with a non-null value are converted. Everything
    // else, including an unknown handle, reaches the wide function as given.
    if (connection && value && connection->textAttribute(attribute)) {
        // The narrow length is in bytes or is SQL_NTS, and it is converted like any text argument.
        WideArg wide(static_cast<const SQLCHAR*>(value), length);
        // Given with its length: the wide function then takes it as wide text in every state.
        return SQLSetConnectAttrW(dbc, attribute, wide.text(),
                                  static_cast<SQLINTEGER>(sqlWCharLength(wide.text()) * sizeof(SQLWCHAR)));
    }
    return SQLSetConnectAttrW(dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    ODBCConnector* connection = liveConnection(dbc);
    // Non-text attributes, or any attribute when the handle is not a live connection, pass through
    // with the caller's buffer and length.
    if (!connection || !connection->textAttribute(attribute)) {
        return SQLGetConnectAttrW(dbc, attribute, value, bufferLength, lengthPtr);
    }
    SQLSMALLINT length = 0;
    // unitsPerLength 2 because the wide attribute function counts bytes. Its SQLINTEGER length is
    // narrowed to SQLSMALLINT for withNarrowText and widened again for the caller.
    const SQLRETURN rc = withNarrowText(static_cast<SQLCHAR*>(value), bufferLength, &length, connection, 2,
                                        true, [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* reported) {
                                            SQLINTEGER full = 0;
                                            const SQLRETURN r =
                                                SQLGetConnectAttrW(dbc, attribute, buffer,
                                                                   static_cast<SQLINTEGER>(capacity), &full);
                                            *reported = static_cast<SQLSMALLINT>(full);
                                            return r;
                                        });
    // On failure, the caller's length is left untouched.
    if (SQL_SUCCEEDED(rc) && lengthPtr) *lengthPtr = length;
    return rc;
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
    ODBCConnector* connection = liveConnection(dbc);
    // A text option arrives as a pointer in value. Routing it through SQLSetConnectAttr with
    // SQL_NTS makes the UTF-8 conversion happen there. A zero value is passed on as a number.
    if (connection && value && connection->textAttribute(option)) {
        return SQLSetConnectAttr(dbc, option, reinterpret_cast<SQLPOINTER>(value), SQL_NTS);
    }
    return SQLSetConnectOptionW(dbc, option, value);
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
    ODBCConnector* connection = liveConnection(dbc);
    if (connection && connection->textAttribute(option)) {
        // This call gives no buffer length, so the buffer is taken to hold
        // SQL_MAX_OPTION_STRING_LENGTH + 1 bytes, and no length is returned.
        return SQLGetConnectAttr(dbc, option, value, SQL_MAX_OPTION_STRING_LENGTH + 1, nullptr);
    }
    return SQLGetConnectOptionW(dbc, option, value);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT* lengthPtr) {
    ODBCConnector* connection = liveConnection(dbc);
    // textInfo decides from the info type alone which results are text; all other results use the
    // caller's buffer directly.
    if (!connection || !connection->textInfo(infoType)) {
        return SQLGetInfoW(dbc, infoType, value, bufferLength, lengthPtr);
    }
    // SQLGetInfoW counts bytes, hence unitsPerLength 2. Its only effect is its outputs, so it may
    // repeat with a larger buffer.
    return withNarrowText(static_cast<SQLCHAR*>(value), bufferLength, lengthPtr, connection, 2, true,
                          [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* reported) {
                              return SQLGetInfoW(dbc, infoType, buffer, static_cast<SQLSMALLINT>(capacity),
                                                 reported);
                          });
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out, SQLINTEGER outMax,
                               SQLINTEGER* outLengthPtr) {
    WideArg wideIn(in, inLength);
    SQLSMALLINT length = 0;
    // The input is converted once and reused if the call repeats.
    const SQLRETURN rc =
        withNarrowText(out, outMax, &length, liveConnection(dbc), 1, true,
                       [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* reported) {
                           SQLINTEGER full = 0;
                           const SQLRETURN r = SQLNativeSqlW(dbc, wideIn.text(), wideIn.length(), buffer,
                                                             static_cast<SQLINTEGER>(capacity), &full);
                           *reported = static_cast<SQLSMALLINT>(std::min<SQLINTEGER>(full, 32767));
                           return r;
                       });
    // The caller's SQLINTEGER length receives the UTF-8 byte count, and only on success.
    if (SQL_SUCCEEDED(rc) && outLengthPtr) *outLengthPtr = length;
    return rc;
}

// ---- Diagnostics ----

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLCHAR* sqlState,
                                SQLINTEGER* nativePtr, SQLCHAR* message, SQLSMALLINT bufferLength,
                                SQLSMALLINT* lengthPtr) {
    // The message is read in one call into the 1088-unit buffer; the native error pointer goes
    // straight to the wide function.
    return diagnosticRecord(sqlState, message, bufferLength, lengthPtr,
                            [&](SQLWCHAR* state, SQLWCHAR* text, SQLSMALLINT capacity, SQLSMALLINT* length) {
                                return SQLGetDiagRecW(type, h, record, state, nativePtr, text, capacity,
                                                      length);
                            });
}

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* nativePtr,
                           SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr) {
    // Takes the same path, with the environment, connection and statement handles passed
    // unchanged.
    return diagnosticRecord(sqlState, message, bufferLength, lengthPtr,
                            [&](SQLWCHAR* state, SQLWCHAR* text, SQLSMALLINT capacity, SQLSMALLINT* length) {
                                return SQLErrorW(env, dbc, stmt, state, nativePtr, text, capacity, length);
                            });
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLSMALLINT identifier,
                                  SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr) {
    // Non-text fields use the caller's buffer and length directly.
    if (!isTextDiagField(identifier)) {
        return SQLGetDiagFieldW(type, h, record, identifier, info, bufferLength, lengthPtr);
    }
    // Read in bytes (unitsPerLength 2): 1088 units, told as 2176 bytes. No second call is made.
    NarrowResult result(1024, 2);
    SQLSMALLINT reported = 0;
    const SQLRETURN rc = SQLGetDiagFieldW(type, h, record, identifier, result.buffer(),
                                          static_cast<SQLSMALLINT>(result.capacity()), &reported);
    if (!SQL_SUCCEEDED(rc)) return rc;
    // lengthPtr gets the UTF-8 byte count of the whole field text.
    const bool cut = result.deliver(static_cast<SQLCHAR*>(info), bufferLength, lengthPtr);
    // As with records, a cut sets SQL_SUCCESS_WITH_INFO without posting 01004.
    return cut && rc == SQL_SUCCESS ? SQLRETURN(SQL_SUCCESS_WITH_INFO) : rc;
}

// ---- Statements ----

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    // The full SQLINTEGER length is passed, so statement text is not limited to a SQLSMALLINT
    // count.
    WideArg wide(text, length);
    return SQLExecDirectW(stmt, wide.text(), wide.length());
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    WideArg wide(text, length);
    return SQLPrepareW(stmt, wide.text(), wide.length());
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
    // Cursor names use the short length form.
    WideArg wide(name, length);
    return SQLSetCursorNameW(stmt, wide.text(), wide.shortLength());
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT bufferLength,
                                   SQLSMALLINT* lengthPtr) {
    // Reading the cursor name has no effect beyond its outputs, so it may repeat with a larger
    // buffer. 01004 goes on the statement when it is live.
    return withNarrowText(name, bufferLength, lengthPtr, liveObject(SQL_HANDLE_STMT, stmt), 1, true,
                          [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* length) {
                              return SQLGetCursorNameW(stmt, buffer, static_cast<SQLSMALLINT>(capacity),
                                                       length);
                          });
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    // Statement attributes pass through unconverted, value and length alike; the same holds for
    // SQLGetStmtAttr below.
    return SQLSetStmtAttrW(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return SQLGetStmtAttrW(stmt, attribute, value, bufferLength, lengthPtr);
}

// ---- Describing ----

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* nameLengthPtr, SQLSMALLINT* dataTypePtr, SQLULEN* columnSizePtr,
                                 SQLSMALLINT* decimalDigitsPtr, SQLSMALLINT* nullablePtr) {
    // Only the column name is converted. The type, size, digits and nullability pointers are
    // filled by the wide function, and filled a second time on a repeat.
    return withNarrowText(name, bufferLength, nameLengthPtr, liveObject(SQL_HANDLE_STMT, stmt), 1, true,
                          [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* length) {
                              return SQLDescribeColW(stmt, column, buffer, static_cast<SQLSMALLINT>(capacity),
                                                     length, dataTypePtr, columnSizePtr, decimalDigitsPtr,
                                                     nullablePtr);
                          });
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER charAttribute, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr,
                                  SQLLEN* numericAttribute) {
    // Non-text fields write through charAttribute or numericAttribute as the caller gave them.
    if (!isTextField(field)) {
        return SQLColAttributeW(stmt, column, field, charAttribute, bufferLength, lengthPtr,
                                numericAttribute);
    }
    // The wide function counts bytes for this attribute text, hence unitsPerLength 2.
    return withNarrowText(
        static_cast<SQLCHAR*>(charAttribute), bufferLength, lengthPtr, liveObject(SQL_HANDLE_STMT, stmt), 2,
        true, [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* length) {
            return SQLColAttributeW(stmt, column, field, buffer, static_cast<SQLSMALLINT>(capacity), length,
                                    numericAttribute);
        });
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER desc,
                                   SQLSMALLINT descMax, SQLSMALLINT* descLengthPtr, SQLLEN* numericPtr) {
    // Uses the same split and the same field list as SQLColAttribute.
    if (!isTextField(field)) {
        return SQLColAttributesW(stmt, column, field, desc, descMax, descLengthPtr, numericPtr);
    }
    return withNarrowText(
        static_cast<SQLCHAR*>(desc), descMax, descLengthPtr, liveObject(SQL_HANDLE_STMT, stmt), 2, true,
        [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* length) {
            return SQLColAttributesW(stmt, column, field, buffer, static_cast<SQLSMALLINT>(capacity), length,
                                     numericPtr);
        });
}

// ---- Descriptors ----

SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    // The signed field is cast to match isTextField's parameter; non-text fields go through with
    // their buffer and length unchanged.
    if (!isTextField(static_cast<SQLUSMALLINT>(field))) {
        return SQLGetDescFieldW(desc, record, field, value, bufferLength, lengthPtr);
    }
    SQLSMALLINT length = 0;
    // The SQLINTEGER byte length is narrowed to SQLSMALLINT inside withNarrowText and widened for
    // the caller on success.
    const SQLRETURN rc =
        withNarrowText(static_cast<SQLCHAR*>(value), bufferLength, &length, liveObject(SQL_HANDLE_DESC, desc),
                       2, true, [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* reported) {
                           SQLINTEGER full = 0;
                           const SQLRETURN r = SQLGetDescFieldW(desc, record, field, buffer,
                                                                static_cast<SQLINTEGER>(capacity), &full);
                           *reported = static_cast<SQLSMALLINT>(full);
                           return r;
                       });
    if (SQL_SUCCEEDED(rc) && lengthPtr) *lengthPtr = length;
    return rc;
}

SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER bufferLength) {
    // A null value or a non-text field is passed through as given.
    if (!value || !isTextField(static_cast<SQLUSMALLINT>(field))) {
        return SQLSetDescFieldW(desc, record, field, value, bufferLength);
    }
    // bufferLength is in bytes or is SQL_NTS. A 6-byte "héllo" becomes 5 units, passed as 5 *
    // sizeof(SQLWCHAR) bytes.
    WideArg wide(static_cast<const SQLCHAR*>(value), bufferLength);
    return SQLSetDescFieldW(desc, record, field, wide.text(), wide.byteLength());
}

SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name, SQLSMALLINT bufferLength,
                                SQLSMALLINT* lengthPtr, SQLSMALLINT* typePtr, SQLSMALLINT* subTypePtr,
                                SQLLEN* octetLengthPtr, SQLSMALLINT* precisionPtr, SQLSMALLINT* scalePtr,
                                SQLSMALLINT* nullablePtr) {
    // Only the name is converted; its length is counted in characters, hence unitsPerLength 1.
    return withNarrowText(name, bufferLength, lengthPtr, liveObject(SQL_HANDLE_DESC, desc), 1, true,
                          [&](SQLWCHAR* buffer, SQLLEN capacity, SQLSMALLINT* length) {
                              return SQLGetDescRecW(desc, record, buffer, static_cast<SQLSMALLINT>(capacity),
                                                    length, typePtr, subTypePtr, octetLengthPtr, precisionPtr,
                                                    scalePtr, nullablePtr);
                          });
}

// ---- Catalog ----

SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t,
                            SQLSMALLINT tl, SQLCHAR* y, SQLSMALLINT yl) {
    // Each catalog argument converts on its own. A null argument stays null and a SQL_NTS length
    // stays SQL_NTS, so the wide function handles omitted arguments and patterns.
    WideArg wc(c, cl), ws(s, sl), wt(t, tl), wy(y, yl);
    return SQLTablesW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wt.text(),
                      wt.shortLength(), wy.text(), wy.shortLength());
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                             SQLCHAR* t, SQLSMALLINT tl, SQLCHAR* n, SQLSMALLINT nl) {
    WideArg wc(c, cl), ws(s, sl), wt(t, tl), wn(n, nl);
    return SQLColumnsW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wt.text(),
                       wt.shortLength(), wn.text(), wn.shortLength());
}

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                                      SQLCHAR* t, SQLSMALLINT tl, SQLCHAR* n, SQLSMALLINT nl) {
    WideArg wc(c, cl), ws(s, sl), wt(t, tl), wn(n, nl);
    return SQLColumnPrivilegesW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wt.text(),
                                wt.shortLength(), wn.text(), wn.shortLength());
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pc, SQLSMALLINT pcl, SQLCHAR* ps, SQLSMALLINT psl,
                                 SQLCHAR* pt, SQLSMALLINT ptl, SQLCHAR* fc, SQLSMALLINT fcl, SQLCHAR* fs,
                                 SQLSMALLINT fsl, SQLCHAR* ft, SQLSMALLINT ftl) {
    // The three primary-key names and three foreign-key names are converted as six separate
    // arguments, in call order.
    WideArg wpc(pc, pcl), wps(ps, psl), wpt(pt, ptl), wfc(fc, fcl), wfs(fs, fsl), wft(ft, ftl);
    return SQLForeignKeysW(stmt, wpc.text(), wpc.shortLength(), wps.text(), wps.shortLength(), wpt.text(),
                           wpt.shortLength(), wfc.text(), wfc.shortLength(), wfs.text(), wfs.shortLength(),
                           wft.text(), wft.shortLength());
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                                 SQLCHAR* t, SQLSMALLINT tl) {
    WideArg wc(c, cl), ws(s, sl), wt(t, tl);
    return SQLPrimaryKeysW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wt.text(),
                           wt.shortLength());
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                                      SQLCHAR* p, SQLSMALLINT pl, SQLCHAR* n, SQLSMALLINT nl) {
    WideArg wc(c, cl), ws(s, sl), wp(p, pl), wn(n, nl);
    return SQLProcedureColumnsW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wp.text(),
                                wp.shortLength(), wn.text(), wn.shortLength());
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                                SQLCHAR* p, SQLSMALLINT pl) {
    WideArg wc(c, cl), ws(s, sl), wp(p, pl);
    return SQLProceduresW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wp.text(),
                          wp.shortLength());
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                                SQLCHAR* t, SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT reserved) {
    // unique and reserved are not text and pass unchanged.
    WideArg wc(c, cl), ws(s, sl), wt(t, tl);
    return SQLStatisticsW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wt.text(),
                          wt.shortLength(), unique, reserved);
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                                     SQLCHAR* t, SQLSMALLINT tl) {
    WideArg wc(c, cl), ws(s, sl), wt(t, tl);
    return SQLTablePrivilegesW(stmt, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(), wt.text(),
                               wt.shortLength());
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLCHAR* c, SQLSMALLINT cl,
                                    SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl,
                                    SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    // identifierType, scope and nullable are not text and pass unchanged.
    WideArg wc(c, cl), ws(s, sl), wt(t, tl);
    return SQLSpecialColumnsW(stmt, identifierType, wc.text(), wc.shortLength(), ws.text(), ws.shortLength(),
                              wt.text(), wt.shortLength(), scope, nullable);
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT dataType) {
    // There is no text argument, so the wide function is called directly.
    return SQLGetTypeInfoW(stmt, dataType);
}

}  // extern "C"
