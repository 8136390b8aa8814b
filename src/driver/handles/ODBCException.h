// How errors travel inside the driver: an ODBCException names a row of the SQLSTATE table and a text.
#pragma once

#include <sql.h>

#include <boost/exception/all.hpp>
#include <boost/throw_exception.hpp>
#include <exception>

#include "HiveClient2/HiveErrorInfo.h"
#include "common/Text.h"

namespace quintrel {

// Position in sqlStateTable.
enum myodbc_errid {
    MYERR_01000 = 0,
    MYERR_01004,
    MYERR_01S02,
    MYERR_01S03,
    MYERR_01S04,
    MYERR_01S06,
    MYERR_07001,
    MYERR_07005,
    MYERR_07006,
    MYERR_07009,
    MYERR_08002,  // 10
    MYERR_08003,
    MYERR_24000,
    MYERR_25000,
    MYERR_25S01,
    MYERR_34000,
    MYERR_HYT00,
    MYERR_HY000,
    MYERR_HY001,
    MYERR_HY002,
    MYERR_HY003,  // 20
    MYERR_HY004,
    MYERR_HY007,
    MYERR_HY009,
    MYERR_HY010,
    MYERR_HY011,
    MYERR_HY012,
    MYERR_HY013,
    MYERR_HY015,
    MYERR_HY016,
    MYERR_HY017,  // 30
    MYERR_HY024,
    MYERR_HY090,
    MYERR_HY091,
    MYERR_HY092,
    MYERR_HY093,
    MYERR_HY095,
    MYERR_HY106,
    MYERR_HY107,
    MYERR_HY109,
    MYERR_HYC00,  // 40
    MYERR_21S01,
    MYERR_23000,
    MYERR_42000,
    MYERR_42S01,
    MYERR_42S02,
    MYERR_42S12,
    MYERR_42S21,
    MYERR_42S22,
    MYERR_08S01,
    MYERR_08004,  // 50
    MYERR_IM013,
    MYERR_HY008,
    MYERR_22007,
    MYERR_28000,
    MYERR_22003,
    MYERR_22018,
    MYERR_07S01,
    MYERR_08001,
    MYERR_HYT01,
    MYERR_01S07,
    MYERR_22002,
    MYERR_22008,
    MYERR_22001,
    MYERR_HY096,
    MYERR_COUNT
};

struct SqlStateEntry {
    char16_t sqlstate[7];
    char16_t message[1024];
    SQLRETURN retcode;
};

extern const SqlStateEntry sqlStateTable[MYERR_COUNT];

// The row of a SQLSTATE that the client library reports for a lost link, a time limit or a cancel; the
// fallback for any other (or none).
int errorIdOfClientState(const char* sqlState, int fallback);

using tag_err_no = boost::error_info<struct tag_err_no_, int>;
using tag_err_str = boost::error_info<struct tag_err_str_, WString>;
// A failure the server reported: its SQLSTATE replaces the table's, its error code the native error.
using tag_err_state = boost::error_info<struct tag_err_state_, WString>;
using tag_err_native = boost::error_info<struct tag_err_native_, int32_t>;

class ODBCException : public virtual std::exception, public virtual boost::exception {
  public:
    const char* what() const noexcept override { return "ODBCException"; }
    // The table row it names; HY000 when it names none.
    int errorId() const;
    // Its text; empty when it carries none.
    WString text() const;
};

// True for a five-character SQLSTATE of digits and upper-case letters whose class is an error class
// (not 00 success, 01 warning or 02 no data).
bool isErrorSqlState(const std::string& state);

// Throws the failure a client-library call recorded, with `text` as its message: the library's own state for
// a lost link, a time limit or a cancel; else, when the server named a well-formed SQLSTATE it becomes the
// record's and the server's error code its native error; otherwise the record is HY000.
[[noreturn]] void throwClientError(const _hive_err_info& error, const WString& text);

// The record one client-library call fills when it fails, made empty on the caller's stack for that call:
// the library writes it only on failure, so nothing is kept between calls.
struct ClientError : _hive_err_info {
    static constexpr size_t kCapacity = sizeof(_hive_err_info::message);
    ClientError() {
        message[0] = '\0';
        sqlState[0] = '\0';
        nativeError = 0;
    }
    WString text() const { return fromUtf8(message); }
};

}  // namespace quintrel

// Throws an ODBCException with an id and a text, attaching function, file and line.
#define THROW_ODBC(id, text)                          \
    BOOST_THROW_EXCEPTION(::quintrel::ODBCException() \
                          << ::quintrel::tag_err_no(id) << ::quintrel::tag_err_str(text))
#define THROW_ODBC_ID(id) BOOST_THROW_EXCEPTION(::quintrel::ODBCException() << ::quintrel::tag_err_no(id))
