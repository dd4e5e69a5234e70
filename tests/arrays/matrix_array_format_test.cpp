#include "convert/arrays/matrix_array_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "convert/matrix/first_zones.h"
#include "convert/matrix/zone_collector.h"
#include "convert/matrix/zone_index.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/listing_reader.h"
#include "tests/arrays/array_listings.h"
#include "tests/frame_runs.h"
#include "tests/matrix_fakes.h"

namespace listing2od {
namespace {

ZoneIndex zonesOf(const std::string& listing) {
  ZoneCollector found;
  ListingReader(listing).run(found);
  return ZoneIndex(found.zones());
}

// The cells of the OMX file of a listing: its conversion for the file, with rows as they are.
std::vector<double> omxCells(const std::string& listing, const ZoneIndex& zones, bool keepDiagonal) {
  testing::DenseMatrix rows(zones.size());
  testing::RawRows raw;
  testing::matrixThroughFrame(listing, 0, ParallelConverter::kWhole, {}, zones, raw, rows, keepDiagonal);
  return rows.cells;
}

template <class Cell>
struct ArrayRun {
  std::vector<Cell> cells;
  ListingStatus status;
  ZoneMiss miss;
};

template <class Cell>
ArrayRun<Cell> inArray(const std::string& listing, const ZoneIndex& zones, bool keepDiagonal, unsigned jobs,
                       std::size_t pieceSize, FastPaths paths = {}) {
  ArrayRun<Cell> run;
  run.cells.assign(zones.size() * zones.size(), Cell{0});
  MatrixArrayFormat<Cell> format(zones, run.cells.data(), keepDiagonal);
  ParallelConverter frame(std::string_view(listing), jobs, pieceSize, paths);
  run.status = frame.run(format);
  run.miss = format.zoneMiss();
  EXPECT_TRUE(format.complete());
  return run;
}

// Every piece size, on any number of threads and either paths, fills the
// array with the OMX file's cells, in double and in single precision.
TEST(MatrixArrayFormat, HoldsTheOmxFilesCellsInPiecesOfAnySize) {
  for (const auto& c : testing::arrayListings()) {
    const ZoneIndex zones = zonesOf(c.listing);
    for (const bool keepDiagonal : {false, true}) {
      const std::vector<double> expected = omxCells(c.listing, zones, keepDiagonal);
      std::vector<float> single(expected.begin(), expected.end());
      for (const unsigned jobs : {0u, 1u, 3u}) {
        for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{37}, std::size_t{300},
                                            ParallelConverter::kWhole}) {
          for (const FastPaths paths : {FastPaths{}, FastPaths::general()}) {
            const std::string where = std::string(c.name) + (keepDiagonal ? ", diagonal kept" : "") + ", jobs " +
                                      std::to_string(jobs) + ", pieces of " + std::to_string(pieceSize) +
                                      (paths == FastPaths{} ? "" : ", general paths");
            const auto doubles = inArray<double>(c.listing, zones, keepDiagonal, jobs, pieceSize, paths);
            EXPECT_TRUE(doubles.status) << where;
            EXPECT_EQ(doubles.miss.line, 0) << where;
            EXPECT_TRUE(doubles.cells == expected) << where;
            EXPECT_TRUE(inArray<float>(c.listing, zones, keepDiagonal, jobs, pieceSize, paths).cells == single) << where;
          }
        }
      }
    }
  }
}

// The first zone outside the zones given ends the conversion and is told
// with its line, whichever piece finds it; other pieces' later misses do not
// hide it.
TEST(MatrixArrayFormat, TellsTheFirstZoneOutsideTheZones) {
  const std::string listing = testing::kArrayHeader + testing::entryBlock(1, 12) + testing::entryBlock(2, 12) +
                              "ORIGIN  3\n 1: 1 2: 2 13: 3\n\n" + testing::entryBlock(14, 2);
  const struct {
    const char* name;
    std::vector<std::int32_t> zones;
    ZoneMiss miss;
  } cases[] = {{"a destination", [] { std::vector<std::int32_t> z; for (int i = 1; i <= 12; ++i) z.push_back(i); z.push_back(14); return z; }(), {13, 17}},
               {"an origin", [] { std::vector<std::int32_t> z; for (int i = 1; i <= 13; ++i) z.push_back(i); return z; }(), {14, 19}}};
  for (const auto& c : cases) {
    const ZoneIndex zones(c.zones);
    for (const unsigned jobs : {0u, 3u}) {
      for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{40}, ParallelConverter::kWhole}) {
        const auto run = inArray<double>(listing, zones, false, jobs, pieceSize);
        EXPECT_EQ(run.miss.zone, c.miss.zone) << c.name << ", pieces of " << pieceSize;
        EXPECT_EQ(run.miss.line, c.miss.line) << c.name << ", pieces of " << pieceSize;
      }
    }
  }
}

// The guess of the zones from the first bytes holds those of the blocks
// whose lines end there, and none the listing lacks.
TEST(MatrixArrayFormat, GuessesZonesFromWholeLinesOfTheFirstBytes) {
  const std::string listing = testing::kArrayHeader + "ORIGIN  3\n 1: 1 2: 2\n\nORIGIN  7\n 9: 1 12: 2\n";
  const std::size_t cut = listing.find(" 12:");
  ZoneCollector whole;
  addZonesOfFirstBytes(listing, false, whole);
  EXPECT_EQ(whole.zones(), (std::vector<std::int32_t>{1, 2, 3, 7, 9, 12}));
  ZoneCollector first;
  addZonesOfFirstBytes(std::string_view(listing).substr(0, cut), true, first);
  EXPECT_EQ(first.zones(), (std::vector<std::int32_t>{1, 2, 3, 7}));
}

// A caller's flag ends the conversion before the next piece is put.
TEST(MatrixArrayFormat, StopsWhenTheCallerAsks) {
  const std::string listing = testing::arrayListings()[4].listing;
  const ZoneIndex zones = zonesOf(listing);
  std::vector<double> cells(zones.size() * zones.size());
  MatrixArrayFormat<double> format(zones, cells.data(), false);
  ParallelConverter frame(std::string_view(listing), 2, 1);
  const std::atomic<bool> stop = true;
  frame.stopWhen(&stop);
  EXPECT_TRUE(frame.run(format));
  EXPECT_EQ(frame.blocks(), 0);
}

}  // namespace
}  // namespace listing2od
