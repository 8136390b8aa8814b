// Values as an application receives them through the driver manager: conversions that cannot keep the value
// fail with their SQLSTATE, cut values say so, and values read in parts come back whole.
#include <sys/resource.h>

#include <cstring>
#include <ctime>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

class FetchConversion : public ServerSession {
  protected:
    // The SQLSTATE of the statement's first diagnostic record ("" when there is none).
    std::string state() const { return diag().substr(0, 5); }

    // The first column of `sql`'s first row (sent as UTF-16) read with SQLGetData in parts of `part` bytes
    // until SQL_NO_DATA; the return codes and indicators of the calls go to `codes` and `indicators`.
    std::string readInParts(const std::u16string& sql, SQLSMALLINT type, SQLLEN part,
                            std::vector<SQLRETURN>& codes, std::vector<SQLLEN>& indicators) {
        std::u16string text = sql;
        EXPECT_EQ(SQL_SUCCESS, SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS))
            << diag();
        EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
        std::string value;
        std::vector<char> buffer(static_cast<size_t>(part));
        for (int calls = 0; calls < 100000; ++calls) {
            SQLLEN indicator = -77;
            SQLRETURN rc = SQLGetData(stmt, 1, type, buffer.data(), part, &indicator);
            codes.push_back(rc);
            if (rc == SQL_NO_DATA) break;
            indicators.push_back(indicator);
            if (!SQL_SUCCEEDED(rc)) break;
            // Text parts end with a terminator; bytes fill the buffer or end at the indicator.
            const size_t unit = type == SQL_C_WCHAR ? 2 : type == SQL_C_CHAR ? 1 : 0;
            size_t got = static_cast<size_t>(part) - unit;
            if (rc == SQL_SUCCESS && indicator != SQL_NO_TOTAL) got = static_cast<size_t>(indicator);
            value.append(buffer.data(), got);
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return value;
    }
};

// One cell of a result, fetched with SQLGetData into a C type: the outcome an application sees.
struct Cell {
    const char* name;
    const char* sql;
    SQLSMALLINT type;
    SQLLEN bufferLength;
    SQLRETURN rc;
    const char* state;  // SQLSTATE of the record, "" for none
    std::string bytes;  // the leading bytes of the buffer (when the call succeeded)
    SQLLEN indicator;
};

std::string bytesOf(double value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string wide(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size());
}

TEST_F(FetchConversion, CellsThatCannotKeepTheirValueSaySo) {
    const Cell cells[] = {
        // An empty text is no number, date or time.
        {"EmptyToLong", "select ''", SQL_C_SLONG, 4, SQL_ERROR, "22018", "", 0},
        {"EmptyToDouble", "select ''", SQL_C_DOUBLE, 8, SQL_ERROR, "22018", "", 0},
        {"EmptyToDate", "select ''", SQL_C_TYPE_DATE, 6, SQL_ERROR, "22018", "", 0},
        {"EmptyToTimestamp", "select ''", SQL_C_TYPE_TIMESTAMP, 16, SQL_ERROR, "22018", "", 0},
        {"EmptyToText", "select ''", SQL_C_CHAR, 4, SQL_SUCCESS, "", std::string(1, '\0'), 0},
        // Text that is no number, and numbers that do not fit their target, are never delivered changed.
        {"LettersToLong", "select 'abc'", SQL_C_SLONG, 4, SQL_ERROR, "22018", "", 0},
        {"TrailingLettersToDouble", "select '12 apples'", SQL_C_DOUBLE, 8, SQL_ERROR, "22018", "", 0},
        {"BigintIntoLong", "select 5000000000", SQL_C_SLONG, 4, SQL_ERROR, "22003", "", 0},
        {"NegativeIntoUnsigned", "select -1", SQL_C_ULONG, 4, SQL_ERROR, "22003", "", 0},
        {"DoubleIntoShort", "select 1e10", SQL_C_SSHORT, 2, SQL_ERROR, "22003", "", 0},
        {"IntegerIntoBit", "select 5", SQL_C_BIT, 1, SQL_ERROR, "22003", "", 0},
        {"ExponentTextToDouble", "select '1.5e3'", SQL_C_DOUBLE, 8, SQL_SUCCESS, "", bytesOf(1500.0), 8},
        // Whole digits that do not fit: out of range; cut fractional digits: cut, with the whole length.
        {"BigintIntoFiveBytes", "select -10000000000", SQL_C_CHAR, 5, SQL_ERROR, "22003", "", 0},
        {"IntegerIntoOneByteWide", "select 7", SQL_C_WCHAR, 1, SQL_ERROR, "22003", "", 0},
        {"IntegerFits", "select -1234", SQL_C_CHAR, 6, SQL_SUCCESS, "", std::string("-1234\0", 6), 5},
        {"DoubleFractionCut", "select 0.1", SQL_C_CHAR, 5, SQL_SUCCESS_WITH_INFO, "01004",
         std::string("0.10\0", 5), 19},
        {"DoubleWholeDigitsCut", "select 12345.5", SQL_C_CHAR, 4, SQL_ERROR, "22003", "", 0},
        {"TextCut", "select 'abcdefghij'", SQL_C_CHAR, 6, SQL_SUCCESS_WITH_INFO, "01004",
         std::string("abcde\0", 6), 10},
        // Bytes as they are, and as upper-case hexadecimal text.
        {"BytesAsBinary", "select X'0001FEFF'", SQL_C_BINARY, 8, SQL_SUCCESS, "",
         std::string("\x00\x01\xFE\xFF", 4), 4},
        {"BytesCut", "select X'0001FEFF'", SQL_C_BINARY, 3, SQL_SUCCESS_WITH_INFO, "01004",
         std::string("\x00\x01\xFE", 3), 4},
        {"BytesAsText", "select X'0001FEFF'", SQL_C_CHAR, 9, SQL_SUCCESS, "", std::string("0001FEFF\0", 9),
         8},
        {"BytesAsTextCut", "select X'0001FEFF'", SQL_C_CHAR, 6, SQL_SUCCESS_WITH_INFO, "01004",
         std::string("0001\0", 5), 8},
        {"BytesAsWideText", "select X'0001FEFF'", SQL_C_WCHAR, 18, SQL_SUCCESS, "",
         wide(u"0001FEFF") + std::string(2, '\0'), 16},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SQL_SUCCESS, exec(c.sql)) << diag();
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
        std::string buffer(static_cast<size_t>(c.bufferLength) + 8, '\x5A');
        SQLLEN indicator = -77;
        EXPECT_EQ(c.rc, SQLGetData(stmt, 1, c.type, &buffer[0], c.bufferLength, &indicator)) << diag();
        EXPECT_EQ(std::string(c.state), state()) << diag();
        if (SQL_SUCCEEDED(c.rc)) {
            EXPECT_EQ(c.bytes, buffer.substr(0, c.bytes.size()));
            EXPECT_EQ(c.indicator, indicator);
        }
        EXPECT_EQ(std::string(8, '\x5A'), buffer.substr(static_cast<size_t>(c.bufferLength)))
            << "wrote past the buffer";
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    }
}

// TIME, DATE and TIMESTAMP columns into each other's structures, by the ODBC rules.
TEST_F(FetchConversion, DateAndTimeColumnsIntoEachOthersStructures) {
    ASSERT_EQ(SQL_SUCCESS,
              exec("select alarm, alarm, alarm, updated, birthday from sample.all_types where id = 1"))
        << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    SQL_TIME_STRUCT time{};
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, SQL_C_TYPE_TIME, &time, sizeof time, &indicator)) << diag();
    EXPECT_EQ(10, time.hour);
    EXPECT_EQ(20, time.minute);
    EXPECT_EQ(30, time.second);

    // A time of day as a timestamp takes today's date.
    const std::time_t before = std::time(nullptr);
    SQL_TIMESTAMP_STRUCT stamp{};
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 2, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp, &indicator))
        << diag();
    EXPECT_EQ(static_cast<SQLLEN>(sizeof stamp), indicator);
    std::tm today{};
    localtime_r(&before, &today);
    EXPECT_EQ(today.tm_year + 1900, stamp.year);
    EXPECT_EQ(today.tm_mon + 1, stamp.month);
    EXPECT_EQ(10, stamp.hour);
    EXPECT_EQ(20, stamp.minute);
    EXPECT_EQ(30, stamp.second);
    EXPECT_EQ(0u, stamp.fraction);

    char text[16] = {0};
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 3, SQL_C_CHAR, text, sizeof text, &indicator)) << diag();
    EXPECT_STREQ("10:20:30", text);

    // The time of day of a timestamp.
    time = SQL_TIME_STRUCT{};
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 4, SQL_C_TYPE_TIME, &time, sizeof time, &indicator)) << diag();
    EXPECT_EQ(10, time.hour);
    EXPECT_EQ(20, time.minute);
    EXPECT_EQ(30, time.second);

    // A date has no time of day.
    EXPECT_EQ(SQL_ERROR, SQLGetData(stmt, 5, SQL_C_TYPE_TIME, &time, sizeof time, &indicator));
    EXPECT_EQ("07006", state()) << diag();
}

// In a rowset, a cell that cannot be converted fails its row only.
TEST_F(FetchConversion, FailedCellFailsItsRow) {
    const std::string t = table();
    run("create table " + t + " (n int, v string)");
    run("insert into " + t + " values (1, '10'), (2, ''), (3, '30')");
    SQLINTEGER v[3] = {-1, -1, -1};
    SQLLEN vInd[3] = {0, 0, 0};
    SQLUSMALLINT status[3] = {9, 9, 9};
    SQLULEN fetched = 0;
    setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 3);
    setPointer(SQL_ATTR_ROW_STATUS_PTR, status);
    setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
    ASSERT_EQ(SQL_SUCCESS, exec("select v from " + t + " order by n")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, v, 0, vInd));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(stmt));
    EXPECT_EQ("22018", state()) << diag();
    EXPECT_EQ(3u, fetched);
    EXPECT_EQ(SQL_ROW_SUCCESS, status[0]);
    EXPECT_EQ(SQL_ROW_ERROR, status[1]);
    EXPECT_EQ(SQL_ROW_SUCCESS, status[2]);
    EXPECT_EQ(10, v[0]);
    EXPECT_EQ(30, v[2]);
    SQLFreeStmt(stmt, SQL_CLOSE);

    // One row at a time: the failing row fails its fetch, never leaving the previous value as success.
    setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 1);
    ASSERT_EQ(SQL_SUCCESS, exec("select v from " + t + " order by n")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, v, 0, vInd));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    EXPECT_EQ(10, v[0]);
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("22018", state()) << diag();
    EXPECT_EQ(SQL_ROW_ERROR, status[0]);
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    EXPECT_EQ(30, v[0]);
}

// SQLGetData in parts: each indicator is the length still to come, without the terminator; a column read to
// its end has no more data; a column beyond the result is an invalid index.
TEST_F(FetchConversion, GetDataInPartsByTheOdbcRules) {
    std::vector<SQLRETURN> codes;
    std::vector<SQLLEN> indicators;
    EXPECT_EQ("abcdefghij", readInParts(u"select 'abcdefghij'", SQL_C_CHAR, 6, codes, indicators));
    EXPECT_EQ((std::vector<SQLRETURN>{SQL_SUCCESS_WITH_INFO, SQL_SUCCESS, SQL_NO_DATA}), codes);
    EXPECT_EQ((std::vector<SQLLEN>{10, 5}), indicators);

    // An emoji between letters in parts of 4 bytes (one UTF-16 unit and a terminator): every part moves on.
    codes.clear();
    indicators.clear();
    const std::string parts = readInParts(u"select 'a\U0001F600b'", SQL_C_WCHAR, 4, codes, indicators);
    EXPECT_EQ(wide(u"a\U0001F600b"), parts);
    EXPECT_EQ((std::vector<SQLLEN>{8, 6, 4, 2}), indicators);
    EXPECT_EQ(SQL_NO_DATA, codes.back());

    // Bytes in parts.
    codes.clear();
    indicators.clear();
    EXPECT_EQ(std::string("\x00\x01\xFE\xFF\x7F", 5),
              readInParts(u"select X'0001FEFF7F'", SQL_C_BINARY, 2, codes, indicators));
    EXPECT_EQ((std::vector<SQLLEN>{5, 3, 1}), indicators);

    ASSERT_EQ(SQL_SUCCESS, exec("select 'x', 2")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
    char part[8];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetData(stmt, 3, SQL_C_CHAR, part, sizeof part, &indicator));
    EXPECT_EQ("07009", state()) << diag();
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, SQL_C_CHAR, part, sizeof part, &indicator)) << diag();
    EXPECT_EQ(SQL_NO_DATA, SQLGetData(stmt, 1, SQL_C_CHAR, part, sizeof part, &indicator));
}

// The ODBC 2 column attribute SQL_COLUMN_NULLABLE answers like SQL_DESC_NULLABLE.
TEST_F(FetchConversion, Odbc2NullableAttribute) {
    ASSERT_EQ(SQL_SUCCESS, exec("select id from sample.all_types")) << diag();
    SQLLEN nullable = -1;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttributes(stmt, 1, SQL_COLUMN_NULLABLE, nullptr, 0, nullptr, &nullable)))
        << diag();
    EXPECT_EQ(SQL_NULLABLE, nullable);
    nullable = -1;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullable)));
    EXPECT_EQ(SQL_NULLABLE, nullable);
}

// A value longer than the field buffer: a bound column receives the buffer's worth and is told of the cut
// and the whole length; SQLGetData in parts returns the whole value.
TEST_F(FetchConversion, ValueLongerThanTheFieldBuffer) {
    OdbcConnection limited;
    ASSERT_TRUE(SQL_SUCCEEDED(limited.driverConnect(connectionString() + ";FieldBufferSize=1000")))
        << limited.diag();
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, limited.dbc, &s));
    std::vector<char> value(8000, '\x5A');
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, exec(s, "select repeat('xy', 2500)")) << diagnostics(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(s, 1, SQL_C_CHAR, value.data(), 8000, &indicator));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(s));
    EXPECT_EQ(0u, diagnostics(SQL_HANDLE_STMT, s).find("01004")) << diagnostics(SQL_HANDLE_STMT, s);
    EXPECT_EQ(5000, indicator);
    EXPECT_EQ(1000u, std::strlen(value.data()));
    SQLFreeStmt(s, SQL_CLOSE);
    SQLFreeStmt(s, SQL_UNBIND);

    ASSERT_EQ(SQL_SUCCESS, exec(s, "select repeat('xy', 2500)")) << diagnostics(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(s));
    std::string whole;
    char part[1001];
    SQLRETURN rc;
    while ((rc = SQLGetData(s, 1, SQL_C_CHAR, part, sizeof part, &indicator)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics(SQL_HANDLE_STMT, s);
        whole += part;
    }
    EXPECT_EQ(5000u, whole.size());
    EXPECT_EQ(std::string(5000 / 2, 'x'), [&] {
        std::string xs;
        for (size_t i = 0; i < whole.size(); i += 2) xs += whole[i];
        return xs;
    }());
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// The default field buffer is 10 MiB: a longer value is no longer cut silently.
TEST_F(FetchConversion, DefaultFieldBufferCutIsReported) {
    const SQLLEN size = 11000000;
    std::vector<char> value(static_cast<size_t>(size) + 1, '\x5A');
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, exec("select repeat('xxxxxxxxxxx', 1000000)")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_CHAR, value.data(), size + 1, &indicator));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(stmt));
    EXPECT_EQ("01004", state()) << diag();
    EXPECT_EQ(size, indicator);
    EXPECT_EQ(10485760u, std::strlen(value.data()));
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Row sets that break the protocol end the fetch with a communication error and its diagnostic, never with
// part of the rows as a success; a count that the reply's bytes cannot hold fails before any allocation.
TEST_F(FetchConversion, MalformedRowSetsFailCleanly) {
    const std::string t = table();
    run("create table " + t + " (n int, v string)");
    run("insert into " + t + " values (1, 'a'), (2, 'b'), (3, 'c')");
    for (const std::string fault : {"shortcolumn", "wrongmember"}) {
        SCOPED_TRACE(fault);
        run("set quintrel.fault=" + fault + ":FetchResults");
        ASSERT_EQ(SQL_SUCCESS, exec("select n, v from " + t + " order by n")) << diag();
        SQLINTEGER n = 0;
        char v[8] = {0};
        SQLLEN nInd = 0, vInd = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &n, 0, &nInd));
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 2, SQL_C_CHAR, v, sizeof v, &vInd));
        EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
        EXPECT_EQ("08S01", state()) << diag();
        EXPECT_NE(std::string::npos, diag().find("malformed row set")) << diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }

    // The claim arrives on a connection of its own: the server closes it after the reply.
    OdbcConnection victim;
    ASSERT_TRUE(SQL_SUCCEEDED(victim.driverConnect(connectionString()))) << victim.diag();
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, victim.dbc, &s));
    ASSERT_EQ(SQL_SUCCESS, exec(s, "select n, v from " + t)) << diagnostics(SQL_HANDLE_STMT, s);
    run("set quintrel.fault=hugecount:FetchResults");
    const long before = peakKilobytes();
    EXPECT_EQ(SQL_ERROR, SQLFetch(s));
    const std::string failure = diagnostics(SQL_HANDLE_STMT, s);
    EXPECT_EQ(0u, failure.find("08S01")) << failure;
    EXPECT_NE(std::string::npos, failure.find("malformed row set")) << failure;
    EXPECT_LT(peakKilobytes() - before, 128 * 1024) << "kilobytes more at the peak";
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

}  // namespace
}  // namespace quintrel_test
