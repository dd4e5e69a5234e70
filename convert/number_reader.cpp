/*
 * Splits the text of a real into sign, digit counts and exponent without computing its value. The
 * ListingValue gets pointers into the caller's text, which must stay in place while they are used.
 */
#include "convert/number_reader.h"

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
  value = ListingValue{};
  // A lone sign or point ends here, with value already reset; "-12.50" goes on with 2 whole and 2
  // fraction digits.
  if (wholeDigits + fractionDigits == 0) return first;
  std::int32_t exponent = 0;
  p = readExponent(p, exponent);
  value.first = numberStart;
  value.last = p;
  value.digits = digits;
  value.wholeDigits = wholeDigits;
  value.fractionDigits = fractionDigits;
  value.exponent = exponent;
  value.negative = negative;
  return p;
}

}  // namespace listing2od::detail
