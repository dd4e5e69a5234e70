#pragma once

#include <cstdint>

#include "convert/number_path.h"

namespace listing2od {

struct IntegerResult {
  const char* ptr;  // past the number, or the start when there was none
  std::int32_t value;
};

struct RealResult {
  const char* ptr;  // past the number, or the start when there was none
  double value;
};

// Returns true for the white space that may precede a number: blank, tab, LF, VT, FF, CR.
constexpr bool isNumberSpace(char c) noexcept {
  return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t');
}

constexpr bool isDigit(char c) noexcept { return unsigned(c - '0') <= 9; }

// Reads an integer from [first, last): optional white space, an optional sign,
// one or more digits. Values beyond 32 bits read as the nearest bound. Without
// digits returns {first, 0}: not even the white space is consumed.
inline IntegerResult readInteger(const char* first, const char* last) noexcept {
  const char* p = first;
  while (p != last && isNumberSpace(*p)) ++p;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == last || !isDigit(*p)) return {first, 0};
  // 2^31 fits, and once past it the digits only matter for finding the end.
  constexpr std::int64_t kCap = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  do {
    if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  } while (p != last && isDigit(*p));
  if (negative) return {p, magnitude >= kCap ? INT32_MIN : static_cast<std::int32_t>(-magnitude)};
  return {p, magnitude >= kCap ? INT32_MAX : static_cast<std::int32_t>(magnitude)};
}

// Reads a real from [first, last): optional white space, an optional sign,
// digits with an optional decimal point (at least one digit in all), then an
// optional exponent of e, E, d or D, an optional sign and digits. The result is
// correctly rounded; magnitudes beyond the double range read as infinity.
// Without digits returns {first, 0}.
RealResult readReal(const char* first, const char* last, NumberPath path = NumberPath::fast) noexcept;

}  // namespace listing2od
