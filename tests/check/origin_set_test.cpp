/*
 * Checks that OriginSet tells whether an origin was inserted before and, where it can, on which
 * line it first came. A table of short block sequences goes through repeats(), which turns the
 * answers into one string to compare. The second test inserts two million origins in runs and a
 * million scattered ones, and bounds the memory each set reports.
 */
#include "convert/check/origin_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace listing2od {
namespace {

struct Block {
  std::int32_t origin;
  std::int64_t line;
};

// Returns "origin@firstLine" for each block found again, "origin@?" where the first line is not known.
std::string repeats(const std::vector<Block>& blocks) {
  OriginSet set;
  std::string found;
  for (const Block& block : blocks) {
    const OriginSet::Seen seen = set.insert(block.origin, block.line);
    // A firstLine of 0 means not known. Each entry ends in a blank, hence the one at the end of
    // the expected texts.
    if (seen.before) found += std::to_string(block.origin) + "@" + (seen.firstLine != 0 ? std::to_string(seen.firstLine) : "?") + " ";
  }
  return found;
}

TEST(OriginSet, FindsOriginsSeenBefore) {
  const struct {
    const char* name;
    std::vector<Block> blocks;
    const char* repeats;
  } cases[] = {
      {"none", {{1, 6}, {2, 9}, {3, 12}}, ""},
      {"the same origin twice in a row", {{5, 6}, {5, 9}}, "5@6 "},
      {"ascending run, equal blocks", {{1, 6}, {2, 9}, {3, 12}, {4, 15}, {2, 18}}, "2@9 "},
      {"descending run, equal blocks", {{9, 6}, {8, 8}, {7, 10}, {6, 12}, {7, 14}}, "7@10 "},
      {"run of unequal blocks: first and last known", {{1, 6}, {2, 9}, {3, 20}, {4, 22}, {1, 30}, {4, 31}, {2, 32}},
       "1@6 4@22 2@? "},
      {"a matrix again after one of ten zones",
       {{1, 6}, {2, 8}, {3, 10}, {4, 12}, {5, 14}, {6, 16}, {7, 18}, {8, 20}, {9, 22}, {10, 24}, {11, 26}, {1, 28}, {7, 30}},
       "1@6 7@18 "},
      {"origins that jump about (the last one seen is known)", {{40, 6}, {7, 8}, {1000, 10}, {-1, 12}, {7, 14}, {-1, 16}, {40, 18}}, "7@? -1@12 40@? "},
      {"extremes", {{2147483647, 6}, {-2147483647 - 1, 8}, {0, 10}, {2147483647, 12}, {-2147483647 - 1, 14}},
       "2147483647@? -2147483648@? "},
  };
  for (const auto& c : cases) EXPECT_EQ(repeats(c.blocks), c.repeats) << c.name;
}

TEST(OriginSet, StaysSmallWhileOriginsComeInRuns) {
  OriginSet runs;
  std::int64_t line = 6;
  for (std::int32_t origin = 1; origin <= 1'000'000; ++origin, line += 3) ASSERT_FALSE(runs.insert(origin, line).before);
  for (std::int32_t origin = -1; origin >= -1'000'000; --origin, line += 2) ASSERT_FALSE(runs.insert(origin, line).before);
  EXPECT_LT(runs.footprint(), 1024u);
  EXPECT_EQ(runs.insert(500'000, line).firstLine, 6 + 499'999 * 3);

  // Origins that jump about take a few bytes each.
  OriginSet scattered;
  constexpr std::int32_t kOrigins = 1'000'000;
  // The product needs 64 bits, as it reaches about 7.9 billion. 7919 and 2'000'003 share no factor
  // and i stays below the latter, so no origin repeats; doubling makes them all even, so no two
  // are neighbours.
  for (std::int32_t i = 0; i < kOrigins; ++i) ASSERT_FALSE(scattered.insert(static_cast<std::int32_t>(std::int64_t{i} * 7919 % 2'000'003 * 2), i).before);
  EXPECT_LE(scattered.footprint(), 12u * kOrigins);
  EXPECT_TRUE(scattered.insert(7919 * 2, 0).before);
}

}  // namespace
}  // namespace listing2od
