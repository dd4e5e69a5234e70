#include "convert/number_reader.h"

namespace listing2od {
namespace {

// Exponents beyond this make no value but 0 or infinity; past it, the
// listing value is marked inexact and left to the general conversion.
constexpr std::int64_t kExponentCap = 100'000'000;

// Reads the digits and point of a number whose integer and fraction parts
// each have fewer than eight digits, from the 16 bytes at p. Returns nullptr
// for a longer number.
const char* readShortDigits(const char* p, std::uint64_t& significand, std::int64_t& exponent) {
  const std::uint64_t whole = loadWord(p);
  const int wholeCount = digitRun(whole);
  if (wholeCount == 8) return nullptr;
  significand = wholeCount != 0 ? digitsValue(whole, wholeCount) : 0;
  p += wholeCount;
  if (*p != '.') return p;
  const std::uint64_t fraction = loadWord(p + 1);
  const int fractionCount = digitRun(fraction);
  if (fractionCount == 8) return nullptr;
  if (fractionCount != 0) {
    constexpr std::uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    significand = significand * kPow10[fractionCount] + digitsValue(fraction, fractionCount);
    exponent = -fractionCount;
  }
  return p + 1 + fractionCount;
}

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

RealResult readReal(const char* first, const char* last) noexcept {
  const char* p = skipNumberSpace(first, last);
  ListingValue value;
  value.first = p;
  if (p != last && (*p == '+' || *p == '-')) value.negative = *p++ == '-';

  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
  bool exact = true;
  const char* digitsStart = p;
  p = last - digitsStart >= 16 ? readShortDigits(digitsStart, significand, exponent) : nullptr;
  if (p == nullptr) p = readDigits(digitsStart, last, significand, exponent, exact);
  if (p == digitsStart || (p - digitsStart == 1 && *digitsStart == '.')) return {first, ListingValue{}};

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
