// The driver library loaded on its own (dlopen, no driver manager): the export frame and the handle spine.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>

#include "OdbcTestSupport.h"

using namespace quintrel_test;

namespace {

// Opens the driver with RTLD_NOW, so every undefined symbol is resolved at load and a broken build
// fails here. RTLD_LOCAL keeps the driver's symbols out of the global namespace. A failed dlopen
// does not throw: it leaves library null and records a non-fatal failure with dlerror's text.
struct LoadedLibrary {
    void* library;
    explicit LoadedLibrary(const std::string& path) : library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!library) ADD_FAILURE() << dlerror();
    }
    // Never unloaded: sanitizer reports at exit can then name the driver's frames.
};

// The driver's own functions, looked up in the library itself.
struct Driver : LoadedLibrary {
    using LoadedLibrary::LoadedLibrary;
    // Looks a symbol up in this library alone and casts it to the prototype type F. When the
    // library did not load or the name is absent, it records a failure naming the symbol and
    // returns null.
    template <typename F>
    F* fn(const char* name) {
        void* symbol = library ? dlsym(library, name) : nullptr;
        EXPECT_NE(nullptr, symbol) << name;
        return reinterpret_cast<F*>(symbol);
    }

// Declares a member with the exact type of the header's prototype and fills it from the symbol of
// the same name. Members are initialised after the LoadedLibrary base, so library is already set
// when each lookup runs.
#define DRIVER_FN(name) decltype(::name)* name = fn<decltype(::name)>(#name)
    DRIVER_FN(SQLAllocHandle);
    DRIVER_FN(SQLFreeHandle);
    DRIVER_FN(SQLSetEnvAttr);
    DRIVER_FN(SQLGetEnvAttr);
    DRIVER_FN(SQLGetInfoW);
    DRIVER_FN(SQLEndTran);
    DRIVER_FN(SQLErrorW);
    DRIVER_FN(SQLGetDiagRecW);
    DRIVER_FN(SQLNativeSqlW);
    DRIVER_FN(SQLSetScrollOptions);
    DRIVER_FN(SQLGetStmtAttrW);
    DRIVER_FN(SQLExecDirectW);
    DRIVER_FN(SQLFetch);
    DRIVER_FN(SQLGetDescFieldW);
    DRIVER_FN(SQLCopyDesc);
    DRIVER_FN(SQLDisconnect);
    DRIVER_FN(SQLGetInfo);
    DRIVER_FN(SQLGetDiagRec);
    DRIVER_FN(SQLNativeSql);
    DRIVER_FN(SQLSetConnectAttr);
    DRIVER_FN(SQLGetConnectAttr);
#undef DRIVER_FN
};

// Members are built in declaration order: install must exist before d, whose initialiser asks
// install for the driver path. SetUp then gives every test a live environment and a connection
// allocated under it.
class ExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT failure in SetUp ends the test before its body runs, so no test body runs with
        // a null env or dbc.
        ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env));
        ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    }
    void TearDown() override {
        if (env) d.SQLFreeHandle(SQL_HANDLE_ENV, env);  // frees the connection it still lists
    }
    // Reads the first record's SQLSTATE through the wide export and ignores the return code. It
    // narrows each UTF-16 unit to a char and stops at five units or the first zero. Without a
    // record the buffer stays zeroed, so the result is "".
    std::string stateOf(SQLSMALLINT type, SQLHANDLE h) {
        SQLWCHAR state[6] = {0};
        d.SQLGetDiagRecW(type, h, 1, state, nullptr, nullptr, 0, nullptr);
        std::string text;
        for (int i = 0; i < 5 && state[i]; ++i) text += static_cast<char>(state[i]);
        return text;
    }

    PrivateOdbcInstall install;
    Driver d{install.driverPath()};
    SQLHANDLE env = nullptr;
    SQLHANDLE dbc = nullptr;
};

TEST_F(ExportsTest, NullHandlesAndAllocationRules) {
    SQLHANDLE out = nullptr;
    // A null output pointer is refused even for an environment, which needs no parent.
    EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLAllocHandle(SQL_HANDLE_DBC, nullptr, &out));
    EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &out));
    // An unknown handle type under a live environment is an error, not an invalid handle, and out
    // is left null.
    EXPECT_EQ(SQL_ERROR, d.SQLAllocHandle(5, env, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(SQL_ERROR, d.SQLFreeHandle(7, env));
    EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLFreeHandle(SQL_HANDLE_STMT, nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLGetInfoW(nullptr, SQL_DBMS_NAME, nullptr, 0, nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLExecDirectW(nullptr, nullptr, 0));
    EXPECT_EQ(SQL_INVALID_HANDLE,
              d.SQLErrorW(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLGetDiagRecW(9, env, 1, nullptr, nullptr, nullptr, 0, nullptr));
    // SQLSpecialColumnsW is not a Driver member, so it is looked up here and cast to its wide
    // signature.
    auto special =
        reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                       SQLWCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT)>(
            dlsym(d.library, "SQLSpecialColumnsW"));
    // Unlike the other exports checked here, a null statement is expected to give SQL_ERROR, not
    // SQL_INVALID_HANDLE.
    EXPECT_EQ(SQL_ERROR, special(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0));
}

TEST_F(ExportsTest, StatementAndDescriptorLifecycle) {
    SQLHANDLE stmt = nullptr;
    SQLHANDLE desc = nullptr;
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    // An explicit descriptor is allocated on the connection, not on a statement, so the
    // application may free it later.
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc));
    // Copying a descriptor onto itself must succeed, with source and target the same object.
    EXPECT_EQ(SQL_SUCCESS, d.SQLCopyDesc(desc, desc));
    EXPECT_EQ(SQL_SUCCESS, d.SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, 1, 1));
    SQLPOINTER ard = nullptr;
    // The statement's implicit row descriptor must exist from allocation on.
    EXPECT_EQ(SQL_SUCCESS, d.SQLGetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
    EXPECT_NE(nullptr, ard);
    // Without a connection to a server: an error with a record, never a crash.
    EXPECT_EQ(SQL_ERROR, d.SQLExecDirectW(stmt, nullptr, 0));
    // Only the shape is checked: any five-character SQLSTATE is accepted.
    EXPECT_EQ(5u, stateOf(SQL_HANDLE_STMT, stmt).size());
    EXPECT_EQ(SQL_SUCCESS, d.SQLFreeHandle(SQL_HANDLE_DESC, desc));
    EXPECT_EQ(SQL_SUCCESS, d.SQLFreeHandle(SQL_HANDLE_STMT, stmt));
    // Freeing the connection takes it out of its environment; the environment frees nothing else after.
    EXPECT_EQ(SQL_SUCCESS, d.SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    // After the only connection is freed, ending a transaction on the environment succeeds with
    // nothing to commit.
    EXPECT_EQ(SQL_SUCCESS, d.SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT));
}

// Anything that is not one of the driver's own live handles of the kind the function takes is answered
// SQL_INVALID_HANDLE and never read: another library's handle (the driver manager's cursor library hands
// over its own), a freed handle, a handle of another kind.
TEST_F(ExportsTest, ForeignFreedAndMistypedHandlesAreInvalid) {
    SQLHANDLE stmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    SQLPOINTER ard = nullptr;
    ASSERT_EQ(SQL_SUCCESS, d.SQLGetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
    // A block of another library, filled with what a wrongly read object would follow.
    alignas(16) unsigned char foreign[512];
    std::memset(foreign, 0xA5, sizeof foreign);
    SQLHANDLE freed = nullptr;
    // The statement is allocated and freed at once; its pointer is kept as a handle that is no
    // longer live.
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &freed));
    ASSERT_EQ(SQL_SUCCESS, d.SQLFreeHandle(SQL_HANDLE_STMT, freed));

    SQLULEN value = 0;
    SQLSMALLINT count = 0;
    // Every entry is wrong for statement functions: foreign memory, a freed handle, a connection,
    // an environment and a descriptor.
    for (SQLHANDLE bad : {static_cast<SQLHANDLE>(foreign), freed, dbc, env, ard}) {
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLGetStmtAttrW(bad, SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLExecDirectW(bad, nullptr, 0));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLFetch(bad));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLFreeHandle(SQL_HANDLE_STMT, bad));
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  d.SQLGetDiagRecW(SQL_HANDLE_STMT, bad, 1, nullptr, nullptr, nullptr, 0, nullptr));
    }
    // For connection functions, a statement or an environment is of the wrong kind.
    for (SQLHANDLE bad : {static_cast<SQLHANDLE>(foreign), stmt, env}) {
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLGetInfoW(bad, SQL_DBMS_NAME, nullptr, 0, nullptr));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLDisconnect(bad));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLAllocHandle(SQL_HANDLE_STMT, bad, &freed));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLEndTran(SQL_HANDLE_DBC, bad, SQL_COMMIT));
    }
    for (SQLHANDLE bad : {static_cast<SQLHANDLE>(foreign), stmt, dbc}) {
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLGetEnvAttr(bad, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLAllocHandle(SQL_HANDLE_DBC, bad, &freed));
    }
    // ard is a valid target, so SQLCopyDesc has only its source argument to reject.
    for (SQLHANDLE bad : {static_cast<SQLHANDLE>(foreign), stmt}) {
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLGetDescFieldW(bad, 0, SQL_DESC_COUNT, &count, 0, nullptr));
        EXPECT_EQ(SQL_INVALID_HANDLE, d.SQLCopyDesc(ard, bad));
    }
    // A statement's own descriptor is not the application's to free.
    EXPECT_EQ(SQL_ERROR, d.SQLFreeHandle(SQL_HANDLE_DESC, ard));
    // The HY017 record goes on the descriptor itself, which stays usable, as the next calls show.
    EXPECT_EQ("HY017", stateOf(SQL_HANDLE_DESC, ard));
    // The real handles still work after all that.
    EXPECT_EQ(SQL_SUCCESS, d.SQLGetDescFieldW(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(SQL_SUCCESS, d.SQLGetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr));
    // A new statement's row array size is 1.
    EXPECT_EQ(1u, value);
    EXPECT_EQ(SQL_SUCCESS, d.SQLFreeHandle(SQL_HANDLE_STMT, stmt));
}

TEST_F(ExportsTest, EnvironmentAttributes) {
    SQLINTEGER value = 0;
    // Output strings are null-terminated by default.
    EXPECT_EQ(SQL_SUCCESS, d.SQLGetEnvAttr(env, SQL_ATTR_OUTPUT_NTS, &value, 0, nullptr));
    EXPECT_EQ(SQL_TRUE, value);
    // A value of 380 is accepted, but the getter answers SQL_OV_ODBC3.
    EXPECT_EQ(SQL_SUCCESS, d.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(380), 0));
    EXPECT_EQ(SQL_SUCCESS, d.SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr));
    EXPECT_EQ(SQL_OV_ODBC3, value);
    // An unknown attribute number fails and leaves an HY092 record on the environment.
    EXPECT_EQ(SQL_ERROR, d.SQLSetEnvAttr(env, 12345, nullptr, 0));
    // SQLErrorW with every handle given reads the environment's record.
    SQLWCHAR state[6] = {0};
    // The first call returns the HY092 record and consumes it, so the same call repeated finds
    // nothing.
    EXPECT_EQ(SQL_SUCCESS, d.SQLErrorW(env, dbc, nullptr, state, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ("HY092", std::string(state, state + 5));
    EXPECT_EQ(SQL_NO_DATA, d.SQLErrorW(env, dbc, nullptr, state, nullptr, nullptr, 0, nullptr));
}

TEST_F(ExportsTest, NativeSqlCopiesAndReportsTruncation) {
    const SQLWCHAR in[] = {'s', 'e', 'l', 'e', 'c', 't', ' ', '1', 0};
    SQLWCHAR out[16];
    SQLINTEGER length = 0;
    // The wide length counts characters: "select 1" gives 8.
    EXPECT_EQ(SQL_SUCCESS, d.SQLNativeSqlW(dbc, const_cast<SQLWCHAR*>(in), SQL_NTS, out, 16, &length));
    EXPECT_EQ(8, length);
    EXPECT_EQ(std::u16string(u"select 1"), std::u16string(out, out + 8));
    SQLWCHAR small[4];
    // A 4-unit buffer holds 3 characters and the terminator. The reported length stays the full 8,
    // and a 01004 record goes on the connection.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              d.SQLNativeSqlW(dbc, const_cast<SQLWCHAR*>(in), SQL_NTS, small, 4, &length));
    EXPECT_EQ(8, length);
    EXPECT_EQ(0, small[3]);
    EXPECT_EQ("01004", stateOf(SQL_HANDLE_DBC, dbc));
}

TEST_F(ExportsTest, InformationThroughTheExport) {
    SQLWCHAR name[32];
    SQLSMALLINT length = 0;
    // The buffer length is given in bytes, 64 for 32 units. The reported length is also in bytes:
    // 16 for the 8 characters of the name.
    EXPECT_EQ(SQL_SUCCESS, d.SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &length));
    EXPECT_EQ(16, length);
    EXPECT_EQ(std::u16string(u"Quintrel"), std::u16string(name, name + 8));
}

// The ANSI functions: the same answers as the wide ones, as UTF-8 with lengths in bytes, cut between
// characters with 01004.
TEST_F(ExportsTest, AnsiFunctionsAnswerInUtf8Bytes) {
    SQLCHAR name[32];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, d.SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length));
    EXPECT_EQ("Quintrel", std::string(reinterpret_cast<char*>(name)));
    EXPECT_EQ(8, length);
    // A 4-byte buffer gives "Qui" and a terminator. The length still reports all 8 bytes, and
    // 01004 is recorded on the connection.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, d.SQLGetInfo(dbc, SQL_DBMS_NAME, name, 4, &length));
    EXPECT_EQ("Qui", std::string(reinterpret_cast<char*>(name)));
    EXPECT_EQ(8, length);
    SQLCHAR state[6] = {0}, message[8] = {0};
    SQLSMALLINT messageLength = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, d.SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, nullptr, message,
                                                     sizeof message, &messageLength));
    EXPECT_EQ("01004", std::string(reinterpret_cast<char*>(state)));
    EXPECT_EQ(7u, std::strlen(reinterpret_cast<char*>(message)));
    EXPECT_GT(messageLength, 7);
    // A fresh handle has no record: the empty values, as through the wide function.
    SQLHANDLE fresh = nullptr;
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &fresh));
    // Preset to a nonzero value so that the 0 checked below shows the driver wrote it.
    messageLength = 99;
    EXPECT_EQ(SQL_NO_DATA, d.SQLGetDiagRec(SQL_HANDLE_STMT, fresh, 1, state, nullptr, message, sizeof message,
                                           &messageLength));
    EXPECT_EQ("00000", std::string(reinterpret_cast<char*>(state)));
    EXPECT_EQ("", std::string(reinterpret_cast<char*>(message)));
    EXPECT_EQ(0, messageLength);

    // U+1F600 is 4 bytes: a 7-byte buffer takes "a" and the terminator, never half a character.
    const char* text =
        "a\xF0\x9F\x98\x80"
        "b";
    SQLCHAR out[7];
    SQLINTEGER outLength = 0;
    // The text is 6 bytes, 1 + 4 + 1, so it fits in 7 with the terminator, and the length is 6.
    EXPECT_EQ(SQL_SUCCESS, d.SQLNativeSql(dbc, (SQLCHAR*)text, SQL_NTS, out, sizeof out, &outLength));
    EXPECT_EQ(std::string(text), std::string(reinterpret_cast<char*>(out)));
    EXPECT_EQ(6, outLength);
    // With 5 bytes, "a" plus the 4-byte character would need 6 with the terminator. The cut falls
    // after "a" and the full length of 6 is still reported.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, d.SQLNativeSql(dbc, (SQLCHAR*)text, SQL_NTS, out, 5, &outLength));
    EXPECT_EQ("a", std::string(reinterpret_cast<char*>(out)));
    EXPECT_EQ(6, outLength);

    // A text attribute goes in and comes out as UTF-8.
    const char* catalog = "caf\xC3\xA9";
    // The catalog is 5 bytes in UTF-8, since é takes two, and it reads back as the same 5 bytes.
    EXPECT_EQ(SQL_SUCCESS, d.SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)catalog, SQL_NTS));
    SQLCHAR read[16] = {0};
    SQLINTEGER readLength = 0;
    EXPECT_EQ(SQL_SUCCESS,
              d.SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, read, sizeof read, &readLength));
    EXPECT_EQ(std::string(catalog), std::string(reinterpret_cast<char*>(read)));
    EXPECT_EQ(5, readLength);
}

// attribute.conf beside the registered driver overrides defaults (read once per process).
TEST(ExportsAttributeFile, OverridesApplyToNewHandles) {
    // A private copy of the driver, so the file written next sits beside this test's own driver.
    PrivateOdbcInstall install(/*copyDriver=*/true);
    // Each line is an attribute number and a value; the checks below expect output-NTS 0 and max
    // length 8192 on new handles.
    install.writeBesideDriver("attribute.conf", "# overrides\n10001,0\n3,8192\n");
    Driver d(install.driverPath());
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env));
    // Preset to 1 so that a 0 can only come from the override.
    SQLINTEGER nts = 1;
    d.SQLGetEnvAttr(env, SQL_ATTR_OUTPUT_NTS, &nts, 0, nullptr);
    EXPECT_EQ(0, nts);
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    ASSERT_EQ(SQL_SUCCESS, d.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    SQLULEN maxLength = 0;
    d.SQLGetStmtAttrW(stmt, SQL_ATTR_MAX_LENGTH, &maxLength, 0, nullptr);
    EXPECT_EQ(8192u, maxLength);
    // Freeing the environment also takes the connection and the statement allocated under it.
    d.SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace
