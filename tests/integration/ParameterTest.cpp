// Parameters through the driver manager: typed parameters of prepared statements, values substituted into
// the text of SQLExecDirect, data at execution, NULLs, awkward texts, dates and floats, on both routes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// Each test of the Parameters fixture runs twice, once per Route, because INSTANTIATE_TEST_SUITE_P
// at the end supplies both values. A test binds C buffers with SQLBindParameter, through bind or
// directly, then runs its statement through execute. On the Prepared route execute prepares and
// executes; on the Direct route it hands the text to exec. Bound buffers and indicators are read
// when the statement runs, so they must stay alive and hold their values until then. Each test
// reads its table back with query and compares Rows; GuardedBuffer ends a value at a page that
// faults on any read past it.
enum class Route { Prepared, Direct };

// GetParam() in each test instance picks the route that execute and the tests follow.
class Parameters : public ServerSession, public ::testing::WithParamInterface<Route> {
  protected:
    // Prepared: SQLPrepare + SQLExecute (pre-compiled with typed parameters); direct: SQLExecDirect (the
    // values go into the text).
    SQLRETURN execute(const std::string& sql) {
        if (GetParam() == Route::Direct) return exec(sql);
        SQLRETURN rc =
            SQLPrepare(stmt, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.c_str())), SQL_NTS);
        // A failed prepare returns its own code without executing, so diag() then reports the
        // prepare's diagnostics.
        if (!SQL_SUCCEEDED(rc)) return rc;
        return SQLExecute(stmt);
    }
    // Every parameter bound here gets column size 100 and zero decimal digits. ASSERT_EQ inside
    // this void helper returns only from the helper, so the calling test carries on after a failed
    // bind.
    void bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, void* value, SQLLEN length,
              SQLLEN* indicator) {
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, 100, 0, value,
                                                length, indicator))
            << diag();
    }
};

TEST_P(Parameters, LongCharWideAndNullExecutedWithNewValues) {
    const std::string t = table();
    run("create table " + t + " (i int, s string, w string)");
    const std::string insert = "insert into " + t + " values (?, ?, ?)";
    // The prepared route prepares once here and the loop calls only SQLExecute; the direct route
    // passes the whole text to exec for every set.
    if (GetParam() == Route::Prepared) {
        ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS)) << diag();
    }
    SQLINTEGER i = 0;
    char s[16];
    SQLWCHAR w[16];
    // The two texts start as SQL_NTS so they are measured up to their terminators; the loop
    // switches them to SQL_NULL_DATA for a missing value.
    SQLLEN iInd = 0, sInd = SQL_NTS, wInd = SQL_NTS;
    bind(1, SQL_C_SLONG, SQL_INTEGER, &i, 0, &iInd);
    bind(2, SQL_C_CHAR, SQL_VARCHAR, s, sizeof s, &sInd);
    bind(3, SQL_C_WCHAR, SQL_WVARCHAR, w, sizeof w, &wInd);
    struct Values {
        SQLINTEGER i;
        const char* s;
        const char16_t* w;
    };
    const Values sets[] = {{1, "one", u"eins"}, {2, nullptr, u"zwei\u00e9"}, {-3, "three", nullptr}};
    for (const Values& v : sets) {
        i = v.i;
        sInd = v.s ? SQL_NTS : SQL_NULL_DATA;
        if (v.s) std::strcpy(s, v.s);
        wInd = v.w ? SQL_NTS : SQL_NULL_DATA;
        // The copy includes the terminator: u"eins" has length 4, so 5 units of 2 bytes, 10 bytes,
        // are copied into w.
        if (v.w) std::memcpy(w, v.w, (std::char_traits<char16_t>::length(v.w) + 1) * 2);
        SQLRETURN rc = GetParam() == Route::Prepared ? SQLExecute(stmt) : exec(insert);
        ASSERT_EQ(SQL_SUCCESS, rc) << diag();
        // Closing the cursor keeps the bindings: the next set runs with the same buffers.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    EXPECT_EQ((Rows{{"-3", "three", "NULL"}, {"1", "one", "eins"}, {"2", "NULL", "zwei\xc3\xa9"}}),
              query("select i, s, w from " + t + " order by i"));
    // NULL reaches the server as NULL, not as a text.
    EXPECT_EQ((Rows{{"1"}}), query("select count(*) from " + t + " where s is null"));
    EXPECT_EQ((Rows{{"1"}}), query("select count(*) from " + t + " where w is null"));

    // Selecting by a parameter.
    i = 1;
    // All three bindings are dropped so that only parameter 1 is bound for the select with a
    // single marker.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    bind(1, SQL_C_SLONG, SQL_INTEGER, &i, 0, &iInd);
    iInd = 0;
    // On the direct route this goes through exec, so the value 1 is substituted into the text.
    ASSERT_EQ(SQL_SUCCESS, execute("select s from " + t + " where i = ?")) << diag();
    EXPECT_EQ((Rows{{"one"}}), fetchText());
}

TEST_P(Parameters, AwkwardTextsRoundTrip) {
    const std::string t = table();
    run("create table " + t + " (k int, s string)");
    // Each text holds characters with a meaning in SQL text (quotes, backslashes, a marker, a
    // comment opener), so the direct route must quote them when substituting.
    const char* const texts[] = {"it's",      "back\\slash",      "wildcard(0)",
                                 "a'b\\'c ?", "-- not a comment", "\"q\""};
    int k = 0;
    for (const char* text : texts) {
        // Keys 1 to 6 follow the array order, which the final order by k relies on.
        SQLINTEGER key = ++k;
        char value[32];
        std::strcpy(value, text);
        SQLLEN keyInd = 0, valueInd = SQL_NTS;
        // Bindings are renewed each round because key and value are new locals in every iteration.
        // The 32-byte value buffer holds the longest text, 16 characters plus the terminator.
        bind(1, SQL_C_SLONG, SQL_INTEGER, &key, 0, &keyInd);
        bind(2, SQL_C_CHAR, SQL_VARCHAR, value, sizeof value, &valueInd);
        ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << text << "\n" << diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    Rows expected;
    for (const char* text : texts) expected.push_back({text});
    EXPECT_EQ(expected, query("select s from " + t + " order by k"));
}

TEST_P(Parameters, DatesTimestampsTimesAndFloats) {
    const std::string t = table();
    run("create table " + t + " (d date, ts timestamp, tm time, f float, x double)");
    // 2024-02-29 is a leap day; a fraction of 125000000 nanoseconds should read back as .125.
    SQL_DATE_STRUCT date{2024, 2, 29};
    SQL_TIMESTAMP_STRUCT stamp{2023, 12, 31, 23, 59, 58, 125000000};
    SQL_TIME_STRUCT time{7, 8, 9};
    // 1.25 and -0.5 are exact in binary floating point, so their text can be compared exactly.
    float real = 1.25f;
    double dbl = -0.5;
    // Indicators of 0 mark each value as non-NULL; these fixed-size C types need no buffer length.
    SQLLEN ind[5] = {0, 0, 0, 0, 0};
    bind(1, SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, 0, &ind[0]);
    bind(2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &stamp, 0, &ind[1]);
    bind(3, SQL_C_TYPE_TIME, SQL_TYPE_TIME, &time, 0, &ind[2]);
    bind(4, SQL_C_FLOAT, SQL_REAL, &real, 0, &ind[3]);
    bind(5, SQL_C_DOUBLE, SQL_DOUBLE, &dbl, 0, &ind[4]);
    ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?, ?, ?, ?)")) << diag();
    EXPECT_EQ((Rows{{"2024-02-29", "2023-12-31 23:59:58.125", "07:08:09", "1.25", "-0.5"}}),
              query("select d, ts, tm, f, x from " + t));
}

TEST_P(Parameters, DataAtExecutionInTwoParts) {
    const std::string t = table();
    run("create table " + t + " (k int, s string, n string)");
    SQLINTEGER key = 7;
    SQLLEN keyInd = 0;
    // The pointers &tokenS and &tokenN are never read as data: SQLParamData hands them back to say
    // which parameter it wants next.
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    SQLLEN nullAtExec = SQL_DATA_AT_EXEC;
    int tokenS = 2, tokenN = 3;
    bind(1, SQL_C_SLONG, SQL_INTEGER, &key, 0, &keyInd);
    bind(2, SQL_C_CHAR, SQL_VARCHAR, &tokenS, 0, &atExec);
    bind(3, SQL_C_CHAR, SQL_VARCHAR, &tokenN, 0, &nullAtExec);
    // Execution stops at the first data-at-exec parameter and waits for its data.
    ASSERT_EQ(SQL_NEED_DATA, execute("insert into " + t + " values (?, ?, ?)")) << diag();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token)) << diag();
    EXPECT_EQ(&tokenS, token);
    // The two SQLPutData calls append, so "abc" and "de" are stored as "abcde".
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER) "abc", 3)) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER) "de", 2)) << diag();
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token)) << diag();
    EXPECT_EQ(&tokenN, token);
    // A NULL given at execution time.
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, nullptr, SQL_NULL_DATA)) << diag();
    // Once no parameter is left, this SQLParamData runs the insert and returns its result.
    ASSERT_EQ(SQL_SUCCESS, SQLParamData(stmt, &token)) << diag();
    EXPECT_EQ((Rows{{"7", "abcde", "NULL"}}), query("select k, s, n from " + t));
}

// A buffer whose last byte is the last one before a page that cannot be read: reading past it faults.
class GuardedBuffer {
  public:
    // Maps two pages and makes the second unreadable, then points data_ size bytes before that
    // page. With a 4096-byte page and size 4, data_ is base_ + 4092, so size must not exceed one
    // page.
    explicit GuardedBuffer(size_t size) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        base_ = static_cast<char*>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + page_, page_, PROT_NONE);
        data_ = base_ + page_ - size;
    }
    // Both pages are released together, so data() must not be used after destruction.
    ~GuardedBuffer() { munmap(base_, 2 * page_); }
    char* data() { return data_; }

  private:
    // page_ is the system page size; the mapping is twice this long.
    size_t page_;
    char* base_;
    char* data_;
};

TEST_P(Parameters, NeverReadsPastTheBoundBuffer) {
    const std::string t = table();
    run("create table " + t + " (k int, s string, b binary)");
    GuardedBuffer text(4), bytes(3);
    std::memcpy(text.data(), "abcd", 4);  // no terminator: the buffer ends here
    std::memcpy(bytes.data(), "\x01\x02\x03", 3);
    SQLINTEGER key = 1;
    // textInd is SQL_NTS although the buffer has no terminator, so only the bound length of 4 can
    // stop the read.
    SQLLEN keyInd = 0, textInd = SQL_NTS, bytesInd = 3;
    // A column size far beyond the buffer; SQL_NTS text ends at the buffer's end.
    bind(1, SQL_C_SLONG, SQL_INTEGER, &key, 0, &keyInd);
    // A column size of 8000 against a 4-byte buffer: the value sent must be limited by the buffer
    // length, not by the column size.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8000, 0,
                                            text.data(), 4, &textInd));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8000, 0,
                                            bytes.data(), 3, &bytesInd));
    const std::string insert = "insert into " + t + " values (?, ?, ?)";
    ASSERT_EQ(SQL_SUCCESS, execute(insert)) << diag();
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ((Rows{{"1", "abcd", "010203"}}), query("select k, s, hex(b) from " + t));

    // Lengths that say nothing of the buffer: a clean error, nothing read and nothing sent.
    struct Case {
        SQLLEN bytes;
        SQLLEN text;
        const char* state;
    };
    // Each pair gives a length that cannot be trusted, either SQL_NTS on binary data or 9 bytes
    // against a 4-byte buffer, or a marker these inserts do not accept. Each must fail with the
    // listed state before any read faults on a guard page.
    const Case cases[] = {{SQL_NTS, SQL_NTS, "HY090"},
                          {3, 9, "HY090"},
                          {SQL_DEFAULT_PARAM, SQL_NTS, "07S01"},
                          {3, SQL_IGNORE, "07S01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " " + std::to_string(c.text));
        bytesInd = c.bytes;
        textInd = c.text;
        // The error is expected on both routes, prepared or substituted.
        EXPECT_EQ(SQL_ERROR, execute(insert));
        EXPECT_NE(std::string::npos, diag().find(c.state)) << diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // Only the row from the first insert remains, so none of the failed cases inserted anything.
    EXPECT_EQ((Rows{{"1"}}), query("select count(*) from " + t));
}

TEST_P(Parameters, IndicatorsAreReadAtExecutionWithTheBindOffset) {
    const std::string t = table();
    run("create table " + t + " (k int, s string)");
    struct Row {
        SQLLEN unused;  // offset 0 would be a null pointer, which takes no offset
        SQLLEN keyInd;
        SQLLEN textInd;
        SQLINTEGER key;
    } row{0, 0, SQL_NULL_DATA, 5};
    // Bound as offsets into Row, with no value buffer for the NULL text: the indicators are read only
    // when the statement runs, through the offset.
    SQLLEN offset = reinterpret_cast<SQLLEN>(&row);
    // From here on, each bound pointer is treated as an offset and added to the value of offset
    // when the statement runs.
    setPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset);
    // The value and indicator pointers are offsets into Row, not addresses; key is found at &row +
    // offsetof(Row, key).
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                            reinterpret_cast<SQLPOINTER>(offsetof(Row, key)), 0,
                                            reinterpret_cast<SQLLEN*>(offsetof(Row, keyInd))))
        << diag();
    // A null value buffer is enough because textInd holds SQL_NULL_DATA when the statement runs.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr,
                                            0, reinterpret_cast<SQLLEN*>(offsetof(Row, textInd))))
        << diag();
    ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << diag();
    // offset points at locals of this test, so the bindings and then the offset attribute are
    // cleared before stmt is used again.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    setPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr);
    EXPECT_EQ((Rows{{"5", "NULL"}}), query("select k, s from " + t));
}

TEST_P(Parameters, EveryByteValueRoundTripsAsBinary) {
    const std::string t = table();
    run("create table " + t + " (b binary)");
    unsigned char bytes[256];
    std::string hex;
    // bytes holds 0 to 255 in order, and hex holds their uppercase two-digit forms, 00 to FF, 512
    // characters in all.
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", i);
        hex += digits;
    }
    // A length of 256 sends every byte as data, including the zero byte that would end a text.
    SQLLEN length = sizeof bytes;
    bind(1, SQL_C_BINARY, SQL_VARBINARY, bytes, sizeof bytes, &length);
    ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?)")) << diag();
    // A blob of 256 bytes with the same hex shows that no byte was lost or stored as text.
    EXPECT_EQ((Rows{{"blob", "256", hex}}), query("select typeof(b), length(b), hex(b) from " + t));
}

TEST_P(Parameters, EveryCTypeOnEveryRoute) {
    const std::string t = table();
    run("create table " + t + " (k int, v string)");
    // Most values sit at an edge of their C type: 65535 is the largest unsigned short, 4000000000
    // is above the signed 32-bit range, and sbig is 2^32 + 7 = 4294967303.
    SQLSMALLINT sshort = -12;
    SQLUSMALLINT ushort = 65535;
    SQLSCHAR stiny = -7;
    SQLCHAR utiny = 250;
    SQLUINTEGER ulong = 4000000000u;
    SQLUBIGINT ubig = 9000000000000000000ull;
    SQLBIGINT sbig = (SQLBIGINT{1} << 32) + 7;
    SQL_DATE_STRUCT date{2021, 3, 4};
    SQL_TIME_STRUCT time{5, 6, 7};
    SQL_TIMESTAMP_STRUCT stamp{2022, 1, 2, 3, 4, 5, 0};
    // The expected text shows Data1 to Data3 as hex words, then the eight Data4 bytes split two
    // and six.
    SQLGUID guid{0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    struct Case {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        void* value;
        const char* stored;
    };
    const Case cases[] = {
        {SQL_C_SSHORT, SQL_SMALLINT, &sshort, "-12"},
        {SQL_C_USHORT, SQL_INTEGER, &ushort, "65535"},
        {SQL_C_STINYINT, SQL_TINYINT, &stiny, "-7"},
        // 250 is beyond the signed TINYINT range: bound as SMALLINT.
        {SQL_C_UTINYINT, SQL_SMALLINT, &utiny, "250"},
        {SQL_C_ULONG, SQL_BIGINT, &ulong, "4000000000"},
        {SQL_C_UBIGINT, SQL_BIGINT, &ubig, "9000000000000000000"},
        // The default C type of a big integer is the 64-bit one.
        {SQL_C_DEFAULT, SQL_BIGINT, &sbig, "4294967303"},
        {SQL_C_DATE, SQL_TYPE_DATE, &date, "2021-03-04"},
        {SQL_C_TIME, SQL_TYPE_TIME, &time, "05:06:07"},
        {SQL_C_TIMESTAMP, SQL_TYPE_TIMESTAMP, &stamp, "2022-01-02 03:04:05"},
        {SQL_C_GUID, SQL_VARCHAR, &guid, "12345678-9ABC-DEF0-0123-456789ABCDEF"},
    };
    SQLINTEGER key = 0;
    // A buffer length of 0 with an indicator of 0 works here because every value has a fixed size
    // given by its C type.
    SQLLEN keyInd = 0, valueInd = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ++key;
        bind(1, SQL_C_SLONG, SQL_INTEGER, &key, 0, &keyInd);
        bind(2, c.cType, c.sqlType, c.value, 0, &valueInd);
        ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << diag();
        // Closing the cursor and resetting the bindings lets the next case bind parameter 2 with
        // another C type.
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        // Only this case's row is read back, selected by its key.
        EXPECT_EQ((Rows{{c.stored}}), query("select v from " + t + " where k = " + std::to_string(key)));
    }
}

// Without a length/indicator buffer a value is non-NULL: a number by its size, text up to its terminator.
TEST_P(Parameters, BoundWithoutAnIndicator) {
    const std::string t = table();
    run("create table " + t + " (k int, v string)");
    SQLINTEGER key = 42;
    char text[16] = "no indicator";
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr))
        << diag();
    // The 12 characters and their terminator fit in 16 bytes, so reading up to the terminator
    // stays inside text.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, text,
                                            sizeof text, nullptr))
        << diag();
    ASSERT_EQ(SQL_SUCCESS, execute("insert into " + t + " values (?, ?)")) << diag();
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ((Rows{{"42", "no indicator"}}), query("select k, v from " + t));
}

// Each instance is named Prepared or Direct, so the route appears in every test name.
INSTANTIATE_TEST_SUITE_P(Routes, Parameters, ::testing::Values(Route::Prepared, Route::Direct),
                         [](const auto& info) {
                             return std::string(info.param == Route::Prepared ? "Prepared" : "Direct");
                         });

}  // namespace
}  // namespace quintrel_test
