/*
 * Checks the lookup from zone number to position, the reader that takes such numbers from a text,
 * and the merging of collected zones. A ZoneIndex is built from an ascending list or, with
 * inOrder, from a list in file order, and find gives the position or -1. ZoneListReader takes its
 * text in pieces, and finish closes the last line and gives the first bad line or 0. Each text is
 * therefore read under many ways of cutting it, which must all give one answer.
 */
#include "convert/matrix/zone_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "convert/matrix/zone_collector.h"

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
      // Looks just past a zone where the set has a gap: in 101, 102, 205 the number after 101 is
      // present and skipped, while 103 must give -1. The largest value is left out because adding
      // 1 to it would overflow.
      if (zones[i] != 2'147'483'647 && (i + 1 == zones.size() || zones[i + 1] != zones[i] + 1)) {
        EXPECT_EQ(index.find(zones[i] + 1), -1) << zones[i] + 1;
      }
    }
    // One below the smallest zone must be absent too. Below the smallest 32-bit value there is no
    // number, so 0 is tried there, which that set lacks.
    EXPECT_EQ(index.find(zones.front() == -2'147'483'647 - 1 ? 0 : zones.front() - 1), -1);
  }
  EXPECT_EQ(ZoneIndex::upTo(3).zones(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(ZoneIndex().find(1), -1);
}

TEST(ZoneIndex, FindsZonesInTheOrderAFileListsThem) {
  // Close zones (a table of the span) and spread ones (a search), each unsorted.
  const std::vector<std::vector<std::int32_t>> sets{
      {3, 1, 2},
      {10, 40, 20, 30, 1, 7},
      {2'000'000'000, -5, 7, 0, -2'147'483'647 - 1},
      {1, 2, 3},
  };
  // The position is that in the list as given, not in sorted order: in 3, 1, 2 zone 3 is at 0 and
  // zone 1 at 1.
  for (const auto& zones : sets) {
    const ZoneIndex index = ZoneIndex::inOrder(zones);
    ASSERT_EQ(index.zones(), zones);
    for (std::size_t i = 0; i < zones.size(); ++i) EXPECT_EQ(index.find(zones[i]), static_cast<std::int32_t>(i)) << zones[i];
    for (const std::int32_t absent : {4, 8, 11, 35, 41, 1'999'999'999}) {
      if (std::find(zones.begin(), zones.end(), absent) == zones.end()) {
        EXPECT_EQ(index.find(absent), -1) << absent;
      }
    }
  }
}

// Reads a text handed over in the given pieces, as far as the reader asks.
std::int64_t readInPieces(const std::vector<std::string_view>& pieces, std::vector<std::int32_t>& zones) {
  ZoneListReader reader;
  for (const std::string_view piece : pieces) {
    // False means that a bad line has been met and more text cannot change the answer.
    if (!reader.read(piece)) break;
  }
  // Must come before the zones are taken: a last line without a line end, as in the text 7, is
  // complete only now.
  const std::int64_t badLine = reader.finish();
  zones = reader.zones();
  return badLine;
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
      {"2147483647\n-2147483648\n-0\n0007", 0, {-2'147'483'647 - 1, 0, 7, 2'147'483'647}},
      {"-2147483649\n", 1, {}},
      {"1\n99999999999999999999999\n", 2, {}},
      {"\r\n \t\r\n5\r\r\n", 0, {5}},
      {"1\r2\n", 1, {}},
      {"-\n", 1, {}},
      {"4\n-", 2, {}},
      {"- 5\n", 1, {}},
      {"5-\n", 1, {}},
      {std::string("1\n\0\n", 5), 2, {}},
      {"8\fx\n", 1, {}},
  };
  for (const auto& c : cases) {
    // The pieces are views into the case's own string, which outlives them. The view keeps the
    // string's length, so a zero byte does not cut the text short.
    const std::string_view text = c.text;
    // Whole, cut once at every byte, and a byte at a time: the same answer.
    std::vector<std::vector<std::string_view>> splits{{text}};
    // Both ends are included, so the first and last cuts hand over an empty piece, which must
    // change nothing.
    for (std::size_t at = 0; at <= text.size(); ++at) splits.push_back({text.substr(0, at), text.substr(at)});
    // Filled a byte at a time below. For the empty text it stays without pieces, so finish is
    // called with no read before it.
    splits.emplace_back();
    for (std::size_t at = 0; at < text.size(); ++at) splits.back().push_back(text.substr(at, 1));
    for (const auto& pieces : splits) {
      std::vector<std::int32_t> zones;
      ASSERT_EQ(readInPieces(pieces, zones), c.badLine) << c.text << " in " << pieces.size() << " pieces";
      // After a bad line the zones are left unchecked; only the line number counts.
      if (c.badLine == 0) {
        EXPECT_EQ(zones, c.zones) << c.text << " in " << pieces.size() << " pieces";
      }
    }
  }
}

TEST(ZoneIndex, StopsReadingAtTheFirstLineThatIsNoZoneNumber) {
  ZoneListReader reader;
  EXPECT_TRUE(reader.read("12\n-3"));
  EXPECT_FALSE(reader.read("4x\n5\n"));
  EXPECT_FALSE(reader.read("6\n"));
  EXPECT_EQ(reader.finish(), 2);
}

TEST(ZoneCollector, CollectsEveryZoneOnceInOrder) {
  ZoneCollector first;
  ZoneCollector second;
  // Takes in both sides of 1 << 24 and a repeated 5; zones 3 and -4 are also added to the second
  // collector, so the merge meets them twice.
  for (std::int32_t zone : {5, 3, 5, 70'000'000, -4, 1 << 24, (1 << 24) - 1}) first.add(zone);
  for (std::int32_t zone : {3, 2'147'483'647, 0, -4, 200'000}) second.add(zone);
  first.merge(second);
  EXPECT_EQ(first.zones(), (std::vector<std::int32_t>{-4, 0, 3, 5, 200'000, (1 << 24) - 1, 1 << 24, 70'000'000,
                                                      2'147'483'647}));
  ZoneCollector many;
  for (std::int32_t round = 0; round < 3; ++round) {
    // Gives 0, -7, -14 and so on down to -34'993, the same 5000 numbers in each of three rounds,
    // so a count of 5000 shows that repeats are dropped.
    for (std::int32_t zone = 0; zone < 5000; ++zone) many.add(-zone * 7);
  }
  EXPECT_EQ(many.zones().size(), 5000u);
}

}  // namespace
}  // namespace listing2od
