/*
 * Checks how integers and reals are read out of a bounded run of characters, both the value and
 * how far the reader moved. Each text is wrapped in PaddedText, whose first() and last() are the
 * bounds handed to the readers. Reals take two steps: readReal takes the text apart into a
 * ListingValue, then number(path) makes the double. Every real is therefore converted on the fast
 * and on the general path, which must agree to the last bit with one expected value.
 */
#include "convert/read/number_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/padded_text.h"

namespace listing2od {
namespace {

using testing::PaddedText;

// `consumed` counts from the start of the text, leading white space included, so "  \t7:" gives 4.
// When no number is found it is 0: the pointer stays at the start, not after the blanks.
struct IntegerCase {
  const char* text;
  std::int32_t value;
  std::size_t consumed;
};

TEST(NumberReader, ReadsIntegers) {
  // Out-of-range numbers saturate but are still consumed whole: 2147483648 gives 2147483647 and
  // moves 10 characters, so no digit is left over to be taken for the next field. A sign counts
  // only with a digit right after it, which is why "+ 5" consumes nothing.
  const IntegerCase cases[] = {
      {"42", 42, 2},
      {"  \t7:", 7, 4},
      {"\v\f\r9", 9, 4},
      {"+3", 3, 2},
      {"-12x", -12, 3},
      {"007", 7, 3},
      {"2147483647", 2147483647, 10},
      {"2147483648", 2147483647, 10},
      {"99999999999999999999999", 2147483647, 23},
      {"-2147483648", -2147483647 - 1, 11},
      {"-2147483649", -2147483647 - 1, 11},
      {"", 0, 0},
      {"   ", 0, 0},       // the white space stays unconsumed
      {"  -", 0, 0},
      {"+ 5", 0, 0},
      {"x5", 0, 0},
      {"1.5", 1, 1},
  };
  for (const IntegerCase& c : cases) {
    const PaddedText text(c.text);
    const auto [ptr, value] = readInteger(text.first(), text.last());
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(ptr - text.first(), static_cast<std::ptrdiff_t>(c.consumed)) << '"' << c.text << '"';
  }
}

TEST(NumberReader, SkipsPositiveIntegers) {
  // The second number is the end of the skipped integer, or -1 where there is none greater than
  // zero. No value is returned, so 2147483648 passes here although it would saturate in
  // readInteger.
  const std::pair<const char*, std::ptrdiff_t> cases[] = {
      {"     1: 5", 6}, {"12", 2}, {"0000001", 7}, {"00000001", 8}, {"+4", 2}, {"  2147483648", 12},
      {"0", -1},       {"0000000", -1}, {"00000000", -1}, {"-3", -1}, {"", -1}, {"        ", -1},
      {"x1", -1},      {"        7", 9}, {"\t9", 2},
  };
  for (const auto& [chars, consumed] : cases) {
    const PaddedText text(chars);
    const char* end = skipPositiveInteger(text.first(), text.last());
    // Null has to be mapped to -1 before the subtraction, which is defined only for pointers into
    // the same text.
    EXPECT_EQ(end == nullptr ? -1 : end - text.first(), consumed) << '"' << chars << '"';
  }
}

struct RealCase {
  const char* text;
  double value;
  std::size_t consumed;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberReader, ReadsReals) {
  const RealCase cases[] = {
      {"3.5", 3.5, 3},
      {"  -0.25 ", -0.25, 7},
      {"+4", 4, 2},
      {"5.", 5, 2},
      {".5", 0.5, 2},
      {"2.5E+06", 2.5e6, 7},
      {"4E-5", 4e-5, 4},
      {"1.5D+02", 150, 7},
      {"1.5d2", 150, 5},
      {"1e5x", 1e5, 3},
      {"1.5e", 1.5, 3},        // a letter without exponent digits is not consumed
      {"1.5e+", 1.5, 3},
      {"1.5E-x", 1.5, 3},
      {"1.5f3", 1.5, 3},
      {"0x1F", 0, 1},           // no hexadecimal
      {"inf", 0, 0},            // no words
      {"nan", 0, 0},
      {".", 0, 0},
      {"-.e5", 0, 0},
      {"", 0, 0},
      {"  ", 0, 0},
      {"0.1", 0.1, 3},
      {"         0", 0, 10},          // fields right-aligned in blanks, around the lengths
      {"       1.25", 1.25, 11},      // read a word at a time
      {"        12.5", 12.5, 12},
      {"         12.5", 12.5, 13},
      {"             2.5", 2.5, 16},
      {"              2.5", 2.5, 17},
      {"               2.5", 2.5, 18},
      {"                2.5", 2.5, 19},
      {"  1234567.5", 1234567.5, 11},
      {"  123456.1234567", 123456.1234567, 16},
      {"00012.5000", 12.5, 10},
      {"123456789012345678901234567890", 123456789012345678901234567890.0, 30},
      {"0.000000000000000000000000000001", 1e-30, 32},
      {"1.7976931348623157e308", 1.7976931348623157e308, 22},
      {"1e309", kInf, 5},
      {"-1e99999999999999", -kInf, 17},
      {"2.2250738585072014e-308", 2.2250738585072014e-308, 23},
      {"4.9406564584124654e-324", 4.9406564584124654e-324, 23},
      {"2e-324", 0, 6},
      {"1e-99999999999999", 0, 17},
      {"9007199254740993", 9007199254740992.0, 16},  // a tie, to even
      {"9007199254740993.000000000000000000001", 9007199254740994.0, 38},
  };
  for (const RealCase& c : cases) {
    const PaddedText text(c.text);
    // Each path gets a fresh ListingValue, so neither can profit from what the other left behind.
    for (NumberPath path : {NumberPath::fast, NumberPath::general}) {
      ListingValue value;
      const char* ptr = readReal(text.first(), text.last(), value);
      EXPECT_EQ(value.number(path), c.value) << '"' << c.text << '"';
      EXPECT_EQ(ptr - text.first(), static_cast<std::ptrdiff_t>(c.consumed)) << '"' << c.text << '"';
    }
  }
}

// Returns the value that readReal reads from the text.
ListingValue valueOf(const PaddedText& text) {
  ListingValue value;
  readReal(text.first(), text.last(), value);
  return value;
}

TEST(NumberReader, KeepsTheSignOfZero) {
  const PaddedText text("-0.000");
  // -0.0 == 0.0 holds, so the comparisons in ReadsReals would not notice a lost sign; signbit
  // does.
  for (NumberPath path : {NumberPath::fast, NumberPath::general}) {
    EXPECT_TRUE(std::signbit(valueOf(text).number(path)));
  }
}

TEST(NumberReader, RoundsVeryLongTextsCorrectly) {
  // Just above the tie between 1 and the next double, decided by the last digit of 900.
  const std::string tieDigits = "1.00000000000000011102230246251565404236316680908203125";
  // The digits are exactly 1 + 2^-53, halfway to the next double, and the tie goes to the even
  // 1.0. Dropping digits beyond some count would turn `above` into the same tie and give 1.0 as
  // well.
  const PaddedText tie(tieDigits);
  const PaddedText above(tieDigits + std::string(900, '0') + "1");
  for (NumberPath path : {NumberPath::fast, NumberPath::general}) {
    EXPECT_EQ(valueOf(tie).number(path), 1.0);
    EXPECT_EQ(valueOf(above).number(path), std::nextafter(1.0, 2.0));
  }
}

}  // namespace
}  // namespace listing2od
