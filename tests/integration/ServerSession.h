// A development server shared by the tests of one suite, reached through the unixODBC driver manager, and a
// fresh connection with one statement handle for every test.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "DevServerProcess.h"
#include "OdbcTestSupport.h"

namespace quintrel_test {

class ServerSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Starts the suite's server with these arguments after --sample-data (SetUpTestSuite of a suite that
    // needs more).
    static void startSuite(const std::vector<std::string>& arguments);
    // A suite whose server logs every statement text it receives (--statement-log).
    static void startRecordingSuite();
    // The statement log's lines ("execute <text>", "precompile <text>", "run-precompiled <text>") since
    // the last call; empty without a log.
    static std::vector<std::string> takeStatementLog();
    void SetUp() override;
    void TearDown() override;

    // The connection string of the suite's server.
    static std::string connectionString();
    // Replaces the test's connection and statement by ones connected with `keys` ("K=V;...") first.
    void reconnect(const std::string& keys);
    // A table name of this test's own (the server is shared by the suite).
    std::string table(const std::string& suffix = "") const;

    SQLRETURN exec(const std::string& sql) { return exec(stmt, sql); }
    static SQLRETURN exec(SQLHSTMT statement, const std::string& sql);
    // Runs a statement that must succeed.
    void run(const std::string& sql);
    std::string diag() const { return diagnostics(SQL_HANDLE_STMT, stmt); }
    // Every remaining row of the current result through SQLFetch and SQLGetData(SQL_C_CHAR); "NULL" for NULL.
    std::vector<std::vector<std::string>> fetchText();
    // The rows of a query through a second statement.
    std::vector<std::vector<std::string>> query(const std::string& sql);
    void setAttr(SQLINTEGER attribute, SQLULEN value);
    void setPointer(SQLINTEGER attribute, void* value);

    static quintrel::testing::DevServerProcess* server;
    static std::string statementLog;
    static PrivateOdbcInstall* install;
    std::unique_ptr<OdbcConnection> connection;
    SQLHSTMT stmt = nullptr;
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace quintrel_test
