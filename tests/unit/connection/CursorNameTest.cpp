/*
 * Tests the cursor-name calls of a statement handle. The fixture allocates an environment, then a
 * connection on it, then one statement, and newStatement adds further statements on the same
 * connection. nameOf reads a name back and also checks the reported length, so every read tests
 * the length output as well. stateOf and messageOf read the SQLSTATE and text of the statement's
 * latest error record, and so are only meaningful right after a failing or warning call.
 */
#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

using namespace quintrel;
using namespace quintrel_test;

namespace {

// Hands the string's own buffer to the driver calls as a writable SQLWCHAR pointer. The string
// must outlive the call, which holds for the temporaries passed here because they live to the end
// of the full expression.
SQLWCHAR* w(const std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str()));
}

class CursorNameTest : public ::testing::Test {
  protected:
    CursorNameTest() {
        env.sqlAllocEnv();
        dbc = new ODBCConnector(&env);
        dbc->sqlAllocConnect();
        stmt = newStatement();
    }
    ODBCStatement* newStatement() {
        auto* s = new ODBCStatement(dbc);
        s->sqlAllocStmt();
        return s;
    }
    std::u16string nameOf(ODBCStatement& s) {
        SQLWCHAR buffer[64];
        // Starts at -1 so a call that never writes the length fails the equality check below.
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQL_SUCCESS, s.sqlGetCursorName(buffer, 64, &length));
        EXPECT_EQ(static_cast<SQLSMALLINT>(sqlWCharLength(buffer)), length);
        return fromSqlWChar(buffer);
    }
    std::string stateOf(ODBCStatement& s) { return toUtf8(s.error().record().sqlstate); }
    std::string messageOf(ODBCStatement& s) { return toUtf8(s.error().record().message); }

    ODBCEnv env;
    ODBCConnector* dbc;
    ODBCStatement* stmt;
};

TEST_F(CursorNameTest, GeneratedNamesAreDistinct) {
    ODBCStatement* other = newStatement();
    std::u16string first = nameOf(*stmt);
    EXPECT_EQ(u"CUR_", first.substr(0, 4));
    // A generated name is "CUR_" plus 16 more characters, 20 in all.
    EXPECT_EQ(20u, first.size());
    EXPECT_NE(first, nameOf(*other));
}

TEST_F(CursorNameTest, SetAndReadBack) {
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlSetCursorName(w(u"MyCursor"), SQL_NTS));
    EXPECT_EQ(u"MyCursor", nameOf(*stmt));
    // A length of 6 takes only the first six characters, so "AbcdefXYZ" is stored as "Abcdef".
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlSetCursorName(w(u"AbcdefXYZ"), 6));
    EXPECT_EQ(u"Abcdef", nameOf(*stmt));
    // Two statements may share a name.
    ODBCStatement* other = newStatement();
    EXPECT_EQ(SQL_SUCCESS, other->sqlSetCursorName(w(u"Abcdef"), SQL_NTS));
    EXPECT_EQ(u"Abcdef", nameOf(*other));
    // An empty name is accepted, and reading back gives "SQL_CUR1" rather than an empty string.
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlSetCursorName(w(u""), SQL_NTS));
    EXPECT_EQ(u"SQL_CUR1", nameOf(*stmt));
}

TEST_F(CursorNameTest, Failures) {
    // Each name starts with "SQLCUR" or "SQL_CUR" in some mix of case, and each is refused with
    // 34000. The expected message ends in a space.
    for (const char16_t* reserved : {u"sql_cur7", u"SqlCurX", u"SQLCUR", u"SQL_CUR"}) {
        EXPECT_EQ(SQL_ERROR, stmt->sqlSetCursorName(w(reserved), SQL_NTS)) << toUtf8(reserved);
        EXPECT_EQ("34000", stateOf(*stmt));
        EXPECT_EQ("Invalid Cursor Name ", messageOf(*stmt));
    }
    // Only the first three characters, "SQL", are taken, and they carry no refused prefix, so the
    // call succeeds. The length check further down relies on this name.
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlSetCursorName(w(u"SQL_CURSOR"), 3));
    EXPECT_EQ(SQL_ERROR, stmt->sqlSetCursorName(nullptr, SQL_NTS));
    EXPECT_EQ("HY009", stateOf(*stmt));
    EXPECT_EQ("Cursor Name is NULL ", messageOf(*stmt));
    // Without a buffer the length alone; an empty buffer takes nothing (01004); a negative length is refused.
    SQLWCHAR buffer[8] = {u'#'};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlGetCursorName(nullptr, 8, &length));
    EXPECT_EQ(3, length);  // "SQL", set above
    // A zero buffer length gives SQL_SUCCESS_WITH_INFO and writes nothing, so buffer[0] keeps its
    // '#'.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, stmt->sqlGetCursorName(buffer, 0, &length));
    EXPECT_EQ(u'#', buffer[0]);
    EXPECT_EQ(SQL_ERROR, stmt->sqlGetCursorName(buffer, -1, nullptr));
    EXPECT_EQ("HY090", stateOf(*stmt));
}

TEST_F(CursorNameTest, CutNameKeepsItsFullLength) {
    LogCapture capture;
    stmt->sqlSetCursorName(w(u"LongerName"), SQL_NTS);
    SQLWCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    SQLSMALLINT length = 0;
    // A buffer length of 5 holds four characters plus the terminator. "Long" is written and
    // buffer[5] keeps its fill, while length still reports all 10 characters. The log must also
    // carry the truncation message.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, stmt->sqlGetCursorName(buffer, 5, &length));
    EXPECT_EQ(u"Long", fromSqlWChar(buffer));
    EXPECT_EQ(u'#', buffer[5]);
    EXPECT_EQ(10, length);
    EXPECT_EQ("01004", stateOf(*stmt));
    EXPECT_NE(std::string::npos, capture.text().find("cursorName.length() > nCursorMaxLength"));
    // Exactly fitting: no cut.
    SQLWCHAR exact[11];
    // Eleven units hold the 10 characters and the terminator, so nothing is cut and the result is
    // SQL_SUCCESS.
    EXPECT_EQ(SQL_SUCCESS, stmt->sqlGetCursorName(exact, 11, &length));
    EXPECT_EQ(u"LongerName", fromSqlWChar(exact));
}

}  // namespace
