#include "convert/number_reader.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace listing2od {
namespace {

// Decimal digits beyond this many can only break a tie, which one sticky
// nonzero digit does as well: no double needs more to be rounded correctly.
constexpr int kMaxKeptDigits = 800;
// Exponents are clamped here; any text that reaches it is 0 or infinity.
constexpr std::int64_t kExponentCap = 100'000'000;

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A real number text taken apart: value = digits * 10^exponent.
struct DecimalText {
  const char* end = nullptr;     // past the number
  bool negative = false;
  std::uint64_t leading = 0;     // the first significant digits, up to 19
  int leadingCount = 0;
  std::int64_t exponent = 0;     // applies to leading
  bool inexact = false;          // nonzero digits beyond the first 19
  // The significant digits for the general path, up to the cap.
  char digits[kMaxKeptDigits];
  int digitCount = 0;
  std::int64_t digitsExponent = 0;  // applies to digits
  bool sticky = false;              // nonzero digits beyond the cap
};

void addDigit(DecimalText& d, int digit, bool fraction) {
  if (d.digitCount == 0 && digit == 0) {  // a leading zero only moves the scale
    if (fraction) --d.exponent, --d.digitsExponent;
    return;
  }
  if (d.leadingCount < 19) {
    d.leading = d.leading * 10 + static_cast<unsigned>(digit);
    ++d.leadingCount;
    if (fraction) --d.exponent;
  } else {
    d.inexact |= digit != 0;
    if (!fraction) ++d.exponent;
  }
  if (d.digitCount < kMaxKeptDigits) {
    d.digits[d.digitCount++] = static_cast<char>('0' + digit);
    if (fraction) --d.digitsExponent;
  } else {
    d.sticky |= digit != 0;
    if (!fraction) ++d.digitsExponent;
  }
}

// Scans the real syntax; returns false when [first, last) holds no number.
bool scan(const char* first, const char* last, DecimalText& d) {
  const char* p = first;
  while (p != last && isNumberSpace(*p)) ++p;
  if (p != last && (*p == '+' || *p == '-')) d.negative = *p++ == '-';
  bool anyDigit = false;
  for (; p != last && isDigit(*p); ++p) addDigit(d, *p - '0', false), anyDigit = true;
  if (p != last && *p == '.') {
    for (++p; p != last && isDigit(*p); ++p) addDigit(d, *p - '0', true), anyDigit = true;
  }
  if (!anyDigit) return false;
  if (p != last && ((*p | 0x20) == 'e' || (*p | 0x20) == 'd')) {  // | 0x20 folds case
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q != last && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
    if (q != last && isDigit(*q)) {
      std::int64_t e = 0;
      for (; q != last && isDigit(*q); ++q) {
        if (e < kExponentCap) e = e * 10 + (*q - '0');
      }
      if (negativeExponent) e = -e;
      d.exponent += e;
      d.digitsExponent += e;
      p = q;
    }
  }
  d.end = p;
  return true;
}

double fromCharsExact(const DecimalText& d) {
  // Rebuild as "DIGITSeEXP", the form std::from_chars reads (no '+', no 'd').
  char text[kMaxKeptDigits + 32];
  std::memcpy(text, d.digits, static_cast<std::size_t>(d.digitCount));
  char* p = text + d.digitCount;
  std::int64_t e = d.digitsExponent;
  if (d.sticky) *p++ = '1', --e;  // stands for the dropped digits: they only break ties
  const auto digitCount = p - text;
  *p++ = 'e';
  if (e > kExponentCap) e = kExponentCap;
  if (e < -kExponentCap) e = -kExponentCap;
  p = std::to_chars(p, text + sizeof text, e).ptr;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text, p, value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it would be 0 or infinity.
    const bool overflow = e + digitCount > 0;
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return value;
}

}  // namespace

RealResult readReal(const char* first, const char* last, NumberPath path) noexcept {
  DecimalText d;
  if (!scan(first, last, d)) return {first, 0.0};
  double magnitude;
  if (d.digitCount == 0) {
    magnitude = 0.0;
  } else if (path == NumberPath::fast && !d.inexact && d.leading <= (std::uint64_t{1} << 53) &&
             d.exponent >= -22 && d.exponent <= 22) {
    // Both operands are exact doubles, so one IEEE operation rounds correctly.
    const double m = static_cast<double>(d.leading);
    magnitude = d.exponent >= 0 ? m * kExactPow10[d.exponent] : m / kExactPow10[-d.exponent];
  } else {
    magnitude = fromCharsExact(d);
  }
  return {d.end, d.negative ? -magnitude : magnitude};
}

}  // namespace listing2od
