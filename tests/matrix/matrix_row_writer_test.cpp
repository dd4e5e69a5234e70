/*
 * Runs short listings through ListingReader into a MatrixRowWriter and compares the rows that come
 * out, the first zone that has no place and the totals. RawRows passes the cells on unchanged and
 * RecordedMatrix prints them, so an expected row shows the doubles themselves. The writer is given
 * its matrix before the reader runs, and its miss is read afterwards.
 */
#include "convert/matrix/matrix_row_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/read/listing_reader.h"
#include "convert/totals/totalling_sink.h"
#include "tests/matrix_fakes.h"

namespace listing2od {
namespace {

const std::string kHeader = "h1\nh2\nh3\nh4\nh5\n";

struct Placed {
  std::string rows;
  ZoneMiss miss;
};

Placed place(const std::string& listing, const std::vector<std::int32_t>& zones, bool keepDiagonal) {
  const ZoneIndex index(zones);
  const testing::RawRows encoder;
  testing::RecordedMatrix matrix;
  MatrixRowWriter writer(index, encoder, keepDiagonal);
  writer.writeTo(matrix);
  EXPECT_TRUE(ListingReader(kHeader + listing).run(writer));
  return {matrix.log, writer.miss()};
}

// Rows and columns are positions in the zone list, not zone numbers: with zones 1, 2, 3, 5, origin
// 5 is row 3 and destination 5 is the last column.
TEST(MatrixRowWriter, PlacesEachValueAtItsZones) {
  const std::vector<std::int32_t> zones{1, 2, 3, 5};
  const struct {
    const char* name;
    std::string listing;
    bool keepDiagonal;
    const char* rows;
  } cases[] = {
      {"destinations skipped", "Origin  2\n 1: 1.5 3: 2.5 5: 4\n\n", false, "row 1: 1.5 0 2.5 4\n"},
      {"out of order", "Origin  5\n 5: 8 3: 2 1: 1\n 2: 0.5\n\n", false, "row 3: 1 0.5 2 0\n"},
      {"diagonal left 0", "Origin  2\n 2: 9 1: 1\n\n", false, "row 1: 1 0 0 0\n"},
      {"diagonal kept", "Origin  2\n 2: 9 1: 1\n\n", true, "row 1: 1 9 0 0\n"},
      {"a later entry replaces an earlier", "Origin  1\n 2: 1 2: 7\n\n", false, "row 0: 0 7 0 0\n"},
      {"a later block of its origin writes the row again", "Origin  3\n 1: 1\n\nOrigin  3\n 2: 2\n\n", false,
       "row 2: 1 0 0 0\nrow 2: 0 2 0 0\n"},
      {"values as read, to the last digit", "Origin  1\n 2: 0.12345678901234567 3: 1.5D+02 5: -2.5e-3\n\n", false,
       "row 0: 0 0.12345678901234566 150 -0.0025\n"},
      {"a block without entries", "Origin  3\n\n", false, "row 2: 0 0 0 0\n"},
      {"a block cut off by the end", "Origin  1\n 2: 1 3: 2", false, "row 0: 0 1 2 0\n"},
  };
  for (const auto& c : cases) {
    const Placed placed = place(c.listing, zones, c.keepDiagonal);
    EXPECT_EQ(placed.rows, c.rows) << c.name;
    EXPECT_EQ(placed.miss.line, 0) << c.name;
  }
}

TEST(MatrixRowWriter, NamesTheFirstZoneOutsideTheMatrix) {
  const struct {
    std::string listing;
    std::int32_t zone;
    std::int64_t line;
  } cases[] = {
      {"Origin  1\n 1: 1 2: 2\n 7: 3\n\nOrigin  9\n\n", 7, 8},
      {"Origin  1\n 1: 1\n\nOrigin  9\n 4: 1\n\n", 9, 9},
      {"Origin\n 1: 1\n\n", 0, 6},
  };
  for (const auto& c : cases) {
    const Placed placed = place(c.listing, {1, 2, 3}, false);
    EXPECT_EQ(placed.miss.zone, c.zone) << c.listing;
    EXPECT_EQ(placed.miss.line, c.line) << c.listing;
  }
}

TEST(MatrixRowWriter, CountsInTheTableTheValuesItPlaces) {
  const ZoneIndex zones({1, 2, 3});
  const testing::RawRows encoder;
  for (const bool keepDiagonal : {false, true}) {
    testing::RecordedMatrix matrix;
    MatrixRowWriter writer(zones, encoder, keepDiagonal);
    writer.writeTo(matrix);
    MatrixTotals totals;
    // The sink stands between reader and writer, so entries and values also take in origin 9,
    // which the writer cannot place; the table total leaves out its 100.
    TotallingSink sink(writer, totals);
    ListingReader(kHeader + "Origin  2\n 1: 0.1234567 2: 5 3: 2\n\nOrigin  9\n 1: 100\n\n").run(sink);
    EXPECT_EQ(totals.entries, 4);
    EXPECT_EQ(totals.values.value(), 0.1234567 + 5 + 2 + 100);
    EXPECT_EQ(totals.diagonal.value(), 5);
    // Full precision, no diagonal unless kept, nothing of a row outside the zones.
    EXPECT_EQ(totals.table.value(), 0.1234567 + 2 + (keepDiagonal ? 5 : 0));
  }
}

}  // namespace
}  // namespace listing2od
