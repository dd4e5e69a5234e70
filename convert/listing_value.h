#pragma once

#include <cstdint>

#include "convert/number_path.h"

namespace listing2od {

// A value as the listing writes it: its text, and that text taken apart so
// that the common short values need no conversion to binary and back.
struct ListingValue {
  const char* first = nullptr;  // the number's text, from its sign to its last digit;
  const char* last = nullptr;   // empty when the field held no number (the value 0)
  bool negative = false;
  bool exact = true;                // ±significand × 10^exponent is the value itself
  std::uint64_t significand = 0;    // the first significant digits, at most 19
  std::int32_t exponent = 0;

  // Returns the value as the nearest double: correctly rounded, infinity
  // beyond the double range.
  double number(NumberPath path = NumberPath::fast) const noexcept;
};

}  // namespace listing2od
