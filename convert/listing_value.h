#pragma once

#include <cstdint>

#include "convert/number_path.h"
#include "convert/word_at_a_time.h"

namespace listing2od {
namespace detail {

// Exponents are read up to this size: any beyond it makes 0 or infinity.
inline constexpr std::int32_t kExponentCap = 100'000'000;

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

  // Returns the first 19 significant digits and their scale.
  Decimal decimal() const noexcept;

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
  // Converts the value through std::from_chars: the general path, and the
  // fast one's fallback.
  double generalNumber() const noexcept;
};

}  // namespace listing2od
