#include "convert/totals/exact_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ios>
#include <limits>
#include <random>
#include <vector>

namespace listing2od {
namespace {

double sum(const std::vector<double>& values) {
  ExactSum s;
  for (double v : values) s.add(v);
  return s.value();
}

TEST(ExactSum, RoundsTheExactSumOnce) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  const double two53 = 9007199254740992.0;
  const struct {
    const char* name;
    std::vector<double> values;
    double expected;
  } cases[] = {
      {"nothing", {}, 0.0},
      {"one value", {0.1}, 0.1},
      {"cancellation", {1e16, 1.0, -1e16}, 1.0},
      {"ten tenths", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 1.0},
      {"past the largest double and back", {kMax, kMax, -kMax}, kMax},
      {"to infinity", {kMax, kMax}, kInf},
      {"negative", {-1.5, -2.25}, -3.75},
      {"subnormals", {kTiny, kTiny, kTiny}, 3 * kTiny},
      {"a tie rounds to even, down", {two53, 1.0}, two53},
      {"a tie rounds to even, up", {two53, 3.0}, two53 + 4.0},
      {"just past a tie rounds up", {two53, 1.0, 1.0 / 1024}, two53 + 2.0},
      {"wide apart", {1e300, 1e-300, -1e300}, 1e-300},
      {"an infinity", {1.0, kInf}, kInf},
      {"minus infinity", {-kInf, 1e308, 1e308}, -kInf},
      {"zeros of both signs", {0.0, -0.0}, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(sum(c.values), c.expected) << c.name;
  EXPECT_TRUE(std::isnan(sum({kInf, -kInf})));
  // What is added can be taken back, an infinity too.
  ExactSum s;
  for (double v : {1.5, kInf, kInf, -kInf}) s.add(v);
  for (double v : {kInf, kInf, -kInf}) s.subtract(v);
  EXPECT_EQ(s.value(), 1.5);
}

// The expected sums were computed apart from this code: float() of the exact
// fractions.Fraction sum in Python, which rounds once, to nearest, ties to even.
TEST(ExactSum, RoundsByEveryBitOfTheSum) {
  const struct {
    const char* name;
    std::vector<double> values;
    double expected;
  } cases[] = {
      // A tie broken by a bit far below the 64 bits kept for the rounding.
      {"a far bit breaks a tie", {0x1p53, 1.0, 0x1p-80}, 0x1.0000000000001p53},
      {"a far bit breaks a tie, negative", {-0x1p53, -1.0, -0x1p-80}, -0x1.0000000000001p53},
      {"a far bit just below a tie", {0x1p53, 1.0, -0x1p-80}, 0x1p53},
      {"a far bit just below an odd tie", {0x1p53, 3.0, -0x1p-1000}, 0x1.0000000000001p53},
      {"a bit in the digit where the 64 bits start", {0x1p53, 1.0, 0x1p-15}, 0x1.0000000000001p53},
      // Sums of 54 to 63 bits of 2^-1074: only near the bottom of the range.
      {"60 bits, rounded down", {0x1p-1015, 0x0.0000000000001p-1022}, 0x1p-1015},
      {"60 bits, a tie down to even", {0x1p-1015, 0x0.0000000000040p-1022}, 0x1p-1015},
      {"60 bits, a tie up to even", {0x1p-1015, 0x0.00000000000c0p-1022}, 0x1.0000000000002p-1015},
      {"60 bits, just past a tie",
       {0x1p-1015, 0x0.0000000000040p-1022, 0x0.0000000000001p-1022},
       0x1.0000000000001p-1015},
      {"54 bits, rounded down", {0x1p-1021, 0x0.0000000000001p-1022}, 0x1p-1021},
      {"54 bits, a tie up to even", {0x1p-1021, 0x0.0000000000003p-1022}, 0x1.0000000000002p-1021},
      {"63 bits, negative", {-0x1p-1012, -0x0.0000000000001p-1022}, -0x1p-1012},
      {"62 bits, negative", {-0x1p-1012, 0x0.0000000000001p-1022}, -0x1p-1012},
  };
  for (const auto& c : cases) {
    const double got = sum(c.values);
    EXPECT_EQ(got, c.expected) << c.name << ": " << std::hexfloat << got << ", not " << c.expected;
  }
}

TEST(ExactSum, GivesOneSumForEveryOrderAndSplit) {
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int i = 0; i < 20'000; ++i) {
    const double magnitude = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(random),
                                        std::uniform_int_distribution<int>(-60, 60)(random));
    values.push_back(i % 3 == 0 ? -magnitude : magnitude);
  }
  const double whole = sum(values);
  // The naive sums differ with the order; the exact one does not.
  std::shuffle(values.begin(), values.end(), random);
  EXPECT_EQ(sum(values), whole);
  for (std::size_t pieces : {2u, 7u, 1000u}) {
    ExactSum total;
    const std::size_t size = values.size() / pieces + 1;
    for (std::size_t first = 0; first < values.size(); first += size) {
      ExactSum part;
      for (std::size_t i = first; i < std::min(values.size(), first + size); ++i) part.add(values[i]);
      total.add(part);
    }
    EXPECT_EQ(total.value(), whole) << pieces;
  }
  ExactSum back;
  for (double v : values) back.add(v);
  for (double v : values) back.subtract(v);
  EXPECT_EQ(back.value(), 0.0);
}

TEST(ExactSum, AddsManyValuesWithEveryBitSet) {
  ExactSum s;
  const double big = std::ldexp(1.0, 53) - 1;  // every bit of a significand set
  for (int i = 0; i < 3'000'000; ++i) s.add(big);
  // One multiplication rounds the exact product once, as the sum must.
  EXPECT_EQ(s.value(), 3'000'000 * big);
}

// The expected sums are float() of Fraction(ones) * n, the exact sum, in Python.
TEST(ExactSum, CarriesBeforeALimbOverflows) {
  const double ones = 0x1.fffffffffffffp34;  // 2^53 - 1 times 2^-18: a whole digit of ones
  ExactSum part;
  for (int i = 0; i < 1 << 20; ++i) part.add(ones);
  ExactSum twice = part;
  twice.add(twice);
  EXPECT_EQ(twice.value(), 0x1.fffffffffffffp55);
  // 2047 * 2^20 values added as partial sums come near the most a limb holds;
  // 2^20 + 2^10 more, added one by one, go past it, and only a carry keeps them.
  ExactSum total;
  for (int i = 0; i < 2047; ++i) total.add(part);
  for (int i = 0; i < (1 << 20) + (1 << 10); ++i) total.add(ones);
  EXPECT_EQ(total.value(), 0x1.000007fffffffp66);
  // Taken back one by one, they leave what the partial sums added.
  for (int i = 0; i < (1 << 20) + (1 << 10); ++i) total.subtract(ones);
  EXPECT_EQ(total.value(), 2047 * 0x1.fffffffffffffp54);
}

// A sum added to itself again and again doubles its count of additions too,
// and passes the most a limb holds without a carry after some thirty
// doublings: the count that merges keep must carry it in time.
TEST(ExactSum, CarriesAcrossSumsAddedToThemselves) {
  const double ones = 0x1.fffffffffffffp34;  // a whole digit of ones, as above
  for (const double value : {ones, -ones, 0x1p-1074, 0x1.fffffffffffffp900}) {
    for (const int values : {1, 1 << 10, 1 << 20}) {
      ExactSum sum;
      for (int i = 0; i < values; ++i) sum.add(value);
      const double once = sum.value();
      for (int doublings = 1; doublings <= 45; ++doublings) {
        sum.add(sum);
        // Doubling is exact: the sum of 2^doublings copies is the value scaled.
        ASSERT_EQ(sum.value(), std::ldexp(once, doublings))
            << value << ", " << values << " values, " << doublings << " doublings";
      }
    }
  }
}

}  // namespace
}  // namespace listing2od
