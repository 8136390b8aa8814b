/* An ANSI ODBC application (narrow functions only) that writes UTF-8, as Linux programs do, run under the
 * locale of its environment. It connects with the driver manager's cursor library asked for "if needed" (as
 * PHP's PDO does), then sends and reads text outside the Basic Multilingual Plane through statements,
 * parameters, column names, catalog arguments and a diagnostic message.
 *   ansi_check DSN */
#include <locale.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "", message[1024] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (handle) SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    printf("FAILED: %s [%s] %s\n", what, state, message);
    ++failures;
}

#define CHECK(call, what, type, handle)                        \
    do {                                                      \
        if (!SQL_SUCCEEDED(call)) fail(what, type, handle);   \
    } while (0)

static void expectText(const char* what, const char* expected, const char* actual) {
    if (strcmp(expected, actual) != 0) {
        printf("FAILED: %s: expected \"%s\", got \"%s\"\n", what, expected, actual);
        ++failures;
    }
}

/* The first column of the next row as SQL_C_CHAR. */
static void fetchText(SQLHSTMT stmt, char* out, size_t size) {
    SQLLEN indicator = 0;
    out[0] = 0;
    CHECK(SQLFetch(stmt), "fetch", SQL_HANDLE_STMT, stmt);
    CHECK(SQLGetData(stmt, 1, SQL_C_CHAR, out, (SQLLEN)size, &indicator), "SQLGetData", SQL_HANDLE_STMT, stmt);
    SQLCloseCursor(stmt);
}

int main(int argc, char** argv) {
    /* U+1F600 (4 bytes in UTF-8, a surrogate pair in UTF-16), U+00E9 and U+4E2D. */
    const char* text = "smile \xF0\x9F\x98\x80 caf\xC3\xA9 \xE4\xB8\xAD";
    const char* alias = "c\xF0\x9F\x98\x80";
    char sql[512], buffer[256], connection[256];
    SQLHENV env = NULL;
    SQLHDBC dbc = NULL;
    SQLHSTMT stmt = NULL;
    SQLLEN length = SQL_NTS;
    SQLSMALLINT nameLength = 0;
    SQLCHAR name[64];

    if (argc < 2) return 2;
    setlocale(LC_ALL, "");
    setvbuf(stdout, NULL, _IONBF, 0);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    /* What PDO does before every connect: the driver manager may put its cursor library in front. */
    CHECK(SQLSetConnectAttr(dbc, SQL_ATTR_ODBC_CURSORS, (SQLPOINTER)SQL_CUR_USE_IF_NEEDED, 0), "cursors",
          SQL_HANDLE_DBC, dbc);
    snprintf(connection, sizeof connection, "DSN=%s", argv[1]);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, NULL, 0, NULL,
                                        SQL_DRIVER_NOPROMPT))) {
        fail("connect", SQL_HANDLE_DBC, dbc);
        return 1;
    }
    CHECK(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "statement", SQL_HANDLE_DBC, dbc);

    /* No transactions: autocommit off is answered 01S02 and autocommit stays on. */
    {
        SQLUINTEGER autocommit = 99;
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT messageLength = 0;
        if (SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0) !=
            SQL_SUCCESS_WITH_INFO) {
            printf("FAILED: autocommit off is not SQL_SUCCESS_WITH_INFO\n");
            ++failures;
        }
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, NULL, 0, &messageLength);
        expectText("autocommit off", "01S02", (char*)state);
        CHECK(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, NULL), "autocommit", SQL_HANDLE_DBC,
              dbc);
        if (autocommit != SQL_AUTOCOMMIT_ON) {
            printf("FAILED: autocommit reads %u\n", (unsigned)autocommit);
            ++failures;
        }
    }

    /* A literal in the statement text, read back whole. */
    snprintf(sql, sizeof sql, "select '%s'", text);
    CHECK(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), "literal", SQL_HANDLE_STMT, stmt);
    fetchText(stmt, buffer, sizeof buffer);
    expectText("literal", text, buffer);

    /* The text as a SQL_C_CHAR parameter, into a table whose name is not ASCII either. */
    CHECK(SQLExecDirect(stmt, (SQLCHAR*)"create table ansi_t\xC3\xA9st (id int, note string)", SQL_NTS),
          "create", SQL_HANDLE_STMT, stmt);
    CHECK(SQLPrepare(stmt, (SQLCHAR*)"insert into ansi_t\xC3\xA9st values (1, ?)", SQL_NTS), "prepare",
          SQL_HANDLE_STMT, stmt);
    CHECK(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0, (SQLPOINTER)text, 0,
                           &length),
          "bind", SQL_HANDLE_STMT, stmt);
    CHECK(SQLExecute(stmt), "insert", SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    snprintf(sql, sizeof sql, "select note as %s from ansi_t\xC3\xA9st where note = '%s'", alias, text);
    CHECK(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), "select", SQL_HANDLE_STMT, stmt);
    /* The column name: the full length in bytes, and cut whole characters into a short buffer. */
    CHECK(SQLDescribeCol(stmt, 1, name, sizeof name, &nameLength, NULL, NULL, NULL, NULL), "describe",
          SQL_HANDLE_STMT, stmt);
    expectText("column name", alias, (char*)name);
    if (nameLength != (SQLSMALLINT)strlen(alias)) {
        printf("FAILED: column name length %d\n", nameLength);
        ++failures;
    }
    if (SQLDescribeCol(stmt, 1, name, 4, &nameLength, NULL, NULL, NULL, NULL) != SQL_SUCCESS_WITH_INFO) {
        printf("FAILED: a cut column name is not SQL_SUCCESS_WITH_INFO\n");
        ++failures;
    }
    expectText("cut column name", "c", (char*)name);
    fetchText(stmt, buffer, sizeof buffer);
    expectText("parameter", text, buffer);

    /* Catalog arguments. */
    CHECK(SQLTables(stmt, NULL, 0, NULL, 0, (SQLCHAR*)"ansi_t\xC3\xA9st", SQL_NTS, NULL, 0), "tables",
          SQL_HANDLE_STMT, stmt);
    {
        SQLLEN indicator = 0;
        buffer[0] = 0;
        CHECK(SQLFetch(stmt), "tables fetch", SQL_HANDLE_STMT, stmt);
        CHECK(SQLGetData(stmt, 3, SQL_C_CHAR, buffer, sizeof buffer, &indicator), "tables name",
              SQL_HANDLE_STMT, stmt);
        expectText("table name", "ansi_t\xC3\xA9st", buffer);
        SQLCloseCursor(stmt);
    }

    /* A diagnostic message that names the missing table. */
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"select * from missing_\xF0\x9F\x98\x80", SQL_NTS))) {
        printf("FAILED: a missing table was found\n");
        ++failures;
    } else {
        SQLCHAR state[6] = "", message[1024] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT messageLength = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &messageLength);
        if (!strstr((char*)message, "missing_\xF0\x9F\x98\x80")) {
            printf("FAILED: the message does not name the table: %s\n", message);
            ++failures;
        }
        if (messageLength != (SQLSMALLINT)strlen((char*)message)) {
            printf("FAILED: message length %d for %zu bytes\n", messageLength, strlen((char*)message));
            ++failures;
        }
    }

    SQLExecDirect(stmt, (SQLCHAR*)"drop table ansi_t\xC3\xA9st", SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (failures) return 1;
    printf("ansi (%s): all checks passed\n", setlocale(LC_ALL, NULL));
    return 0;
}
