#pragma once

#include <bit>
#include <cstdint>

#include "convert/listing_value.h"
#include "convert/read/line_scan.h"
#include "convert/read/number_reader.h"
#include "convert/word_at_a_time.h"

#ifdef LISTING2OD_SSE2
#include <emmintrin.h>
#endif

namespace listing2od {

// An entry in its usual form, as readShortEntry finds it.
struct ShortEntry {
  const char* destination;  // the destination's digits
  int destinationDigits;    // 1 to 6
  const char* field;        // the value's field, after the two characters

  // Returns the destination's number.
  std::int32_t destinationNumber() const noexcept {
    return static_cast<std::int32_t>(detail::digitsValue(detail::loadWord(destination), destinationDigits));
  }
};

#ifdef LISTING2OD_SSE2

// Reads the entry that begins at `first`, in a line that ends at `last` with
// the number readers' padding past it, when it has its usual form: up to
// seven blanks and a positive destination of one to six digits, two
// characters, then a value as readShortField reads it, ending in the 32 bytes
// from `first`. Then the entry and value are what reading the fields one by
// one finds: the value's text ends at value.last. Returns false, with entry
// and value untouched, for any other entry.
[[gnu::always_inline]] inline bool readShortEntry(const char* first, const char* last, ShortEntry& entry, ListingValue& value) noexcept {
  using namespace detail;
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16));
  // A bit per byte of the 32: blanks and digits.
  const auto bits = [](__m128i lowMatches, __m128i highMatches) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lowMatches)) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(highMatches)) << 16;
  };
  const __m128i blank = _mm_set1_epi8(' ');
  // Adding 0x46 takes '0' to '9' to 0x76 to 0x7f, the only bytes above 0x75 as signed bytes.
  const __m128i digitShift = _mm_set1_epi8(0x46);
  const __m128i digitFloor = _mm_set1_epi8(0x75);
  const std::uint32_t blanks = bits(_mm_cmpeq_epi8(low, blank), _mm_cmpeq_epi8(high, blank));
  const std::uint32_t digits = bits(_mm_cmpgt_epi8(_mm_add_epi8(low, digitShift), digitFloor),
                                    _mm_cmpgt_epi8(_mm_add_epi8(high, digitShift), digitFloor));
  // Bits past the 32 are set, so that every run ends at the latest there.
  const std::uint64_t notBlank = ~std::uint64_t{blanks};
  const std::uint64_t notDigit = ~std::uint64_t{digits};
  const int start = std::countr_zero(notBlank);
  const int count = std::countr_zero(notDigit >> start);
  if ((start > 7) | (unsigned(count - 1) >= 6)) return false;
  // Positive when a digit other than 0 comes before the first non-digit:
  // the shift, 16 to 56, drops the bytes past the count digits.
  if (((loadWord(first + start) ^ kZeroDigits) << (64 - 8 * count)) == 0) return false;
  const int field = start + count + 2;
  if (field > last - first) return false;  // the line ends in the two characters
  const int number = field + std::countr_zero(notBlank >> field);
  const int wholeCount = std::countr_zero(notDigit >> number);
  const int pointAt = number + wholeCount;
  // One byte rather than a mask of points: pointAt is 32 only where a run
  // goes to the end of the 32, which is refused below.
  const bool hasPoint = first[pointAt & 31] == '.';
  // Without a branch, which would follow the value's shape.
  const int fractionCount = std::countr_zero(notDigit >> (pointAt + 1)) & -int{hasPoint};
  const int digitsEnd = pointAt + hasPoint + fractionCount;
  if ((number - field > 15) | (unsigned(wholeCount - 1) >= 6) | (fractionCount > 6) | (digitsEnd >= 32)) return false;
  std::int32_t exponent = 0;
  const char* end = readExponent(first + digitsEnd, exponent);
  entry = {first + start, count, first + field};
  value = {.first = first + number, .last = end, .digits = first + number, .wholeDigits = wholeCount,
           .fractionDigits = fractionCount, .exponent = exponent, .negative = false};
  return true;
}

#endif

}  // namespace listing2od
