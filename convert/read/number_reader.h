#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/listing_value.h"
#include "convert/word_at_a_time.h"

namespace listing2od {

// The number readers may look at this many bytes past the end of their text,
// which must be readable. The first of them must end every run of digits,
// blanks and points, as the end of the text does, and be no exponent letter:
// a zero, as a line buffer leaves them, or the CR or LF after a line.
inline constexpr std::ptrdiff_t kNumberPadding = 32;

// Returns true for the white space that may precede a number: blank, tab, LF, VT, FF, CR.
constexpr bool isNumberSpace(char c) noexcept {
  return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t');
}

constexpr bool isDigit(char c) noexcept { return unsigned(c - '0') <= 9; }

namespace detail {

// Returns the first character of [p, last) that is not white space.
inline const char* skipNumberSpace(const char* p, const char* last) noexcept {
  // Fields are padded with blanks: step over eight of them at a time.
  while (last - p >= 8) {
    const std::uint64_t differs = loadWord(p) ^ kBlanks;
    if (differs != 0) {
      p += std::countr_zero(differs) / 8;
      break;
    }
    p += 8;
  }
  while (p != last && isNumberSpace(*p)) ++p;
  return p;
}

// The usual integer field, a few blanks then a few digits, taken apart at
// once: its digits begin at `digits`, `word` holds them, and `count` is 1 to
// 6 for a field of at most seven blanks and one to six digits.
struct ShortInteger {
  const char* digits;
  std::uint64_t word;
  int count;

  bool usual() const noexcept { return unsigned(count - 1) < 6; }
};

inline ShortInteger readShortInteger(const char* first) noexcept {
  const char* p = first + firstNonzeroByte(loadWord(first) ^ kBlanks);
  const std::uint64_t word = loadWord(p);
  return {p, word, digitRun(word)};
}

}  // namespace detail

struct IntegerResult {
  const char* ptr;  // past the number, or the start when there was none
  std::int32_t value;
};

// Reads an integer from [first, last): optional white space, an optional sign,
// one or more digits. Values beyond 32 bits read as the nearest bound. Without
// digits returns {first, 0}: not even the white space is consumed.
inline IntegerResult readInteger(const char* first, const char* last) noexcept {
  using namespace detail;
  if (const ShortInteger field = readShortInteger(first); field.usual()) {
    return {field.digits + field.count, static_cast<std::int32_t>(digitsValue(field.word, field.count))};
  }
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

// Returns past a positive integer at first (white space, an optional sign and
// digits, as readInteger reads them), or nullptr when there is none or it is
// 0 or negative.
inline const char* skipPositiveInteger(const char* first, const char* last) noexcept {
  using namespace detail;
  // Positive when a digit other than 0 comes before the first non-digit.
  if (const ShortInteger field = readShortInteger(first); field.usual()) {
    return firstNonzeroByte(field.word ^ kZeroDigits) < field.count ? field.digits + field.count : nullptr;
  }
  const auto [ptr, value] = readInteger(first, last);
  return value > 0 ? ptr : nullptr;
}

namespace detail {

// Reads the exponent that may follow the digits at p: e, E, d or D, an
// optional sign and digits, clamped. Returns p itself where there is none.
// Needs no end: the padding stops it as the end of the text would.
inline const char* readExponent(const char* p, std::int32_t& exponent) noexcept {
  if ((*p | 0x20) != 'e' && (*p | 0x20) != 'd') return p;  // | 0x20 folds case
  const char* q = p + 1;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!isDigit(*q)) return p;
  std::int32_t e = 0;
  for (; isDigit(*q); ++q) {
    if (e < kExponentCap) e = e * 10 + (*q - '0');
  }
  e = e < kExponentCap ? e : kExponentCap;
  exponent = negative ? -e : e;
  return q;
}

// Reads a real of any shape: signs, long digit runs, other white space.
const char* readAnyReal(const char* first, const char* last, ListingValue& value) noexcept;

// Reads the usual field: up to 15 blanks, then an unsigned number with one
// to six digits before the point and at most six after it. Returns past the
// number, or nullptr, with value untouched, for any other field.
inline const char* readShortField(const char* first, ListingValue& value) noexcept {
  // Written without branches, which would follow the field's shape: the
  // blanks of the second word count only after eight, and the fraction only
  // after a point. Both words are loaded at once.
  const std::uint64_t differs1 = loadWord(first) ^ kBlanks;
  const std::uint64_t differs2 = loadWord(first + 8) ^ kBlanks;
  const bool allBlanks = differs1 == 0;
  const char* p = first + firstNonzeroByte(differs1) + allBlanks + (firstNonzeroByte(differs2) & -int{allBlanks});
  const int wholeCount = digitRun(loadWord(p));
  const char* point = p + wholeCount;
  const bool hasPoint = *point == '.';
  const int fractionCount = digitRun(loadWord(point + 1)) & -int{hasPoint};
  // Past 15 blanks p is still on a blank, where there are no digits.
  if ((unsigned(wholeCount - 1) >= 6) | (fractionCount == 7)) return nullptr;
  std::int32_t exponent = 0;
  const char* end = readExponent(point + hasPoint + fractionCount, exponent);
  value = {.first = p, .last = end, .digits = p, .wholeDigits = wholeCount, .fractionDigits = fractionCount,
           .exponent = exponent, .negative = false};
  return end;
}

}  // namespace detail

// Reads a real from [first, last) into value: optional white space, an
// optional sign, digits with an optional decimal point (at least one digit in
// all), then an optional exponent of e, E, d or D, an optional sign and
// digits. A letter without a valid exponent after it is not consumed. Returns
// past the number; without digits returns first, and the value is 0.
inline const char* readReal(const char* first, const char* last, ListingValue& value) noexcept {
  if (const char* end = detail::readShortField(first, value)) return end;
  return detail::readAnyReal(first, last, value);
}

}  // namespace listing2od
