/*
 * Runs whole listings through ListingReader into a LongTableWriter and compares the table text and
 * the reader's final status with what is expected. Two tests call the writer's block and entry
 * methods directly instead, to reach the integer limits and failing writes. The last test is about
 * the reader: it records which events a sink gets with and without destinations.
 */
#include "convert/tables/long_table_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "convert/read/listing_reader.h"
#include "convert/tables/wide_table_writer.h"
#include "tests/failing_sink.h"
#include "tests/padded_text.h"
#include "tests/recording_sink.h"

namespace listing2od {
namespace {

// Five lines that come before the first origin line. Cases that need CR LF or a long header line
// spell out their own five.
const std::string kHeader = "MATRIX LISTING\nh2\nh3\nh4\nh5\n";

struct Converted {
  std::string table;
  ListingStatus status;
};

// The head must be written before the run, since rows follow it in the same text. The status
// returned is the reader's; a write error would show only in flush().
Converted longTable(const std::string& listing, bool keepDiagonal = false) {
  Converted result;
  LongTableWriter writer(result.table, NumberPath::fast, keepDiagonal);
  writer.writeHead();
  result.status = ListingReader(listing).run(writer);
  // Flushing has to come before the return: until then, rows may still be in the writer's buffer
  // and not in result.table.
  EXPECT_FALSE(writer.flush());
  return result;
}

// A row is dropped when its destination equals the origin, wherever it stands: under origin 5, "5:
// 2" goes although it is at position 2. A destination too large for 32 bits becomes 2147483647.
// One below 1 ends only its own line, so after "-3: 2" the entry "4: 3" is lost but "5: 5" on a
// later line is read.
TEST(LongTableWriter, WritesARowPerEntryPlacedByItsDestination) {
  const struct {
    const char* name;
    std::string listing;
    bool keepDiagonal;
    const char* table;  // after the header line
  } cases[] = {
      {"no listing", "", false, ""},
      {"worked example",
       kHeader + " ORIGIN  2\n    1:  3.5       2:  0.0       3:  1.0       4:  2.5E+06   5:  4E-5\n    6:  0.25\n\n",
       false, "2,1,3.5\r\n2,3,1\r\n2,4,2.5e+006\r\n2,5,4e-005\r\n2,6,0.25\r\n"},
      {"skipped destinations", kHeader + "Origin       3\n     2:     1.5     7:    12\n    40:  0.125\n\n", false,
       "3,2,1.5\r\n3,7,12\r\n3,40,0.125\r\n"},
      {"the origin as destination at another position", kHeader + "Origin       5\n     1: 1     5: 2     9: 3\n\n",
       false, "5,1,1\r\n5,9,3\r\n"},
      {"the diagonal kept", kHeader + "Origin       5\n     1: 1     5: 2     9: 3\n\n", true,
       "5,1,1\r\n5,5,2\r\n5,9,3\r\n"},
      {"destinations with blanks, a sign, too many digits",
       kHeader + "Origin  1\n  \t 4: 1 +6: 2   0012: 3 99999999999: 4\n\n", false,
       "1,4,1\r\n1,6,2\r\n1,12,3\r\n1,2147483647,4\r\n"},
      {"entries end at a destination that is not positive", kHeader + "Origin  1\n 2: 1 -3: 2 4: 3\n 0: 1\n 5: 5\n\n",
       false, "1,2,1\r\n1,5,5\r\n"},
      {"origin-0 blocks keep every row", kHeader + "Origin\n 1: 1\n\n\n 0001: 2\n\n", false, "0,1,1\r\n0,1,2\r\n"},
      {"CR LF", "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\nOrigin  8\r\n 1: 1 8: 2\r\n 9: 3\r\n\r\nOrigin  9\r\n 9: 4\r\n\r\n", false,
       "8,1,1\r\n8,9,3\r\n"},
      {"a block without entries writes no row", kHeader + "Origin  4\n\nOrigin  5\n 1: 7\n\n", false, "5,1,7\r\n"},
      {"an over-long line ends the rows", kHeader + "Origin  1\n 2: 1\n 3: 2" + std::string(250, ' ') + "\n 4: 3\n\n",
       false, "1,2,1\r\n1,3,2\r\n"},
      {"Ctrl-Z ends the listing", kHeader + "Origin  1\n 2: 1 3: 2\x1a 4: 3\n\n", false, "1,2,1\r\n1,3,2\r\n"},
      {"a last origin line without a line end", kHeader + "Origin  1\n 2: 1\n\nOrigin  2", false, "1,2,1\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(longTable(c.listing, c.keepDiagonal).table, std::string(LongTableWriter::kHead) + c.table) << c.name;
  }
}

// The same reader run with a WideTableWriter supplies the expected status, so no limit is repeated
// here. The listings have a long entry line, a 60-character header line, and an end inside a
// block.
TEST(LongTableWriter, EndsAsTheWideTableEnds) {
  const std::string listings[] = {
      kHeader + "Origin  1\n 2: 1\n 3: 2" + std::string(250, ' ') + "\n 4: 3\n\n",
      "h1\nh2\n" + std::string(60, 'h') + "\nh4\nh5\nOrigin  1\n 1: 1\n\n",
      kHeader + "Origin  1\n 2: 1\n",
  };
  for (const std::string& listing : listings) {
    std::string wide;
    WideTableWriter writer(wide);
    const ListingStatus wideStatus = ListingReader(listing).run(writer);
    const ListingStatus longStatus = longTable(listing).status;
    EXPECT_EQ(longStatus.error, wideStatus.error);
    EXPECT_EQ(longStatus.line, wideStatus.line);
    EXPECT_EQ(longStatus.limit, wideStatus.limit);
  }
}

TEST(LongTableWriter, WritesOriginsAndDestinationsAtTheirLimits) {
  const testing::PaddedText text("1");
  ListingValue one;
  readReal(text.first(), text.last(), one);
  std::string table;
  LongTableWriter writer(table);
  // Without writeHead() the table starts at the first row. Its origin takes 11 characters, the
  // most a 32-bit integer can need.
  writer.beginBlock(INT32_MIN);
  writer.entry(1, INT32_MAX, one);
  writer.endBlock();
  // continueBlock() also sets the origin for the rows that follow: the next one starts with -7.
  writer.continueBlock(-7);
  writer.entry(1, 3, one);
  writer.flush();
  EXPECT_EQ(table, "-2147483648,2147483647,1\r\n-7,3,1\r\n");
}

// The 300 origins give 299 rows each, 89,700 in all and about 1.1 million bytes.
TEST(LongTableWriter, WritesTablesLargerThanItsBuffer) {
  std::string listing = kHeader;
  std::string expected(LongTableWriter::kHead);
  for (int origin = 1; origin <= 300; ++origin) {
    listing += "Origin  " + std::to_string(origin) + "\n";
    for (int destination = 1; destination <= 300; ++destination) {
      listing += " ";
      listing += std::to_string(destination);
      listing += ": 0.5";
      // 300 is a multiple of 5, so the last entry ends its line and the newline added after the
      // loop is the blank line that closes the block.
      if (destination % 5 == 0) listing += "\n";
      if (destination != origin) expected += std::to_string(origin) + "," + std::to_string(destination) + ",0.5\r\n";
    }
    listing += "\n";
  }
  EXPECT_TRUE(longTable(listing).table == expected);
}

TEST(LongTableWriter, ReportsAFailedWriteAndWritesNoMore) {
  const testing::PaddedText text("1");
  ListingValue one;
  readReal(text.first(), text.last(), one);
  for (const int error : {ENOSPC, EIO, EFBIG}) {
    testing::FailingSink sink{error};
    std::FILE* file = sink.open();
    ASSERT_NE(file, nullptr);
    {
      LongTableWriter writer(file);
      writer.writeHead();
      writer.beginBlock(1);
      writer.entry(1, 2, one);
      writer.endBlock();
      EXPECT_EQ(writer.flush(), std::error_code(error, std::generic_category())) << error;
      // Counted after the first flush: above zero shows that a write was really tried, and an
      // unchanged count later shows that none followed.
      const int writesBefore = sink.writes;
      EXPECT_GT(writesBefore, 0) << error;
      writer.beginBlock(2);
      writer.entry(1, 3, one);
      writer.endBlock();
      EXPECT_EQ(writer.flush(), std::error_code(error, std::generic_category())) << error;  // the first error sticks
      EXPECT_EQ(sink.writes, writesBefore) << error;  // and the text after it is dropped
    }
    // The inner scope has destroyed the writer by now, so it cannot use the file once closed.
    std::fclose(file);
  }
}

// The sink type's kReadsDestinations makes the choice. Positions count entries from 1 in both
// cases, so destination 7 is at position 1 and "+3" at position 2.
TEST(ListingReader, ReadsDestinationsOnlyForASinkThatAsks) {
  const std::string listing = kHeader + "Origin  2\n  7: 1.5 +3: 2\n\n";
  testing::RecordingSink positions;
  testing::DestinationRecordingSink destinations;
  ListingReader(listing).run(positions);
  ListingReader(listing).run(destinations);
  EXPECT_EQ(positions.events, "[2 1=1.5 2=2]");
  EXPECT_EQ(destinations.events, "[2 1:7=1.5 2:3=2]");
}

}  // namespace
}  // namespace listing2od
