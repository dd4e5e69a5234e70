/*
 * Takes the reals that readShortField turns down, in one pass that records where their digits lie
 * without computing a number.
 */
#include "convert/read/number_reader.h"

namespace listing2od::detail {

const char* readAnyReal(const char* first, const char* last, ListingValue& value) noexcept {
  const char* numberStart = skipNumberSpace(first, last);
  const char* p = numberStart;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  while (p != last && isDigit(*p)) ++p;
  const auto wholeDigits = static_cast<std::int32_t>(p - digits);
  std::int32_t fractionDigits = 0;
  if (p != last && *p == '.') {
    const char* fraction = ++p;
    while (p != last && isDigit(*p)) ++p;
    fractionDigits = static_cast<std::int32_t>(p - fraction);
  }
  // A lone sign or point consumes nothing, not even the blanks before it.
  if (wholeDigits + fractionDigits == 0) {
    value = ListingValue{};
    return first;
  }
  std::int32_t exponent = 0;
  // Gets no last: the padding past the text stops it.
  p = readExponent(p, exponent);
  // "-12.50e3" gives digits at the 1, counts 2 and 2, exponent 3.
  value = {.first = numberStart, .last = p, .digits = digits, .wholeDigits = wholeDigits,
           .fractionDigits = fractionDigits, .exponent = exponent, .negative = negative};
  return p;
}

}  // namespace listing2od::detail
