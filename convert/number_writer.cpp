#include "convert/number_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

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
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Returns the number of decimal digits of n, for n below 10^6.
int digitCount(std::uint32_t n) {
  return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : n < 100000 ? 5 : 6;
}

// Writes digits (1 to 999999) as a significand whose first digit has the
// decimal exponent x, in the notation that %.6g chooses.
char* writeDecimal(char* out, std::uint32_t digits, int x) {
  char text[6];
  int count = digitCount(digits);
  for (int i = count - 1; i >= 0; --i) text[i] = static_cast<char>('0' + digits % 10), digits /= 10;
  while (count > 1 && text[count - 1] == '0') --count;

  if (x < -4 || x > 5) {
    *out++ = text[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, text + 1, static_cast<std::size_t>(count - 1));
      out += count - 1;
    }
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const unsigned e = static_cast<unsigned>(x < 0 ? -x : x);
    *out++ = static_cast<char>('0' + e / 100);
    *out++ = static_cast<char>('0' + e / 10 % 10);
    *out++ = static_cast<char>('0' + e % 10);
    return out;
  }
  if (x < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > x; --i) *out++ = '0';
    std::memcpy(out, text, static_cast<std::size_t>(count));
    return out + count;
  }
  const int whole = x + 1;
  if (count <= whole) {
    std::memcpy(out, text, static_cast<std::size_t>(count));
    out += count;
    for (int i = count; i < whole; ++i) *out++ = '0';
    return out;
  }
  std::memcpy(out, text, static_cast<std::size_t>(whole));
  out += whole;
  *out++ = '.';
  std::memcpy(out, text + whole, static_cast<std::size_t>(count - whole));
  return out + (count - whole);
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
  if (std::signbit(v)) *out++ = '-';
  return writeDecimal(out, digits, x);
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

char* writeValue(char* out, const ListingValue& value, NumberPath path) noexcept {
  if (path == NumberPath::fast && value.exact && value.first != value.last && value.significand != 0) {
    // Six significant digits or fewer, well inside the normal range: the
    // nearest double rounds back to exactly these digits, so they are the text.
    std::uint64_t significand = value.significand;
    int exponent = value.exponent;
    while (significand % 10 == 0) significand /= 10, ++exponent;
    if (significand < 1'000'000) {
      const auto digits = static_cast<std::uint32_t>(significand);
      const int x = exponent + digitCount(digits) - 1;
      if (x >= -300 && x <= 300) {
        if (value.negative) *out++ = '-';
        return writeDecimal(out, digits, x);
      }
    }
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
