#include "convert/totals/matrix_totals.h"

#include <charconv>
#include <cstdint>

namespace listing2od {

double readWrittenValue(const char* first, const char* last) noexcept {
  // Six significant digits and an exponent within 22 of them read exactly
  // with one multiplication or division by an exact power of ten.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0;  // significant digits
  int scale = 0;  // the power of ten of the last digit read
  bool afterPoint = false;
  for (; p != last; ++p) {
    if (*p == '.') {
      afterPoint = true;
      continue;
    }
    if (*p < '0' || *p > '9') break;
    if (digits != 0 || *p != '0') ++count;
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    scale -= afterPoint ? 1 : 0;
  }
  // The writers' exponents: e, a sign and three digits.
  if (last - p == 5 && p[0] == 'e' && (p[1] == '+' || p[1] == '-')) {
    const int exponent = (p[2] - '0') * 100 + (p[3] - '0') * 10 + (p[4] - '0');
    scale += p[1] == '-' ? -exponent : exponent;
    p = last;
  }
  if (p == last && count <= 15 && scale >= -22 && scale <= 22) {
    const auto magnitude = static_cast<double>(digits);
    const double value = scale < 0 ? magnitude / kPowers[-scale] : magnitude * kPowers[scale];
    return negative ? -value : value;
  }
  double value = 0;
  std::from_chars(first, last, value);  // the rest: "inf", far exponents
  return value;
}

}  // namespace listing2od
