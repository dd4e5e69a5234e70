// The fast paths of reading and writing values must give exactly what the
// general path (std::from_chars, then std::to_chars) gives, for every text.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "convert/read/number_reader.h"
#include "convert/tables/number_writer.h"
#include "tests/padded_text.h"

namespace listing2od {
namespace {

using testing::PaddedText;

std::string textOf(const ListingValue& value, NumberPath path) {
  char text[kMaxNumberText];
  return std::string(text, writeValue(text, value, path));
}

std::string textOf(double value, NumberPath path) {
  char text[kMaxNumberText];
  return std::string(text, writeValue(text, value, path));
}

// Checks one listing text through both paths; returns false on a mismatch.
bool bothPathsAgree(const std::string& text) {
  const PaddedText alone(text);
  ListingValue value;
  const char* end = readReal(alone.first(), alone.last(), value);
  // Followed by more of a line, the digits that come next must not join in.
  const PaddedText inLine(text + " 12: 3456789    13: 1.5      ");
  ListingValue valueInLine;
  const char* endInLine = readReal(inLine.first(), inLine.last(), valueInLine);
  EXPECT_EQ(endInLine - inLine.first(), end - alone.first()) << text;
  EXPECT_EQ(valueInLine.wholeDigits, value.wholeDigits) << text;
  EXPECT_EQ(valueInLine.fractionDigits, value.fractionDigits) << text;
  EXPECT_EQ(valueInLine.exponent, value.exponent) << text;
  const double fast = value.number(NumberPath::fast);
  const double general = value.number(NumberPath::general);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(general)) << text;
  const std::string fastText = textOf(value, NumberPath::fast);
  EXPECT_EQ(fastText, textOf(value, NumberPath::general)) << text;
  EXPECT_EQ(textOf(fast, NumberPath::fast), fastText) << text;
  return fastText == textOf(general, NumberPath::general);
}

TEST(NumberPaths, AgreeOnHardTexts) {
  const char* texts[] = {
      "999999.5", "999999.49999", "9.999995", "9.9999949", "0.000099999951", "0.00009999995",
      "99999.95", "999999", "1000000", "100000", "0.0001", "0.00009999994", "123456.5",
      "123457.5", "1.000005", "2.5", "-0", "-0.000", "+0", "0e999", "-0D-5", "1e-300",
      "1e-301", "9.99999e307", "1e308", "1.7976931348623157e308", "1.8e308", "1e309", "-1e400",
      "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
      "2.2250738585072011e-308", "2.2250738585072014e-308", "1e-320", "12345678901234567",
      "0.1234567", "00000000000000000000000012.5", "12.50000000000000000000000000000",
      "1234567890123456789012", "1.5D+02", "1.5d-02", "7.", ".7", "4E-5", "2.5E+06",
      "1e22", "1e23", "9007199254740993", "9007199254740992.5", "0.000123456", "0.0000123456",
      // Shapes that are written straight from their text, and their neighbours that are not.
      "00000001.5", "10000000", "1000000", "100000.0", "12345.60", "123456.7", "0.00000000",
      "00000000.00000001", "0.1234500", "0.00001", "0.000012", "00.00005", "0.0000", "0.0001234", "0.00001234", "0.00012345678", "-0.5000",
      "1.23456E+06", "1.234567E+06", "1.5E+05", "1.5E-05", "1.5E-04", "9.99999E+300", "1.0E+301",
      "1.0E-300", "1.0E-301", "0.0E+07", "00.5E+07", "12.5E+07", "1.00000000E+10", "5.E+10",
      // Texts that are already as written, and their neighbours that are not.
      "0", "00", "0.", "0.5", "0.50", "0.0001", "0.00010", "0.1234", "0.12345", "0.10001", "05", "05.5",
      "100000", "999999", "999999.", "12345.6", "1234.56", "12345.67", "1.00001", "1.000001", "10.0", "1.10",
      "1.5E0", "1.5E00", "3D0", "-21.02", "+21.02",
      // Seven to fifteen significant digits, rounded to six from the text: ties at the
      // sixth digit, carries into a new power of ten, and the first lengths past 15.
      "9.9999950", "9.9999949", "9.9999951", "999999.50", "999999.49", "999999.51", "0.000012345650",
      "0.000012345649", "0.000012345651", "0.000099999950", "0.0000999999500000", "1234.5678", "49543.013",
      "-1234.5678", "+49543.013", "123456.500000000", "123456.500000001", "123456.4999999999",
      "123456.49999999999", "1234565.00000000", "1234565.00000001", "12345650", "123456500000000",
      "1234565000000000", "1234565000000001", "999999500000000", "999999499999999", "0.1000005",
      "0.10000049", "100000.5", "100000.49", "1.2345650E+02", "1.2345651E-07", "5.0000005D+300",
      "5.0000005D+301", "1.23456789E-300", "1.23456789E-301", "0.0000000000000001234567", "1234567.",
      ".1234567", "00000000123.4567", "99999.999", "0.99999999", "12345.678900000",
      // Carries over nines and the point, and zeros left after rounding.
      "19.999996", "1.9999996", "109.99996", "99.999995", "12399.996", "100000.04", "123450.04", "120.00049",
      "-19.999996", "1.0000004", "99999.9951", "99999.9949",
  };
  for (const char* text : texts) EXPECT_TRUE(bothPathsAgree(text)) << text;
}

// Builds texts of the shapes a listing may hold, weighted toward the places
// where rounding is hard: ties at the sixth digit, carries into a new power of
// ten, the switch between plain and scientific notation, the ends of the range.
std::string randomText(std::mt19937_64& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string text;
  switch (pick(3)) {
    case 0: break;
    case 1: text += '-'; break;
    default: if (pick(4) == 0) text += '+';
  }
  text.append(static_cast<std::size_t>(pick(4) == 0 ? pick(4) : 0), '0');
  std::string digits;
  switch (pick(4)) {
    case 0:  // a tie or near-tie after six digits
      for (int i = 0; i < 6; ++i) digits += static_cast<char>('0' + pick(10));
      if (pick(2) == 0) digits.assign(6, '9');
      digits += pick(3) == 0 ? "4" : "5";
      digits.append(static_cast<std::size_t>(pick(12)), pick(2) == 0 ? '0' : '9');
      if (pick(2) == 0) digits += static_cast<char>('1' + pick(9));
      break;
    default: {
      const int lengths[] = {1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25};
      const int length = lengths[pick(22)];
      for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + pick(10));
    }
  }
  const auto point = static_cast<std::size_t>(pick(static_cast<int>(digits.size()) + 2));
  if (point <= digits.size()) digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(point), '.');
  text += digits;
  if (pick(3) != 0) {
    text += "eEdD"[pick(4)];
    if (pick(3) != 0) text += pick(2) == 0 ? '-' : '+';
    const int ranges[] = {3, 8, 25, 330, 400};
    text += std::to_string(pick(ranges[pick(5)]));
  }
  return text;
}

TEST(NumberPaths, AgreeOnRandomTexts) {
  std::mt19937_64 random(20261220);
  int mismatches = 0;
  for (int i = 0; i < 400'000 && mismatches < 10; ++i) mismatches += !bothPathsAgree(randomText(random));
  EXPECT_EQ(mismatches, 0);
}

TEST(NumberPaths, AgreeOnRandomDoubles) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-20, 30);
  std::uniform_real_distribution<double> unit(1, 10);
  int mismatches = 0;
  for (int i = 0; i < 400'000 && mismatches < 10; ++i) {
    // Alternately any bit pattern and values in the range the fast path takes.
    const double v = i % 2 == 0 ? std::bit_cast<double>(random()) : unit(random) * std::pow(10.0, std::floor(exponent(random)));
    if (v != v) continue;  // a NaN never comes out of the reader
    const std::string fast = textOf(v, NumberPath::fast);
    const std::string general = textOf(v, NumberPath::general);
    EXPECT_EQ(fast, general) << std::hexfloat << v;
    mismatches += fast != general;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace listing2od
