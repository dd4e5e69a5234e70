/*
 * Tests the wide arrays against the wide table's text, converted once in one whole piece and
 * parsed back into values and row ends. Rows may differ in length, so the row ends are compared as
 * well as the flat values.
 */
#include "convert/arrays/wide_arrays_format.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/parallel/parallel_converter.h"
#include "convert/table_options.h"
#include "tests/arrays/array_listings.h"
#include "tests/arrays/table_parsing.h"
#include "tests/frame_runs.h"

namespace listing2od {
namespace {

// The rows hold the wide table's cells, the empty diagonal cell as NaN, in
// pieces of any size, on any number of threads and either paths.
TEST(WideArraysFormat, HoldsTheWideTablesRowsInPiecesOfAnySize) {
  auto listings = testing::arrayListings();
  // On lines of five, the 24 entries of origin 23 end with a line holding 21 to 24, so diagonal
  // cell 23 falls in that last line. Origin 2 has a single line with its diagonal in the middle.
  // An empty diagonal cell still counts, so the row ends are 24 and 27.
  listings.push_back({"a diagonal cell in a block's last line", testing::kArrayHeader + testing::entryBlock(23, 24) +
                                                                    testing::entryBlock(2, 3)});
  for (const auto& c : listings) {
    for (const bool keepDiagonal : {false, true}) {
      const std::string table =
          testing::tableThroughFrame(c.listing, 0, ParallelConverter::kWhole, {}, {TableFormat::wide, keepDiagonal}).table;
      const WideArrays expected = testing::readWideTable(table);
      ASSERT_FALSE(expected.values.empty()) << c.name;
      const std::string what = std::string(c.name) + (keepDiagonal ? ", diagonal kept" : "");
      testing::forEachTableReading(what, [&](unsigned jobs, std::size_t pieceSize, FastPaths paths,
                                              const std::string& where) {
        WideArrays rows;
        WideArraysFormat format(rows, keepDiagonal);
        ParallelConverter frame(std::string_view(c.listing), jobs, pieceSize, paths);
        EXPECT_TRUE(frame.run(format)) << where;
        EXPECT_TRUE(format.complete()) << where;
        EXPECT_EQ(rows.origins, expected.origins) << where;
        EXPECT_EQ(rows.rowEnds, expected.rowEnds) << where;
        EXPECT_EQ(testing::texts(rows.values), testing::texts(expected.values)) << where;
      });
    }
  }
}

}  // namespace
}  // namespace listing2od
