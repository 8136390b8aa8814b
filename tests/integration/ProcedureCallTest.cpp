// Procedure calls through the driver manager: SQLPrepare and SQLExecute of a call whose REF CURSOR
// parameters the driver completes, OUT and INOUT values in the bound buffers, both cursors read with
// SQLFetch and SQLMoreResults.
#include <cstring>
#include <string>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// Fixture for procedure calls on the test's statement handle. Each test creates its own procedure
// named after table(), because all tests of the suite share one server.
class ProcedureCall : public ServerSession {
  protected:
    // A procedure of this test's own: (IN lo INT, OUT n BIGINT, INOUT label STRING, OUT orders REF CURSOR,
    // OUT names REF CURSOR).
    std::string createProcedure() {
        // For the first test below this gives
        // "p_t_ProcedureCall_OutputsLandInTheBuffersAndBothCursorsAreRead", since table() joins
        // "t_", the suite name and the test name.
        const std::string p = "p_" + table();
        run("create procedure " + p +
            "(IN lo INT, OUT n BIGINT, INOUT label STRING, OUT orders REF CURSOR, OUT names REF CURSOR) as "
            "begin "
            "set n = (select count(*) from sample.orders where customer_id >= :lo); "
            "set label = :label || '!'; "
            "open orders for select order_id, item from sample.orders where customer_id >= :lo order by "
            "order_id; "
            "open names for select name from sample.customers where id >= :lo order by id; "
            "end");
        // The name is returned so the caller can build the call text around it.
        return p;
    }
    SQLRETURN prepare(const std::string& sql) {
        // The const_cast is needed only because SQLPrepare takes a non-const pointer. SQL_NTS
        // makes the length come from the terminator.
        return SQLPrepare(stmt, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.c_str())), SQL_NTS);
    }
    void bind(SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType, SQLSMALLINT sqlType, void* value,
              SQLLEN length, SQLLEN* indicator) {
        // Every parameter gets column size 100 and 0 decimal digits, whatever its type. A failed
        // bind records a fatal failure and returns from this helper only.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindParameter(stmt, number, direction, cType, sqlType, 100, 0, value, length, indicator))
            << diag();
    }
};

TEST_F(ProcedureCall, OutputsLandInTheBuffersAndBothCursorsAreRead) {
    const std::string p = createProcedure();
    SQLINTEGER lo = 2;
    SQLBIGINT count = -1;
    char label[16] = "hi";
    // SQL_NTS makes the driver take the INOUT input's length from the terminator of "hi". After
    // execution the indicator holds the output length instead.
    SQLLEN loInd = 0, countInd = 0, labelInd = SQL_NTS;
    // Bound before the call is prepared: looking up the procedure's parameters keeps the bindings.
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &lo, 0, &loInd);
    bind(2, SQL_PARAM_OUTPUT, SQL_C_SBIGINT, SQL_BIGINT, &count, 0, &countInd);
    // sizeof label (16) is the capacity the driver may fill with the INOUT output, terminator
    // included.
    bind(3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, label, sizeof label, &labelInd);
    SQLBIGINT orderId = 0;
    SQLLEN orderIdInd = 0;
    // Column 1 is bound before any cursor exists. The binding then applies to whichever result set
    // is current.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SBIGINT, &orderId, 0, &orderIdInd));
    // Only three markers are written. The two REF CURSOR parameters get markers from the driver,
    // so SQLNumParams reports five.
    ASSERT_EQ(SQL_SUCCESS, prepare("{call " + p + "(?, ?, ?)}")) << diag();
    SQLSMALLINT markers = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNumParams(stmt, &markers));
    EXPECT_EQ(5, markers);

    // The same prepared call runs twice with new input values. With lo 2 the sample data gives
    // count 2, and with lo 3 it gives 1.
    for (SQLINTEGER from : {2, 3}) {
        SCOPED_TRACE(from);
        lo = from;
        // The previous run left its output (e.g. "hi!") in the buffer, so the input text is
        // written again. The indicator is reset because the output replaced SQL_NTS with a length.
        std::strcpy(label, from == 2 ? "hi" : "x");
        labelInd = SQL_NTS;
        ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
        EXPECT_EQ(from == 2 ? 2 : 1, count);
        // 8 is sizeof(SQLBIGINT), the length reported for a fixed-size output.
        EXPECT_EQ(8, countInd);
        EXPECT_STREQ(from == 2 ? "hi!" : "x!", label);
        // The indicator holds the output length without the terminator: "hi!" is 3 and "x!" is 2.
        EXPECT_EQ(from == 2 ? 3 : 2, labelInd);

        SQLSMALLINT columns = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &columns));
        // The first cursor selects order_id and item.
        EXPECT_EQ(2, columns);
        // The bound column of the application reads the first cursor.
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << diag();
        // The first row's order_id arrives through the bound column, without SQLGetData.
        EXPECT_EQ(from == 2 ? 1003 : 1004, orderId);
        if (from == 2) {
            // fetchText goes on after the row already fetched. For lo 2 only the second order
            // remains, and for lo 3 nothing does.
            EXPECT_EQ((Rows{{"1004", "ink"}}), fetchText());
        } else {
            EXPECT_EQ(Rows{}, fetchText());
        }
        ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(stmt)) << diag();
        ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &columns));
        EXPECT_EQ(1, columns);
        // The BIGINT binding of column 1 is removed so it does not apply to the text column of the
        // names cursor.
        SQLFreeStmt(stmt, SQL_UNBIND);
        EXPECT_EQ(from == 2 ? (Rows{{"Bruno"}, {"Chen"}}) : (Rows{{"Chen"}}), fetchText());
        EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(stmt));
        // The binding dropped by SQL_UNBIND is restored for the next iteration.
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SBIGINT, &orderId, 0, &orderIdInd));
    }
}

// When all five markers are written the driver adds none, and too few markers fail at prepare
// time.
TEST_F(ProcedureCall, CursorMarkersAreAddedOnlyForMissingArguments) {
    const std::string p = createProcedure();
    // Markers for every parameter, the cursors included, are taken as they are.
    SQLINTEGER lo = 3;
    SQLBIGINT count = 0;
    char label[8] = "a";
    SQLLEN loInd = 0, countInd = 0, labelInd = SQL_NTS;
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &lo, 0, &loInd);
    bind(2, SQL_PARAM_OUTPUT, SQL_C_SBIGINT, SQL_BIGINT, &count, 0, &countInd);
    bind(3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, label, sizeof label, &labelInd);
    // All five markers are written, but only the three non-cursor parameters are bound.
    ASSERT_EQ(SQL_SUCCESS, prepare("call " + p + "(?,?,?,?,?)")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
    // With lo 3 one order qualifies.
    EXPECT_EQ(1, count);
    EXPECT_STREQ("a!", label);
    // Nothing was fetched before, so every row of the first cursor is read here.
    EXPECT_EQ((Rows{{"1004", "ink"}}), fetchText());
    // The cursor is closed before the statement is prepared again.
    SQLFreeStmt(stmt, SQL_CLOSE);

    // One marker too few for the parameters without cursors.
    EXPECT_EQ(SQL_ERROR, prepare("call " + p + "(?, ?)"));
    EXPECT_EQ("HY000: The number of params is unexpected", diag());
    EXPECT_EQ(SQL_ERROR, prepare("call no_such_procedure(?)"));
    // find returns 0 only if the diagnostic begins with SQLSTATE 42000.
    EXPECT_EQ(0u, diag().find("42000: ")) << diag();
}

// Covers a truncated OUT string, a NULL output, a wide-character output and the driver-added
// cursor marker, using a procedure created through the wide API.
TEST_F(ProcedureCall, TruncatedNullAndWideOutputs) {
    const std::string p = "p_" + table();
    // A byte-wise widening of p works because table() leaves only letters, digits and underscores.
    const std::u16string create =
        u"create procedure " + std::u16string(p.begin(), p.end()) +
        u"(OUT s STRING, OUT w STRING, OUT missing DOUBLE, OUT d DOUBLE, OUT r REF CURSOR) "
        u"as begin set s = 'abcdef'; set w = 'gr\u00fc\u00dfe'; set missing = null; "
        u"set d = 2.5; open r for select 1; end";
    ASSERT_EQ(
        SQL_SUCCESS,
        SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(create.c_str())), SQL_NTS))
        << diag();
    // The create statement's state is closed before parameters are bound and the call is prepared.
    SQLFreeStmt(stmt, SQL_CLOSE);
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
    char s[4] = "zzz";
    // The buffer holds 16 SQLWCHARs; sizeof w (32 bytes) is passed as its byte length.
    SQLWCHAR w[16];
    // The preset 7 makes it visible that a NULL output is reported through the indicator.
    double missing = 7, d = 0;
    SQLLEN sInd = 0, wInd = 0, missingInd = 0, dInd = 0;
    bind(1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, s, sizeof s, &sInd);
    bind(2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, w, sizeof w, &wInd);
    bind(3, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, &missing, 0, &missingInd);
    bind(4, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, &d, 0, &dInd);
    // Four markers for five parameters: the REF CURSOR r gets its marker from the driver.
    ASSERT_EQ(SQL_SUCCESS, prepare("call " + p + "(?, ?, ?, ?)")) << diag();
    // The cut value makes the execution a success with information.
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLExecute(stmt)) << diag();
    EXPECT_STREQ("abc", s);
    // After truncation the indicator gives the length available (6), not the length written.
    EXPECT_GE(sInd, 6);
    EXPECT_EQ(u"gr\u00fc\u00dfe", std::u16string(reinterpret_cast<char16_t*>(w)));
    // "grüße" is five UTF-16 units, and 5 × 2 bytes gives 10.
    EXPECT_EQ(10, wInd);
    EXPECT_EQ(SQL_NULL_DATA, missingInd);
    EXPECT_EQ(2.5, d);
    // 8 is sizeof(double).
    EXPECT_EQ(8, dInd);
    // The only result set is cursor r, opened on "select 1".
    EXPECT_EQ((Rows{{"1"}}), fetchText());
}

// A procedure without REF CURSOR parameters produces no result set at all.
TEST_F(ProcedureCall, CallWithoutCursors) {
    const std::string p = "p_" + table();
    run("create procedure " + p + "(IN a INT, OUT b INT) as begin set b = :a * 2; end");
    SQLINTEGER a = 21, b = 0;
    SQLLEN aInd = 0, bInd = 0;
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &a, 0, &aInd);
    bind(2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, &b, 0, &bInd);
    ASSERT_EQ(SQL_SUCCESS, prepare("call " + p + "(?, ?)")) << diag();
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
    // The procedure doubles its input (21 × 2 = 42), and 4 is sizeof(SQLINTEGER).
    EXPECT_EQ(42, b);
    EXPECT_EQ(4, bInd);
    // With no cursor parameters there is no result set to move to, so SQL_NO_DATA is returned.
    EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(stmt));
}

}  // namespace
}  // namespace quintrel_test
