/*
 * Tests HiveRowSets, which holds one fetched block with its schema and copies cells out either in
 * bulk through getALLFieldsAsRawData or one field at a time through getFieldAsCString. reset
 * installs the schema and block, and setPosition then marks the end of the rows a read covers, so
 * a bulk read of n rows takes the n rows ending there. The cases cover null bitmaps, growth of
 * too-small text cells, binary and numeric encodings, argument checks, storage kinds, and the
 * shape check of a block against its schema.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HiveClient2/HiveRowSets.h"
#include "RowSetFixtures.h"

using namespace rowset_fixtures;

namespace {

// Output tables filled by a bulk read, indexed [row][column], plus the error record for its
// message.
struct Cells {
    HiveDataCells data;
    HiveLengthCells lengths;
    HiveNullCells nulls;
    HiveReturnCells codes;
    _hive_err_info err{};
};

// Passes the full message capacity so error text is not cut.
HiveReturn readAll(HiveRowSets& rows, size_t rowCount, size_t columnCount, Cells& cells,
                   const std::vector<size_t>& bufferLengths) {
    return rows.getALLFieldsAsRawData(rowCount, columnCount, cells.data, bufferLengths, cells.lengths,
                                      cells.nulls, cells.codes, &cells.err, sizeof cells.err.message);
}

TEST(RowSetsTest, UnequalColumnsCountTheLongestAndShortColumnsEndWithNoMoreData) {
    HiveRowSets rows;
    rows.reset({columnOf("n", cli::TTypeId::INT_TYPE), columnOf("s", cli::TTypeId::STRING_TYPE)},
               rowSetOf({ints({1, 2, 3}), strings({"only"})}));
    // The row count is the longest column's length, 3, not the shortest.
    ASSERT_EQ(rows.rowCount(), 3u);
    rows.setPosition(3);
    Cells cells;
    ASSERT_EQ(readAll(rows, 3, 2, cells, {4, 100}), HIVE_SUCCESS);
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(cells.codes[r][0], HIVE_SUCCESS);
        int32_t value;
        std::memcpy(&value, cells.data[r][0].data(), 4);
        EXPECT_EQ(value, static_cast<int32_t>(r + 1));
        EXPECT_EQ(cells.lengths[r][0], 4);
    }
    EXPECT_EQ(cells.codes[0][1], HIVE_SUCCESS);
    EXPECT_STREQ(cells.data[0][1].data(), "only");
    // Rows past the end of the one-value string column get HIVE_NO_MORE_DATA for that cell, while
    // the int column still succeeds.
    EXPECT_EQ(cells.codes[1][1], HIVE_NO_MORE_DATA);
    EXPECT_EQ(cells.codes[2][1], HIVE_NO_MORE_DATA);
}

TEST(RowSetsTest, NullBitmapIsReadLeastSignificantBitFirst) {
    // 0x05 sets bits 0 and 2, so rows 0 and 2 are null and row 1 is not.
    const std::string nulls(1, '\x05');
    EXPECT_TRUE(HiveRowSets::isNullAt(nulls, 0));
    EXPECT_FALSE(HiveRowSets::isNullAt(nulls, 1));
    EXPECT_TRUE(HiveRowSets::isNullAt(nulls, 2));
    EXPECT_FALSE(HiveRowSets::isNullAt(nulls, 9));  // beyond the bitmap

    HiveRowSets rows;
    rows.reset({columnOf("s", cli::TTypeId::STRING_TYPE)}, rowSetOf({strings({"a", "b", "c"}, nulls)}));
    rows.setPosition(3);
    Cells cells;
    ASSERT_EQ(readAll(rows, 3, 1, cells, {10}), HIVE_SUCCESS);
    EXPECT_EQ(cells.nulls[0][0], 1);
    EXPECT_EQ(cells.nulls[1][0], 0);
    EXPECT_EQ(cells.nulls[2][0], 1);
}

TEST(RowSetsTest, LongTextGrowsItsCellAndReportsTruncationAgainstTheBufferLength) {
    const std::string longText(150, 'x');
    HiveRowSets rows;
    rows.reset({columnOf("s", cli::TTypeId::STRING_TYPE)}, rowSetOf({strings({longText, "short"})}));
    rows.setPosition(1);
    Cells cells;
    // The 100-byte buffer length only decides the return code. The cell grows to hold all 150
    // characters and the terminator, and the code becomes SUCCESS_WITH_MORE_DATA because 150 >
    // 100.
    ASSERT_EQ(readAll(rows, 1, 1, cells, {100}), HIVE_SUCCESS);
    ASSERT_GE(cells.data[0][0].size(), 151u);
    EXPECT_EQ(std::string(cells.data[0][0].data()), longText);
    EXPECT_EQ(cells.lengths[0][0], 150);
    EXPECT_EQ(cells.codes[0][0], HIVE_SUCCESS_WITH_MORE_DATA);

    // The next block reuses the caller's cell: no new allocation for a value that fits.
    const char* cell = cells.data[0][0].data();
    // Position 2 with one row reads the second value, "short".
    rows.setPosition(2);
    ASSERT_EQ(readAll(rows, 1, 1, cells, {100}), HIVE_SUCCESS);
    EXPECT_EQ(cells.data[0][0].data(), cell);
    EXPECT_STREQ(cells.data[0][0].data(), "short");
    EXPECT_EQ(cells.lengths[0][0], 5);
    EXPECT_EQ(cells.codes[0][0], HIVE_SUCCESS);
}

TEST(RowSetsTest, BinaryKeepsZeroBytesAndComparesTwiceTheBufferLength) {
    const std::string withZero("ab\0cd", 5);
    HiveRowSets rows;
    rows.reset({columnOf("b", cli::TTypeId::BINARY_TYPE), columnOf("s", cli::TTypeId::STRING_TYPE)},
               rowSetOf({binaries({withZero, std::string(60, 'b'), std::string(120, 'b')}),
                         strings({withZero, "", ""})}));
    rows.setPosition(3);
    Cells cells;
    ASSERT_EQ(readAll(rows, 3, 2, cells, {100, 100}), HIVE_SUCCESS);
    // Binary cells are raw bytes with no terminator, so the 5 bytes are compared by length.
    EXPECT_EQ(std::string(cells.data[0][0].data(), 5), withZero);
    EXPECT_EQ(cells.lengths[0][0], 5);
    // Text stops at the zero byte but reports the value's full length.
    EXPECT_STREQ(cells.data[0][1].data(), "ab");
    EXPECT_EQ(cells.lengths[0][1], 5);
    EXPECT_EQ(cells.codes[1][0], HIVE_SUCCESS);  // 60 <= 2 * 100
    EXPECT_EQ(cells.codes[2][0], HIVE_SUCCESS);  // 120 <= 2 * 100
    Cells narrow;
    // Only the first column is read here. With 50 the limit is 100, so the 60-byte value fits and
    // the 120-byte one is flagged.
    ASSERT_EQ(readAll(rows, 3, 1, narrow, {50}), HIVE_SUCCESS);
    EXPECT_EQ(narrow.codes[1][0], HIVE_SUCCESS);
    EXPECT_EQ(narrow.codes[2][0], HIVE_SUCCESS_WITH_MORE_DATA);  // 120 > 2 * 50
}

TEST(RowSetsTest, NumbersAreDeliveredAsRawMachineBytes) {
    cli::TColumn flags, tiny, small, big;
    flags.__set_boolVal(cli::TBoolColumn());
    flags.boolVal.values = {true};
    tiny.__set_byteVal(cli::TByteColumn());
    tiny.byteVal.values = {-5};
    small.__set_i16Val(cli::TI16Column());
    small.i16Val.values = {-300};
    big.__set_i64Val(cli::TI64Column());
    big.i64Val.values = {-5000000000LL};
    HiveRowSets rows;
    // The float column arrives as doubles and is delivered as 8 bytes.
    rows.reset({columnOf("d", cli::TTypeId::DOUBLE_TYPE), columnOf("f", cli::TTypeId::FLOAT_TYPE),
                columnOf("b", cli::TTypeId::BOOLEAN_TYPE), columnOf("t", cli::TTypeId::TINYINT_TYPE),
                columnOf("s", cli::TTypeId::SMALLINT_TYPE), columnOf("l", cli::TTypeId::BIGINT_TYPE)},
               rowSetOf({doubles({2.5}), doubles({-0.25}), flags, tiny, small, big}));
    rows.setPosition(1);
    Cells cells;
    ASSERT_EQ(readAll(rows, 1, 6, cells, {8, 8, 8, 8, 8, 8}), HIVE_SUCCESS);
    double d;
    std::memcpy(&d, cells.data[0][0].data(), 8);
    EXPECT_EQ(d, 2.5);
    std::memcpy(&d, cells.data[0][1].data(), 8);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(cells.data[0][2][0], 1);
    EXPECT_EQ(static_cast<int8_t>(cells.data[0][3][0]), -5);
    int16_t s;
    std::memcpy(&s, cells.data[0][4].data(), 2);
    EXPECT_EQ(s, -300);
    int64_t l;
    std::memcpy(&l, cells.data[0][5].data(), 8);
    EXPECT_EQ(l, -5000000000LL);
    // Lengths are the natural width of each type, regardless of the 8-byte buffers offered.
    const std::vector<int64_t> sizes = {8, 8, 1, 1, 2, 8};
    for (size_t c = 0; c < sizes.size(); ++c) EXPECT_EQ(cells.lengths[0][c], sizes[c]) << "column " << c;
}

TEST(RowSetsTest, BulkReadChecksItsArgumentsInOrder) {
    HiveRowSets rows;
    rows.reset({columnOf("n", cli::TTypeId::INT_TYPE), columnOf("m", cli::TTypeId::INT_TYPE)},
               rowSetOf({ints({1, 2, 3, 4, 5, 6}), ints({1, 2, 3, 4, 5, 6})}));
    struct Case {
        size_t position, rows, columns;
        std::vector<size_t> bufferLengths;
        const char* message;
    };
    // Checks run rows first, then columns, then the buffer list, then the start offset. The offset
    // is the position minus the rows, so 3 - 5 fails. A row count of 0 or above the 6 available is
    // rejected before the columns are looked at.
    const Case cases[] = {
        {6, 0, 1, {4}, "Row index out of range."},
        {6, 7, 1, {4}, "Row index out of range."},
        {6, 1, 0, {4}, "Column index out of bounds."},
        {6, 1, 3, {4, 4, 4}, "Column index out of bounds."},
        {6, 1, 2, {4}, "size of buffer_len_vec is less then total_columns."},
        {3, 5, 1, {4}, "offset < 0."},
    };
    for (const auto& c : cases) {
        rows.setPosition(static_cast<int64_t>(c.position));
        Cells cells;
        EXPECT_EQ(readAll(rows, c.rows, c.columns, cells, c.bufferLengths), HIVE_ERROR) << c.message;
        EXPECT_STREQ(cells.err.message, c.message);
    }
}

TEST(RowSetsTest, ColumnWithoutPrimitiveEntryIsReadAsText) {
    cli::TColumnDesc structColumn;
    structColumn.__set_columnName("st");
    cli::TTypeEntry entry;
    entry.__set_structEntry(cli::TStructTypeEntry());
    structColumn.typeDesc.types.push_back(entry);
    // A struct entry has no primitive entry and is stored as text, as is a GEO primitive; only
    // BINARY keeps the binary kind among these.
    EXPECT_EQ(HiveRowSets::storageKindOf(structColumn), HiveRowSets::STORAGE_STRING);
    EXPECT_EQ(HiveRowSets::storageKindOf(columnOf("g", cli::TTypeId::GEO_TYPE)), HiveRowSets::STORAGE_STRING);
    EXPECT_EQ(HiveRowSets::storageKindOf(columnOf("x", cli::TTypeId::BINARY_TYPE)),
              HiveRowSets::STORAGE_BINARY);
}

TEST(RowSetsTest, SingleFieldIsCutAt256BytesAndItsBufferFollowsTheFieldSize) {
    HiveRowSets rows;
    EXPECT_EQ(rows.fieldCapacity(), 0u);  // an idle row set holds no field buffer
    rows.reset({columnOf("s", cli::TTypeId::STRING_TYPE)},
               rowSetOf({strings({"12 rows", std::string(300, 'y')})}));
    char text[257];
    bool isNull = true;
    int64_t length = 0;
    rows.setPosition(1);
    // Reads the current row's only column; no error record is given because success is expected.
    ASSERT_EQ(rows.getFieldAsCString(text, sizeof text, &length, &isNull, nullptr, 0), HIVE_SUCCESS);
    EXPECT_STREQ(text, "12 rows");
    EXPECT_EQ(length, 7);
    EXPECT_FALSE(isNull);
    // The field buffer sizes itself to the value read instead of starting large.
    EXPECT_LT(rows.fieldCapacity(), 1024u);

    rows.setPosition(2);
    ASSERT_EQ(rows.getFieldAsCString(text, sizeof text, &length, &isNull, nullptr, 0),
              HIVE_SUCCESS_WITH_MORE_DATA);
    // 256 characters plus the terminator fill the 257-byte buffer, and the length still reports
    // the full 300.
    EXPECT_EQ(std::strlen(text), 256u);
    EXPECT_EQ(length, 300);

    _hive_err_info err{};
    rows.setPosition(3);
    EXPECT_EQ(rows.getFieldAsCString(text, sizeof text, &length, &isNull, &err, sizeof err.message),
              HIVE_ERROR);
    // Position 3 goes past the two rows the block holds.
    EXPECT_STREQ(err.message, "avaiable row count cannot be smaller than fetched.");
    // The position is still 3, yet the null-buffer message is reported, so this check runs before
    // the row check.
    EXPECT_EQ(rows.getFieldAsCString(nullptr, 0, &length, &isNull, &err, sizeof err.message), HIVE_ERROR);
    EXPECT_STREQ(err.message, "Column data output buffer cannot be NULL.");
}

}  // namespace

// A row set either agrees with its schema and with itself, or is reported malformed.
TEST(RowSetsTest, ShapeCheck) {
    using namespace rowset_fixtures;
    const std::vector<cli::TColumnDesc> schema = {columnOf("n", cli::TTypeId::INT_TYPE),
                                                  columnOf("s", cli::TTypeId::STRING_TYPE)};
    struct Case {
        const char* name;
        cli::TRowSet rows;
        bool malformed;
    };
    // checkShape returns an empty string when the block matches and a description otherwise.
    // Columns must match the schema in count and member type and have equal lengths, and a block
    // with no columns is malformed. reset, by contrast, reads unequal columns, as the first test
    // shows.
    const Case cases[] = {
        {"Agrees", rowSetOf({ints({1, 2}), strings({"a", "b"})}), false},
        {"NoColumns", rowSetOf({}), true},
        {"ShortColumn", rowSetOf({ints({1, 2, 3}), strings({"a", "b"})}), true},
        {"LongColumn", rowSetOf({ints({1}), strings({"a", "b"})}), true},
        {"WrongMember", rowSetOf({ints({1, 2}), ints({3, 4})}), true},
        {"NoMember", rowSetOf({ints({1}), cli::TColumn()}), true},
        {"MissingColumn", rowSetOf({ints({1})}), true},
        {"ExtraColumn", rowSetOf({ints({1}), strings({"a"}), strings({"b"})}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The description is computed a second time only to print it when the expectation fails.
        EXPECT_EQ(c.malformed, !HiveRowSets::checkShape(schema, c.rows).empty())
            << HiveRowSets::checkShape(schema, c.rows);
    }
}
