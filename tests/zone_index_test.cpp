/*
 * Checks how zone numbers are gathered and looked up. ZoneCollector and readZoneList both turn
 * numbers in any order, repeats included, into an ascending list without duplicates. ZoneIndex
 * takes such a list and maps each zone to its place in it, or to -1 when the zone is absent.
 */
#include "convert/zone_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/zone_collector.h"

namespace listing2od {
namespace {

TEST(ZoneIndex, FindsEachZoneOfContiguousCloseAndSpreadSets) {
  const std::vector<std::vector<std::int32_t>> sets{
      {1, 2, 3, 4},
      {101, 102, 205, 206, 999},
      {-5, 0, 7, 2'000'000'000},
      {-2'147'483'647 - 1, 2'147'483'647},
  };
  for (const auto& zones : sets) {
    const ZoneIndex index(zones);
    ASSERT_EQ(index.size(), zones.size());
    for (std::size_t i = 0; i < zones.size(); ++i) {
      EXPECT_EQ(index.find(zones[i]), static_cast<std::int32_t>(i)) << zones[i];
      // The number after a zone is probed as a gap unless it is the next zone. The largest 32-bit
      // value is left out because adding 1 would overflow.
      if (zones[i] != 2'147'483'647 && (i + 1 == zones.size() || zones[i + 1] != zones[i] + 1)) {
        EXPECT_EQ(index.find(zones[i] + 1), -1) << zones[i] + 1;
      }
    }
    // Subtracting 1 from the lowest 32-bit value would overflow, so that set is probed with 0,
    // which it lacks.
    EXPECT_EQ(index.find(zones.front() == -2'147'483'647 - 1 ? 0 : zones.front() - 1), -1);
  }
  EXPECT_EQ(ZoneIndex::upTo(3).zones(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(ZoneIndex().find(1), -1);
}

TEST(ZoneIndex, ReadsAListOfZoneNumbers) {
  const struct {
    std::string text;
    std::int64_t badLine;
    std::vector<std::int32_t> zones;
  } cases[] = {
      {"3\n1\n2\n", 0, {1, 2, 3}},
      {"  205 \r\n101\r\n\r\n102\t\n101\n", 0, {101, 102, 205}},
      {"7", 0, {7}},
      {"-1\n0\n", 0, {-1, 0}},
      {"", 0, {}},
      {"1\n2x\n", 2, {}},
      {"1\n\n1.5\n", 3, {}},
      {"+4\n", 1, {}},
      {"2147483648\n", 1, {}},
      {"1 2\n", 1, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::int32_t> zones;
    EXPECT_EQ(readZoneList(c.text, zones), c.badLine) << c.text;
    // After a bad line the contents of zones are left unchecked.
    if (c.badLine == 0) {
      EXPECT_EQ(zones, c.zones) << c.text;
    }
  }
}

TEST(ZoneCollector, CollectsEveryZoneOnceInOrder) {
  ZoneCollector first;
  ZoneCollector second;
  for (std::int32_t zone : {5, 3, 5, 70'000'000, -4, 1 << 24, (1 << 24) - 1}) first.add(zone);
  for (std::int32_t zone : {3, 2'147'483'647, 0, -4, 200'000}) second.add(zone);
  // 3 and -4 are in both collectors and must come out once.
  first.merge(second);
  EXPECT_EQ(first.zones(), (std::vector<std::int32_t>{-4, 0, 3, 5, 200'000, (1 << 24) - 1, 1 << 24, 70'000'000,
                                                      2'147'483'647}));
  ZoneCollector many;
  for (std::int32_t round = 0; round < 3; ++round) {
    // Each round adds the same 5000 numbers, from 0 down to -34993, so later rounds must add
    // nothing.
    for (std::int32_t zone = 0; zone < 5000; ++zone) many.add(-zone * 7);
  }
  EXPECT_EQ(many.zones().size(), 5000u);
}

}  // namespace
}  // namespace listing2od
