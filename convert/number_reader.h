#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/listing_value.h"

namespace listing2od {

// Returns true for the white space that may precede a number: blank, tab, LF, VT, FF, CR.
constexpr bool isNumberSpace(char c) noexcept {
  return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t');
}

constexpr bool isDigit(char c) noexcept { return unsigned(c - '0') <= 9; }

// Returns the first character of [p, last) that is not white space.
inline const char* skipNumberSpace(const char* p, const char* last) noexcept {
  // Fields are padded with blanks: step over eight of them at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  while (last - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t differs = word ^ kBlanks;
    if (differs != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(differs)
                                                                   : std::countl_zero(differs);
      p += bits / 8;
      break;
    }
    p += 8;
  }
  while (p != last && isNumberSpace(*p)) ++p;
  return p;
}

struct IntegerResult {
  const char* ptr;  // past the number, or the start when there was none
  std::int32_t value;
};

// Reads an integer from [first, last): optional white space, an optional sign,
// one or more digits. Values beyond 32 bits read as the nearest bound. Without
// digits returns {first, 0}: not even the white space is consumed.
inline IntegerResult readInteger(const char* first, const char* last) noexcept {
  const char* p = skipNumberSpace(first, last);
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

struct RealResult {
  const char* ptr;  // past the number, or the start when there was none
  ListingValue value;
};

// Reads a real from [first, last): optional white space, an optional sign,
// digits with an optional decimal point (at least one digit in all), then an
// optional exponent of e, E, d or D, an optional sign and digits. A letter
// without a valid exponent after it is not consumed. Without digits returns
// {first, 0}.
RealResult readReal(const char* first, const char* last) noexcept;

}  // namespace listing2od
