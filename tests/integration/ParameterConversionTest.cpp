// Parameter values on their way to the server, through the driver manager, on the direct and the prepared
// route: every value arrives exactly, or the call is refused with the SQLSTATE of the C-to-SQL conversion
// and nothing reaches the server (checked in the server's statement log).
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

enum class Route { Prepared, Direct };

class ParameterConversion : public ServerSession, public ::testing::WithParamInterface<Route> {
  protected:
    static void SetUpTestSuite() { startRecordingSuite(); }

    bool prepared() const { return GetParam() == Route::Prepared; }

    // Prepared: SQLPrepare, then SQLExecute; direct: SQLExecDirect. The statement log is emptied after
    // SQLPrepare, so that received() shows what the execution sent.
    SQLRETURN execute(const std::string& sql) {
        // On the direct route the log is taken before the statement runs. Entries left by earlier
        // calls such as run() are dropped, so received() afterwards sees only this execution's
        // traffic.
        if (!prepared()) {
            takeStatementLog();
            return exec(sql);
        }
        // The log is taken whether or not SQLPrepare succeeded. A failed prepare is returned as it
        // is, with its diagnostics still on stmt, and SQLExecute is not called.
        SQLRETURN rc = SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        takeStatementLog();
        if (!SQL_SUCCEEDED(rc)) return rc;
        // With data-at-execution parameters bound, this returns SQL_NEED_DATA, and the caller then
        // drives SQLParamData and SQLPutData on the same stmt.
        return SQLExecute(stmt);
    }

    // What the server received since the last look, without the tests' own reads.
    std::vector<std::string> received() {
        // Lines carrying the marker come from check() and checkBytes(), which append it as an SQL
        // comment. Dropping them leaves only what the statements under test sent.
        std::vector<std::string> lines;
        for (std::string& line : takeStatementLog()) {
            if (line.find("__check__") == std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    // The marker rides in a trailing SQL comment, so the server runs the query unchanged while
    // received() can still tell it apart.
    Rows check(const std::string& sql) { return query(sql + " /* __check__ */"); }

    // The bytes of the one value the query gives, read whole in parts.
    std::vector<unsigned char> checkBytes(const std::string& sql) {
        // A second statement handle, so reading back neither closes a cursor on stmt nor disturbs
        // its bindings or prepared statement.
        SQLHSTMT read = nullptr;
        EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &read));
        EXPECT_EQ(SQL_SUCCESS, exec(read, sql + " /* __check__ */"));
        EXPECT_EQ(SQL_SUCCESS, SQLFetch(read));
        // Reads go through a 64 KiB part, so the one-megabyte value in BinaryDataAtExecution comes
        // back in 16 SQLGetData calls of 65,536 bytes each.
        std::vector<unsigned char> bytes, part(65536);
        SQLLEN indicator = 0;
        SQLRETURN rc;
        // Each SQLGetData call on the same column returns the next piece. The loop ends when
        // SQLGetData reports SQL_NO_DATA after the last piece has been taken.
        while ((rc = SQLGetData(read, 1, SQL_C_BINARY, part.data(), static_cast<SQLLEN>(part.size()),
                                &indicator)) != SQL_NO_DATA) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc));
            // An error or a NULL stops the loop so it cannot spin. A NULL value therefore yields
            // an empty vector, the same as empty bytes.
            if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) break;
            // The indicator holds the bytes still left before this call. When that is unknown or
            // larger than the part, the part was filled completely. For 256 bytes, the first call
            // gives indicator 256 and takes 256; for the megabyte, the last call gives exactly
            // 65,536 and takes it whole.
            const size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > part.size()
                                   ? part.size()
                                   : static_cast<size_t>(indicator);
            bytes.insert(bytes.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(got));
        }
        // Only EXPECT checks are used above, so a failed read still reaches this free instead of
        // returning early.
        SQLFreeHandle(SQL_HANDLE_STMT, read);
        return bytes;
    }

    // SQL_CLOSE ends any open cursor. SQL_RESET_PARAMS drops the bindings, so no pointer to a
    // loop-local buffer stays bound once the next case rebinds or the local goes out of scope.
    void reset() {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
};

// Every form of a length that asks for data at execution, for narrow and wide text, with SQL_NTS and
// with byte counts in SQLPutData.
TEST_P(ParameterConversion, DataAtExecutionInEveryLengthForm) {
    // One table serves every case; each case writes its own key and reads back only that row.
    const std::string t = table();
    run("create table " + t + " (k int, s string)");
    struct Case {
        const char* name;
        SQLLEN indicator;
        SQLSMALLINT cType;
        SQLLEN putLength;
    };
    // Each case pairs an indicator form with the length given to SQLPutData.
    // SQL_LEN_DATA_AT_EXEC(n) encodes an announced length n in a negative indicator. Announced
    // lengths of 0, 3, 100 or 1000000 must all still store the three characters actually put. In
    // the last case, 6 bytes is three UTF-16 units while 7 is announced.
    const Case cases[] = {
        {"SQL_DATA_AT_EXEC", SQL_DATA_AT_EXEC, SQL_C_CHAR, 3},
        {"SQL_LEN_DATA_AT_EXEC(0)", SQL_LEN_DATA_AT_EXEC(0), SQL_C_CHAR, 3},
        {"SQL_LEN_DATA_AT_EXEC(3)", SQL_LEN_DATA_AT_EXEC(3), SQL_C_CHAR, SQL_NTS},
        {"SQL_LEN_DATA_AT_EXEC(100) (the column size)", SQL_LEN_DATA_AT_EXEC(100), SQL_C_CHAR, 3},
        {"SQL_LEN_DATA_AT_EXEC(1000000)", SQL_LEN_DATA_AT_EXEC(1000000), SQL_C_CHAR, SQL_NTS},
        {"wide, SQL_DATA_AT_EXEC, SQL_NTS", SQL_DATA_AT_EXEC, SQL_C_WCHAR, SQL_NTS},
        {"wide, SQL_LEN_DATA_AT_EXEC(7), bytes", SQL_LEN_DATA_AT_EXEC(7), SQL_C_WCHAR, 6},
    };
    // The key is bumped before each case, so the first case writes k = 1 and each later case its
    // own row.
    SQLINTEGER key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++key;
        // Both indicators are read through their pointers while the statement executes. They live
        // in the loop body, and reset() at its end unbinds them before they go out of scope.
        SQLLEN keyInd = 0, valueInd = c.indicator;
        // With data at execution, the value pointer is only a token that SQLParamData hands back
        // to name the parameter needing data. Nothing is read from it, hence the buffer length 0.
        int token = 5;
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                &key, 0, &keyInd));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, c.cType, SQL_VARCHAR, 100, 0,
                                                &token, 0, &valueInd));
        ASSERT_EQ(SQL_NEED_DATA, execute("insert into " + t + " values (?, ?)")) << diag();
        SQLPOINTER handedOut = nullptr;
        // The first SQLParamData returns SQL_NEED_DATA and the token of parameter 2, the only
        // parameter bound for data at execution.
        ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &handedOut)) << diag();
        EXPECT_EQ(&token, handedOut);
        const char16_t wide[] = u"xyz";
        // The wide text is three UTF-16 units plus a terminator, and the narrow literal is three
        // bytes plus NUL. With SQL_NTS as the put length, the driver stops at that terminator;
        // otherwise it uses the byte count given.
        const void* data = c.cType == SQL_C_WCHAR ? static_cast<const void*>(wide) : "xyz";
        ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, const_cast<void*>(data), c.putLength)) << diag();
        // The second SQLParamData, after the last part has been put, lets the statement run;
        // SQL_SUCCESS means the row was sent.
        ASSERT_EQ(SQL_SUCCESS, SQLParamData(stmt, &handedOut)) << diag();
        reset();
        EXPECT_EQ((Rows{{"xyz"}}), check("select s from " + t + " where k = " + std::to_string(key)));
    }
}

// Copies the object representation, so a Cell can carry any fixed-size C value or ODBC struct as
// plain bytes of sizeof its type.
template <typename T>
std::vector<unsigned char> raw(const T& value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Bytes without a terminator; bindCell adds room for one where SQL_NTS needs it.
std::vector<unsigned char> narrow(const std::string& text) {
    return {text.begin(), text.end()};
}

// Two bytes per UTF-16 unit, in host byte order, with no terminator. An empty text gives an empty
// vector.
std::vector<unsigned char> wide(const std::u16string& text) {
    std::vector<unsigned char> bytes(text.size() * 2);
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Two uppercase digits per byte, high nibble first, so {0x00, 0xff} gives "00FF". The same text
// serves as the hex input of the character-to-binary cases and as failure output.
std::string hexOf(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : bytes) hex += {digits[b >> 4], digits[b & 0x0f]};
    return hex;
}

// Bytes sent at execution into binary columns: every byte value with embedded zeros, whole or in several
// SQLPutData parts, and hex text where a character type is bound to a binary SQL type.
TEST_P(ParameterConversion, BinaryDataAtExecution) {
    // Every byte value 0 to 255 once, in order, including zero.
    std::vector<unsigned char> every(256);
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<unsigned char>(i);
    const std::vector<unsigned char> zeros{0x00, 0xff, 0x00, 0x00};
    std::vector<unsigned char> megabyte(1 << 20);
    // One mebibyte (1 << 20 = 1,048,576 bytes) of a repeating pattern i * 7 mod 256; byte 37, for
    // example, holds 3.
    for (size_t i = 0; i < megabyte.size(); ++i) megabyte[i] = static_cast<unsigned char>(i * 7 % 256);
    struct Case {
        const char* name;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLLEN indicator;
        std::vector<std::vector<unsigned char>> parts;  // one SQLPutData call each, with its byte count
        std::vector<unsigned char> expected;
    };
    // The cuts are ascending byte offsets, and the total size is appended as the last one, so n
    // cuts make n + 1 parts. Equal cuts give empty parts: split(zeros, {0, 2, 2}) yields {}, {00,
    // FF}, {}, {00, 00}. The cuts are taken by value, so the push_back never touches the caller's
    // list.
    auto split = [](const std::vector<unsigned char>& bytes, std::vector<size_t> cuts) {
        std::vector<std::vector<unsigned char>> parts;
        size_t from = 0;
        cuts.push_back(bytes.size());
        for (size_t cut : cuts) {
            parts.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                               bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            from = cut;
        }
        return parts;
    };
    // 256 bytes give 512 hex digits. The narrow case cuts them at 101, between the two digits of
    // byte 50. The wide case holds 1024 bytes of UTF-16, cut at byte 2 (one character) and at byte
    // 300 (150 characters).
    const std::string everyHex = hexOf(every);
    const std::vector<unsigned char> everyHexNarrow(everyHex.begin(), everyHex.end());
    const std::u16string everyHexWide(everyHex.begin(), everyHex.end());
    // For the hex text cases, expected holds the decoded bytes, not the text sent.
    const Case cases[] = {
        {"0x00FF into binary, as PDO sends a LOB",
         SQL_C_BINARY,
         SQL_BINARY,
         SQL_LEN_DATA_AT_EXEC(2),
         {{0x00, 0xff}},
         {0x00, 0xff}},
        {"every byte into varbinary, one part",
         SQL_C_BINARY,
         SQL_VARBINARY,
         SQL_DATA_AT_EXEC,
         {every},
         every},
        {"every byte into longvarbinary, three parts", SQL_C_BINARY, SQL_LONGVARBINARY,
         SQL_LEN_DATA_AT_EXEC(256), split(every, {1, 128}), every},
        {"zeros at both ends, part by part", SQL_C_BINARY, SQL_VARBINARY, SQL_LEN_DATA_AT_EXEC(0),
         split(zeros, {1, 2, 3}), zeros},
        {"an empty part among others", SQL_C_BINARY, SQL_VARBINARY, SQL_DATA_AT_EXEC, split(zeros, {0, 2, 2}),
         zeros},
        {"empty bytes", SQL_C_BINARY, SQL_VARBINARY, SQL_DATA_AT_EXEC, {{}}, {}},
        {"one megabyte in 64 KB parts", SQL_C_BINARY, SQL_LONGVARBINARY,
         SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(megabyte.size())),
         split(megabyte, {65536, 131072, 196608, 262144, 327680, 393216, 458752, 524288, 589824, 655360,
                          720896, 786432, 851968, 917504, 983040}),
         megabyte},
        {"narrow hex text into varbinary, two parts", SQL_C_CHAR, SQL_VARBINARY, SQL_DATA_AT_EXEC,
         split(everyHexNarrow, {101}), every},
        {"wide hex text into binary", SQL_C_WCHAR, SQL_BINARY, SQL_LEN_DATA_AT_EXEC(512),
         split(wide(everyHexWide), {2, 300}), every},
    };
    const std::string t = table();
    run("create table " + t + " (k int, v binary)");
    // The described type is checked only on the prepared route, since SQLDescribeParam needs a
    // prepared statement.
    if (prepared()) {
        // A binary column's marker is described as binary, so that clients that bind by the description
        // (PHP's PDO) send bytes, not text; with or without a column list.
        const std::pair<std::string, SQLUSMALLINT> statements[] = {
            {"insert into " + t + " values (?, ?)", 2}, {"insert into " + t + " (v, k) values (?, 1)", 1}};
        // The marker index is 2 for the plain values list and 1 for the column list (v, k), where
        // v comes first.
        for (const auto& [sql, marker] : statements) {
            SCOPED_TRACE(sql);
            SQLSMALLINT type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) << diag();
            ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(stmt, marker, &type, &size, &digits, &nullable))
                << diag();
            EXPECT_TRUE(type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY) << type;
            // Each statement is prepared afresh, so closing and unbinding here leaves no state for
            // the next one.
            reset();
        }
    }
    SQLINTEGER key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++key;
        SQLLEN keyInd = 0, valueInd = c.indicator;
        int token = 7;
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                &key, 0, &keyInd));
        // A column size of 1 << 21 = 2,097,152 bytes stays above the largest value sent here, the
        // 1,048,576-byte megabyte case. The buffer length is 0 because the data arrives through
        // SQLPutData.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 1 << 21, 0,
                                                &token, 0, &valueInd));
        ASSERT_EQ(SQL_NEED_DATA, execute("insert into " + t + " values (?, ?)")) << diag();
        SQLPOINTER handedOut = nullptr;
        ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &handedOut)) << diag();
        // Each part goes with its exact byte count, never SQL_NTS, so embedded zero bytes are data
        // and an empty part is a call with length 0.
        for (const auto& part : c.parts) {
            ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, const_cast<unsigned char*>(part.data()),
                                              static_cast<SQLLEN>(part.size())))
                << diag();
        }
        ASSERT_EQ(SQL_SUCCESS, SQLParamData(stmt, &handedOut)) << diag();
        reset();
        const std::string where = " from " + t + " where k = " + std::to_string(key);
        // The length is checked on the server separately from the bytes read back. A failure
        // message shows only the first 64 hex digits, that is 32 bytes.
        EXPECT_EQ((Rows{{std::to_string(c.expected.size())}}), check("select length(v)" + where));
        const std::vector<unsigned char> back = checkBytes("select v" + where);
        EXPECT_TRUE(back == c.expected) << hexOf(back).substr(0, 64);
    }
    // The same bytes bound in the application's buffer.
    for (const std::vector<unsigned char>* bytes : {&every, &megabyte}) {
        SCOPED_TRACE("bound, " + std::to_string(bytes->size()) + " bytes");
        ++key;
        SQLLEN keyInd = 0, valueInd = static_cast<SQLLEN>(bytes->size());
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                &key, 0, &keyInd));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes->size(),
                                   0, const_cast<unsigned char*>(bytes->data()), valueInd, &valueInd));
        ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << diag();
        reset();
        const std::string where = " from " + t + " where k = " + std::to_string(key);
        EXPECT_EQ((Rows{{std::to_string(bytes->size())}}), check("select length(v)" + where));
        EXPECT_TRUE(checkBytes("select v" + where) == *bytes);
    }
}

// Builds an SQL_NUMERIC_STRUCT from a string of decimal digits. val holds the unsigned magnitude,
// scale says how many of those digits follow the point, and sign is 1 for positive and 0 for
// negative. For example, ("123456789", 4, true) is -12345.6789, and ("4200", 2, false) is 42.00.
SQL_NUMERIC_STRUCT numeric(const char* digits, SQLSCHAR scale, bool negative) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = 38;
    n.scale = scale;
    n.sign = negative ? 0 : 1;
    unsigned __int128 value = 0;
    // The input must contain only the digits 0 to 9. unsigned __int128 holds the 38 digits a
    // precision of 38 allows.
    for (const char* p = digits; *p; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
    // The magnitude is stored lowest byte first over SQL_MAX_NUMERIC_LEN bytes. For 4200 = 0x1068,
    // val[0] is 0x68, val[1] is 0x10, and the rest are zero.
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i, value >>= 8) n.val[i] = static_cast<SQLCHAR>(value & 0xff);
    return n;
}

// One parameter: a C type bound as a SQL type into a column of the given type.
struct Cell {
    const char* name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    // The column's type text, pasted into "create table ... (k int, v <column>)".
    const char* column;
    // The raw bytes bindCell copies into the parameter buffer.
    std::vector<unsigned char> value;
    SQLLEN length;  // the indicator: a byte count, SQL_NTS, or the fixed size
    // The stored value read back through "select <readBack>" as text, or the SQLSTATE of the refusal.
    const char* expected;
    // Usually the column itself. "hex(v)" shows binary values as text, and "v = 0.1" makes the
    // server compare, so the expected text is the comparison's result rather than a printed
    // double.
    const char* readBack = "v";
};

// Today's local date as yyyy-mm-dd: ten characters and a NUL fit in the 16-byte buffer.
// localtime_r fills a caller-owned struct instead of shared static storage.
std::string today() {
    char text[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// kNaN is a quiet NaN and kInf is positive infinity; -kInf gives the negative case in
// refusedCells.
const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

// Cells whose conversion must succeed; each expected text is what the server returns for readBack
// after the insert.
std::vector<Cell> convertedCells() {
    // 29 February 2024 is a leap day. midnight has no time of day and whole has no fraction, so
    // converting them to a date or to a time drops nothing, unlike withTime and withFraction in
    // refusedCells.
    SQL_DATE_STRUCT date{2024, 2, 29};
    SQL_TIME_STRUCT time{10, 20, 30};
    SQL_TIMESTAMP_STRUCT midnight{2024, 2, 29, 0, 0, 0, 0};
    SQL_TIMESTAMP_STRUCT stamp{2023, 12, 31, 23, 59, 58, 123456789};
    SQL_TIMESTAMP_STRUCT whole{2023, 12, 31, 23, 59, 58, 0};
    // Five characters bound as SQL_C_BINARY with length 5, so no terminator is involved.
    const std::string fixed = "fixed";
    // Some worked values: the wide text "h", U+00E9 and a surrogate pair make four UTF-16 units,
    // hence length 8. numeric("123456789", 4, true) is stored in decimal(38,10) as
    // -12345.6789000000. For fixed-size C types, the indicator 0 is not a length; the size comes
    // from the C type.
    return {
        // Text to every SQL type.
        {"char to varchar", SQL_C_CHAR, SQL_VARCHAR, "string", narrow("h\xc3\xa9llo"), SQL_NTS,
         "h\xc3\xa9llo"},
        {"wchar to wvarchar", SQL_C_WCHAR, SQL_WVARCHAR, "string", wide(u"h\u00e9\U0001F600"), 8,
         "h\xc3\xa9\xf0\x9f\x98\x80"},
        {"char to integer", SQL_C_CHAR, SQL_INTEGER, "int", narrow(" -42 "), SQL_NTS, "-42"},
        {"char with exponent to bigint", SQL_C_CHAR, SQL_BIGINT, "bigint", narrow("12e2"), SQL_NTS, "1200"},
        {"wchar to smallint", SQL_C_WCHAR, SQL_SMALLINT, "smallint", wide(u"-32768"), SQL_NTS, "-32768"},
        {"char to bit", SQL_C_CHAR, SQL_BIT, "int", narrow("1"), SQL_NTS, "1"},
        {"char to decimal", SQL_C_CHAR, SQL_DECIMAL, "decimal(38,10)", narrow("-12345.0123456789"), SQL_NTS,
         "-12345.0123456789"},
        {"char to double", SQL_C_CHAR, SQL_DOUBLE, "double", narrow("0.1"), SQL_NTS, "1", "v = 0.1"},
        {"char to binary is hex", SQL_C_CHAR, SQL_BINARY, "binary", narrow("414243"), SQL_NTS, "414243",
         "hex(v)"},
        {"wchar to varbinary is hex", SQL_C_WCHAR, SQL_VARBINARY, "binary", wide(u"00ff"), SQL_NTS, "00FF",
         "hex(v)"},
        {"char to date", SQL_C_CHAR, SQL_TYPE_DATE, "date", narrow("2024-02-29"), SQL_NTS, "2024-02-29"},
        {"char timestamp at midnight to date", SQL_C_CHAR, SQL_TYPE_DATE, "date",
         narrow("2024-02-29 00:00:00"), SQL_NTS, "2024-02-29"},
        {"char to time", SQL_C_CHAR, SQL_TYPE_TIME, "time", narrow("23:59:59"), SQL_NTS, "23:59:59"},
        {"char to timestamp", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "timestamp",
         narrow("2020-01-02 03:04:05.000000001"), SQL_NTS, "2020-01-02 03:04:05.000000001"},
        {"char date to timestamp", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "timestamp", narrow("2020-01-02"), SQL_NTS,
         "2020-01-02 00:00:00"},
        // Numbers to every SQL type they convert to.
        {"slong to varchar", SQL_C_SLONG, SQL_VARCHAR, "string", raw<SQLINTEGER>(-7), 0, "-7"},
        {"ubigint to decimal", SQL_C_UBIGINT, SQL_DECIMAL, "decimal(38,10)", raw<SQLUBIGINT>(4294967295ull),
         0, "4294967295.0000000000"},
        {"sbigint to bigint", SQL_C_SBIGINT, SQL_BIGINT, "bigint", raw<SQLBIGINT>(INT64_MIN), 0,
         "-9223372036854775808"},
        {"utinyint to tinyint", SQL_C_UTINYINT, SQL_TINYINT, "tinyint", raw<SQLCHAR>(127), 0, "127"},
        {"bit to bit", SQL_C_BIT, SQL_BIT, "int", raw<SQLCHAR>(1), 0, "1"},
        {"double to varchar", SQL_C_DOUBLE, SQL_VARCHAR, "string", raw(0.1), 0, "0.1"},
        {"double to integer", SQL_C_DOUBLE, SQL_INTEGER, "int", raw(-3.0), 0, "-3"},
        {"double to decimal", SQL_C_DOUBLE, SQL_DECIMAL, "decimal(38,10)", raw(2.5), 0, "2.5000000000"},
        {"float to real", SQL_C_FLOAT, SQL_REAL, "double", raw(1.25f), 0, "1.25"},
        {"double to double", SQL_C_DOUBLE, SQL_DOUBLE, "double", raw(0.30000000000000004), 0,
         "0.30000000000000004"},
        {"numeric to decimal", SQL_C_NUMERIC, SQL_DECIMAL, "decimal(38,10)",
         raw(numeric("123456789", 4, true)), 0, "-12345.6789000000"},
        {"numeric to integer", SQL_C_NUMERIC, SQL_INTEGER, "int", raw(numeric("4200", 2, false)), 0, "42"},
        {"numeric to varchar", SQL_C_NUMERIC, SQL_VARCHAR, "string", raw(numeric("5", 3, false)), 0, "0.005"},
        // Dates and times to each other and to text.
        {"date to date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, "date", raw(date), 0, "2024-02-29"},
        {"date to timestamp", SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, "timestamp", raw(date), 0,
         "2024-02-29 00:00:00"},
        {"date to varchar", SQL_C_TYPE_DATE, SQL_VARCHAR, "string", raw(date), 0, "2024-02-29"},
        {"time to time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, "time", raw(time), 0, "10:20:30"},
        {"timestamp at midnight to date", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, "date", raw(midnight), 0,
         "2024-02-29"},
        {"timestamp without fraction to time", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, "time", raw(whole), 0,
         "23:59:58"},
        {"nanosecond timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, "timestamp", raw(stamp), 0,
         "2023-12-31 23:59:58.123456789"},
        {"timestamp to varchar", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, "string", raw(stamp), 0,
         "2023-12-31 23:59:58.123456789"},
        // Bytes.
        {"binary to varbinary", SQL_C_BINARY, SQL_VARBINARY, "binary",
         std::vector<unsigned char>{0, 'A', 0xff}, 3, "0041FF", "hex(v)"},
        {"binary to varchar is its characters", SQL_C_BINARY, SQL_VARCHAR, "string", narrow(fixed), 5,
         "fixed"},
    };
}

// Cells the driver must refuse. expected is the SQLSTATE that
// RefusedBeforeAnythingReachesTheServer compares with the first diagnostic record.
std::vector<Cell> refusedCells() {
    SQL_DATE_STRUCT badMonth{2020, 13, 1};
    // 2021 is not a leap year, so this date does not exist.
    SQL_DATE_STRUCT feb30{2021, 2, 29};
    SQL_TIME_STRUCT badTime{25, 61, 61};
    // The fraction counts nanoseconds, so 1,500,000,000 is 1.5 seconds, beyond one second.
    // withTime carries 03:04:05, which a date cannot hold, and withFraction carries 7 ns, which a
    // time cannot hold.
    SQL_TIMESTAMP_STRUCT badFraction{2020, 1, 2, 3, 4, 5, 1500000000};
    SQL_TIMESTAMP_STRUCT withTime{2020, 1, 2, 3, 4, 5, 0};
    SQL_TIMESTAMP_STRUCT withFraction{2020, 1, 2, 3, 4, 5, 7};
    SQL_TIME_STRUCT time{1, 2, 3};
    // Some lengths in the cases below: "empty text to integer" uses a byte count of 0 rather than
    // SQL_NTS. "NUL inside the length" counts 5 bytes with a zero at index 2. Its wide twin counts
    // four UTF-16 units, 8 bytes. Each surrogate case is two units, 4 bytes. "41424" is an odd
    // number of hex digits.
    return {
        {"NaN to double", SQL_C_DOUBLE, SQL_DOUBLE, "double", raw(kNaN), 0, "22003"},
        {"infinity to double", SQL_C_DOUBLE, SQL_DOUBLE, "double", raw(kInf), 0, "22003"},
        {"-infinity to double", SQL_C_DOUBLE, SQL_DOUBLE, "double", raw(-kInf), 0, "22003"},
        {"NaN to varchar", SQL_C_DOUBLE, SQL_VARCHAR, "string", raw(kNaN), 0, "22003"},
        {"float infinity to real", SQL_C_FLOAT, SQL_REAL, "double", raw(HUGE_VALF), 0, "22003"},
        {"text to integer", SQL_C_CHAR, SQL_INTEGER, "int", narrow("abc"), SQL_NTS, "22018"},
        {"wide text to double", SQL_C_WCHAR, SQL_DOUBLE, "double", wide(u"1.5x"), SQL_NTS, "22018"},
        {"nan text to double", SQL_C_CHAR, SQL_DOUBLE, "double", narrow("nan"), SQL_NTS, "22018"},
        {"empty text to integer", SQL_C_CHAR, SQL_INTEGER, "int", narrow(""), 0, "22018"},
        {"text beyond int", SQL_C_CHAR, SQL_INTEGER, "int", narrow("2147483648"), SQL_NTS, "22003"},
        {"text with fraction to integer", SQL_C_CHAR, SQL_INTEGER, "int", narrow("1.5"), SQL_NTS, "22001"},
        {"text 2 to bit", SQL_C_CHAR, SQL_BIT, "int", narrow("2"), SQL_NTS, "22003"},
        {"slong beyond smallint", SQL_C_SLONG, SQL_SMALLINT, "smallint", raw<SQLINTEGER>(40000), 0, "22003"},
        {"ubigint beyond bigint", SQL_C_UBIGINT, SQL_BIGINT, "bigint",
         raw<SQLUBIGINT>(9223372036854775808ull), 0, "22003"},
        {"double with fraction to integer", SQL_C_DOUBLE, SQL_INTEGER, "int", raw(2.5), 0, "22001"},
        {"text not hex to binary", SQL_C_CHAR, SQL_VARBINARY, "binary", narrow("41424"), SQL_NTS, "22018"},
        {"text with a non-hex digit to binary", SQL_C_CHAR, SQL_BINARY, "binary", narrow("4G"), SQL_NTS,
         "22018"},
        {"invalid UTF-8", SQL_C_CHAR, SQL_VARCHAR, "string",
         narrow("a\xff"
                "b"),
         3, "22018"},
        {"overlong UTF-8", SQL_C_CHAR, SQL_VARCHAR, "string", narrow("\xc0\xaf"), 2, "22018"},
        {"cut UTF-8 sequence", SQL_C_CHAR, SQL_VARCHAR, "string", narrow("\xe2\x82"), 2, "22018"},
        {"unpaired high surrogate", SQL_C_WCHAR, SQL_WVARCHAR, "string", wide(std::u16string{u'a', 0xD800}),
         4, "22018"},
        {"unpaired low surrogate", SQL_C_WCHAR, SQL_WVARCHAR, "string", wide(std::u16string{0xDC00, u'a'}), 4,
         "22018"},
        {"NUL inside the length", SQL_C_CHAR, SQL_VARCHAR, "string", narrow(std::string("ab\0cd", 5)), 5,
         "22018"},
        {"wide NUL inside the length", SQL_C_WCHAR, SQL_WVARCHAR, "string", wide(std::u16string(u"ab\0c", 4)),
         8, "22018"},
        {"date with month 13", SQL_C_TYPE_DATE, SQL_TYPE_DATE, "date", raw(badMonth), 0, "22007"},
        {"29 February 2021", SQL_C_TYPE_DATE, SQL_TYPE_DATE, "date", raw(feb30), 0, "22007"},
        {"time 25:61:61", SQL_C_TYPE_TIME, SQL_TYPE_TIME, "time", raw(badTime), 0, "22007"},
        {"fraction beyond a second", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, "timestamp", raw(badFraction),
         0, "22007"},
        {"timestamp with a time to date", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, "date", raw(withTime), 0,
         "22008"},
        {"timestamp with a fraction to time", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, "time", raw(withFraction),
         0, "22008"},
        {"text date 2020-13-01", SQL_C_CHAR, SQL_TYPE_DATE, "date", narrow("2020-13-01"), SQL_NTS, "22007"},
        {"text that is no date", SQL_C_CHAR, SQL_TYPE_DATE, "date", narrow("yesterday"), SQL_NTS, "22018"},
        {"text timestamp with a time to date", SQL_C_CHAR, SQL_TYPE_DATE, "date",
         narrow("2020-01-02 10:00:00"), SQL_NTS, "22008"},
        {"time to date", SQL_C_TYPE_TIME, SQL_TYPE_DATE, "date", raw(time), 0, "07006"},
        {"integer to date", SQL_C_SLONG, SQL_TYPE_DATE, "date", raw<SQLINTEGER>(1), 0, "07006"},
        {"date to integer", SQL_C_TYPE_DATE, SQL_INTEGER, "int", raw(SQL_DATE_STRUCT{2020, 1, 1}), 0,
         "07006"},
        {"double to binary", SQL_C_DOUBLE, SQL_VARBINARY, "binary", raw(1.0), 0, "07006"},
    };
}

// Binds `cell` as parameter 2 of "insert into t values (?, ?)" with the key as parameter 1.
SQLRETURN bindCell(SQLHSTMT stmt, const Cell& cell, SQLINTEGER& key, SQLLEN& keyInd,
                   std::vector<unsigned char>& buffer, SQLLEN& indicator) {
    // The driver reads from this caller-owned copy during execution, so the caller keeps buffer
    // and indicator alive until reset() unbinds them.
    buffer = cell.value;
    // Two zero bytes cover both a narrow terminator of one byte and a wide terminator of one
    // UTF-16 unit.
    buffer.resize(buffer.size() + 2, 0);  // room for a terminator of SQL_NTS texts
    indicator = cell.length;
    SQLRETURN rc =
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd);
    if (!SQL_SUCCEEDED(rc)) return rc;
    // A column size of 38 and 10 digits match the decimal(38,10) columns. 29 is the length of
    // "yyyy-mm-dd hh:mm:ss" (19) plus a point and 9 fraction digits, and 9 digits keep
    // nanoseconds. Every other type gets a size of 100 and 0 digits.
    const SQLULEN size = cell.sqlType == SQL_DECIMAL ? 38 : cell.sqlType == SQL_TYPE_TIMESTAMP ? 29 : 100;
    const SQLSMALLINT digits = cell.sqlType == SQL_DECIMAL ? 10 : cell.sqlType == SQL_TYPE_TIMESTAMP ? 9 : 0;
    // The buffer length includes the two terminator bytes, so it is at least one byte more than
    // the value.
    return SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, cell.cType, cell.sqlType, size, digits, buffer.data(),
                            static_cast<SQLLEN>(buffer.size()), &indicator);
}

// Each cell gets its own table, named from the incremented key, so one cell's column type never
// constrains another. key is bound by reference, so the row's k is that same number.
TEST_P(ParameterConversion, EveryCellArrivesConverted) {
    SQLINTEGER key = 0;
    for (const Cell& cell : convertedCells()) {
        SCOPED_TRACE(cell.name);
        const std::string t = table(std::to_string(++key));
        run("create table " + t + " (k int, v " + cell.column + ")");
        SQLLEN keyInd = 0, indicator = 0;
        std::vector<unsigned char> buffer;
        ASSERT_EQ(SQL_SUCCESS, bindCell(stmt, cell, key, keyInd, buffer, indicator)) << diag();
        EXPECT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << diag();
        reset();
        EXPECT_EQ((Rows{{cell.expected}}), check(std::string("select ") + cell.readBack + " from " + t));
    }
}

// A time of day bound as a timestamp must arrive carrying the current date.
TEST_P(ParameterConversion, TimeBoundAsTimestampTakesTodaysDate) {
    const std::string t = table();
    run("create table " + t + " (k int, v timestamp)");
    SQL_TIME_STRUCT time{10, 20, 30};
    Cell cell{"time", SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, "timestamp", raw(time), 0, ""};
    SQLINTEGER key = 1;
    SQLLEN keyInd = 0, indicator = 0;
    std::vector<unsigned char> buffer;
    ASSERT_EQ(SQL_SUCCESS, bindCell(stmt, cell, key, keyInd, buffer, indicator)) << diag();
    // The date is read both before and after execution, so a run that crosses midnight passes with
    // either date.
    const std::string before = today();
    ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << diag();
    reset();
    const Rows rows = check("select v from " + t);
    ASSERT_EQ(1u, rows.size());
    EXPECT_TRUE(rows[0][0] == before + " 10:20:30" || rows[0][0] == today() + " 10:20:30") << rows[0][0];
}

// t is only created after the loop, for the NaN condition below.
TEST_P(ParameterConversion, RefusedBeforeAnythingReachesTheServer) {
    const std::string t = table();
    SQLINTEGER key = 0;
    for (const Cell& cell : refusedCells()) {
        SCOPED_TRACE(cell.name);
        // A fresh table per cell; its row count of 0 after the refusal shows that nothing was
        // inserted.
        const std::string target = table(std::to_string(++key));
        run("create table " + target + " (k int, v " + cell.column + ")");
        SQLLEN keyInd = 0, indicator = 0;
        std::vector<unsigned char> buffer;
        ASSERT_EQ(SQL_SUCCESS, bindCell(stmt, cell, key, keyInd, buffer, indicator)) << diag();
        // On the prepared route, execute() took the log after SQLPrepare. So received() staying
        // empty shows that the refused SQLExecute sent nothing, whatever the prepare itself sent.
        EXPECT_EQ(SQL_ERROR, execute("insert into " + target + " values (?, ?)"));
        EXPECT_EQ(cell.expected, firstState(SQL_HANDLE_STMT, stmt)) << diag();
        EXPECT_EQ(std::vector<std::string>{}, received());
        reset();
        // reset() comes before the check so the count runs with no cursor or bindings left on
        // stmt.
        EXPECT_EQ((Rows{{"0"}}), check("select count(*) from " + target));
    }
    // A NaN in a condition is refused too: it never becomes a name.
    run("create table " + t + " (x double, nan double)");
    // A column literally named nan makes it visible if a NaN were written into the statement as
    // bare text.
    run("insert into " + t + " values (1, 1)");
    double value = kNaN;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &value,
                                            0, &indicator));
    EXPECT_EQ(SQL_ERROR, execute("select count(*) from " + t + " where x = ?"));
    EXPECT_EQ("22003", firstState(SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(std::vector<std::string>{}, received());
}

// Values read back as they were sent, bit for bit.
TEST_P(ParameterConversion, RoundTripsBitForBit) {
    // Each set binds wide or narrow text, a double and a timestamp, then reads them back in their
    // C types and compares them byte for byte.
    const std::string t = table();
    run("create table " + t + " (k int, s string, d double, ts timestamp)");
    // A character of every Unicode plane, and the edges of the BMP.
    std::u16string text = u"\u0001\u007f\u0080\u07ff\u0800\ud7ff\ue000\ufffd";
    // One supplementary character per plane 1 to 16: cp = plane * 0x10000 + 0x1234, or 0x10FFFD in
    // plane 16. The text thus totals 8 + 32 = 40 UTF-16 units.
    for (char32_t plane = 1; plane <= 16; ++plane) {
        const char32_t cp = plane * 0x10000 + (plane == 16 ? 0xFFFD : 0x1234);
        // The standard UTF-16 split. For cp 0x11234 the offset is 0x1234, so the high unit is
        // 0xD800 + 4 = 0xD804 and the low unit is 0xDC00 + 0x234 = 0xDE34.
        text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    // Values that need up to 17 significant digits, plus the smallest subnormal, the smallest
    // normal and the largest finite double. Any pass through a shortened text form would change
    // their bits.
    const double doubles[] = {0.1,
                              1.0 / 3,
                              4.9406564584124654e-324,
                              2.2250738585072014e-308,
                              1.7976931348623157e308,
                              -123456789.12345679,
                              9007199254740993.0,
                              -1e-300};
    SQL_TIMESTAMP_STRUCT stamp{1999, 12, 31, 23, 59, 59, 999999999};
    for (size_t i = 0; i < sizeof doubles / sizeof doubles[0]; ++i) {
        SCOPED_TRACE(i);
        SQLINTEGER k = static_cast<SQLINTEGER>(i);
        SQLLEN kInd = 0, sInd = static_cast<SQLLEN>(text.size() * 2), dInd = 0, tsInd = 0;
        // A distinct fraction per set: set 0 keeps 999999999, and set 7 has 999999999 - 777777 =
        // 999222222.
        stamp.fraction = 999999999 - static_cast<SQLUINTEGER>(i) * 111111;
        // Narrow text on every second set, wide text on the others.
        const bool narrowText = i % 2 == 1;
        std::string utf8;
        for (size_t c = 0; c < text.size(); ++c) {
            char32_t cp = text[c];
            // A high surrogate is joined with the following unit, and c is advanced past that low
            // unit. This reverses the split above, giving one code point for the UTF-8 branches.
            if (cp >= 0xD800 && cp <= 0xDBFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++c] - 0xDC00);
            // One to four UTF-8 bytes by range: below 0x80, below 0x800, below 0x10000, and the
            // rest. Each continuation byte carries six bits under the 0x80 prefix.
            if (cp < 0x80) {
                utf8 += static_cast<char>(cp);
            } else if (cp < 0x800) {
                utf8 += static_cast<char>(0xC0 | (cp >> 6));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                utf8 += static_cast<char>(0xE0 | (cp >> 12));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                utf8 += static_cast<char>(0xF0 | (cp >> 18));
                utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        std::u16string s = text;
        // The indicator is a byte count either way: the UTF-8 length for narrow text, and two
        // bytes per unit for wide text as set above.
        if (narrowText) sInd = static_cast<SQLLEN>(utf8.size());
        double d = doubles[i];
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, &kInd));
        // The buffer length equals the indicator, so the bound text carries no terminator.
        ASSERT_EQ(SQL_SUCCESS, narrowText ? SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR,
                                                             SQL_VARCHAR, 200, 0, &utf8[0], sInd, &sInd)
                                          : SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                                             SQL_WVARCHAR, 200, 0, &s[0], sInd, &sInd));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &d, 0, &dInd));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                                SQL_TYPE_TIMESTAMP, 29, 9, &stamp, 0, &tsInd));
        ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?, ?, ?)")) << diag();
        reset();

        // Read back through a second statement.
        SQLHSTMT read = nullptr;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &read));
        ASSERT_EQ(SQL_SUCCESS, exec(read, "select s, d, ts from " + t + " where k = " + std::to_string(k) +
                                              " /* __check__ */"));
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(read));
        // 400 units (800 bytes) leave room for the 40-unit text and a terminator. The returned len
        // is in bytes, hence the division by 2.
        std::u16string back(400, u'\0');
        SQLLEN len = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLGetData(read, 1, SQL_C_WCHAR, &back[0], 800, &len));
        back.resize(static_cast<size_t>(len / 2));
        EXPECT_TRUE(back == text) << "text differs";
        double dBack = 1;
        ASSERT_EQ(SQL_SUCCESS, SQLGetData(read, 2, SQL_C_DOUBLE, &dBack, 0, &len));
        // memcmp compares every bit, so a changed sign of zero or a last-place rounding difference
        // fails even where == might pass.
        EXPECT_EQ(0, std::memcmp(&d, &dBack, sizeof d)) << d << " came back as " << dBack;
        SQL_TIMESTAMP_STRUCT tsBack{};
        ASSERT_EQ(SQL_SUCCESS, SQLGetData(read, 3, SQL_C_TYPE_TIMESTAMP, &tsBack, 0, &len));
        EXPECT_EQ(0, std::memcmp(&stamp, &tsBack, sizeof stamp)) << tsBack.fraction;
        SQLFreeHandle(SQL_HANDLE_STMT, read);
    }
}

// 38-digit decimals at scale 10 and 0, 2^64-1 and a negative zero double arrive exactly on both routes.
TEST_P(ParameterConversion, ExactDecimalsAndSignedZeroRoundTrip) {
    // The decimals are bound as text at scale 10 and 0, and the double as -0.0. Each must read
    // back as exactly the text or sign that was sent.
    const std::string t = table();
    run("create table " + t + " (k int, x decimal(38,10), z decimal(38,0), d double)");
    // Each decimal has at most 28 integer digits and exactly 10 after the point, 38 digits in all,
    // filling decimal(38,10).
    const char* const decimals[] = {"9999999999999999999999999999.9999999999", "-0.0000000001",
                                    "-1234567890123456789012345678.0000000001"};
    const char* const wholes[] = {"99999999999999999999999999999999999999",
                                  "-99999999999999999999999999999999999999", "18446744073709551615"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SQLINTEGER k = static_cast<SQLINTEGER>(i);
        // 64 bytes hold the longest text here, 41 characters with the sign and point, plus its NUL
        // for SQL_NTS.
        char x[64], z[64];
        std::strcpy(x, decimals[i]);
        std::strcpy(z, wholes[i]);
        double d = -0.0;
        SQLLEN kInd = 0, xInd = SQL_NTS, zInd = SQL_NTS, dInd = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, &kInd));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 10, x,
                                                sizeof x, &xInd));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 0, z,
                                                sizeof z, &zInd));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &d, 0, &dInd));
        ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?, ?, ?)")) << diag();
        reset();
        // The expected row reuses x and z as sent, so the decimals must come back digit for digit,
        // and the double's sign bit must show as "-0".
        EXPECT_EQ((Rows{{x, z, "-0"}}),
                  check("select x, z, d from " + t + " where k = " + std::to_string(k)));
    }
}

// Arrays of parameter sets with some sets marked SQL_PARAM_IGNORE: those are not sent, their status is
// SQL_PARAM_UNUSED, and the processed count counts what ran.
TEST_P(ParameterConversion, IgnoredParameterSets) {
    // The insert takes the batch route, while the update is sent once per set; SQL_PARAM_IGNORE
    // must hold on both.
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "insert (one batch statement)" : "update (one statement per set)");
        const std::string t = table(batch ? "b" : "u");
        run("create table " + t + " (k int, s string)");
        if (!batch) run("insert into " + t + " values (1, 'old'), (2, 'old'), (3, 'old'), (4, 'old')");
        SQLINTEGER keys[4] = {1, 2, 3, 4};
        // Column-wise text buffers of 8 bytes per set; "three", the longest, needs 6 with its NUL.
        char texts[4][8] = {"one", "two", "three", "four"};
        SQLLEN keyInd[4] = {0, 0, 0, 0}, textInd[4] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
        // Sets 1 and 3 (keys 2 and 4) are ignored, so only two sets run.
        SQLUSMALLINT operations[4] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED,
                                      SQL_PARAM_IGNORE};
        SQLUSMALLINT statuses[4] = {99, 99, 99, 99};
        SQLULEN processed = 0;
        setAttr(SQL_ATTR_PARAMSET_SIZE, 4);
        setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations);
        setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses);
        setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
        const std::string sql =
            batch ? "insert into " + t + " values (?, ?)" : "update " + t + " set s = ? where k = ?";
        // The insert's markers are (k, s), while the update's are (s, k), so the key and text swap
        // parameter numbers between the two statements.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, batch ? 1 : 2, SQL_PARAM_INPUT, SQL_C_SLONG,
                                                SQL_INTEGER, 0, 0, keys, 0, keyInd));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, batch ? 2 : 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                                8, 0, texts, 8, textInd));
        ASSERT_EQ(SQL_SUCCESS, execute(sql)) << diag();
        EXPECT_EQ(2u, processed);
        EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS,
                                             SQL_PARAM_UNUSED}),
                  std::vector<SQLUSMALLINT>(statuses, statuses + 4));
        const Rows expected = batch ? Rows{{"1", "one"}, {"3", "three"}}
                                    : Rows{{"1", "one"}, {"2", "old"}, {"3", "three"}, {"4", "old"}};
        EXPECT_EQ(expected, check("select k, s from " + t + " order by k"));
        // The text of ignored set 1 must appear in no statement the server received, on either
        // route.
        for (const std::string& line : received()) EXPECT_EQ(std::string::npos, line.find("two")) << line;

        // Every set ignored: nothing runs.
        for (SQLUSMALLINT& operation : operations) operation = SQL_PARAM_IGNORE;
        SQLFreeStmt(stmt, SQL_CLOSE);
        // The prepared route re-executes the statement already prepared by execute() after closing
        // its cursor; the direct route sends the text again.
        ASSERT_EQ(SQL_SUCCESS, prepared() ? SQLExecute(stmt) : exec(sql)) << diag();
        EXPECT_EQ(0u, processed);
        EXPECT_EQ(SQL_PARAM_UNUSED, statuses[0]);
        EXPECT_EQ(expected, check("select k, s from " + t + " order by k"));
        reset();
        // The array attributes are cleared, and the set size is put back to 1, so nothing stays
        // pointed at this iteration's local arrays and the next statement runs as a single set.
        setPointer(SQL_ATTR_PARAM_OPERATION_PTR, nullptr);
        setPointer(SQL_ATTR_PARAM_STATUS_PTR, nullptr);
        setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr);
        setAttr(SQL_ATTR_PARAMSET_SIZE, 1);
    }
}

// Every TEST_P above runs twice, once per route, with "Prepared" or "Direct" as the suffix of its
// name.
INSTANTIATE_TEST_SUITE_P(Routes, ParameterConversion, ::testing::Values(Route::Prepared, Route::Direct),
                         [](const auto& info) {
                             return std::string(info.param == Route::Prepared ? "Prepared" : "Direct");
                         });

}  // namespace
}  // namespace quintrel_test
