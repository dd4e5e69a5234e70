#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/listing_value.h"
#include "convert/read/line_scan.h"
#include "convert/read/short_entry.h"
#include "convert/word_at_a_time.h"

#ifdef LISTING2OD_SSE2
#include <emmintrin.h>
#endif

namespace listing2od {

// The columns of the entry lines of a listing, learned from one line: every
// entry is `stride` characters, a destination field of `destinationWidth`,
// ": ", a value field up to the entry's last character but one and a blank;
// a line of five entries is 5 × stride − 1 characters. Knowing where every
// field ends, a line is checked and taken apart entry by entry at fixed
// places, without following the entry before.
class EntryLayout {
public:
  static constexpr int kMaxStride = 32;  // an entry and its blank in one 32-byte look

  // Learns the layout that a line of `size` characters shows, whose first
  // characters are at `first`: five entries of one stride, the first
  // entry's colon within its first seven characters.
  // Keeps the layout it knew when the line shows none.
  void learn(const char* first, std::ptrdiff_t size) noexcept;
  bool known() const noexcept { return stride_ != 0; }
  int stride() const noexcept { return stride_; }
  int destinationWidth() const noexcept { return destinationWidth_; }

private:
  int stride_ = 0;  // 0 while no layout is known
  int destinationWidth_ = 0;
};

// The commonest layout, "%6d: %10s", whose masks and shifts are built into
// the steps that read it.
struct CommonEntryLayout {
  static constexpr int stride() noexcept { return 19; }
  static constexpr int destinationWidth() noexcept { return 6; }
};

#ifdef LISTING2OD_SSE2

// Reads the entry at `first`, whose 33 bytes are readable, as readShortEntry
// reads it where it stands in a line, when it fits the layout in its
// commonest forms: blanks then one to six digits, not all 0, up to the
// colon; ": "; blanks then a digit, more digits with at most one point
// among them, in the exponent form followed by e, E, d or D, a sign and two
// digits at the field's end; then a blank, or for the last entry of a line (`ends`) the
// line's LF or CR LF. Returns false, leaving entry and value as they were,
// for any other entry.
template <class Layout>
[[gnu::always_inline]] inline bool readLayoutEntry(const Layout& layout, const char* first, bool ends, ShortEntry& entry,
                                                   ListingValue& value) noexcept {
  const int stride = layout.stride();
  const int width = layout.destinationWidth();
  // A bit per character of the entry, for its parts.
  const std::uint32_t destinationField = (std::uint32_t{1} << width) - 1;
  const std::uint32_t valueField = ((std::uint32_t{1} << (stride - 1)) - 1) & ~((std::uint32_t{1} << (width + 2)) - 1);
  const std::uint32_t fields = destinationField | valueField;
  const std::uint32_t fieldStarts = 1 | std::uint32_t{1} << (width + 2);
  const int letterAt = stride - 5;  // where the exponent form has its letter
  const bool exponents = stride - width - 3 >= 5;  // room for a digit before it
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16));
  const auto bits = [](__m128i lowMatches, __m128i highMatches) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lowMatches)) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(highMatches)) << 16;
  };
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i point = _mm_set1_epi8('.');
  // Adding 0x46 takes '0' to '9' to 0x76 to 0x7f, the only bytes above 0x75 as signed bytes.
  const __m128i digitShift = _mm_set1_epi8(0x46);
  const __m128i digitFloor = _mm_set1_epi8(0x75);
  const std::uint32_t blanks = bits(_mm_cmpeq_epi8(low, blank), _mm_cmpeq_epi8(high, blank));
  const std::uint32_t digits = bits(_mm_cmpgt_epi8(_mm_add_epi8(low, digitShift), digitFloor),
                                    _mm_cmpgt_epi8(_mm_add_epi8(high, digitShift), digitFloor));
  const std::uint32_t points = bits(_mm_cmpeq_epi8(low, point), _mm_cmpeq_epi8(high, point)) & valueField;
  const char letter = static_cast<char>(first[letterAt] | 0x20);  // folds case
  const char sign = first[letterAt + 1];
  const bool exponentForm = ((letter == 'e') | (letter == 'd')) & exponents;
  const std::uint32_t exponentMark = (std::uint32_t{3} << letterAt) & -std::uint32_t{exponentForm};
  const std::uint32_t exponentDigits = (std::uint32_t{3} << (stride - 3)) & -std::uint32_t{exponentForm};
  // Adding each field's first bit to its leading blanks carries to its first
  // other character, which must be a digit; a blank that is left, or a
  // field of blanks only, leaves a bit on a character that is not a digit.
  const std::uint32_t firstOthers = (blanks & fields) + fieldStarts;
  const std::uint32_t separator = (std::uint32_t{1} << (stride - 1)) & -std::uint32_t{!ends};
  const std::uint32_t wrong = (fields & ~(blanks | digits | points | exponentMark)) | (firstOthers & ~digits) |
                              (points & (points - 1)) | (exponentDigits & ~digits) | (separator & ~blanks);
  const int start = std::countr_zero(~blanks);
  const int count = width - start;
  const int number = std::countr_zero(~blanks & valueField);
  const int digitsEnd = exponentForm ? letterAt : stride - 1;
  const int pointAt = std::countr_zero(points | std::uint32_t{1} << digitsEnd);
  const bool hasPoint = points != 0;
  const int wholeCount = pointAt - number;
  const int fractionCount = digitsEnd - pointAt - hasPoint;
  // ": " as the two bytes read in one.
  constexpr std::uint16_t kColonBlank = std::endian::native == std::endian::little ? 0x203a : 0x3a20;
  std::uint16_t marks;
  std::memcpy(&marks, first + width, sizeof marks);
  const char* end = first + stride - 1;
  const bool lineEnds = (end[0] == '\n') | ((end[0] == '\r') & (end[1] == '\n'));
  // Branches rather than a combined test: in a regular listing they all go one way.
  if (wrong != 0) return false;
  if (marks != kColonBlank) return false;
  if (exponentForm && sign != '+' && sign != '-') return false;
  if (ends && !lineEnds) return false;
  if (((detail::loadWord(first + (start & 7)) ^ detail::kZeroDigits) << ((64 - 8 * count) & 63)) == 0) return false;
  const std::int32_t e = (first[stride - 3] - '0') * 10 + (first[stride - 2] - '0');
  const std::int32_t exponent = exponentForm ? (sign == '-' ? -e : e) : 0;
  entry = {first + start, count, first + width + 2};
  value = {.first = first + number, .last = end, .digits = first + number, .wholeDigits = wholeCount,
           .fractionDigits = fractionCount, .exponent = exponent, .negative = false};
  return true;
}

#endif

inline void EntryLayout::learn(const char* first, std::ptrdiff_t size) noexcept {
  if ((size + 1) % 5 != 0) return;
  const int stride = static_cast<int>((size + 1) / 5);
  int colon = 1;
  while (colon < 7 && first[colon] != ':') ++colon;
  // A value field of 1 to 15 characters: readShortEntry reads up to 15 blanks before a number.
  const int valueWidth = stride - colon - 3;
  if (colon == 7 || stride > kMaxStride || valueWidth < 1 || valueWidth > 15) return;
  stride_ = stride;
  destinationWidth_ = colon;
}

#ifdef LISTING2OD_SSE2

// As readLayoutEntry for the common layout, for destinations below 10000:
// one 16-byte look at the entry's characters 2 to 17, its first two blank.
[[gnu::always_inline]] inline bool readCommonEntry(const char* first, bool ends, ShortEntry& entry, ListingValue& value) noexcept {
  constexpr int width = 6;
  constexpr int stride = 19;
  // A bit per character from the entry's third on.
  constexpr std::uint32_t destinationField = 0xf;
  constexpr std::uint32_t valueField = 0xffc0;
  constexpr std::uint32_t fields = destinationField | valueField;
  constexpr std::uint32_t fieldStarts = 0x41;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2));
  const auto blanks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
  const auto digits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x46)), _mm_set1_epi8(0x75))));
  const auto points = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))) & valueField;
  const char letter = static_cast<char>(first[14] | 0x20);
  const char sign = first[15];
  const bool exponentForm = (letter == 'e') | (letter == 'd');
  const std::uint32_t exponentMark = 0x3000u & -std::uint32_t{exponentForm};
  const std::uint32_t exponentDigits = 0xc000u & -std::uint32_t{exponentForm};
  const std::uint32_t firstOthers = (blanks & fields) + fieldStarts;
  const std::uint32_t wrong = (fields & ~(blanks | digits | points | exponentMark)) | (firstOthers & ~digits) |
                              (points & (points - 1)) | (exponentDigits & ~digits);
  if (wrong != 0) return false;
  // "  " before the destination's last four characters, ": " after them.
  constexpr std::uint64_t kMarks = 0x203a000000002020;
  constexpr std::uint64_t kMarked = 0xffff00000000ffff;
  if ((detail::loadWord(first) & kMarked) != kMarks) return false;
  const char* end = first + stride - 1;
  if (ends ? !((end[0] == '\n') | ((end[0] == '\r') & (end[1] == '\n'))) : end[0] != ' ') return false;
  if (exponentForm && sign != '+' && sign != '-') return false;
  const int start = 2 + std::countr_zero(~blanks);
  const int count = width - start;
  const int number = 2 + std::countr_zero(~blanks & valueField);
  const int digitsEnd = exponentForm ? 14 : stride - 1;
  const int pointAt = 2 + std::countr_zero(points | std::uint32_t{1} << (digitsEnd - 2));
  const int wholeCount = pointAt - number;
  const int fractionCount = digitsEnd - pointAt - (points != 0);
  // Positive: the shift drops the bytes past the count digits.
  if (((detail::loadWord(first + (start & 7)) ^ detail::kZeroDigits) << ((64 - 8 * count) & 63)) == 0) return false;
  const std::int32_t e = (first[16] - '0') * 10 + (first[17] - '0');
  entry = {first + start, count, first + width + 2};
  value = {.first = first + number, .last = end, .digits = first + number, .wholeDigits = wholeCount,
           .fractionDigits = fractionCount, .exponent = exponentForm ? (sign == '-' ? -e : e) : 0, .negative = false};
  return true;
}

#endif

}  // namespace listing2od
