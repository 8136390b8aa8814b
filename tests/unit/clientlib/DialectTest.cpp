// The dialect's type numbering and the row-by-row form of row sets.
#include <gtest/gtest.h>

#include <stdexcept>

#include "HiveClient2/HiveDialect.h"

namespace cli = quintrel::cli;

namespace {

cli::TColumnDesc columnOf(cli::TTypeId::type type) {
    cli::TPrimitiveTypeEntry primitive;
    primitive.__set_type(type);
    cli::TTypeEntry entry;
    entry.__set_primitiveEntry(primitive);
    cli::TColumnDesc column;
    column.typeDesc.types.push_back(entry);
    return column;
}

TEST(HiveDialect, StandardTypeNumbersFromEighteenUp) {
    const HiveDialect standard(HiveDialect::HIVESERVER2);
    const HiveDialect quintrel;
    const struct {
        int32_t wire;
        int32_t standardMeans;
    } cases[] = {
        {cli::TTypeId::DATE_TYPE, cli::TTypeId::DATE_TYPE},
        {18, cli::TTypeId::VARCHAR_TYPE},
        {19, cli::TTypeId::CHAR_TYPE},
        {20, cli::TTypeId::INTERVAL_YEAR_TO_MONTH_TYPE},
        {21, cli::TTypeId::INTERVAL_DAY_TO_SECOND_TYPE},
        {22, cli::TTypeId::TIMESTAMP_TYPE},
        {40, cli::TTypeId::STRING_TYPE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.standardMeans, standard.typeFromWire(c.wire)) << c.wire;
        EXPECT_EQ(c.wire, quintrel.typeFromWire(c.wire)) << c.wire;
    }
    HiveDialect named;
    EXPECT_TRUE(HiveDialect::fromName("hiveSERVER2", named));
    EXPECT_TRUE(named.standard());
    EXPECT_TRUE(HiveDialect::fromName("", named));
    EXPECT_FALSE(named.standard());
    EXPECT_FALSE(HiveDialect::fromName("Hive", named));
}

// Row values fill the member each column's type is read from; NULLs set the bitmap across byte borders.
TEST(HiveDialect, RowsBecomeColumns) {
    const std::vector<cli::TColumnDesc> schema = {columnOf(cli::TTypeId::INT_TYPE),
                                                  columnOf(cli::TTypeId::BINARY_TYPE)};
    cli::TRowSet rowSet;
    for (int r = 0; r < 10; ++r) {
        cli::TColumnValue number;
        cli::TColumnValue bytes;
        number.__isset.i32Val = true;
        bytes.__isset.stringVal = true;
        if (r != 0 && r != 8) number.i32Val.__set_value(r);
        if (r != 7 && r != 9) bytes.stringVal.__set_value(std::string(1, static_cast<char>(r)));
        cli::TRow row;
        row.colVals = {number, bytes};
        rowSet.rows.push_back(row);
    }
    columnsFromRows(schema, rowSet);
    ASSERT_TRUE(rowSet.__isset.columns);
    ASSERT_EQ(2u, rowSet.columns.size());
    EXPECT_TRUE(rowSet.rows.empty());
    const cli::TI32Column& numbers = rowSet.columns[0].i32Val;
    EXPECT_EQ(10u, numbers.values.size());
    EXPECT_EQ(5, numbers.values[5]);
    EXPECT_EQ(std::string("\x01\x01", 2), numbers.nulls);
    const cli::TBinaryColumn& bytes = rowSet.columns[1].binaryVal;
    EXPECT_EQ(std::string(1, '\x03'), bytes.values[3]);
    EXPECT_EQ(std::string("\x80\x02", 2), bytes.nulls);

    // A value in another member than its column's is refused, not guessed.
    cli::TRowSet wrong;
    cli::TColumnValue text;
    text.__isset.stringVal = true;
    text.stringVal.__set_value("7");
    cli::TRow row;
    row.colVals = {text, text};
    wrong.rows.push_back(row);
    EXPECT_THROW(columnsFromRows(schema, wrong), std::runtime_error);
}

}  // namespace
