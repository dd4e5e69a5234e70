#include "convert/number_reader.h"

namespace listing2od {
namespace {

// Exponents beyond this make no value but 0 or infinity; past it, the
// listing value is marked inexact and left to the general conversion.
constexpr std::int64_t kExponentCap = 100'000'000;

}  // namespace

RealResult readReal(const char* first, const char* last) noexcept {
  const char* p = skipNumberSpace(first, last);
  ListingValue value;
  value.first = p;
  if (p != last && (*p == '+' || *p == '-')) value.negative = *p++ == '-';

  std::uint64_t significand = 0;
  int kept = 0;              // significant digits in significand
  std::int64_t exponent = 0;
  bool exact = true;
  const char* digitsStart = p;
  for (; p != last && isDigit(*p); ++p) {
    if (kept < 19) {
      significand = significand * 10 + static_cast<unsigned>(*p - '0');
      kept += significand != 0;  // leading zeros are not significant
    } else {
      exact &= *p == '0';
      ++exponent;
    }
  }
  bool anyDigit = p != digitsStart;
  if (p != last && *p == '.') {
    const char* fractionStart = ++p;
    for (; p != last && isDigit(*p); ++p) {
      if (kept < 19) {
        significand = significand * 10 + static_cast<unsigned>(*p - '0');
        kept += significand != 0;
        --exponent;
      } else {
        exact &= *p == '0';
      }
    }
    anyDigit |= p != fractionStart;
  }
  if (!anyDigit) return {first, ListingValue{}};

  if (p != last && ((*p | 0x20) == 'e' || (*p | 0x20) == 'd')) {  // | 0x20 folds case
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q != last && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
    if (q != last && isDigit(*q)) {
      std::int64_t e = 0;
      for (; q != last && isDigit(*q); ++q) {
        if (e < kExponentCap) e = e * 10 + (*q - '0');
      }
      exponent += negativeExponent ? -e : e;
      p = q;
    }
  }
  if (exponent > kExponentCap || exponent < -kExponentCap) exact = false, exponent = 0;
  value.last = p;
  value.significand = significand;
  value.exponent = static_cast<std::int32_t>(exponent);
  value.exact = exact;
  return {p, value};
}

}  // namespace listing2od
