// Parameter arrays through the driver manager: one generated batch statement for all sets on direct
// execution, one typed execution per set on a prepared statement; the rows on the server, the status
// array and the rows-processed count.
#include <cstring>
#include <optional>

#include "ServerSession.h"

namespace quintrel_test {
namespace {

// Texts that would change a statement that placed them carelessly.
const char* const kHostile[] = {"it's",
                                "back\\slash",
                                "\\' or 1=1 --",
                                "wildcard(0)",
                                "?",
                                "),values(1,'x'",
                                "{d '2020-01-01'}",
                                "a'b\\'c",
                                "-- not a note",
                                "named_struct(",
                                "",
                                "\"q\""};
constexpr size_t kHostileCount = sizeof kHostile / sizeof kHostile[0];

// The text of set i: NULL for every fifth set.
std::optional<std::string> textOf(size_t i) {
    if (i % 5 == 4) return std::nullopt;
    return std::string(kHostile[i % kHostileCount]) + "#" + std::to_string(i);
}

class ParameterArrays : public ServerSession {
  protected:
    // Column-wise buffers of `sets` sets: key i + 1 and textOf(i).
    struct ColumnWise {
        explicit ColumnWise(size_t sets)
            : keys(sets), keyInd(sets, 0), texts(sets * kWidth), textInd(sets), statuses(sets, 99) {
            for (size_t i = 0; i < sets; ++i) {
                keys[i] = static_cast<SQLINTEGER>(i + 1);
                const std::optional<std::string> text = textOf(i);
                textInd[i] = text ? SQL_NTS : SQL_NULL_DATA;
                if (text) std::strcpy(&texts[i * kWidth], text->c_str());
            }
        }
        static constexpr size_t kWidth = 48;
        std::vector<SQLINTEGER> keys;
        std::vector<SQLLEN> keyInd;
        std::vector<char> texts;
        std::vector<SQLLEN> textInd;
        std::vector<SQLUSMALLINT> statuses;
        SQLULEN processed = 0;
    };

    void bindColumnWise(ColumnWise& buffers) {
        setAttr(SQL_ATTR_PARAMSET_SIZE, buffers.keys.size());
        setPointer(SQL_ATTR_PARAM_STATUS_PTR, buffers.statuses.data());
        setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &buffers.processed);
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                buffers.keys.data(), 0, buffers.keyInd.data()))
            << diag();
        ASSERT_EQ(SQL_SUCCESS,
                  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, ColumnWise::kWidth, 0,
                                   buffers.texts.data(), ColumnWise::kWidth, buffers.textInd.data()))
            << diag();
    }

    // Forgets the buffers before they go out of scope.
    void unbind() {
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        setPointer(SQL_ATTR_PARAM_STATUS_PTR, nullptr);
        setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr);
        setAttr(SQL_ATTR_PARAMSET_SIZE, 1);
    }

    static std::vector<SQLUSMALLINT> all(size_t sets, SQLUSMALLINT status) {
        return std::vector<SQLUSMALLINT>(sets, status);
    }
};

TEST_F(ParameterArrays, InsertAndDeleteColumnWise) {
    struct Case {
        const char* name;
        const char* columns;
    };
    const Case tables[] = {{"plain", "(k int, s string)"},
                           {"structkey", "(rk struct<k:int,s:string>, k int, s string)"}};
    for (const Case& c : tables) {
        for (size_t sets : {size_t(1), size_t(3), size_t(1000)}) {
            SCOPED_TRACE(std::string(c.name) + " key, " + std::to_string(sets) + " sets");
            const std::string t = table("_" + std::string(c.name) + std::to_string(sets));
            run("create table " + t + " " + c.columns);
            ColumnWise buffers(sets);
            bindColumnWise(buffers);
            ASSERT_EQ(SQL_SUCCESS, exec("insert into " + t + " (k, s) values (?, ?)")) << diag();
            EXPECT_EQ(sets, buffers.processed);
            EXPECT_EQ(all(sets, SQL_PARAM_SUCCESS), buffers.statuses);
            SQLLEN count = 0;
            EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &count)) << diag();
            EXPECT_EQ(static_cast<SQLLEN>(sets), count);
            SQLFreeStmt(stmt, SQL_CLOSE);

            Rows expected;
            Rows nullTexts;
            for (size_t i = 0; i < sets; ++i) {
                const std::optional<std::string> text = textOf(i);
                expected.push_back({std::to_string(i + 1), text.value_or("NULL")});
                if (!text) nullTexts.push_back(expected.back());
            }
            ASSERT_EQ(expected, query("select k, s from " + t + " order by k"));
            if (sets > 1 && std::string(c.name) == "structkey") {
                // The generated batch builds the row key from the listed fields.
                EXPECT_EQ((Rows{{std::to_string(sets)}}),
                          query("select count(*) from " + t + " where rk is not null"));
            }

            // Delete every set by both columns: a NULL text matches no row, so those rows stay.
            buffers.statuses.assign(sets, 99);
            ASSERT_EQ(SQL_SUCCESS, exec("delete from " + t + " where k=?, s=?")) << diag();
            EXPECT_EQ(sets, buffers.processed);
            EXPECT_EQ(all(sets, SQL_PARAM_SUCCESS), buffers.statuses);
            SQLFreeStmt(stmt, SQL_CLOSE);
            EXPECT_EQ(nullTexts, query("select k, s from " + t + " order by k"));
            unbind();
        }
    }
}

TEST_F(ParameterArrays, RowWiseWithBindingOffset) {
    const std::string t = table();
    run("create table " + t + " (k int, s string, x double)");
    struct Row {
        SQLINTEGER k;
        SQLLEN kInd;
        SQLWCHAR s[24];
        SQLLEN sInd;
        double x;
        SQLLEN xInd;
    };
    // The buffers are bound at element 0; the offset moves every set one element further.
    Row rows[4];
    std::memset(rows, 0xEE, sizeof rows);
    const char16_t* texts[] = {u"o'ne\\", nullptr, u"dr\u00e9i"};
    for (int i = 0; i < 3; ++i) {
        Row& row = rows[i + 1];
        row.k = 10 + i;
        row.kInd = 0;
        row.sInd = texts[i] ? SQL_NTS : SQL_NULL_DATA;
        if (texts[i]) std::memcpy(row.s, texts[i], (std::char_traits<char16_t>::length(texts[i]) + 1) * 2);
        row.x = 1.25 + i;
        row.xInd = i == 1 ? SQL_NULL_DATA : 0;
    }
    SQLLEN offset = sizeof(Row);
    SQLUSMALLINT statuses[3] = {99, 99, 99};
    SQLULEN processed = 0;
    setAttr(SQL_ATTR_PARAMSET_SIZE, 3);
    setAttr(SQL_ATTR_PARAM_BIND_TYPE, sizeof(Row));
    setPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset);
    setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses);
    setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                            &rows[0].k, 0, &rows[0].kInd));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 24, 0,
                                            rows[0].s, sizeof rows[0].s, &rows[0].sInd));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                            &rows[0].x, 0, &rows[0].xInd));
    ASSERT_EQ(SQL_SUCCESS, exec("insert into " + t + " values (?, ?, ?)")) << diag();
    EXPECT_EQ(3u, processed);
    EXPECT_EQ((std::vector<SQLUSMALLINT>{0, 0, 0}), std::vector<SQLUSMALLINT>(statuses, statuses + 3));
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ((Rows{{"10", "o'ne\\", "1.25"}, {"11", "NULL", "NULL"}, {"12", "dr\xc3\xa9i", "3.25"}}),
              query("select k, s, x from " + t + " order by k"));

    // The same rows deleted by key and double; the NULL double leaves its row.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                            &rows[0].k, 0, &rows[0].kInd));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                            &rows[0].x, 0, &rows[0].xInd));
    ASSERT_EQ(SQL_SUCCESS, exec("delete from " + t + " where k = ?, x = ?")) << diag();
    EXPECT_EQ(3u, processed);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ((Rows{{"11", "NULL", "NULL"}}), query("select k, s, x from " + t));
}

TEST_F(ParameterArrays, FailedSetsInTheStatusArray) {
    const std::string t = table();
    run("create table " + t + " (k int not null, s string)");
    // Set 2 has no key: the server refuses it.
    ColumnWise buffers(4);
    buffers.keyInd[2] = SQL_NULL_DATA;

    // One batch statement: all sets fail together and no row arrives.
    bindColumnWise(buffers);
    EXPECT_EQ(SQL_ERROR, exec("insert into " + t + " (k, s) values (?, ?)"));
    EXPECT_EQ(4u, buffers.processed);
    EXPECT_EQ(all(4, SQL_PARAM_ERROR), buffers.statuses);
    EXPECT_EQ((Rows{{"0"}}), query("select count(*) from " + t));

    // A prepared statement runs set by set: the sets before the failure are in, the rest never ran.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    setAttr(SQL_ATTR_PARAMSET_SIZE, 1);
    const std::string insert = "insert into " + t + " (k, s) values (?, ?)";
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS)) << diag();
    bindColumnWise(buffers);
    buffers.statuses.assign(4, 99);
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ(3u, buffers.processed);
    EXPECT_EQ(
        (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}),
        buffers.statuses);
    EXPECT_EQ((Rows{{"1"}, {"2"}}), query("select k from " + t + " order by k"));

    // Without the failing set every set runs.
    buffers.keyInd[2] = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << diag();
    EXPECT_EQ(4u, buffers.processed);
    EXPECT_EQ(all(4, SQL_PARAM_SUCCESS), buffers.statuses);
    EXPECT_EQ((Rows{{"6"}}), query("select count(*) from " + t));
}

TEST_F(ParameterArrays, StatementsWithoutABatchFormRunOncePerSet) {
    const std::string plain = table("_plain");
    const std::string keyed = table("_keyed");
    run("create table " + plain + " (k int, s string)");
    run("create table " + keyed + " (rk struct<k:int,s:string>, k int, s string)");
    run("insert into " + plain + " values (1, 'x'), (2, 'y'), (3, 'z')");
    ColumnWise buffers(2);
    bindColumnWise(buffers);
    // Conditions joined by "and", and a query: one execution per set, each with its own values.
    ASSERT_EQ(SQL_SUCCESS, exec("delete from " + plain + " where k=? and s is not null")) << diag();
    SQLLEN count = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &count)) << diag();
    EXPECT_EQ(2, count);
    EXPECT_EQ(2u, buffers.processed);
    EXPECT_EQ(all(2, SQL_PARAM_SUCCESS), buffers.statuses);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ((Rows{{"3", "z"}}), query("select k, s from " + plain));
    buffers.keys[1] = 3;
    ASSERT_EQ(SQL_SUCCESS, exec("select k from " + plain + " where k=? or s=?")) << diag();
    EXPECT_EQ((Rows{{"3"}}), fetchText());
    SQLFreeStmt(stmt, SQL_CLOSE);

    // A struct-key insert that lacks a field of the key has no form at all: nothing reaches the server.
    EXPECT_EQ(SQL_ERROR, exec("insert into " + keyed + " (k) values (?)"));
    EXPECT_NE(std::string::npos, diag().find("HY000: subCol s not found")) << diag();
    EXPECT_EQ((Rows{{"0"}}), query("select count(*) from " + keyed));
    unbind();
}

}  // namespace
}  // namespace quintrel_test
