#pragma once

#include <cstdint>

#include "convert/number_path.h"
#include "convert/word_at_a_time.h"

namespace listing2od {
namespace detail {

// Exponents are read up to this size: any beyond it makes 0 or infinity.
inline constexpr std::int32_t kExponentCap = 100'000'000;

// 10^0 to 10^19, all the powers of ten of 64 bits.
inline constexpr std::uint64_t kPowers10[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000,
                                             10000000000000000000u};

// Returns the value of the n digits (0 to 8) at p; the 8 bytes from p are readable.
inline std::uint64_t digitRunValue(const char* p, int n) noexcept {
  // The digits moved to the top, zero digits below them (a borrow from the
  // bytes past them is shifted out), then added up in three multiplications.
  std::uint64_t word = (loadWord(p) - kZeroDigits) << (4 * (8 - n)) << (4 * (8 - n));
  word = word * 10 + (word >> 8);
  word = (((word & 0x000000ff000000ff) * (100 + (1000000ULL << 32))) +
          (((word >> 16) & 0x000000ff000000ff) * (1 + (10000ULL << 32)))) >> 32;
  return word & 0xffffffff;
}

}  // namespace detail

// ±significand × 10^exponent, the first significant digits of a value.
struct Decimal {
  std::uint64_t significand = 0;  // at most 19 digits
  std::int32_t exponent = 0;
  bool exact = true;  // no nonzero digit was dropped and the exponent was not clamped
};

// A value as the listing writes it: its text, taken apart but not converted,
// so that the common short values go from text to text.
struct ListingValue {
  const char* first = nullptr;  // the number's text, from its sign to its last digit;
  const char* last = nullptr;   // empty when the field held no number (the value 0)
  const char* digits = nullptr;     // the first digit or the point, past the sign
  std::int32_t wholeDigits = 0;     // digits before the point
  std::int32_t fractionDigits = 0;  // digits after it, which begin at digits + wholeDigits + 1
  std::int32_t exponent = 0;        // what follows the letter, clamped to detail::kExponentCap
  bool negative = false;

  // Returns the first 19 significant digits and their scale. Inline for
  // the usual values, up to eight digits on either side of the point, which
  // are read eight at a time: the number readers' padding follows the text.
  Decimal decimal() const noexcept {
    if ((unsigned(wholeDigits) > 8) | (unsigned(fractionDigits) > 8) | (first == last)) return longDecimal();
    const std::uint64_t whole = detail::digitRunValue(digits, wholeDigits);
    const std::uint64_t fraction = detail::digitRunValue(digits + wholeDigits + 1, fractionDigits);
    const std::int32_t scale = exponent - fractionDigits;
    // Past the cap the value is 0 or infinity, which the general path decides.
    const bool exact = (scale > -detail::kExponentCap) & (scale < detail::kExponentCap);
    return {.significand = whole * detail::kPowers10[fractionDigits] + fraction, .exponent = exact ? scale : 0,
            .exact = exact};
  }

  // Returns the value as the nearest double: correctly rounded, infinity
  // beyond the double range. Inline, as a writer's one call per entry.
  double number(NumberPath path = NumberPath::fast) const noexcept {
    if (first == last) return 0.0;
    return path == NumberPath::fast ? number(decimal()) : generalNumber();
  }
  // Returns what number() returns on the fast path, given this value's decimal().
  double number(const Decimal& d) const noexcept {
    if (d.exact && d.significand == 0) return negative ? -0.0 : 0.0;
    if (d.exact && d.significand <= (std::uint64_t{1} << 53) && d.exponent >= -22 && d.exponent <= 22) {
      // Both operands are exact doubles, so one IEEE operation rounds correctly.
      const double m = static_cast<double>(d.significand);
      const double magnitude = d.exponent >= 0 ? m * detail::kExactPow10[d.exponent] : m / detail::kExactPow10[-d.exponent];
      return negative ? -magnitude : magnitude;
    }
    return generalNumber();
  }

private:
  // Returns decimal() for the values that it leaves.
  Decimal longDecimal() const noexcept;
  // Converts the value through std::from_chars: the general path, and the
  // fast one's fallback.
  double generalNumber() const noexcept;
};

}  // namespace listing2od
