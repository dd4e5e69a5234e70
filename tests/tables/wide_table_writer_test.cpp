/*
 * Feeds blocks straight to a WideTableWriter, without a reader, and compares the rows it writes.
 * Most row tests go through table(), which turns number texts into values and numbers them by
 * position. The others drive the writer themselves, for a position past 32 bits and for a file
 * whose writes fail.
 */
#include "convert/tables/wide_table_writer.h"

#include "convert/read/number_reader.h"
#include "tests/failing_sink.h"
#include "tests/padded_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace listing2od {
namespace {

using testing::FailingSink;
using testing::PaddedText;

struct Block {
  std::int32_t origin;
  std::vector<std::string> values;  // as the listing writes them
};

// Positions start at 1 in each block. The destination is passed as 0 throughout, because this
// table places its cells by position.
std::string table(const std::vector<Block>& blocks) {
  std::string out;
  WideTableWriter writer(out);
  for (const Block& block : blocks) {
    writer.beginBlock(block.origin);
    std::int64_t position = 0;
    for (const std::string& v : block.values) {
      const PaddedText text(v);
      ListingValue value;
      readReal(text.first(), text.last(), value);
      writer.entry(++position, 0, value);
    }
    writer.endBlock();
  }
  EXPECT_FALSE(writer.flush());
  return out;
}

// The cell whose position equals the origin is left empty but keeps its comma, so origin 3 with
// three values ends in "2,". Origins of 0 or less match no position, and neither does 7 in a block
// of three.
TEST(WideTableWriter, WritesOneRowPerBlock) {
  const struct {
    const char* name;
    std::vector<Block> blocks;
    const char* table;
  } cases[] = {
      {"worked example", {{2, {"3.5", "0.0", "1.0", "2.5E+06", "4E-5", "0.25"}}}, "2,3.5,,1,2.5e+006,4e-005,0.25\r\n"},
      {"origin beyond the entries", {{7, {"1", "2", "3"}}}, "7,1,2,3\r\n"},
      {"last cell empty", {{3, {"1", "2", "3"}}}, "3,1,2,\r\n"},
      {"first cell empty", {{1, {"9", "8"}}}, "1,,8\r\n"},
      {"origin 0 keeps every value", {{0, {"1", "2"}}}, "0,1,2\r\n"},
      {"negative origin keeps every value", {{-1, {"1", "2"}}}, "-1,1,2\r\n"},
      {"block without entries", {{5, {}}}, "5\r\n"},
      {"equal origins are not merged", {{4, {"1"}}, {4, {"2"}}}, "4,1\r\n4,2\r\n"},
      {"rows keep listing order", {{9, {"1"}}, {2, {"1", "2"}}}, "9,1\r\n2,1,\r\n"},
      {"no blocks", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.blocks), c.table) << c.name;
}

// This single row is 400,000 bytes long: the origin, 99,999 cells of ",0.5", one bare comma and
// the line end. The buffer therefore has to be emptied in the middle of a row.
TEST(WideTableWriter, WritesRowsLongerThanItsBuffer) {
  Block block{3, std::vector<std::string>(100'000, "0.5")};
  std::string expected = "3";
  for (int position = 1; position <= 100'000; ++position) expected += position == 3 ? "," : ",0.5";
  expected += "\r\n";
  EXPECT_TRUE(table({block}) == expected);
}

TEST(WideTableWriter, ComparesPositionsBeyond32Bits) {
  std::string out;
  WideTableWriter writer(out);
  writer.beginBlock(3);
  const PaddedText text("1.5");
  ListingValue value;
  readReal(text.first(), text.last(), value);
  writer.entry((std::int64_t{1} << 32) + 3, 0, value);  // would match 3 if cut to 32 bits
  writer.endBlock();
  writer.flush();
  // Cells follow the order of the calls, so the skipped positions leave no commas.
  EXPECT_EQ(out, "3,1.5\r\n");
}

TEST(WideTableWriter, ReportsAFailedWriteAndWritesNoMore) {
  for (const int error : {ENOSPC, EIO, EFBIG}) {
    FailingSink sink{error};
    std::FILE* file = sink.open();
    ASSERT_NE(file, nullptr);
    {
      WideTableWriter writer(file);
      writer.beginBlock(1);
      // Even a block without entries gives a row, here "1" and a line end, so flush() has text to
      // write and the write can fail.
      writer.endBlock();
      EXPECT_EQ(writer.flush(), std::error_code(error, std::generic_category())) << error;
      const int writesBefore = sink.writes;
      EXPECT_GT(writesBefore, 0) << error;
      writer.beginBlock(2);
      writer.endBlock();
      EXPECT_EQ(writer.flush(), std::error_code(error, std::generic_category())) << error;  // the first error sticks
      EXPECT_EQ(sink.writes, writesBefore) << error;  // and the text after it is dropped
    }
    std::fclose(file);
  }
}

}  // namespace
}  // namespace listing2od
