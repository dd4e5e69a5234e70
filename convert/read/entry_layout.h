#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/listing_value.h"
#include "convert/read/short_entry.h"
#include "convert/word_at_a_time.h"

#ifdef LISTING2OD_SSE2
#include <emmintrin.h>
#endif

namespace listing2od {

// The columns of the entry lines of a listing, as a line shows them: every
// entry is `stride` characters, a destination field of `destinationWidth`,
// ": ", a value field up to the entry's last character but one and a blank;
// a line of five entries is 5 × stride − 1 characters, or 5 × stride with a
// blank after the last entry or before the first (as where each entry is a
// destination field wider than its numbers, ": " and a value field, with
// nothing between entries). Knowing where every field ends, a line is
// checked and taken apart entry by entry at fixed places, without following
// the entry before.
//
// An entry is looked at through one 16-byte window that ends at its value
// field's last character, so strides of 8 to 33 are learned. Of a stride
// above 17, the characters before the window, 1 to 16, are the first of the
// destination field, or all of it, ": " and the first of the value field:
// where they are not all blank (looked at as one word, up to 8) they are
// looked at in a second window, from the entry's first character. Of a
// stride below 17, the window begins before the entry, in the entry before
// it (whose blank after its value is looked at with that entry) or before
// the line: those characters are not looked at.
class EntryLayout {
public:
  static constexpr int kWindow = 16;
  // A destination and a value of one character at least, and four between them.
  static constexpr int kMinStride = 8;
  // Destination fields of up to ten characters, their numbers of up to
  // eight digits, which are read as one word.
  static constexpr int kMaxDestinationWidth = 10;
  static constexpr int kMaxDestinationDigits = 8;
  // The characters before the window fit the second window.
  static constexpr int kMaxStride = 2 * kWindow + 1;

  EntryLayout() = default;
  constexpr EntryLayout(int stride, int destinationWidth, bool trailingBlank = false, bool leadingBlank = false) noexcept
      : stride_(stride),
        destinationWidth_(destinationWidth),
        windowAt_(stride - kWindow - 1),
        trailingBlank_(trailingBlank),
        leadingBlank_(leadingBlank),
        leadingBlanks_(windowAt_ > 0 && windowAt_ <= 8 ? ~(~std::uint64_t{0} << (4 * windowAt_) << (4 * windowAt_)) : 0),
        // Beyond eight characters the word does not see them all: then no word matches.
        leadingBlanksWord_(windowAt_ > 8 ? 1 : detail::kBlanks & leadingBlanks_),
        destinationField_(bitsBelow(std::max(destinationWidth - windowAt_, 0)) & ~bitsBelow(entryInWindow())),
        valueField_(0xffff & ~bitsBelow(std::max(destinationWidth + 2 - windowAt_, 0))),
        fieldStarts_((destinationWidth > windowAt_ ? std::uint32_t{1} << entryInWindow() : 0) |
                     std::uint32_t{1} << std::max(destinationWidth + 2 - windowAt_, 0)),
        destinationBeforeWindow_(windowAt_ > 0 ? bitsBelow(std::min(destinationWidth, windowAt_)) : 0),
        blanksBeforeWindow_(windowAt_ > 0 ? (bitsBelow(windowAt_) & ~bitsBelow(std::min(destinationWidth + 2, windowAt_))) |
                                                bitsBelow(std::max(destinationWidth - kMaxDestinationDigits, 0))
                                          : 0) {}

  // A layout's stride, destination width and blank after the last entry or before the first; 0 and 0 for none.
  struct Shape {
    int stride = 0;
    int destinationWidth = 0;
    bool trailingBlank = false;
    bool leadingBlank = false;
    constexpr bool operator==(const Shape&) const noexcept = default;
  };

  // Returns the shape of the layout that a line of `size` characters shows,
  // whose first characters are at `first`: five entries of one stride, with
  // a blank after or before them or not, the first entry's colon within its
  // first eleven characters. Returns no shape for a line that shows none.
  static Shape shownBy(const char* first, std::ptrdiff_t size) noexcept;
  // Returns false for a line of `size` characters that shows no layout, without looking at it.
  static constexpr bool mayBeShownBy(std::ptrdiff_t size) noexcept {
    const std::ptrdiff_t beyondShortest = size - (5 * kMinStride - 1);
    return beyondShortest >= 0 && beyondShortest <= 5 * (kMaxStride - kMinStride) + 1 && beyondShortest % 5 <= 1;
  }
  constexpr bool known() const noexcept { return stride_ != 0; }
  constexpr Shape shape() const noexcept { return {stride_, destinationWidth_, trailingBlank_, leadingBlank_}; }
  constexpr int stride() const noexcept { return stride_; }
  constexpr int destinationWidth() const noexcept { return destinationWidth_; }
  // Whether a blank follows the last entry of a line.
  constexpr bool trailingBlank() const noexcept { return trailingBlank_; }
  // Whether a blank comes before the first entry of a line.
  constexpr bool leadingBlank() const noexcept { return leadingBlank_; }
  // Where the first entry's window begins in a line.
  constexpr int windowInLine() const noexcept { return leadingBlank_ + windowAt_; }
  // The characters of a line of five entries.
  constexpr int lineLength() const noexcept { return leadingBlank_ + 5 * stride_ - 1 + trailingBlank_; }
  // Where the window begins in an entry: below 0 before it.
  constexpr int windowAt() const noexcept { return windowAt_; }
  // Where the entry begins in the window: above 0 for strides below 17.
  constexpr int entryInWindow() const noexcept { return windowAt_ < 0 ? -windowAt_ : 0; }
  // Where the colon is in the window.
  constexpr int colonInWindow() const noexcept { return destinationWidth_ - windowAt_; }
  // The bits, of the entry's first eight bytes read as one word, that must
  // be blank, and what they hold where all characters before the window are
  // blank: where there are more than eight, nothing.
  constexpr std::uint64_t leadingBlanks() const noexcept { return leadingBlanks_; }
  constexpr std::uint64_t leadingBlanksWord() const noexcept { return leadingBlanksWord_; }
  // The characters before the window, a bit each from the entry's first:
  // the destination field's, and those that must be blank (the value
  // field's, and the destination field's before its last eight).
  constexpr std::uint32_t destinationBeforeWindow() const noexcept { return destinationBeforeWindow_; }
  constexpr std::uint32_t blanksBeforeWindow() const noexcept { return blanksBeforeWindow_; }
  // A bit per character of the window, for its parts: these are worked out
  // once, when the layout is learned, rather than for every entry.
  constexpr std::uint32_t destinationField() const noexcept { return destinationField_; }
  constexpr std::uint32_t valueField() const noexcept { return valueField_; }
  constexpr std::uint32_t fieldStarts() const noexcept { return fieldStarts_; }

private:
  static constexpr std::uint32_t bitsBelow(int n) noexcept { return (std::uint32_t{1} << n) - 1; }

  int stride_ = 0;  // 0 while no layout is known
  int destinationWidth_ = 0;
  int windowAt_ = 0;
  bool trailingBlank_ = false;
  bool leadingBlank_ = false;
  std::uint64_t leadingBlanks_ = 0;
  std::uint64_t leadingBlanksWord_ = 0;
  std::uint32_t destinationField_ = 0;
  std::uint32_t valueField_ = 0;
  std::uint32_t fieldStarts_ = 0;
  std::uint32_t destinationBeforeWindow_ = 0;
  std::uint32_t blanksBeforeWindow_ = 0;
};

// The commonest layouts, "%6d: %10s" and "%5d: %9s": given as constants,
// their masks and shifts are built into the steps that read them.
inline constexpr EntryLayout kBuiltInLayouts[] = {EntryLayout(19, 6), EntryLayout(17, 5)};

inline EntryLayout::Shape EntryLayout::shownBy(const char* first, std::ptrdiff_t size) noexcept {
  if (!mayBeShownBy(size)) return {};
  const bool blankMore = size % 5 == 0;
  const bool trailingBlank = blankMore && first[size - 1] == ' ';
  const bool leadingBlank = blankMore && !trailingBlank;
  if (leadingBlank && first[0] != ' ') return {};
  const int stride = static_cast<int>((size + !blankMore) / 5);
  const char* entry = first + leadingBlank;
  int colon = 1;
  while (colon <= kMaxDestinationWidth && entry[colon] != ':') ++colon;
  // A value field of one character at least; a destination field's
  // characters before its last eight digits before the window.
  if (colon > kMaxDestinationWidth || colon + 3 >= stride ||
      (colon > kMaxDestinationDigits && colon - kMaxDestinationDigits > stride - kWindow - 1)) {
    return {};
  }
  return {stride, colon, trailingBlank, leadingBlank};
}

#ifdef LISTING2OD_SSE2

// What a look through an entry's window found: a bit per character.
struct LayoutEntryLook {
  std::uint32_t blanks;
  std::uint32_t points;          // in the value field
  std::uint32_t nonzeroDigits;   // 1 to 9
  std::uint32_t others;          // none, or the value's sign and its exponent's letter and sign
  std::uint32_t firstCharacters; // of each field, past its blanks
  // Where lookAtLayoutEntry<.., true> takes any value, of a value with a
  // sign or an exponent (`others`), else 0, 16 and false:
  std::int32_t exponent;
  int digitsEnd;  // where the value's digits end in the window: at the exponent's letter, or the window's end
  bool signed_;   // the value begins with + or -
};

// What lookAtUnusualValue found: whether the value fits, where its digits
// end in the window (at its exponent's letter or the window's end), its
// exponent, and whether it begins with a sign.
struct UnusualValue {
  std::int32_t exponent;
  std::int8_t digitsEnd;
  bool signed_;
  bool fits;
};

// Looks at the value field of an entry whose window has characters other
// than blanks, digits and a point (`others`) or that fails the usual checks,
// and returns whether it holds a number that the field readers read to the
// field's end: a sign then a digit, or a digit, first; at most one point; an
// exponent of e, E, d or D, an optional sign and one to three digits at the
// field's end, or none. `fields` has the value field's bits above 16, the
// destination field's below.
[[gnu::always_inline]] inline UnusualValue lookAtUnusualValue(const char* w, std::uint32_t fields, std::uint32_t digits,
                                                             std::uint32_t points, std::uint32_t others,
                                                             std::uint32_t firstCharacters) noexcept {
  constexpr UnusualValue kFails{0, 0, false, false};
  const std::uint32_t valueField = fields >> 16;
  const std::uint32_t destinationField = fields & 0xffff;
  // The value's first character, past its blanks, where a sign may be.
  const std::uint32_t signAt = firstCharacters & others & valueField;
  const char sign = w[std::countr_zero(signAt | 0x10000u)];
  const bool signFits = (signAt == 0) | (sign == '+') | (sign == '-');
  // With the sign's bit moved to the character after it, which must be a digit.
  const std::uint32_t numberStarts = (firstCharacters ^ signAt) | (signAt << 1);
  if (!signFits | (((numberStarts & ~digits) | (points & (points - 1)) | (others & destinationField)) != 0)) {
    return kFails;
  }
  const std::uint32_t exponentPart = others & ~signAt;
  if (exponentPart == 0) return {0, EntryLayout::kWindow, signAt != 0, true};
  const int letterAt = std::countr_zero(exponentPart);
  const char letter = static_cast<char>(w[letterAt] | 0x20);  // folds case
  const char exponentSign = w[letterAt + 1];
  const bool hasSign = (exponentSign == '+') | (exponentSign == '-');
  const int digitsAt = letterAt + 1 + hasSign;
  const int exponentDigits = EntryLayout::kWindow - digitsAt;
  const std::uint32_t letterBit = std::uint32_t{1} << letterAt;
  const std::uint32_t exponentDigitBits = 0xffffu & ~((std::uint32_t{1} << digitsAt) - 1);
  // The letter after the number's digits or point, then only its sign and digits.
  const bool fits = ((letter == 'e') | (letter == 'd')) & (exponentPart == (letterBit | (letterBit << hasSign))) &
                    (exponentDigits >= 1) & (exponentDigits <= 3) &
                    ((digits & exponentDigitBits) == exponentDigitBits) & ((points >> letterAt) == 0) &
                    (((digits | points) & (letterBit >> 1)) != 0);
  if (!fits) return kFails;
  std::int32_t exponent = 0;
  for (int i = digitsAt; i < EntryLayout::kWindow; ++i) exponent = exponent * 10 + (w[i] - '0');
  return {exponentSign == '-' ? -exponent : exponent, static_cast<std::int8_t>(letterAt), signAt != 0, true};
}

// Returns whether the characters before the window at `w`, not all blank,
// are blanks then the digits of the destination (the first of them, where
// it goes on in the window, whose part of the destination field then holds
// no blank: its `blanks`), then ": " and blanks; and whether the
// destination is not 0 (`noDestination`: no digit 1 to 9 in the window's
// part). Inlined: only the steps for such destinations look at them, and
// the steps of the commonest entries, which do not, keep their registers.
[[gnu::always_inline]] inline bool destinationBeforeWindowFits(const EntryLayout& layout, const char* w,
                                                               std::uint32_t blanks, bool noDestination) noexcept {
  // The entry's first 16 bytes, all in the entry and its window.
  const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w - layout.windowAt()));
  const auto bits = [](__m128i matches) { return static_cast<std::uint32_t>(_mm_movemask_epi8(matches)); };
  const std::uint32_t destination = layout.destinationBeforeWindow();
  const __m128i shifted = _mm_add_epi8(start, _mm_set1_epi8(0x46));
  const std::uint32_t startBlanks = bits(_mm_cmpeq_epi8(start, _mm_set1_epi8(' ')));
  const std::uint32_t digits = bits(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(0x75))) & destination;
  const std::uint32_t nonzeroDigits = bits(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(0x76))) & destination;
  // Digits up to the field's end before the window: adding the lowest one's bit carries out of them all.
  const bool digitsToTheEnd = ((digits + (digits & (0 - digits))) & destination) == 0;
  // Digits that go on in the window, none of its blanks there; a
  // destination all before the window has a digit other than 0, as
  // noDestination is then true.
  const std::uint32_t mustBeBlank = layout.blanksBeforeWindow();
  const std::uint32_t destinationInWindow = layout.destinationField();
  return (((startBlanks & destination) | digits) == destination) & digitsToTheEnd & ((mustBeBlank & ~startBlanks) == 0) &
         (((blanks & destinationInWindow) == 0) | (digits == 0)) & (!noDestination | (nonzeroDigits != 0));
}

// Returns whether the characters of the entry before the window at `w` are
// all blank, looked at as one word: never where there are more than eight.
[[gnu::always_inline]] inline bool entryBlankBeforeWindow(const EntryLayout& layout, const char* w) noexcept {
  return (detail::loadWord(w - layout.windowAt()) & layout.leadingBlanks()) == layout.leadingBlanksWord();
}

// Returns whether the blank after the entry whose window begins at `w` is
// there, or for the last entry of a line (`ends`) the line's LF or CR LF,
// after a blank where the layout has one.
[[gnu::always_inline]] inline bool endsLikeLayoutEntry(const EntryLayout& layout, const char* w, bool ends) noexcept {
  const char* end = w + EntryLayout::kWindow + (ends & layout.trailingBlank());
  if (ends && layout.trailingBlank() && end[-1] != ' ') return false;
  return ends ? (end[0] == '\n') | ((end[0] == '\r') & (end[1] == '\n')) : end[0] == ' ';
}

// Looks at the entry whose window begins at `w`, the entry and the three
// bytes after it readable. Returns true when it fits the layout in its
// commonest forms, which the field readers read alike where it stands in a
// line: blanks then digits, not all 0, up to the colon; ": "; blanks then a
// digit, more digits with at most one point among them, in the exponent
// form followed by e, E, d or D, a sign and two digits at the field's end;
// then a blank, or for the last entry of a line (`ends`) the line's LF or
// CR LF, after a blank where the layout has one. With `kAnyValue`, for an
// entry that fails those checks, the value must instead begin with a sign
// or have an exponent of any form that lookAtUnusualValue takes. Returns
// false, with `look` unspecified, for any other entry.
template <bool kDigitsBeforeWindow = true, bool kAnyValue = false>
[[gnu::always_inline]] inline bool lookAtLayoutEntry(const EntryLayout& layout, const char* w, bool ends,
                                                     LayoutEntryLook& look) noexcept {
  // Places are counted from the window, which ends where the value field
  // does in every layout: the blank or line end after it is at w[kWindow].
  if constexpr (kAnyValue) {
    // First, as most entries that the usual look leaves and this one does
    // not take are values too long for their field, which go on past it,
    // or entries of another layout, whose field here ends in a blank: a
    // value of any form ends in a digit or a point.
    const char last = w[EntryLayout::kWindow - 1];
    if (!endsLikeLayoutEntry(layout, w, ends) || ((unsigned(last - '0') > 9) & (last != '.'))) return false;
  }
  const int colon = layout.colonInWindow();
  const std::uint32_t valueField = layout.valueField();
  const std::uint32_t fields = layout.destinationField() | valueField;
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  const auto bits = [](__m128i matches) { return static_cast<std::uint32_t>(_mm_movemask_epi8(matches)); };
  const std::uint32_t blanks = bits(_mm_cmpeq_epi8(window, _mm_set1_epi8(' ')));
  // Adding 0x46 takes '0' to '9' to 0x76 to 0x7f, the only bytes above 0x75
  // as signed bytes, and '1' to '9' the only ones above 0x76.
  const __m128i shifted = _mm_add_epi8(window, _mm_set1_epi8(0x46));
  const std::uint32_t digits = bits(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(0x75)));
  const std::uint32_t nonzeroDigits = bits(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(0x76)));
  const std::uint32_t points = bits(_mm_cmpeq_epi8(window, _mm_set1_epi8('.'))) & valueField;
  // Adding each field's first bit to its leading blanks carries to its first
  // other character, which must be a digit; a blank that is left, or a
  // field of blanks only, leaves a bit on a character that is not a digit.
  const std::uint32_t firstOthers = (blanks & fields) + layout.fieldStarts();
  const std::uint32_t wrong = (firstOthers & ~digits) | (points & (points - 1));
  // Characters other than blanks, digits and a point.
  const std::uint32_t others = fields & ~(blanks | digits | points);
  // A destination of zeros only ends the line.
  const bool noDestination = (nonzeroDigits & layout.destinationField()) == 0;
  UnusualValue unusual{0, EntryLayout::kWindow, false, true};
  if constexpr (kAnyValue) {
    // A value of another form has a sign or an exponent's letter, as a line
    // of another layout mostly has not.
    if (others == 0) return false;
    unusual = lookAtUnusualValue(w, valueField << 16 | layout.destinationField(), digits, points, others, firstOthers);
    if (!unusual.fits) return false;
    if (!kDigitsBeforeWindow && noDestination) return false;
  } else {
    // Branches rather than a combined test: in a regular listing they all go one way.
    if (wrong != 0) return false;
    if (!kDigitsBeforeWindow && noDestination) return false;
    // Others: none, or the exponent form's letter and sign at the window's
    // characters 12 and 13, its digits at 14 and 15. Looked at only where
    // there are some, as few values have them.
    if (others != 0) {
      const char letter = static_cast<char>(w[12] | 0x20);  // folds case
      const char sign = w[13];
      const bool exponentForm = (others == 0x3000) & ((letter == 'e') | (letter == 'd')) &
                                ((sign == '+') | (sign == '-')) & ((digits & 0xc000) == 0xc000);
      if (!exponentForm) return false;
    }
  }
  // ": " after the destination, two bytes read as one, and blanks before the window, in one word.
  constexpr std::uint16_t kColonBlank = std::endian::native == std::endian::little ? 0x203a : 0x3a20;
  std::uint16_t marks;
  std::memcpy(&marks, w + colon, sizeof marks);
  const bool blanksBefore = entryBlankBeforeWindow(layout, w);
  if constexpr (kDigitsBeforeWindow) {
    // One test for the commonest entries, then one for digits before the window.
    if ((marks != kColonBlank) | !blanksBefore | noDestination) {
      if ((marks != kColonBlank) | blanksBefore) return false;
      if (!destinationBeforeWindowFits(layout, w, blanks, noDestination)) return false;
    }
  } else {
    if ((marks != kColonBlank) | !blanksBefore) return false;
  }
  if constexpr (!kAnyValue) {
    if (!endsLikeLayoutEntry(layout, w, ends)) return false;
  }
  look = {blanks, points, nonzeroDigits, others, firstOthers, unusual.exponent, unusual.digitsEnd, unusual.signed_};
  return true;
}

// Returns the entry that lookAtLayoutEntry found at `w`, as readShortEntry finds it.
template <bool kDigitsBeforeWindow = true>
[[gnu::always_inline]] inline ShortEntry layoutEntry(const EntryLayout& layout, const char* w,
                                                     const LayoutEntryLook& look) noexcept {
  const int colon = layout.colonInWindow();
  int start = std::countr_zero(~look.blanks & layout.destinationField());
  if (kDigitsBeforeWindow && (start == 0 || layout.destinationField() == 0) && layout.windowAt() > 0) {
    // The destination may begin before the window, after blanks: in the
    // entry's first word, or beyond it in its first 16 bytes.
    if (layout.windowAt() <= 8) {
      const std::uint64_t others = (detail::loadWord(w - layout.windowAt()) ^ detail::kBlanks) & layout.leadingBlanks();
      if (others != 0) start = std::countr_zero(others) / 8 - layout.windowAt();
    } else {
      const __m128i entry = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w - layout.windowAt()));
      const auto notBlank = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(entry, _mm_set1_epi8(' '))));
      const std::uint32_t digits = notBlank & layout.destinationBeforeWindow();
      if (digits != 0) start = std::countr_zero(digits) - layout.windowAt();
    }
  }
  return {w + start, colon - start, w + colon + 2};
}

// Returns where the value's text begins in the window.
[[gnu::always_inline]] inline int layoutValueStart(const EntryLayout& layout, const LayoutEntryLook& look) noexcept {
  // The bit past the window tells the compiler that there is a bit to find.
  return std::countr_zero((~look.blanks & layout.valueField()) | 0x10000u);
}

// Returns the value that lookAtLayoutEntry found at `w`, as readShortEntry finds it.
template <bool kAnyValue = false>
[[gnu::always_inline]] inline ListingValue layoutValue(const EntryLayout& layout, const char* w,
                                                       const LayoutEntryLook& look) noexcept {
  const int number = layoutValueStart(layout, look);
  if constexpr (kAnyValue) {
    const int digits = number + look.signed_;
    const int pointAt = std::countr_zero(look.points | std::uint32_t{1} << look.digitsEnd);
    return {.first = w + number, .last = w + EntryLayout::kWindow, .digits = w + digits,
            .wholeDigits = pointAt - digits, .fractionDigits = look.digitsEnd - pointAt - (look.points != 0),
            .exponent = look.exponent, .negative = look.signed_ && w[number] == '-'};
  } else {
    const bool exponentForm = look.others != 0;
    const int digitsEnd = exponentForm ? 12 : 16;
    const int pointAt = std::countr_zero(look.points | std::uint32_t{1} << digitsEnd);
    const std::int32_t e = (w[14] - '0') * 10 + (w[15] - '0');
    return {.first = w + number, .last = w + EntryLayout::kWindow, .digits = w + number,
            .wholeDigits = pointAt - number, .fractionDigits = digitsEnd - pointAt - (look.points != 0),
            .exponent = exponentForm ? (w[13] == '-' ? -e : e) : 0, .negative = false};
  }
}

// Returns true when the value's text is what writeValue writes for it, so
// that a table may take it as it stands: no exponent, six characters at most
// (so six digits at most, and no rounding), no 0 first but a lone one or
// one before the point, and after a point a last digit other than 0.
[[gnu::always_inline]] inline bool layoutValueIsVerbatim(const EntryLayout& layout, const LayoutEntryLook& look) noexcept {
  // An exponent form, first, in a branch of its own: it is never the table's text.
  if (look.others != 0) return false;
  // The first and the last character of the text are digits or, the last, a point.
  const std::uint32_t notNonzero = ~look.nonzeroDigits;
  const std::uint32_t changed =
      (~look.blanks & layout.valueField() & 0x03ff) |
      (look.firstCharacters & notNonzero & ~(look.points >> 1) & layout.valueField() & 0x7fff) |
      // points has one bit at most, so -points covers the field's end when it has one
      (notNonzero & -look.points & 0x8000);
  return changed == 0;
}

#endif

}  // namespace listing2od
