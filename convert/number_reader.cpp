#include "convert/number_reader.h"

namespace listing2od::detail {
namespace {

// Reads the digits and point of a number of any length, keeping the first 19
// significant digits.
const char* readDigits(const char* p, const char* last, std::uint64_t& significand,
                       std::int64_t& exponent, bool& exact) {
  significand = 0;
  exponent = 0;
  int kept = 0;  // significant digits in significand
  for (; p != last && isDigit(*p); ++p) {
    if (kept < 19) {
      significand = significand * 10 + static_cast<unsigned>(*p - '0');
      kept += significand != 0;  // leading zeros are not significant
    } else {
      exact &= *p == '0';
      ++exponent;
    }
  }
  if (p != last && *p == '.') {
    for (++p; p != last && isDigit(*p); ++p) {
      if (kept < 19) {
        significand = significand * 10 + static_cast<unsigned>(*p - '0');
        kept += significand != 0;
        --exponent;
      } else {
        exact &= *p == '0';
      }
    }
  }
  return p;
}

}  // namespace

const char* readAnyReal(const char* first, const char* last, ListingValue& value) noexcept {
  const char* numberStart = skipNumberSpace(first, last);
  const char* p = numberStart;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';

  std::uint64_t significand;
  std::int64_t exponent;
  bool exact = true;
  const char* digitsStart = p;
  p = readDigits(digitsStart, last, significand, exponent, exact);
  value = ListingValue{};
  if (p == digitsStart || (p - digitsStart == 1 && *digitsStart == '.')) return first;
  p = readExponent(p, last, exponent);
  if (exponent <= -kExponentCap || exponent >= kExponentCap) exact = false, exponent = 0;
  value.first = numberStart;
  value.last = p;
  value.negative = negative;
  value.significand = significand;
  value.exponent = static_cast<std::int32_t>(exponent);
  value.exact = exact;
  return p;
}

}  // namespace listing2od::detail
