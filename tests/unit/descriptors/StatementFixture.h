// A connection with one allocated statement and its four descriptors.
#pragma once

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "driver/connection/ODBCConnector.h"
#include "driver/descriptors/OdbcDesc.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel::test {

// Each test gets a fresh environment, connection and allocated statement; the helpers read and set
// statement attributes and descriptor header fields through the same calls an application would
// make.
class StatementFixture : public ::testing::Test {
  protected:
    // Allocation follows the handle order (environment, then connection, then statement), and the
    // ASSERTs end the test at the first step that does not return SQL_SUCCESS.
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, env.sqlAllocEnv());
        ASSERT_EQ(SQL_SUCCESS, conn.sqlAllocConnect());
        stmt = new ODBCStatement(&conn);  // owned by the connection
        ASSERT_EQ(SQL_SUCCESS, stmt->sqlAllocStmt());
    }

    // A header field read through SQLGetDescField.
    static SQLULEN header(OdbcDesc* desc, SQLSMALLINT field) {
        SQLULEN value = 0;
        // Record number 0 addresses the descriptor header; gtest's ASSERT cannot be used in a
        // function that returns a value, so a failed read is only recorded and the zeroed value
        // comes back.
        EXPECT_EQ(SQL_SUCCESS, desc->sqlGetDescField(0, field, &value, 0, nullptr));
        return value;
    }
    static SQLSMALLINT count(OdbcDesc* desc) {
        return static_cast<SQLSMALLINT>(header(desc, SQL_DESC_COUNT));
    }

    SQLULEN statementAttribute(SQLINTEGER attribute) {
        SQLULEN value = 0;
        EXPECT_EQ(SQL_SUCCESS, stmt->sqlGetStmtAttr(attribute, &value, 0, nullptr));
        return value;
    }
    void setStatementAttribute(SQLINTEGER attribute, SQLULEN value) {
        // Integer-valued attributes travel in the pointer argument, so the value is cast to
        // SQLPOINTER rather than pointed to.
        ASSERT_EQ(SQL_SUCCESS, stmt->sqlSetStmtAttr(attribute, reinterpret_cast<SQLPOINTER>(value), 0));
    }
    void setStatementPointer(SQLINTEGER attribute, void* value) {
        ASSERT_EQ(SQL_SUCCESS, stmt->sqlSetStmtAttr(attribute, value, 0));
    }

    ODBCEnv env;
    ODBCConnector conn{&env};
    // The fixture does not delete this pointer.
    ODBCStatement* stmt = nullptr;
};

}  // namespace quintrel::test
