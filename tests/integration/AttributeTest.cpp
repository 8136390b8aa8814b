// Attributes through the driver manager: text attributes and SQLGetInfoW by the ODBC length rules, the
// current catalog, and the forward-only cursor (its attributes, SQLGetInfo's answers and the fetch
// orientations).
#include <functional>
#include <string>
#include <vector>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

SQLWCHAR* wide(std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

// One read of a text value: buffer of `bytes` bytes (-1: a null value pointer).
struct TextRead {
    SQLRETURN rc;
    std::u16string text;
    SQLINTEGER length;
};

using TextReader = std::function<SQLRETURN(SQLPOINTER value, SQLINTEGER bytes, SQLINTEGER* length)>;

TextRead readText(const TextReader& read, SQLINTEGER bytes) {
    std::vector<char16_t> buffer(4096, u'#');
    SQLINTEGER length = -99;
    TextRead result;
    result.rc = read(bytes < 0 ? nullptr : buffer.data(), bytes < 0 ? 0 : bytes, &length);
    result.length = length;
    if (bytes > 0) result.text = std::u16string(buffer.data());
    return result;
}

// Every text read: the whole value with room for the terminator, cut with 01004 one character short, nothing
// written with 01004 into an empty buffer, and the full length alone for a null value pointer.
void expectTextRules(const TextReader& read, const std::u16string& value, SQLHANDLE handle, SQLSMALLINT type,
                     const std::string& what) {
    const auto n = static_cast<SQLINTEGER>(value.size());
    struct Case {
        SQLINTEGER bytes;
        SQLRETURN rc;
        std::u16string text;
    } cases[] = {
        {2 * n + 2, SQL_SUCCESS, value},
        {2 * n + 3, SQL_SUCCESS, value},
        {2 * n, SQL_SUCCESS_WITH_INFO, value.substr(0, value.size() - 1)},
        {2, SQL_SUCCESS_WITH_INFO, u""},
        {-1, SQL_SUCCESS, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(what + ", buffer of " + std::to_string(c.bytes) + " bytes");
        TextRead got = readText(read, c.bytes);
        EXPECT_EQ(c.rc, got.rc);
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ("01004", firstState(type, handle));
        }
        EXPECT_EQ(2 * n, got.length);
        if (c.bytes > 0) {
            EXPECT_TRUE(got.text == c.text);
        }
    }
}

class Attributes : public ServerSession {
  protected:
    TextReader connectAttr(SQLINTEGER attribute) {
        return [this, attribute](SQLPOINTER value, SQLINTEGER bytes, SQLINTEGER* length) {
            return SQLGetConnectAttrW(connection->dbc, attribute, value, bytes, length);
        };
    }
    TextReader info(SQLUSMALLINT type) {
        return [this, type](SQLPOINTER value, SQLINTEGER bytes, SQLINTEGER* length) {
            SQLSMALLINT shortLength = -99;
            SQLRETURN rc =
                SQLGetInfoW(connection->dbc, type, value, static_cast<SQLSMALLINT>(bytes), &shortLength);
            *length = shortLength;
            return rc;
        };
    }
};

TEST_F(Attributes, TextValuesFollowTheLengthRules) {
    // A text attribute is copied when it is set: the application's buffer may change afterwards.
    std::u16string library = u"/opt/translate/libnone.so";
    const std::u16string original = library;
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttrW(connection->dbc, SQL_ATTR_TRANSLATE_LIB, wide(library),
                                              static_cast<SQLINTEGER>(2 * library.size())))
        << connection->diag();
    library.assign(library.size(), u'X');
    expectTextRules(connectAttr(SQL_ATTR_TRANSLATE_LIB), original, connection->dbc, SQL_HANDLE_DBC,
                    "SQL_ATTR_TRANSLATE_LIB");
    expectTextRules(connectAttr(SQL_ATTR_CURRENT_CATALOG), u"default", connection->dbc, SQL_HANDLE_DBC,
                    "SQL_ATTR_CURRENT_CATALOG");
    expectTextRules(info(SQL_DBMS_NAME), u"Quintrel", connection->dbc, SQL_HANDLE_DBC, "SQL_DBMS_NAME");
    expectTextRules(info(SQL_DATABASE_NAME), u"default", connection->dbc, SQL_HANDLE_DBC,
                    "SQL_DATABASE_NAME");
}

TEST_F(Attributes, CurrentCatalogSwitchesTheSessionsDatabase) {
    auto current = [&] {
        std::u16string name(256, u'\0');
        SQLINTEGER length = 0;
        EXPECT_EQ(SQL_SUCCESS,
                  SQLGetConnectAttrW(connection->dbc, SQL_ATTR_CURRENT_CATALOG, name.data(), 512, &length));
        return name.substr(0, static_cast<size_t>(length) / 2);
    };
    std::u16string sample = u"sample";
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetConnectAttrW(connection->dbc, SQL_ATTR_CURRENT_CATALOG, wide(sample), SQL_NTS))
        << connection->diag();
    EXPECT_TRUE(current() == u"sample");
    // Unqualified names now mean the sample database.
    ASSERT_EQ(SQL_SUCCESS, exec("select count(*) from all_types")) << diag();
    EXPECT_EQ((Rows{{"3"}}), fetchText());
    SQLFreeStmt(stmt, SQL_CLOSE);

    // The server refuses an unknown database with its own SQLSTATE; the session stays where it was.
    std::u16string unknown = u"no_such_database";
    EXPECT_EQ(SQL_ERROR,
              SQLSetConnectAttrW(connection->dbc, SQL_ATTR_CURRENT_CATALOG, wide(unknown), SQL_NTS));
    EXPECT_EQ("42000", firstState(SQL_HANDLE_DBC, connection->dbc)) << connection->diag();
    EXPECT_TRUE(current() == u"sample");

    // A "use" of the application's own is followed too.
    run("use default");
    EXPECT_TRUE(current() == u"default");

    // Set before connecting, the catalog is where the session starts.
    OdbcConnection second;
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttrW(second.dbc, SQL_ATTR_CURRENT_CATALOG, wide(sample), SQL_NTS));
    ASSERT_TRUE(SQL_SUCCEEDED(second.driverConnect(connectionString()))) << second.diag();
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, second.dbc, &other));
    EXPECT_EQ(SQL_SUCCESS, exec(other, "select count(*) from orders")) << diagnostics(SQL_HANDLE_STMT, other);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_F(Attributes, CursorIsForwardOnlyAndSaysSo) {
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
        SQLRETURN rc;
        SQLULEN readBack;
    } cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS_WITH_INFO, SQL_NONSCROLLABLE},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_SUCCESS, SQL_NONSCROLLABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("attribute " + std::to_string(c.attribute) + " = " + std::to_string(c.value));
        EXPECT_EQ(c.rc, SQLSetStmtAttr(stmt, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0));
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ("01S02", firstState(SQL_HANDLE_STMT, stmt));
        }
        SQLULEN value = 99;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, c.attribute, &value, 0, nullptr));
        EXPECT_EQ(c.readBack, value);
    }

    // SQLGetInfo tells the same.
    struct Info {
        SQLUSMALLINT type;
        SQLUINTEGER value;
    } infos[] = {
        {SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY},
        {SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT},
        // Forward only: SQLSetPos positions and refreshes within the rowset, nothing scrolls.
        {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
         SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_BULK_ADD},
        // Scrolling for a static cursor, which is never granted: keeps unixODBC's cursor library out.
        {SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE},
        {SQL_STATIC_CURSOR_ATTRIBUTES2, 0},
        {SQL_KEYSET_CURSOR_ATTRIBUTES1, 0},
        {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0},
    };
    for (const Info& i : infos) {
        SQLUINTEGER value = 99;
        EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(connection->dbc, i.type, &value, sizeof value, nullptr));
        EXPECT_EQ(i.value, value) << "information type " << i.type;
    }
}

TEST_F(Attributes, FetchOrientationsOtherThanNextAreOutOfRange) {
    ASSERT_EQ(SQL_SUCCESS, exec("select id from sample.all_types order by id")) << diag();
    SQLINTEGER id = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &indicator));
    struct Case {
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        SQLINTEGER id;  // the row fetched
    } cases[] = {
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1},   {SQL_FETCH_FIRST, 0, SQL_ERROR, 1},
        {SQL_FETCH_LAST, 0, SQL_ERROR, 1},     {SQL_FETCH_PRIOR, 0, SQL_ERROR, 1},
        {SQL_FETCH_ABSOLUTE, 1, SQL_ERROR, 1}, {SQL_FETCH_RELATIVE, 1, SQL_ERROR, 1},
        {SQL_FETCH_BOOKMARK, 0, SQL_ERROR, 1}, {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        EXPECT_EQ(c.rc, SQLFetchScroll(stmt, c.orientation, c.offset));
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ("HY106", firstState(SQL_HANDLE_STMT, stmt)) << diag();
        }
        // A refused direction moves nothing.
        EXPECT_EQ(c.id, id);
    }
}

}  // namespace
}  // namespace quintrel_test
