#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "convert/listing_value.h"
#include "convert/number_path.h"
#include "convert/word_at_a_time.h"

namespace listing2od {

// Room that writeInteger and writeValue need at most: they may overwrite
// bytes past the end of the text they return, within this room.
inline constexpr std::size_t kMaxNumberText = 24;

// Writes n in decimal and returns the end of the text.
char* writeInteger(char* out, std::int32_t n) noexcept;

// Writes v in general notation with six significant digits, choosing plain or
// scientific notation after rounding, with trailing zeros dropped and an
// exponent of at least three digits (1e+006, 4e-005). Infinity is written inf.
// Returns the end of the text.
char* writeValue(char* out, double v, NumberPath path = NumberPath::fast) noexcept;

namespace detail {

// Writes the exponent x (-999 to 999) as %.6g does, widened to three digits: e+006.
inline char* writeExponent(char* out, int x) noexcept {
  const unsigned e = static_cast<unsigned>(x < 0 ? -x : x);
  out[0] = 'e';
  out[1] = x < 0 ? '-' : '+';
  out[2] = static_cast<char>('0' + e / 100);
  out[3] = static_cast<char>('0' + e / 10 % 10);
  out[4] = static_cast<char>('0' + e % 10);
  return out + 5;
}

// Copies a text of up to 16 characters as two whole words: it writes and
// reads 16 bytes. Returns the end of the text.
inline char* copyText(char* out, const char* text, std::size_t size) noexcept {
  storeWord(out, loadWord(text));
  storeWord(out + 8, loadWord(text + 8));
  return out + size;
}

// Writes the commonest values, whose text is already what %.6g writes: no
// sign and no exponent, one to six whole digits that do not begin with 0
// (but for a lone 0 before at most four fraction digits), a fraction that
// ends in a digit other than 0, and six significant digits at most. Returns
// nullptr for any other value. Copies two whole words, within the readers'
// padding and kMaxNumberText.
inline char* writeVerbatim(char* out, const ListingValue& value) noexcept {
  const int wholeCount = value.wholeDigits;
  const int fractionCount = value.fractionDigits;
  if (unsigned(wholeCount - 1) >= 6) return nullptr;  // also a field without a number, which has no text
  const char* p = value.digits;
  // The digit counts that fit, a bit at 8 × whole + fraction digits: after
  // a lone 0, up to four fraction digits; else six digits in all. Tested
  // first, in a branch of its own, which measured cheaper than in the test below.
  constexpr std::uint64_t kFitAfterZero = 0x1f00;
  constexpr std::uint64_t kFitOtherwise = 0x0001'0307'0f1f'3f00;
  const std::uint64_t counts = *p == '0' ? kFitAfterZero : kFitOtherwise;
  if (((counts >> (8 * wholeCount + (fractionCount & 7)) & 1) == 0) | (unsigned(fractionCount) > 6)) return nullptr;
  // Without branches, which would follow the value's shape.
  const auto length = value.last - p;
  const bool fits = !value.negative & (length == wholeCount + (fractionCount != 0) + fractionCount) &
                    ((fractionCount == 0) | (p[length - 1] != '0'));
  if (!fits) return nullptr;
  return copyText(out, p, static_cast<std::size_t>(length));
}

// Writes a value of one to six whole digits and at most six fraction digits
// as %.6g would, straight from its text, when that text already holds the
// digits of the result in their places: plain notation with at most six
// significant digits, or scientific notation with one whole digit. Returns
// nullptr otherwise. Copies whole words: it may overwrite kMaxNumberText bytes,
// and reads up to 24 bytes from the first digit, within the readers' padding.
inline char* writeShortText(char* out, const ListingValue& value) noexcept {
  const int wholeCount = value.wholeDigits;
  const int fractionCount = value.fractionDigits;
  if ((unsigned(wholeCount - 1) >= 6) | (unsigned(fractionCount) > 6)) return nullptr;
  // Written without branches, which would follow the value's shape. A
  // non-digit follows each run of digits, so the zeros before the first
  // other digit need no mask; the last nonzero digit does.
  const char* p = value.digits;
  const std::uint64_t fraction = loadWord(p + wholeCount + 1) ^ kZeroDigits;
  const int wholeZeros = firstNonzeroByte(loadWord(p) ^ kZeroDigits);  // wholeCount when it is 0
  const int fractionZeros = firstNonzeroByte(fraction);
  const int fractionKept = bytesUpToHighest(fraction & lowBytes(fractionCount));  // to the last nonzero digit
  const bool wholeIsZero = wholeZeros == wholeCount;
  const int wholeKept = wholeCount - wholeZeros;
  const bool isZero = wholeIsZero & (fractionKept == 0);
  // From the first significant whole digit, or the zero before the point, to
  // the last significant fraction digit, or to the point.
  const char* start = p + wholeZeros - wholeIsZero;
  const char* end = p + wholeCount + fractionKept + (fractionKept != 0);
  const int x = value.exponent;  // the decimal exponent of the first digit, when scientific
  const bool scientific = (x != 0) & !isZero;
  const bool plainFits = (wholeIsZero & (isZero | (fractionZeros <= 3))) | (!wholeIsZero & (wholeKept + fractionKept <= 6));
  const bool scientificFits = (wholeKept == 1) & (fractionKept <= 5) & ((x < -4) | (x > 5)) & (unsigned(x + 300) <= 600);
  if (!(scientific ? scientificFits : plainFits)) return nullptr;
  *out = '-';
  out += value.negative;
  storeWord(out, loadWord(start));
  storeWord(out + 8, loadWord(start + 8));
  out += end - start;
  if (!scientific) return out;
  return writeExponent(out, x);
}

// Writes a plain value of seven to fifteen significant digits, one to six
// of them before the point and the first not 0, rounded to six straight from
// its text: the result is the text's first seven characters, one added to
// the last digit kept where the digit after it calls for that, less the
// trailing zeros of the fraction. Up to 15 significant digits the nearest
// double lies on the same side of every rounding boundary, so this is what
// %.6g writes for it; a decimal that is a boundary itself (an exact tie),
// a carry past the first digit (999999.5) and every other value return
// nullptr. Copies a whole word; reads 16 bytes from the first digit, within
// the readers' padding.
[[gnu::always_inline]] inline char* writeRoundedText(char* out, const char* p, int wholeCount, int fractionCount,
                                                    int exponent, bool negative) noexcept {
  // At least 8, with seven digits or more and a point; an exponent of 0 may follow.
  const int length = wholeCount + 1 + fractionCount;
  if ((unsigned(wholeCount - 1) >= 6) | (exponent != 0) | (*p == '0') | (length > 16)) return nullptr;
  const std::uint64_t text = loadWord(p);
  // The six digits kept and the point among them, then the digit that decides.
  const std::uint64_t kept = text & lowBytes(7);
  const auto decider = static_cast<char>(text >> 56);
  const std::uint64_t pointByte = std::uint64_t{0xff} << (8 * wholeCount);
  bool up = decider > '5';
  if (decider == '5') {
    // Up when a digit after it is not 0; else the value is halfway, which its double decides.
    if (((loadWord(p + 8) ^ kZeroDigits) & lowBytes(length - 8)) == 0) return nullptr;
    up = true;
  }
  // Rounding up adds one to the last digit that is not 9 (the point counts
  // as a 9, to be stepped over) and makes the 9s after it 0s.
  constexpr std::uint64_t kNines = 0x0039393939393939;
  const std::uint64_t notNines = (kept ^ kNines) & ~pointByte & lowBytes(7);
  if (up & (notNines == 0)) return nullptr;
  const int raised = bytesUpToHighest(notNines);  // one past the digit raised
  const std::uint64_t below = lowBytes(raised);
  const std::uint64_t rounded = up ? ((kept + (std::uint64_t{1} << (8 * raised - 8))) & below) | (kZeroDigits & ~below) : kept;
  // Up to the last digit other than 0, but all the whole digits.
  const int significant = bytesUpToHighest((rounded ^ kZeroDigits) & ~pointByte & lowBytes(7));
  *out = '-';
  out += negative;
  storeWord(out, rounded);
  return out + std::max(significant, wholeCount);
}

// Writes a value of seven or more digits, at most eight on either side of
// the point, rounded to six significant digits straight from its digits,
// where that is sure to give what %.6g gives for its nearest double. Returns
// nullptr otherwise. Kept out of line, with the value in its parts, as
// writeChangedValue. Reads 8 bytes from the first digit and from the point.
char* writeRoundedValue(char* out, const char* digits, std::int32_t wholeDigits, std::int32_t fractionDigits,
                        std::int32_t exponent, bool negative) noexcept;

// Writes a value in the exponent form of at most six significant digits and
// one digit before the point, or 0 and a first fraction digit other than 0
// (Fortran's 0.1234E+03), as %.6g writes it, straight from its digits: they
// are already the result's, in plain or scientific notation. Returns nullptr
// for any other value. Reads 8 bytes from the first fraction digit.
// Takes the value in its parts, so that its caller need not build one.
char* writeExponentFormText(char* out, const char* digits, std::int32_t wholeDigits, std::int32_t fractionDigits,
                           std::int32_t exponent, bool negative) noexcept;

// Writes the values that writeShortText leaves, and of those with an
// exponent the ones whose digits are not already the result's.
char* writeOtherValue(char* out, const ListingValue& value, NumberPath path) noexcept;

// Writes the values that writeVerbatim and writeShortText leave, whose
// digits change (rounded, or moved about by an exponent): kept out of line,
// so that the common short texts stay small where they are inlined. The
// value comes in its parts, so that where it is inlined it need not be kept
// in memory for this call.
char* writeChangedValue(char* out, const char* first, const char* last, const char* digits, std::int32_t wholeDigits,
                        std::int32_t fractionDigits, std::int32_t exponent, bool negative, NumberPath path) noexcept;

}  // namespace detail

// Writes a listing value as writeValue writes the double it stands for. The
// value's text must be followed by the padding that readReal needs.
// Inlined wherever it is called, as the readers' steps want it.
[[gnu::always_inline]] inline char* writeValue(char* out, const ListingValue& value,
                                               NumberPath path = NumberPath::fast) noexcept {
  if (path == NumberPath::fast) {
    const bool rounded = value.wholeDigits + value.fractionDigits > 6;
    if (!rounded & (value.exponent == 0)) {
      // The commonest values, plain ones of six digits at most, mostly the table's text as they stand.
      if (char* end = detail::writeVerbatim(out, value)) return end;
      if (char* end = detail::writeShortText(out, value)) return end;
    } else if (rounded) {
      // Values of seven digits or more are rounded.
      if (char* end = detail::writeRoundedText(out, value.digits, value.wholeDigits, value.fractionDigits,
                                               value.exponent, value.negative)) {
        return end;
      }
      if (char* end = detail::writeRoundedValue(out, value.digits, value.wholeDigits, value.fractionDigits,
                                                value.exponent, value.negative)) {
        return end;
      }
    } else if (unsigned(value.exponent + 4) > 9) {
      // An exponent below -4 or above 5 mostly gives scientific notation.
      if (char* end = detail::writeShortText(out, value)) return end;
    } else if (char* end = detail::writeExponentFormText(out, value.digits, value.wholeDigits, value.fractionDigits,
                                                         value.exponent, value.negative)) {
      // One of -4 to 5 mostly gives plain notation, which writeShortText does not write.
      return end;
    }
  }
  return detail::writeChangedValue(out, value.first, value.last, value.digits, value.wholeDigits, value.fractionDigits,
                                   value.exponent, value.negative, path);
}

}  // namespace listing2od
