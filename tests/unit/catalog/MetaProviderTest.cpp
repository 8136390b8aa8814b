// The statement's metadata provider against the development server: the answers, and the application's
// descriptors and bindings as they were before the question.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DevServerProcess.h"
#include "driver/catalog/StatementMetaProvider.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

using Names = std::vector<WString>;

// Points into text's storage, so text must outlive the call that uses the pointer.
SQLWCHAR* w(const std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str()));
}

// Returns the message of the object's error record, used in failure output.
std::string messageOf(const OdbcObject& object) {
    return toUtf8(object.error().record().message);
}

// Set by SetUpTestSuite, and read by every Session for the port.
testing::DevServerProcess* server = nullptr;

// A connection to the suite's server with one statement.
struct Session {
    // Each failed step is reported but construction goes on, so users check connected before
    // relying on the session.
    Session() {
        EXPECT_EQ(SQL_SUCCESS, env.sqlAllocEnv());
        dbc = new ODBCConnector(&env);
        EXPECT_EQ(SQL_SUCCESS, dbc->sqlAllocConnect());
        const std::u16string in =
            u"Host=127.0.0.1;Hive=x;Database=sample;Port=" + widen(std::to_string(server->port()));
        connected = dbc->sqlDriverConnect(nullptr, w(in), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT) == SQL_SUCCESS;
        EXPECT_TRUE(connected) << messageOf(*dbc);
        stmt = new ODBCStatement(dbc);  // owned by the connection
        EXPECT_EQ(SQL_SUCCESS, stmt->sqlAllocStmt());
    }
    ~Session() { delete dbc; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SQLRETURN execute(const std::string& sql) {
        // Each byte widens to one UTF-16 unit, which gives the right text only for ASCII SQL.
        const std::u16string text(sql.begin(), sql.end());
        return stmt->sqlExecDirect(w(text), SQL_NTS);
    }

    ODBCEnv env;
    ODBCConnector* dbc = nullptr;
    ODBCStatement* stmt = nullptr;
    bool connected = false;
};

class MetaProviderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Started once for the whole suite; deleting it in TearDownTestSuite stops the server.
        server = new testing::DevServerProcess({"--sample-data"});
        // Tables of these tests: names whose pattern characters would match the wrong table first.
        Session setup;
        // Used by the cut name case of Failures, which expects this 130-character column to make
        // getAllColumns fail.
        const std::string longName(130, 'n');
        for (const std::string& sql : {std::string("create table sample.tAz (wrong int)"),
                                       std::string("create table sample.t_z (a int, b string)"),
                                       "create table sample.long_column (" + longName + " int)"}) {
            EXPECT_EQ(SQL_SUCCESS, setup.execute(sql)) << messageOf(*setup.stmt);
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        // Fails each test early when suite setup did not leave a server.
        ASSERT_TRUE(server);
        // Each test gets a fresh connection, so bindings made in one test never reach the next.
        session = std::make_unique<Session>();
        ASSERT_TRUE(session->connected);
        stmt = session->stmt;
        provider = static_cast<StatementMetaProvider*>(stmt->processor()->metaProvider());
        ASSERT_TRUE(provider);
    }
    void TearDown() override { session.reset(); }

    SQLRETURN execute(const std::string& sql) { return session->execute(sql); }

    std::unique_ptr<Session> session;
    ODBCStatement* stmt = nullptr;
    StatementMetaProvider* provider = nullptr;
};

TEST_F(MetaProviderTest, AnswersLeaveTheApplicationsDescriptorsAsTheyWere) {
    // A query result described in the IRD, a bound column with a rowset of 5, and a parameter whose data came
    // through SQLPutData.
    ASSERT_EQ(SQL_SUCCESS, execute("select 1, 'two'"));
    ASSERT_EQ(2, stmt->ird()->recordCount());
    SQLINTEGER column[5];
    SQLLEN columnInd[5];
    // A row array size of 5, to check afterwards that it survives the provider's queries.
    ASSERT_EQ(SQL_SUCCESS, stmt->sqlSetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0));
    ASSERT_EQ(SQL_SUCCESS, stmt->ard()->sqlBindColumn(1, SQL_C_SLONG, column, 0, columnInd));
    char token[] = "token";
    // SQL_DATA_AT_EXEC in the length buffer marks the parameter's data as coming later through
    // SQLPutData.
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQL_SUCCESS, stmt->apd()->sqlBindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                         token, 0, &atExecution));
    ASSERT_EQ(SQL_SUCCESS, stmt->sqlPutData(const_cast<char*>("put it"), 6));

    // Twice: the second time copies what the first one restored.
    for (int round = 0; round < 2; ++round) {
        Names names;
        // An empty database name still finds t_z.
        EXPECT_EQ(META_SUCCESS, provider->getAllColumns(u"", u"t_z", names));
        EXPECT_EQ((Names{u"a", u"b"}), names);
        Names types;
        EXPECT_EQ(META_SUCCESS, provider->getProcedureColumns(u"", u"order_summary", types));
        EXPECT_EQ((Names{u"INT", u"BIGINT", u"DOUBLE", u"REF CURSOR"}), types);
    }

    // The provider's own queries leave no result set on the statement.
    EXPECT_EQ(nullptr, stmt->resultSet());
    EXPECT_EQ(2, stmt->ird()->recordCount());
    EXPECT_EQ(5u, stmt->ard()->arraySize());
    ASSERT_EQ(1, stmt->ard()->recordCount());
    // The same buffers as bound, compared by address.
    EXPECT_EQ(column, stmt->ard()->getRec(1)->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(columnInd, stmt->ard()->getRec(1)->pointer(SQL_DESC_OCTET_LENGTH_PTR));
    ASSERT_EQ(1, stmt->apd()->recordCount());
    OdbcDescRec* parameter = stmt->apd()->getRec(1);
    EXPECT_TRUE(parameter->supplied());
    EXPECT_EQ(parameter->putDataBuffer(), parameter->pointer(SQL_DESC_DATA_PTR));
    // The parameter's value is the data sent with SQLPutData, not the bound token.
    EXPECT_EQ(u"'put it'", parameter->getValueNameAsString(0));
    EXPECT_EQ(SQL_PARAM_INPUT, stmt->ipd()->getRec(1)->number(SQL_DESC_PARAMETER_TYPE));
}

TEST_F(MetaProviderTest, NamesMatchOnlyThemselves) {
    Names names;
    // As a pattern, t_z would also match tAz, whose only column is wrong; getting a and b shows
    // the name is taken literally.
    EXPECT_EQ(META_SUCCESS, provider->getAllColumns(u"sample", u"t_z", names));
    EXPECT_EQ((Names{u"a", u"b"}), names);
    WString key;
    Names fields, types;
    // The same exact lookup gives the plain row key a.
    EXPECT_EQ(ROW_KEY_PLAIN, provider->getRowKeyInfo(u"sample", u"t_z", key, fields, types));
    EXPECT_EQ(u"a", key);
    names.clear();
    // An unknown table is not an error: the call succeeds with no columns.
    EXPECT_EQ(META_SUCCESS, provider->getAllColumns(u"sample", u"no_such_table", names));
    EXPECT_TRUE(names.empty());
}

TEST_F(MetaProviderTest, RowKeys) {
    WString key;
    Names fields, types;
    // A struct key returns its field names and types in order.
    EXPECT_EQ(ROW_KEY_STRUCT, provider->getRowKeyInfo(u"", u"customers", key, fields, types));
    EXPECT_EQ(u"ckey", key);
    EXPECT_EQ((Names{u"region", u"id"}), fields);
    EXPECT_EQ((Names{u"string", u"int"}), types);

    fields.clear();
    types.clear();
    EXPECT_EQ(ROW_KEY_PLAIN, provider->getRowKeyInfo(u"sample", u"orders", key, fields, types));
    EXPECT_EQ(u"order_id", key);
    // A plain key adds no fields; the lists were cleared above.
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(ROW_KEY_UNKNOWN, provider->getRowKeyInfo(u"sample", u"no_such_table", key, fields, types));
    // An empty table name gives UNKNOWN here, whereas getAllColumns raises for it.
    EXPECT_EQ(ROW_KEY_UNKNOWN, provider->getRowKeyInfo(u"sample", u"", key, fields, types));
    // A provider built with an empty database answers UNKNOWN even when a schema is given.
    StatementMetaProvider withoutDatabase(stmt, u"");
    EXPECT_EQ(ROW_KEY_UNKNOWN, withoutDatabase.getRowKeyInfo(u"sample", u"orders", key, fields, types));
}

TEST_F(MetaProviderTest, Failures) {
    SQLINTEGER column = 0;
    SQLLEN columnInd = 0;
    // A bound column, checked after each case to confirm that the application's binding is
    // restored.
    ASSERT_EQ(SQL_SUCCESS, stmt->ard()->sqlBindColumn(1, SQL_C_SLONG, &column, 0, &columnInd));
    Names names;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    StatementMetaProvider withoutDatabase(stmt, u"");
    const Case cases[] = {
        {"empty table", [&] { provider->getAllColumns(u"sample", u"", names); }, "table name empty"},
        {"no database", [&] { withoutDatabase.getAllColumns(u"sample", u"orders", names); },
         "database empty"},
        {"empty procedure", [&] { provider->getProcedureColumns(u"sample", u"", names); },
         "table name empty"},
        {"no procedure database", [&] { withoutDatabase.getProcedureColumns(u"", u"order_summary", names); },
         "database empty"},
        // A name too long for the buffer would leave the list incomplete.
        {"cut name", [&] { provider->getAllColumns(u"sample", u"long_column", names); },
         "fail to get columns"},
    };
    for (const Case& c : cases) {
        try {
            // Each call must raise ODBCException with exactly the listed text; a call that returns
            // normally counts as a test failure.
            c.call();
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const ODBCException& e) {
            EXPECT_EQ(c.message, toUtf8(e.text())) << c.name;
        }
        // The application's binding is back after a failure too.
        ASSERT_EQ(1, stmt->ard()->recordCount()) << c.name;
        EXPECT_EQ(&column, stmt->ard()->getRec(1)->pointer(SQL_DESC_DATA_PTR)) << c.name;
        EXPECT_EQ(nullptr, stmt->resultSet()) << c.name;
    }
    // The procedure's database defaults to the connection's; the names given are taken as they are.
    EXPECT_EQ(META_SUCCESS, withoutDatabase.getProcedureColumns(u"sample", u"order_summary", names));
    // The same four columns of order_summary that the first test lists.
    EXPECT_EQ(4u, names.size());
}

}  // namespace
}  // namespace quintrel
