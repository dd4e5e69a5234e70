/*
 * Checks that a ZoneCollector gives each zone once, in ascending order, however the zones reach
 * it. The lists in kCases are added directly, then split between two collectors and merged both
 * ways, and last written as a listing and read in pieces on several threads. The expected answer
 * comes from sorting the same list and dropping its repeats.
 */
#include "convert/matrix/zone_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/frame_runs.h"
#include "convert/read/listing_reader.h"
#include "tests/zone_listing.h"

namespace listing2od {
namespace {

constexpr std::int32_t kBitLimit = 1 << 24;  // where the bits end and the list begins
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// std::unique drops only neighbours that are equal, so the sort has to come first.
std::vector<std::int32_t> ascendingOnce(std::vector<std::int32_t> zones) {
  std::sort(zones.begin(), zones.end());
  zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
  return zones;
}

// Numbers from `first` on, `count` of them, `step` apart.
std::vector<std::int32_t> run(std::int64_t first, int count, std::int64_t step) {
  // The sum is taken in 64 bits and narrowed at the end, so first and step may lie anywhere as
  // long as each number itself fits. For example, run(kMax - 2999 * 11, 3000, 11) ends exactly on
  // kMax.
  std::vector<std::int32_t> zones;
  for (int i = 0; i < count; ++i) zones.push_back(static_cast<std::int32_t>(first + i * step));
  return zones;
}

// Repeats and order are kept, since meeting a zone again later is what several of the cases are
// about.
std::vector<std::int32_t> joined(std::initializer_list<std::vector<std::int32_t>> parts) {
  std::vector<std::int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Zones in the order a listing gives them, at and across the edges of the
// bits (which grow by doubling) and of the list beside them (which is
// compacted as it grows).
const struct {
  const char* name;
  std::vector<std::int32_t> zones;
} kCases[] = {
    {"a small bit set grown past the limit", {16'800'000, 12'000'001, 13'000'000, 16'800'000}},
    {"a list zone met again once the bits have grown", {1, 17'000'000, 10'000'000, 10'100'000, 17'000'000, 18'000'000}},
    {"on both sides of the limit", {kBitLimit - 1, kBitLimit, kBitLimit + 1, kBitLimit - 1, kBitLimit, 0, 63, 64}},
    {"the bits' last word", joined({run(kBitLimit - 64, 64, 1), run(kBitLimit - 64, 64, 1), {kBitLimit}})},
    {"the extremes", {kMax, kMin, -1, 0, kMax, kMin, -1, 1, kMax - 1}},
    {"the list compacted with numbers again and again",
     joined({run(kBitLimit, 3000, 7), run(kBitLimit, 3000, 7), run(kMax - 2999 * 11, 3000, 11), run(kBitLimit, 3000, 7)})},
    {"negative numbers compacted", joined({run(-1, 2500, -3), run(-1, 2500, -3), run(kMin, 10, 1)})},
    {"numbers spread over every magnitude", run(1, 200, 10'737'418)},
};

TEST(ZoneCollector, CollectsEveryZoneOnceInAscendingOrder) {
  for (const auto& c : kCases) {
    const std::vector<std::int32_t> expected = ascendingOnce(c.zones);
    ZoneCollector zones;
    for (const std::int32_t zone : c.zones) zones.add(zone);
    EXPECT_EQ(zones.zones(), expected) << c.name;
    // Split between two collectors at every tenth place, then merged.
    for (std::size_t split = 0; split <= c.zones.size(); split += 1 + c.zones.size() / 10) {
      ZoneCollector first;
      ZoneCollector second;
      for (std::size_t i = 0; i < c.zones.size(); ++i) (i < split ? first : second).add(c.zones[i]);
      first.merge(second);
      EXPECT_EQ(first.zones(), expected) << c.name << ", split at " << split;
      // By now the first collector holds all the zones, so this merge brings back each zone that
      // the second already has.
      second.merge(first);
      EXPECT_EQ(second.zones(), expected) << c.name << ", merged back, split at " << split;
    }
  }
}

TEST(ZoneCollector, GivesTheSameZonesOnAnyNumberOfThreads) {
  for (const auto& c : kCases) {
    const std::string listing = testing::listingOfZones(c.zones);
    const std::vector<std::int32_t> expected = ascendingOnce(c.zones);
    for (unsigned jobs : {0u, 1u, 8u}) {
      for (std::size_t pieceSize : {1u, 64u, 4096u}) {
        // A collector only gains zones, so each run starts with a new one.
        ZoneCollector found;
        EXPECT_TRUE(testing::zonesThroughFrame(listing, jobs, pieceSize, {}, found));
        EXPECT_EQ(found.zones(), expected) << c.name << ", jobs " << jobs << ", pieces of " << pieceSize;
      }
    }
  }
}

}  // namespace
}  // namespace listing2od
