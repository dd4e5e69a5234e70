#include "convert/tables/number_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "convert/word_at_a_time.h"

namespace listing2od {
namespace {

// 10^-17 .. 10^27, the decimal exponents the fast path handles; index = exponent + 17.
constexpr int kMinFastExponent = -17;
constexpr double kPow10[] = {1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
                             1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,
                             1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,
                             1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,
                             1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,
                             1e28};
using detail::kExactPow10;
using detail::kZeroDigits;
using detail::storeWord;

constexpr std::uint64_t kZeroPoint = 0x303030303030'2e30;  // "0.000000"

// Returns the eight decimal digits of n (below 10^8) as characters, the first
// in the lowest byte. Splits 4|4, then 2|2, then 1|1 in all lanes at once;
// the multiply-shifts divide by 100 and by 10 exactly in these ranges.
std::uint64_t eightDigits(std::uint32_t n) {
  std::uint64_t x = n / 10000 | std::uint64_t{n % 10000} << 32;
  const std::uint64_t hundreds = (x * 10486 >> 20) & 0x0000007f0000007f;
  x = hundreds | (x - hundreds * 100) << 16;
  const std::uint64_t tens = (x * 103 >> 10) & 0x000f000f000f000f;
  x = tens | (x - tens * 10) << 8;
  return x + kZeroDigits;
}

// Writes the `count` significant digits (1 to 6) of `word`, the first in its
// lowest byte and the first in the place 10^x (x from -300 to 300), as %.6g
// writes them. The bytes of the word past the count may be anything, but
// zeros up to the sixth. Stores whole words: it may overwrite up to
// kMaxNumberText bytes.
[[gnu::always_inline]] inline char* writeDigits(char* out, std::uint64_t word, int count, int x) {
  if (x < -4 || x > 5) {
    *out = static_cast<char>(word);
    if (count > 1) {
      out[1] = '.';
      storeWord(out + 2, word >> 8);
      out += count + 1;
    } else {
      out += 1;
    }
    return detail::writeExponent(out, x);
  }
  if (x < 0) {
    storeWord(out, kZeroPoint);
    storeWord(out + 1 - x, word);
    return out + 1 - x + count;
  }
  const int whole = x + 1;
  storeWord(out, word);
  if (count <= whole) {
    storeWord(out + count, kZeroDigits);
    return out + whole;
  }
  out[whole] = '.';
  storeWord(out + whole + 1, word >> (8 * whole));
  return out + count + 1;
}

// Writes ±digits × 10^exponent (digits 1 to 10^8 - 1) as %.6g would, when it
// has at most six significant digits and lies well inside the normal range.
// Returns nullptr otherwise. Stores whole words: it may overwrite up to
// kMaxNumberText bytes.
char* writeShortDecimal(char* out, bool negative, std::uint32_t digits, int exponent) {
  const std::uint64_t word = eightDigits(digits);
  const std::uint64_t nonzero = word ^ kZeroDigits;
  const int leading = std::countr_zero(nonzero) / 8;
  const int trailing = std::countl_zero(nonzero) / 8;
  const int count = 8 - leading - trailing;
  const int x = exponent + 7 - leading;  // the decimal exponent of the first digit
  if (count > 6 || x < -300 || x > 300) return nullptr;
  *out = '-';
  return writeDigits(out + negative, word >> (8 * leading), count, x);
}

// Returns the side of its nearest double that a decimal s × 10^e lies on
// (s below 2^53, e from -22 to 22, so that one IEEE operation gives that
// double): 1 when the double is above it, -1 below, 0 when it is the decimal.
// The error of a product and the remainder of a division are doubles, which
// one fused multiply-add gives exactly.
int sideOfNearest(std::uint64_t s, int e) {
  const auto m = static_cast<double>(s);
  if (e >= 0) {
    const double nearest = m * kExactPow10[e];
    const double below = std::fma(m, kExactPow10[e], -nearest);  // the decimal less its double
    return (below < 0) - (below > 0);
  }
  const double nearest = m / kExactPow10[-e];
  const double above = std::fma(nearest, kExactPow10[-e], -m);  // (the double less the decimal) × 10^-e
  return (above > 0) - (above < 0);
}

// Writes ±significand × 10^exponent, a decimal of `count` significant
// digits (1 to 19), rounded to six significant digits as %.6g writes its
// nearest double, straight from the decimal, when that is sure to give the
// same digits: the decimal has at most 15 significant digits (or its digits
// past the sixth are zeros). Then its nearest double is too close to it to
// lie across a rounding boundary, a number of seven significant digits,
// unless it is one: the decimal is at least 10^-14 of its leading digit's
// place from any other, and the double within 2^-53 of its size. A decimal
// that is a boundary rounds to the side that its double lies on. Returns
// nullptr otherwise, and well outside the normal range.
[[gnu::always_inline]] inline char* writeRounded(char* out, bool negative, std::uint64_t significand, int count,
                                                 int exponent) {
  using detail::kPowers10;
  const int dropped = count - 6;
  if (dropped <= 0) return writeShortDecimal(out, negative, static_cast<std::uint32_t>(significand), exponent);
  const std::uint64_t unit = kPowers10[dropped];
  std::uint64_t kept = significand / unit;
  const std::uint64_t rest = significand - kept * unit;
  const std::uint64_t half = unit / 2;
  if (count > 15 && rest != 0) return nullptr;
  if (rest == half) {
    if (exponent < -22 || exponent > 22) return nullptr;
    const int side = sideOfNearest(significand, exponent);
    if (side == 0) return nullptr;  // a tie to the double too, which the standard conversion breaks
    kept += side > 0;
  } else {
    kept += rest > half;
  }
  int x = exponent + count - 1;  // the place of the first digit
  // A carry to 10^6 is 10^5 in the next place.
  const bool carried = kept == 1'000'000;
  kept = carried ? 100'000 : kept;
  x += carried;
  if (x < -300 || x > 300) return nullptr;
  // The six digits, from the third character of eight on; then up to the last one other than 0.
  const std::uint64_t word = eightDigits(static_cast<std::uint32_t>(kept)) >> 16;
  const int kept6 = detail::bytesUpToHighest((word ^ kZeroDigits) & detail::lowBytes(6));
  *out = '-';
  return writeDigits(out + negative, word, kept6, x);
}

// Returns how many digits a significand has (1 to 20), 0 for 0.
[[gnu::always_inline]] inline int digitCount(std::uint64_t significand) {
  // floor(bits × log10(2)) is the count or one less.
  const int guess = (64 - std::countl_zero(significand)) * 1233 >> 12;
  return guess + (significand >= detail::kPowers10[guess]);
}

// Rounds |v| to six digits by scaling it with an exact power of ten. Returns
// nullptr where that one rounding step could decide a tie or the scale wrongly.
char* writeValueFast(char* out, double v) {
  const double a = std::fabs(v);
  if (!(a >= kPow10[0] && a < kPow10[27 - kMinFastExponent])) return nullptr;
  // floor(e2 * log10(2)) from the binary exponent is floor(log10(a)) or one less.
  const int e2 = static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023;
  int x = std::max((e2 * 1233) >> 12, kMinFastExponent);
  if (a >= kPow10[x + 1 - kMinFastExponent]) ++x;
  const int k = 5 - x;
  const double scaled = k >= 0 ? a * kExactPow10[k] : a / kExactPow10[-k];
  // One operation with exact operands: scaled is off by at most 2^-53 * 10^6 < 1.2e-10.
  if (!(scaled >= 100000.0 && scaled < 1000000.0)) return nullptr;
  const auto whole = static_cast<std::uint32_t>(scaled);
  const double fraction = scaled - whole;  // exact
  if (std::fabs(fraction - 0.5) < 1e-9) return nullptr;
  std::uint32_t digits = fraction > 0.5 ? whole + 1 : whole;
  if (digits == 1000000) digits = 100000, ++x;
  return writeShortDecimal(out, std::signbit(v), digits, x - 5);
}

// printf("%.6g") text, with the exponent widened to three digits.
char* writeValueGeneral(char* out, double v) {
  char* end = std::to_chars(out, out + kMaxNumberText, v, std::chars_format::general, 6).ptr;
  char* e = static_cast<char*>(std::memchr(out, 'e', static_cast<std::size_t>(end - out)));
  if (e == nullptr) return end;
  char* digits = e + 2;  // past the sign
  const auto width = end - digits;
  if (width >= 3) return end;
  const auto pad = 3 - width;
  std::memmove(digits + pad, digits, static_cast<std::size_t>(width));
  std::memset(digits, '0', static_cast<std::size_t>(pad));
  return end + pad;
}

}  // namespace

char* writeInteger(char* out, std::int32_t n) noexcept {
  return std::to_chars(out, out + kMaxNumberText, n).ptr;
}

char* detail::writeExponentFormText(char* out, const char* digits, std::int32_t wholeDigits,
                                     std::int32_t fractionDigits, std::int32_t exponent, bool negative) noexcept {
  const bool zeroFirst = (wholeDigits == 0) | (*digits == '0');
  const char* fraction = digits + wholeDigits + 1;
  if ((unsigned(wholeDigits) > 1) | (zeroFirst & (*fraction == '0')) | (fractionDigits > 6 - !zeroFirst)) {
    return nullptr;
  }
  // The significant digits, the first in the lowest byte: the whole digit and the fraction's, or the fraction's.
  const std::uint64_t fractionWord = detail::loadWord(fraction) & detail::lowBytes(fractionDigits);
  const std::uint64_t significant = zeroFirst ? fractionWord : std::uint64_t(std::uint8_t(*digits)) | fractionWord << 8;
  const int count = detail::bytesUpToHighest((significant ^ kZeroDigits) & detail::lowBytes(fractionDigits + !zeroFirst));
  const int x = exponent - zeroFirst;  // the place of the first significant digit
  if ((count == 0) | (x < -300) | (x > 300)) return nullptr;
  const std::uint64_t kept = detail::lowBytes(count);
  *out = '-';
  return writeDigits(out + negative, (significant & kept) | (kZeroDigits & ~kept), count, x);
}

char* detail::writeChangedValue(char* out, const char* first, const char* last, const char* digits,
                                std::int32_t wholeDigits, std::int32_t fractionDigits, std::int32_t exponent,
                                bool negative, NumberPath path) noexcept {
  // First, before the value is put together: the exponent forms' commonest
  // way, which needs nothing more.
  if ((path == NumberPath::fast) & (exponent != 0)) {
    if (char* end = writeExponentFormText(out, digits, wholeDigits, fractionDigits, exponent, negative)) return end;
  }
  const ListingValue value{.first = first, .last = last, .digits = digits, .wholeDigits = wholeDigits,
                           .fractionDigits = fractionDigits, .exponent = exponent, .negative = negative};
  return writeOtherValue(out, value, path);
}

char* detail::writeRoundedValue(char* out, const char* digits, std::int32_t wholeDigits, std::int32_t fractionDigits,
                                std::int32_t exponent, bool negative) noexcept {
  if ((unsigned(wholeDigits) > 8) | (unsigned(fractionDigits) > 8)) return nullptr;
  const std::uint64_t significand = detail::digitRunValue(digits, wholeDigits) * detail::kPowers10[fractionDigits] +
                                    detail::digitRunValue(digits + wholeDigits + 1, fractionDigits);
  if (significand == 0) return nullptr;  // 0 keeps its sign, which the general way writes
  return writeRounded(out, negative, significand, digitCount(significand), exponent - fractionDigits);
}

char* detail::writeOtherValue(char* out, const ListingValue& value, NumberPath path) noexcept {
  if (path == NumberPath::fast) {
    // (A field without a number has significand 0 and goes the general way.)
    const Decimal d = value.decimal();
    if (d.exact && d.significand != 0) {
      if (char* end = writeRounded(out, value.negative, d.significand, digitCount(d.significand), d.exponent)) return end;
    }
    return writeValue(out, value.number(d), path);
  }
  return writeValue(out, value.number(path), path);
}

char* writeValue(char* out, double v, NumberPath path) noexcept {
  if (v == 0) {  // both zeros, with the sign of -0 as printf shows it
    if (std::signbit(v)) *out++ = '-';
    *out++ = '0';
    return out;
  }
  if (path == NumberPath::fast) {
    if (char* end = writeValueFast(out, v)) return end;
  }
  return writeValueGeneral(out, v);
}

}  // namespace listing2od
