/*
 * Tests the long column arrays against the long table's own text: the listing is converted to a
 * table in one whole piece, that text is parsed back into columns, and arrays filled through
 * ParallelConverter must match them for each of the twelve mixes of jobs, piece size and paths.
 */
#include "convert/arrays/long_arrays_format.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/parallel/parallel_converter.h"
#include "convert/table_options.h"
#include "tests/arrays/array_listings.h"
#include "tests/arrays/table_parsing.h"
#include "tests/frame_runs.h"

namespace listing2od {
namespace {

// The columns hold the long table's rows and the numbers its text reads
// as, in pieces of any size, on any number of threads and either paths.
TEST(LongArraysFormat, HoldsTheLongTablesRowsInPiecesOfAnySize) {
  auto listings = testing::arrayListings();
  // The expected numbers come from printed text, so an array that kept the listing's unrounded
  // value would fail wherever the table rounds. Destination 1 is the diagonal entry of origin 1,
  // so keepDiagonal bears on this block too.
  listings.push_back({"values the table rounds", testing::kArrayHeader +
                                                    "ORIGIN  1\n 2: 0.1234567 3: 1.5D+02 4: 123456789 5: -0.000012345678\n"
                                                    " 6: 1E+400 7: 4.5E-05 1: 9\n\n"});
  for (const auto& c : listings) {
    for (const bool keepDiagonal : {false, true}) {
      const std::string table =
          testing::tableThroughFrame(c.listing, 0, ParallelConverter::kWhole, {}, {TableFormat::longForm, keepDiagonal}).table;
      const LongArrays expected = testing::readLongTable(table);
      ASSERT_FALSE(expected.values.empty()) << c.name;
      const std::string what = std::string(c.name) + (keepDiagonal ? ", diagonal kept" : "");
      testing::forEachTableReading(what, [&](unsigned jobs, std::size_t pieceSize, FastPaths paths,
                                              const std::string& where) {
        LongArrays rows;
        LongArraysFormat format(rows, keepDiagonal);
        ParallelConverter frame(std::string_view(c.listing), jobs, pieceSize, paths);
        EXPECT_TRUE(frame.run(format)) << where;
        EXPECT_TRUE(format.complete()) << where;
        EXPECT_EQ(rows.origins, expected.origins) << where;
        EXPECT_EQ(rows.destinations, expected.destinations) << where;
        // Compared as text because NaN is not equal to itself; to_chars writes the shortest text
        // that reads back exactly, so unequal numbers stay unequal.
        EXPECT_EQ(testing::texts(rows.values), testing::texts(expected.values)) << where;
      });
    }
  }
}

}  // namespace
}  // namespace listing2od
