/*
 * Unit tests for the ODBC descriptor classes, run against a fresh statement from StatementFixture.
 * The fixture supplies stmt, conn and helpers that read the header count, header fields and
 * statement attributes, and the SQLSTATE and message of a posted or thrown error. The tests cover
 * creating and removing records, and header fields that mirror statement attributes for each
 * descriptor kind. They also cover field and whole-record access, deep copying, row status arrays,
 * explicit allocation, and filling row records from column metadata. Error texts are compared
 * verbatim, so any change to a driver message must be matched here.
 */
#include <gtest/gtest.h>

#include "StatementFixture.h"
#include "driver/descriptors/TypeMetadata.h"

using namespace quintrel;
using namespace quintrel::test;

namespace {

using Error = std::pair<std::u16string, std::u16string>;

// Empty subclass so that TEST_F can name the suite; each test gets its own statement with its four
// implicit descriptors.
class Descriptors : public StatementFixture {};

TEST_F(Descriptors, RecordsAreCreatedOnDemandAndCounted) {
    SQLINTEGER buffer = 0;
    SQLLEN indicator = 0;
    // Binding column 5 on an empty ARD builds records 1 through 5 at once, so the header count and
    // the stored record count both read 5.
    EXPECT_EQ(SQL_SUCCESS, stmt->ard()->sqlBindColumn(5, SQL_C_SLONG, &buffer, 0, &indicator));
    EXPECT_EQ(5, count(stmt->ard()));
    EXPECT_EQ(5, stmt->ard()->recordCount());
    // Record 0 is the default record and is not counted.
    EXPECT_NE(nullptr, stmt->ard()->getRec(0));
    // getRec(0) hands back the default record without raising the count above 5.
    EXPECT_EQ(5, count(stmt->ard()));

    // Descriptor functions do not create records beyond the count.
    EXPECT_EQ(SQL_ERROR, stmt->apd()->sqlSetDescField(5, SQL_DESC_DATA_PTR, &buffer, 0));
    // The failure is posted on the descriptor rather than thrown, and the empty APD gains no
    // record.
    EXPECT_EQ(Error(u"42S22", u"Column not found"), postedError(*stmt->apd()));
    EXPECT_EQ(0, count(stmt->apd()));
    // A negative record number gets 07009, not the 42S22 used for a record past the count.
    EXPECT_EQ(SQL_ERROR, stmt->ard()->sqlGetDescField(-1, SQL_DESC_TYPE, &buffer, 0, nullptr));
    EXPECT_EQ(u"07009", postedError(*stmt->ard()).first);

    // Record numbers beyond a signed 16-bit count are refused before anything is built.
    EXPECT_EQ(u"07009", thrownError([&] { stmt->apd()->getRec(40000); }).first);
    // Here getRec throws instead of posting; 40000 exceeds 32767, and the APD still holds no
    // record afterwards.
    EXPECT_EQ(0, stmt->apd()->recordCount());
}

TEST_F(Descriptors, PushClearAndTruncate) {
    OdbcIrd* ird = stmt->ird();
    // pushDescRec accepts both a raw pointer and a unique_ptr, and each call appends one record.
    EXPECT_EQ(SQL_SUCCESS, ird->pushDescRec(new OdbcDescRec(ird)));
    EXPECT_EQ(SQL_SUCCESS, ird->pushDescRec(std::make_unique<OdbcDescRec>(ird)));
    EXPECT_EQ(2, count(ird));
    // A null record is thrown as HY009 rather than returned as SQL_ERROR.
    EXPECT_EQ(Error(u"HY009", u"hDescRec is NULL!"), thrownError([&] { ird->pushDescRec(nullptr); }));
    ird->truncateRecords(1);  // smaller than the count: nothing happens
    EXPECT_EQ(2, count(ird));
    // Of the three calls, only this one, whose argument equals the current count of 2, removes a
    // record and leaves 1.
    ird->truncateRecords(2);
    EXPECT_EQ(1, count(ird));
    ird->truncateRecords(5);  // beyond the count: nothing happens
    EXPECT_EQ(1, ird->recordCount());
    // clearRecords empties the list, so the header count reads 0.
    ird->clearRecords();
    EXPECT_EQ(0, count(ird));
    // Record 0 is usable again after the records were cleared.
    OdbcDescRec* defaultRecord = ird->getRec(0);
    ASSERT_NE(nullptr, defaultRecord);
    // The recreated default record starts with concise type 0.
    EXPECT_EQ(0, defaultRecord->number(SQL_DESC_CONCISE_TYPE));
}

TEST_F(Descriptors, HeadersFollowStatementAttributes) {
    // The row array size is copied into both row descriptors, ARD and IRD, while the APD keeps its
    // initial size of 1.
    setStatementAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 10);
    EXPECT_EQ(10u, header(stmt->ard(), SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(10u, header(stmt->ird(), SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(1u, header(stmt->apd(), SQL_DESC_ARRAY_SIZE));
    // The parameter set size goes to the two parameter descriptors, APD and IPD.
    setStatementAttribute(SQL_ATTR_PARAMSET_SIZE, 4);
    EXPECT_EQ(4u, header(stmt->apd(), SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(4u, header(stmt->ipd(), SQL_DESC_ARRAY_SIZE));
    SQLUSMALLINT statuses[10];
    // The ARD keeps the status array's address as an integer in its array status header.
    setStatementPointer(SQL_ATTR_ROW_STATUS_PTR, statuses);
    EXPECT_EQ(reinterpret_cast<SQLULEN>(statuses), header(stmt->ard(), SQL_DESC_ARRAY_STATUS_PTR));
    EXPECT_EQ(1u, header(stmt->ard(), SQL_DESC_ALLOC_TYPE));

    // Setting the array size through a parameter descriptor sets the parameter set size.
    EXPECT_EQ(SQL_SUCCESS,
              stmt->apd()->sqlSetDescField(0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(7), 0));
    // A write through the APD header updates the statement attribute, and through that the IPD, so
    // all three read 7.
    EXPECT_EQ(7u, statementAttribute(SQL_ATTR_PARAMSET_SIZE));
    EXPECT_EQ(7u, header(stmt->ipd(), SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(7u, header(stmt->apd(), SQL_DESC_ARRAY_SIZE));
    // Through a row descriptor it is the row array size; the parameter set size stays.
    EXPECT_EQ(SQL_SUCCESS,
              stmt->ard()->sqlSetDescField(0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
    // The IRD follows the new row array size of 3, while the parameter set size keeps the 7 set
    // above.
    EXPECT_EQ(3u, statementAttribute(SQL_ATTR_ROW_ARRAY_SIZE));
    EXPECT_EQ(3u, header(stmt->ird(), SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(7u, statementAttribute(SQL_ATTR_PARAMSET_SIZE));
    // An explicitly allocated descriptor changes no statement.
    OdbcDesc explicitDesc(&conn, stmt);
    EXPECT_EQ(SQL_SUCCESS,
              explicitDesc.sqlSetDescField(0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(9), 0));
    // The explicit descriptor holds 9 in its own header, while the statement attributes still read
    // 7 and 3.
    EXPECT_EQ(9u, header(&explicitDesc, SQL_DESC_ARRAY_SIZE));
    EXPECT_EQ(7u, statementAttribute(SQL_ATTR_PARAMSET_SIZE));
    EXPECT_EQ(3u, statementAttribute(SQL_ATTR_ROW_ARRAY_SIZE));
}

TEST_F(Descriptors, FieldAccessByStatementAttributePerKind) {
    OdbcDesc explicitDesc(&conn, stmt);
    OdbcDesc* all[] = {stmt->ard(), stmt->apd(), stmt->ird(), stmt->ipd(), &explicitDesc};
    // Each descriptor gets distinct header values, so the value read back names the field that a
    // statement attribute maps to: 11 array size, 21 array status, 31 rows processed, 41 bind
    // offset, 51 bind type.
    for (OdbcDesc* desc : all) {
        OdbcAttribute& h = desc->attributes();
        h[SQL_DESC_ARRAY_SIZE].setValue(11);
        h[SQL_DESC_ARRAY_STATUS_PTR].setValue(21);
        h[SQL_DESC_ROWS_PROCESSED_PTR].setValue(31);
        h[SQL_DESC_BIND_OFFSET_PTR].setValue(41);
        h[SQL_DESC_BIND_TYPE].setValue(51);
    }
    // One case: a descriptor, a statement attribute passed to getField as a field identifier, and
    // the header value it should resolve to.
    struct Row {
        OdbcDesc* desc;
        SQLINTEGER id;
        SQLULEN expected;
    };
    // The mapping depends on the kind. On the IPD and IRD the operation pointer attributes resolve
    // to the array status field, and the explicit descriptor accepts attributes of both parameter
    // and row kinds.
    const Row rows[] = {
        {stmt->apd(), SQL_ATTR_PARAM_BIND_OFFSET_PTR, 41},
        {stmt->apd(), SQL_ATTR_PARAM_STATUS_PTR, 21},
        {stmt->apd(), SQL_ATTR_PARAMS_PROCESSED_PTR, 31},
        {stmt->apd(), SQL_ATTR_PARAMSET_SIZE, 11},
        {stmt->ard(), SQL_ATTR_ROW_STATUS_PTR, 21},
        {stmt->ard(), SQL_ATTR_ROWS_FETCHED_PTR, 31},
        {stmt->ard(), SQL_ATTR_ROW_ARRAY_SIZE, 11},
        {stmt->ard(), SQL_ATTR_ROW_BIND_OFFSET_PTR, 41},
        {stmt->ipd(), SQL_ATTR_PARAM_OPERATION_PTR, 21},
        {stmt->ipd(), SQL_ATTR_PARAMSET_SIZE, 11},
        {stmt->ird(), SQL_ATTR_ROW_OPERATION_PTR, 21},
        {stmt->ird(), SQL_ATTR_ROWS_FETCHED_PTR, 31},
        {&explicitDesc, SQL_ATTR_PARAM_OPERATION_PTR, 21},
        {&explicitDesc, SQL_ATTR_ROWS_FETCHED_PTR, 31},
        {&explicitDesc, SQL_ATTR_PARAMSET_SIZE, 11},
        // Outside a kind's table the identifier is a field identifier: 20 is SQL_DESC_ARRAY_SIZE for the ARD.
        {stmt->ard(), SQL_ATTR_PARAM_STATUS_PTR, 11},
    };
    for (const Row& row : rows) {
        SQLULEN value = 0;
        // getField writes through the pointer; its return value is ignored here, and only the
        // written value is checked.
        row.desc->getField(row.id, &value);
        EXPECT_EQ(row.expected, value) << row.desc->kindName() << " " << row.id;
    }
    SQLINTEGER bindType = 0;
    // On the IRD, SQL_ATTR_ROW_BIND_TYPE reads the bind type header set to 51 above.
    stmt->ird()->getField(SQL_ATTR_ROW_BIND_TYPE, &bindType);
    EXPECT_EQ(51, bindType);
    // setField with the same identifier writes that header, which bindType() then reports as 24.
    stmt->ird()->setField(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(24));
    EXPECT_EQ(24, stmt->ird()->bindType());

    // Failures of getField and setField are thrown, not posted: HY091 for an unknown identifier,
    // and HY009 for a null output pointer, an APD write to SQL_DESC_COUNT and a null
    // statement-attribute pointer.
    SQLULEN out = 0;
    EXPECT_EQ(Error(u"HY091", u"Invalid descriptor field identifier"),
              thrownError([&] { explicitDesc.getField(9999, &out); }));
    EXPECT_EQ(Error(u"HY009", u"ptr is NULL!"),
              thrownError([&] { explicitDesc.getField(SQL_DESC_COUNT, nullptr); }));
    EXPECT_EQ(Error(u"HY009", u"unknow of APD field"),
              thrownError([&] { stmt->apd()->setField(SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(1)); }));
    EXPECT_EQ(Error(u"HY009", u"Pointer to Attribute is invalid"),
              thrownError([&] { stmt->apd()->getField(SQL_ATTR_PARAMSET_SIZE, nullptr); }));
    EXPECT_EQ(Error(u"HY009", u"cannot set Null pointer to APD field "),
              thrownError([&] { stmt->ard()->setField(SQL_ATTR_ROW_STATUS_PTR, nullptr); }));
}

TEST_F(Descriptors, DescFieldsOfRecords) {
    SQLINTEGER buffer = 0;
    SQLLEN indicator = 0;
    OdbcArd* ard = stmt->ard();
    // Binding SQL_C_SLONG sets the concise type and an octet length of 4 bytes for record 2.
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(2, SQL_C_SLONG, &buffer, 0, &indicator));
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQL_SUCCESS, ard->sqlGetDescField(2, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr));
    EXPECT_EQ(SQL_C_SLONG, type);
    SQLLEN octetLength = 0;
    EXPECT_EQ(SQL_SUCCESS, ard->sqlGetDescField(2, SQL_DESC_OCTET_LENGTH, &octetLength, 0, nullptr));
    EXPECT_EQ(4, octetLength);

    char16_t name[] = u"abc";
    // SQL_NTS makes the name length come from the terminator.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlSetDescField(2, SQL_DESC_NAME, name, SQL_NTS));
    char16_t read[8] = {};
    SQLINTEGER length = 0;
    // The reported length is in bytes: three UTF-16 characters give 6. sqlGetDescRec below counts
    // characters instead.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlGetDescField(2, SQL_DESC_NAME, read, sizeof(read), &length));
    EXPECT_EQ(u"abc", std::u16string(read));
    EXPECT_EQ(6, length);

    // A field that is not in the list is read as success without touching the buffer.
    char16_t untouched[4] = {u'x', 0, 0, 0};
    // An empty length pointer is accepted, and the buffer keeps its 'x'.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlGetDescField(2, SQL_DESC_ROWVER, untouched, sizeof(untouched), nullptr));
    EXPECT_EQ(u'x', untouched[0]);
    // Writing the same unlisted field fails and posts HY092, unlike the read.
    EXPECT_EQ(SQL_ERROR, ard->sqlSetDescField(2, SQL_DESC_ROWVER, name, SQL_NTS));
    EXPECT_EQ(Error(u"HY092", u"Couldn't find such attribute identifier"), postedError(*ard));

    // SQL_DESC_COUNT may be written; the records stay.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlSetDescField(0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(1), 0));
    // The header count drops to 1, while the two records built by the bind remain stored.
    EXPECT_EQ(1, count(ard));
    EXPECT_EQ(2, ard->recordCount());
}

TEST_F(Descriptors, DescRecRoundTrip) {
    OdbcArd* ard = stmt->ard();
    char buffer[16];
    SQLLEN length = 0;
    SQLLEN indicator = 0;
    // Binding column 1 creates the only record, so the later calls on records 2 and 3 fail.
    ASSERT_EQ(SQL_SUCCESS, ard->sqlBindColumn(1, SQL_C_CHAR, buffer, sizeof(buffer), &indicator));
    // The arguments are type, subtype, octet length, precision, scale, then the data, length and
    // indicator pointers.
    EXPECT_EQ(SQL_SUCCESS,
              ard->sqlSetDescRec(1, SQL_DATETIME, SQL_CODE_TIMESTAMP, 16, 3, 1, buffer, &length, &indicator));
    char16_t name[8] = {u'x'};
    SQLSMALLINT nameLength = -1, type = 0, subType = 0, precision = 0, scale = 0, nullable = -1;
    SQLLEN octetLength = 0;
    // The record has no name yet, so nameLength comes back 0; nullable reads 0 for this ARD
    // record.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlGetDescRec(1, sqlw(name), sizeof(name), &nameLength, &type, &subType,
                                              &octetLength, &precision, &scale, &nullable));
    EXPECT_EQ(0, nameLength);
    EXPECT_EQ(SQL_DATETIME, type);
    EXPECT_EQ(SQL_CODE_TIMESTAMP, subType);
    EXPECT_EQ(16, octetLength);
    EXPECT_EQ(3, precision);
    EXPECT_EQ(1, scale);
    EXPECT_EQ(0, nullable);
    // The three pointers are stored as given, so they compare equal to the caller's addresses.
    OdbcDescRec* record = ard->getRec(1);
    EXPECT_EQ(buffer, record->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(&length, record->pointer(SQL_DESC_OCTET_LENGTH_PTR));
    EXPECT_EQ(&indicator, record->pointer(SQL_DESC_INDICATOR_PTR));

    // For other types the subtype repeats the type.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlSetDescRec(1, SQL_INTEGER, 5, 4, 0, 0, buffer, nullptr, nullptr));
    EXPECT_EQ(SQL_SUCCESS, ard->sqlGetDescRec(1, nullptr, 0, nullptr, &type, &subType, nullptr, nullptr,
                                              nullptr, nullptr));
    EXPECT_EQ(SQL_INTEGER, subType);
    // Record 2 was never built, so the read posts 42S22.
    EXPECT_EQ(SQL_ERROR,
              ard->sqlGetDescRec(2, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Error(u"42S22", u"Column not found"), postedError(*ard));
    // sqlSetDescRec does not create record 3 either; it returns SQL_ERROR.
    EXPECT_EQ(SQL_ERROR, ard->sqlSetDescRec(3, SQL_INTEGER, 0, 4, 0, 0, buffer, nullptr, nullptr));

    // The name's buffer and length count characters.
    ard->getRec(1)->setText(SQL_DESC_NAME, u"col");
    // A buffer of 4 characters, 8 bytes, holds "col" and its terminator; nameLength is 3
    // characters, not 6 bytes.
    EXPECT_EQ(SQL_SUCCESS, ard->sqlGetDescRec(1, sqlw(name), 4, &nameLength, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr));
    EXPECT_EQ(u"col", std::u16string(name));
    EXPECT_EQ(3, nameLength);
}

TEST_F(Descriptors, CopyIsIndependentOfItsSource) {
    int data = 0;
    // The source is on the heap so it can be deleted before the checks, which shows the copy keeps
    // nothing pointing into it.
    auto* source = new OdbcDesc(&conn, stmt);
    ASSERT_EQ(SQL_SUCCESS, source->allocate());
    // getRec on records 1 to 3 builds them, so the source holds three records.
    source->getRec(1)->setNumber(SQL_DESC_CONCISE_TYPE, SQL_C_SLONG);
    source->getRec(2)->setText(SQL_DESC_NAME, u"n2");
    source->getRec(2)->appendPutData("xyz", 3);
    source->getRec(2)->setSupplied(true);
    // A record whose data and length point at its own put-data buffers (as data-at-execution leaves it).
    source->getRec(2)->setPointer(SQL_DESC_DATA_PTR, source->getRec(2)->putDataBuffer());
    source->getRec(2)->setPointer(SQL_DESC_INDICATOR_PTR, source->getRec(2)->putDataSizePtr());
    // Record 3's data pointer and translator source both point at a caller variable, which the
    // copy must keep unchanged.
    source->getRec(3)->setPointer(SQL_DESC_DATA_PTR, &data);
    source->getRec(3)->translator().setSource(&data, 4);
    ASSERT_EQ(SQL_SUCCESS,
              source->sqlSetDescField(0, SQL_DESC_BIND_TYPE, reinterpret_cast<SQLPOINTER>(24), 0));

    OdbcArd* target = stmt->ard();
    SQLLEN indicator = 0;
    // The target starts with five bound records; after the copy it holds three, so the source's
    // records replace its own.
    ASSERT_EQ(SQL_SUCCESS, target->sqlBindColumn(5, SQL_C_SLONG, &data, 0, &indicator));
    target->copyFrom(*source);
    OdbcDescRec* sourcePutData = source->getRec(2);
    // This address is kept only to compare against; nothing reads it after the delete.
    const unsigned char* sourceBytes = sourcePutData->putDataBuffer();
    delete source;

    EXPECT_EQ(3, count(target));
    EXPECT_EQ(24, target->bindType());
    EXPECT_EQ(SQL_C_SLONG, target->getRec(1)->number(SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(u"n2", target->getRec(2)->text(SQL_DESC_NAME));
    EXPECT_EQ(&data, target->getRec(3)->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(&data, target->getRec(3)->translator().sourcePointer());
    // The translator's source pointer carries over, but its local buffer does not and reads null.
    EXPECT_EQ(nullptr, target->getRec(3)->translator().localBuffer());
    OdbcDescRec* copied = target->getRec(2);
    EXPECT_TRUE(copied->supplied());
    EXPECT_FALSE(target->getRec(1)->supplied());
    EXPECT_EQ(3, copied->putDataSize());
    // The put-data bytes go into a new buffer of the copy. The data and indicator pointers move
    // from the source's buffers to the copy's own, so they stay valid after the source is gone.
    EXPECT_NE(sourceBytes, copied->putDataBuffer());
    // Reading the copy as a C string relies on a terminator after the three bytes.
    EXPECT_EQ(std::string("xyz"), std::string(reinterpret_cast<char*>(copied->putDataBuffer())));
    EXPECT_EQ(copied->putDataBuffer(), copied->pointer(SQL_DESC_DATA_PTR));
    EXPECT_EQ(copied->putDataSizePtr(), copied->pointer(SQL_DESC_INDICATOR_PTR));
    // Copied records report the target as their parent.
    EXPECT_EQ(target, copied->parentDesc());
    // The target stays what it was: the statement's ARD.
    EXPECT_EQ(DESC_ARD, target->kind());
    EXPECT_FALSE(target->isExplicit());
    EXPECT_EQ(stmt, target->stmt());

    // Copying a descriptor onto itself keeps its three records.
    target->copyFrom(*target);
    EXPECT_EQ(3, count(target));
}

TEST_F(Descriptors, ArrayStatus) {
    OdbcArd* ard = stmt->ard();
    setStatementAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 5);
    // Without a status array nothing is written.
    ard->setArrayStatus(5, std::vector<SQLSMALLINT>{0});
    ard->setArrayStatus(1, SQL_ROW_UPDATED);

    // Six slots for five rows: the sixth stays 99, which shows that nothing is written past the
    // row array size.
    SQLUSMALLINT statuses[6] = {99, 99, 99, 99, 99, 99};
    SQLULEN fetched = 99;
    setStatementPointer(SQL_ATTR_ROW_STATUS_PTR, statuses);
    setStatementPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
    // Return codes are mapped: 0 stays 0, 100 becomes 3 and -1 becomes 5. Rows 3 and 4, past the
    // end of the vector but within totalRows 5, get 3.
    ard->setArrayStatus(5, std::vector<SQLSMALLINT>{0, 100, -1});
    EXPECT_EQ((std::vector<SQLUSMALLINT>{0, 3, 5, 3, 3, 99}),
              std::vector<SQLUSMALLINT>(statuses, statuses + 6));
    // With totalRows 3: 6 stays 6, 1 becomes 5 and row 2, past the vector, gets 3. Rows 3 and 4
    // read the same 3 as before, so this call does not show whether rows past totalRows are
    // written.
    ard->setArrayStatus(3, std::vector<SQLSMALLINT>{6, 1});
    EXPECT_EQ((std::vector<SQLUSMALLINT>{6, 5, 3, 3, 3}), std::vector<SQLUSMALLINT>(statuses, statuses + 5));
    // A totalRows above the row array size of 5 throws HY000, even with an empty vector.
    EXPECT_EQ(Error(u"HY000", u"totalRows > actual array size"),
              thrownError([&] { ard->setArrayStatus(6, std::vector<SQLSMALLINT>{}); }));

    // The single-row overload stores the status as given.
    ard->setArrayStatus(2, SQL_ROW_UPDATED);
    EXPECT_EQ(SQL_ROW_UPDATED, statuses[2]);
    // Valid row numbers are 0 to 4; both 5 and -1 throw.
    EXPECT_EQ(Error(u"HY000", u"rowNum < actual array size"),
              thrownError([&] { ard->setArrayStatus(5, 0); }));
    EXPECT_EQ(Error(u"HY000", u"rowNum < actual array size"),
              thrownError([&] { ard->setArrayStatus(-1, 0); }));

    // reportFetchedRows stores 3 through the rows fetched pointer and maps the codes over five
    // rows as above: 1 becomes 5, and rows 3 and 4 get 3.
    ard->reportFetchedRows(3, 5, {0, 0, 1});
    EXPECT_EQ(3u, fetched);
    EXPECT_EQ((std::vector<SQLUSMALLINT>{0, 0, 5, 3, 3}), std::vector<SQLUSMALLINT>(statuses, statuses + 5));
}

TEST_F(Descriptors, ExplicitAllocation) {
    OdbcDesc withoutConnection(nullptr);
    // allocate checks the connection first, then the statement, and posts HY009 naming the first
    // one missing.
    EXPECT_EQ(SQL_ERROR, withoutConnection.allocate());
    EXPECT_EQ(Error(u"HY009", u"pConn is NULL!"), postedError(withoutConnection));
    OdbcDesc withoutStatement(&conn);
    EXPECT_EQ(SQL_ERROR, withoutStatement.allocate());
    EXPECT_EQ(Error(u"HY009", u"pStmt is NULL!"), postedError(withoutStatement));
    OdbcDesc allocated(&conn, stmt);
    EXPECT_EQ(SQL_SUCCESS, allocated.allocate());
    // An explicitly allocated descriptor starts as an ARD and is marked explicit.
    EXPECT_EQ(DESC_ARD, allocated.kind());
    EXPECT_TRUE(allocated.isExplicit());
    EXPECT_EQ(1u, header(&allocated, SQL_DESC_ALLOC_TYPE));
    EXPECT_EQ(1u, header(&allocated, SQL_DESC_ARRAY_SIZE));
    EXPECT_STREQ("ARD", stmt->ard()->kindName());
    EXPECT_STREQ("APD", stmt->apd()->kindName());
    EXPECT_STREQ("IRD", stmt->ird()->kindName());
    EXPECT_STREQ("IPD", stmt->ipd()->kindName());
    // allocate also succeeds on an implicit descriptor such as the IPD.
    EXPECT_EQ(SQL_SUCCESS, stmt->ipd()->allocate());
}

// Expected ODBC SQL type of each HiveType 0..25.
TEST_F(Descriptors, FillDataFromEveryHiveType) {
    OdbcIrd* ird = stmt->ird();
    // Every one of the 26 types gets a column with configured length 300 and qualifiers for
    // character length 40, precision 12 and scale 4, so every size rule has its input.
    for (int hiveType = 0; hiveType <= 25; ++hiveType) {
        HiveColumnDesc column("c" + std::to_string(hiveType), static_cast<HiveType>(hiveType), 300);
        column.setTypeQualifier("characterMaximumLength", 40);
        column.setTypeQualifier("precision", 12);
        column.setTypeQualifier("scale", 4);
        auto record = std::make_unique<OdbcDescRec>(ird);
        ASSERT_EQ(SQL_SUCCESS, record->fillData(&column));
        // Records are pushed in loop order after record 0, the default record, so type n lands at
        // record n + 1.
        ASSERT_EQ(SQL_SUCCESS, ird->pushDescRec(std::move(record)));
        OdbcDescRec* r = ird->getRec(static_cast<SQLULEN>(hiveType + 1));
        SCOPED_TRACE("HiveType " + std::to_string(hiveType));
        // Every field comes from the type table.
        const TypeMetadata type = typeMetadata(column);
        EXPECT_EQ(type.conciseType, r->number(SQL_DESC_CONCISE_TYPE));
        EXPECT_EQ(type.verboseType, r->number(SQL_DESC_TYPE));
        EXPECT_EQ(type.intervalCode, r->number(SQL_DESC_DATETIME_INTERVAL_CODE));
        EXPECT_EQ(type.displaySize, r->number(SQL_DESC_DISPLAY_SIZE));
        EXPECT_EQ(type.columnSize, r->number(SQL_DESC_LENGTH));
        EXPECT_EQ(type.octetLength, r->number(SQL_DESC_OCTET_LENGTH));
        EXPECT_EQ(type.octetLength, r->number(SQL_COLUMN_LENGTH));
        EXPECT_EQ(type.precision, r->number(SQL_DESC_PRECISION));
        EXPECT_EQ(type.columnSize, r->number(SQL_COLUMN_PRECISION));
        EXPECT_EQ(type.scale, r->number(SQL_DESC_SCALE));
        EXPECT_EQ(type.decimalDigits, r->number(SQL_COLUMN_SCALE));
        EXPECT_EQ(WString(type.typeName), r->text(SQL_DESC_TYPE_NAME));
        // These values are the same for every type.
        EXPECT_EQ(1, r->number(SQL_DESC_NULLABLE));
        EXPECT_EQ(0, r->number(SQL_DESC_CASE_SENSITIVE));
        EXPECT_EQ(SQL_PRED_SEARCHABLE, r->number(SQL_DESC_SEARCHABLE));
        EXPECT_EQ(0, r->number(SQL_DESC_UNNAMED));
        EXPECT_LT(0, r->number(SQL_DESC_OCTET_LENGTH));
        // The column name is copied into all four name fields.
        for (SQLINTEGER field : {SQL_DESC_NAME, SQL_DESC_BASE_COLUMN_NAME, SQL_COLUMN_NAME, SQL_DESC_LABEL}) {
            EXPECT_EQ(column.getColumnNameW(), r->text(field));
        }
    }
    // One record per type, with none lost or merged.
    EXPECT_EQ(26, count(ird));
    // ODBC's sizes: exact numbers in digits, date and time types as SQL_DATETIME with their subcodes.
    EXPECT_EQ(10, ird->getRec(HT_INT + 1)->number(SQL_DESC_LENGTH));
    EXPECT_EQ(SQL_REAL, ird->getRec(HT_FLOAT + 1)->number(SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(7, ird->getRec(HT_FLOAT + 1)->number(SQL_DESC_LENGTH));
    EXPECT_EQ(29, ird->getRec(HT_TIMESTAMP + 1)->number(SQL_DESC_LENGTH));
    EXPECT_EQ(9, ird->getRec(HT_TIMESTAMP + 1)->number(SQL_DESC_PRECISION));
    EXPECT_EQ(SQL_DATETIME, ird->getRec(HT_TIME + 1)->number(SQL_DESC_TYPE));
    EXPECT_EQ(SQL_CODE_TIME, ird->getRec(HT_TIME + 1)->number(SQL_DESC_DATETIME_INTERVAL_CODE));
    EXPECT_EQ(40, ird->getRec(HT_CHAR + 1)->number(SQL_DESC_LENGTH));
    // Sizes follow the type: a decimal's precision, a string's configured length, a varchar's qualifier.
    EXPECT_EQ(12, ird->getRec(HT_DECIMAL + 1)->number(SQL_DESC_LENGTH));
    EXPECT_EQ(300, ird->getRec(HT_STRING + 1)->number(SQL_DESC_LENGTH));
    EXPECT_EQ(40, ird->getRec(HT_VARCHAR + 1)->number(SQL_DESC_DISPLAY_SIZE));
    // Octet lengths hold a value in its default C type: UTF-8 text of up to four bytes a character.
    EXPECT_EQ(160, ird->getRec(HT_VARCHAR + 1)->number(SQL_DESC_OCTET_LENGTH));
    // The string's 1200 is its configured length of 300 times four, and the varchar's 160 is its
    // qualifier of 40 times four.
    EXPECT_EQ(1200, ird->getRec(HT_STRING + 1)->number(SQL_DESC_OCTET_LENGTH));
    // The decimal's 14 is two more than its precision of 12.
    EXPECT_EQ(14, ird->getRec(HT_DECIMAL + 1)->number(SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(4, ird->getRec(HT_INT + 1)->number(SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(8, ird->getRec(HT_BIGINT + 1)->number(SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(16, ird->getRec(HT_TIMESTAMP + 1)->number(SQL_DESC_OCTET_LENGTH));

    // An empty name marks the record as unnamed.
    HiveColumnDesc unnamed("", HT_INT);
    OdbcDescRec record(ird);
    record.fillData(&unnamed);
    EXPECT_EQ(1, record.number(SQL_DESC_UNNAMED));
    // A null column is thrown as HY009 rather than returned.
    EXPECT_EQ(Error(u"HY009", u"column descriptor is NULL"), thrownError([&] { record.fillData(nullptr); }));
}

}  // namespace
