/*
 * Checks the text that writeValue and writeInteger put into a caller's buffer. Both return the end
 * of what they wrote, so the tests take the text from the buffer's start up to that end and count
 * on no terminating NUL. Each double goes through both number paths against one expected text, so
 * the paths must agree to the byte.
 */
#include "convert/tables/number_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace listing2od {
namespace {

std::string valueText(double v, NumberPath path) {
  char text[kMaxNumberText];
  return std::string(text, writeValue(text, v, path));
}

struct ValueCase {
  double value;
  const char* text;
};

TEST(NumberWriter, WritesValuesInSixDigitGeneralNotation) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The exponent decides the notation after rounding to six digits: 0.00009999995 rounds up to
  // 0.0001, whose exponent -4 still gets plain notation, while 0.0000999999 stays at -5. Exponents
  // have at least three digits.
  const ValueCase cases[] = {
      {3.5, "3.5"},
      {0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {0.25, "0.25"},
      {12.3456789, "12.3457"},
      {1e6, "1e+006"},
      {2.5e6, "2.5e+006"},
      {0.0001, "0.0001"},
      {0.00004, "4e-005"},
      {1e-10, "1e-010"},
      {-0.5, "-0.5"},
      {999999.4, "999999"},
      {999999.5, "1e+006"},         // a tie, to even, and the notation follows the rounding
      {999999.6, "1e+006"},
      {123456.5, "123456"},         // a tie, to even
      {123457.5, "123458"},
      {100000, "100000"},
      {1234567, "1.23457e+006"},
      {0.000123456789, "0.000123457"},
      {0.0000999999, "9.99999e-005"},
      {0.00009999995, "0.0001"},
      {-1.5e-7, "-1.5e-007"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.79769e+308"},
      {4.9406564584124654e-324, "4.94066e-324"},
      {2.2250738585072014e-308, "2.22507e-308"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {1e22, "1e+022"},
      {123.0, "123"},
      {120.5, "120.5"},
  };
  for (const ValueCase& c : cases) {
    for (NumberPath path : {NumberPath::fast, NumberPath::general}) {
      EXPECT_EQ(valueText(c.value, path), c.text) << c.value;
    }
  }
}

TEST(NumberWriter, WritesIntegers) {
  // The lowest value is a subtraction because 2147483648 does not fit a 32-bit int before the
  // minus applies.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-42, "-42"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& [n, expected] : cases) {
    char text[kMaxNumberText];
    EXPECT_EQ(std::string(text, writeInteger(text, n)), expected);
  }
}

}  // namespace
}  // namespace listing2od
