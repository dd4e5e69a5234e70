/*
 * Turns the events of reading a listing into warnings for a sink. An origin line opens a block,
 * entries and line ends follow, the block end closes it, and finish comes last. Text glued to a
 * value is held back, because only the next event shows whether it was ignored or read as another
 * entry; the event handlers therefore settle it before moving on. A repeated origin and a
 * differing row length are remembered once each and told by finish. Messages are built in buffers
 * that the next warning overwrites, so a sink has to copy what it keeps.
 */
#include "convert/check/listing_checker.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "convert/read/number_reader.h"

namespace listing2od {
namespace {

// Counts bytes of the listing, not characters of the quotation, which escapes can make longer.
constexpr std::ptrdiff_t kQuotedBytes = 40;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool blank(const char* first, const char* last) {
  for (const char* p = first; p != last; ++p) {
    if (!isBlank(*p)) return false;
  }
  return true;
}

}  // namespace

// An empty number range, not the value 0, marks a missing origin: a line that really says 0 draws
// no warning. The line and origin are stored because blockEnd is not told them.
void ListingChecker::originLine(std::int64_t line, const char* first, const char* last, const char* number,
                                const char* numberEnd, std::int32_t origin, bool afterEmptyLine) {
  settleGluedText();
  if (first == last && afterEmptyLine) {
    warn(ListingWarning::Kind::twoEmptyLines, line, "two empty lines in a row; an origin-0 block follows");
  } else if (number == numberEnd) {
    const std::string_view text = quote(first, last);
    warn(ListingWarning::Kind::noOrigin, line, "origin line holds no origin number; read as 0 (\"%.*s\")",
         static_cast<int>(text.size()), text.data());
  } else {
    warnIfClamped(ListingWarning::Kind::originClamped, "origin", line, number, numberEnd, origin);
  }
  blockLine_ = line;
  blockOrigin_ = origin;
  // The position warning is given once per block, so each new block may give it again.
  positionWarned_ = false;
  if (!originRepeated_) {
    // The set is consulted until the first repeat and then emptied; from there on origins are no
    // longer inserted, so it stays empty for the rest of the listing.
    const OriginSet::Seen seen = origins_.insert(origin, line);
    if (seen.before) {
      originRepeated_ = true;
      repeatedLine_ = line;
      repeatedFirstLine_ = seen.firstLine;
      repeatedOrigin_ = origin;
      origins_ = OriginSet();  // only the first repeated origin is told
    }
  }
}

void ListingChecker::unconvertedLastLine(std::int64_t line, const char* first, const char* last) {
  settleGluedText();
  const std::string_view text = quote(first, last);
  warn(ListingWarning::Kind::lastLineUnended, line, "last line has no line end and is not converted (\"%.*s\")",
       static_cast<int>(text.size()), text.data());
}

// True for a finite double that turns infinite as a float: 1e39 is beyond, 3e38 is not. A value
// already infinite as a double gives false.
bool ListingChecker::beyondSinglePrecision(double value) noexcept {
  return std::isfinite(value) && std::isinf(static_cast<float>(value));
}

// Decides first what became of held text. In "1: 5x2: 7" the x ends the value and the next entry
// begins at the 2, exactly where glued_.next points, so the text was read as destination 2. In "1:
// 5* 2: 7" that place holds a space, so the * was merely ignored and the entry is a proper one.
void ListingChecker::entry(std::int64_t line, std::int64_t position, const char* destination, const char* field,
                           const ListingValue& value, const char* afterValue, const char* lineLast) {
  const auto [destinationEnd, number] = readInteger(destination, field);
  // A destination that begins right where the reader stepped to after the
  // earlier value is that value's text.
  if (glued_.pending && glued_.line == line && destination == glued_.next && !isNumberSpace(*destination)) {
    glued_.pending = false;
    shiftedLine_ = line;
    warn(ListingWarning::Kind::textReadAsEntry, line,
         "text after the value was read as another entry, destination %ld (\"%.*s\"); the line's later entries are shifted",
         static_cast<long>(number), static_cast<int>(glued_.quotedSize), glued_.quoted.data());
  }
  settleGluedText();
  warnIfClamped(ListingWarning::Kind::destinationClamped, "destination", line, destination, destinationEnd, number);
  // On a line read out of step, what the later fields hold tells nothing more.
  if (line != shiftedLine_) valueField(line, field, value, afterValue, lineLast);
  // One skipped destination puts the later entries of the block out of step too, so only the first
  // mismatch is told.
  if (!positionWarned_) {
    if (number != position) {
      positionWarned_ = true;
      warn(ListingWarning::Kind::destinationNotPosition, line,
           "destination %ld is entry %lld of its block; the wide table places values by position, --format long by destination",
           static_cast<long>(number), static_cast<long long>(position));
    }
  }
}

// The first case that fits is the only one reported: an overflowing value with text glued to it is
// told for the text alone. The sums of exponent and whole digits are tested before number(), which
// spares ordinary values the conversion. Where the field itself is faulty, reportedUpTo_ marks its
// end so that entryLineEnd does not report the same text twice.
void ListingChecker::valueField(std::int64_t line, const char* field, const ListingValue& value,
                                const char* afterValue, const char* lineLast) {
  if (value.first == value.last) {
    const std::string_view text = quoteField(field, lineLast);
    reportedUpTo_ = fieldEnd(field, lineLast);
    warn(ListingWarning::Kind::noValue, line, "value field holds no number; read as 0 (\"%.*s\")",
         static_cast<int>(text.size()), text.data());
  } else if (afterValue != lineLast && *afterValue == ':') {
    // Only blanks stand before a number that a colon follows: the field was
    // blank, and the next entry's destination was read as its value.
    const std::string_view text = quoteField(field, lineLast);
    reportedUpTo_ = fieldEnd(field, lineLast);
    shiftedLine_ = line;
    warn(ListingWarning::Kind::blankValue, line,
         "value field is blank; the number after it was read as the value (\"%.*s\")", static_cast<int>(text.size()),
         text.data());
  } else if (afterValue != lineLast && !isBlank(*afterValue)) {
    const std::string_view text = quoteField(field, lineLast);
    reportedUpTo_ = fieldEnd(field, lineLast);
    // The quotation is copied because quoted_ is overwritten by the next call to quote, which may
    // come before this text is settled.
    std::copy(text.begin(), text.end(), glued_.quoted.begin());
    glued_.quotedSize = text.size();
    glued_.line = line;
    // One past the character that ended the value, the place where entry looks for a destination
    // made of this text.
    glued_.next = afterValue + 1;
    glued_.pending = true;
  } else if (value.exponent + value.wholeDigits > 300 && std::isinf(value.number())) {
    const std::string_view text = quoteField(field, lineLast);
    warn(ListingWarning::Kind::valueOutOfRange, line, "value beyond the range of a double; written inf (\"%.*s\")",
         static_cast<int>(text.size()), text.data());
  } else if (singlePrecision_ && value.exponent + value.wholeDigits > 38 && beyondSinglePrecision(value.number())) {
    // A value of 3.4e38 or more has at least 39 digits before its point, as written or by its exponent.
    const std::string_view text = quoteField(field, lineLast);
    warn(ListingWarning::Kind::valueBeyondSinglePrecision, line,
         "value beyond the range of a single-precision float; stored as %s (\"%.*s\")", value.negative ? "-inf" : "inf",
         static_cast<int>(text.size()), text.data());
  }
}

// `rest` is where the scan stopped. If "1: 5abc" stops it at the b, that lies inside a field
// already reported, so `rest` moves past the c and nothing more is told; in "1: 5abc xyz" the
// remaining xyz still is. A line without entries is quoted from its start, the others from `rest`.
void ListingChecker::entryLineEnd(std::int64_t line, const char* first, const char* last, int entries,
                                  const char* rest, bool fiveRead) {
  settleGluedText();
  // The scan may stop inside a value field already reported: what follows the field is news.
  const bool inReportedField = rest < reportedUpTo_;
  if (inReportedField) rest = reportedUpTo_;
  // Cleared before the return below: the pointer belongs to this line's text and means nothing for
  // the next line.
  reportedUpTo_ = nullptr;
  if (blank(rest, last)) return;
  const std::string_view text = quote(entries == 0 ? first : rest, last);
  const int size = static_cast<int>(text.size());
  if (inReportedField) {
    warn(ListingWarning::Kind::badDestination, line, "entries stop after that field; the rest of the line is ignored (\"%.*s\")",
         size, text.data());
  } else if (fiveRead) {
    warn(ListingWarning::Kind::moreThanFiveEntries, line, "more than five entries on a line; the rest are dropped (\"%.*s\")",
         size, text.data());
  } else if (entries == 0) {
    warn(ListingWarning::Kind::noEntries, line, "line holds no entries; ignored (\"%.*s\")", size, text.data());
  } else {
    warn(ListingWarning::Kind::badDestination, line,
         "entries end at a destination that is not a positive number; the rest of the line is ignored (\"%.*s\")", size,
         text.data());
  }
}

// The first block sets the length that the others are measured against, even if it is empty. With
// rows of 1000, 1000, 999 and 998 entries, only the 999 is kept.
void ListingChecker::blockEnd(std::int64_t entries) {
  settleGluedText();
  if (!firstRowSeen_) {
    firstRowSeen_ = true;
    firstRowLength_ = entries;
  } else if (!rowDiffers_ && entries != firstRowLength_) {
    rowDiffers_ = true;
    differingLine_ = blockLine_;
    differingOrigin_ = blockOrigin_;
    differingLength_ = entries;
  }
}

// Both findings name earlier lines, so they are ordered by line between themselves. On the same
// line, which means the repeated origin's own row differs, the row length goes first.
void ListingChecker::finish() {
  settleGluedText();
  const auto rowLengths = [this] {
    warn(ListingWarning::Kind::rowLengthsDiffer, differingLine_, "row of origin %ld has %lld cells, the first row %lld",
         static_cast<long>(differingOrigin_), static_cast<long long>(differingLength_),
         static_cast<long long>(firstRowLength_));
  };
  const auto repeatedOrigin = [this] {
    // With 0 as the first line, the message leaves that line out.
    if (repeatedFirstLine_ != 0) {
      warn(ListingWarning::Kind::originRepeated, repeatedLine_, "origin %ld appears again (first at line %lld)",
           static_cast<long>(repeatedOrigin_), static_cast<long long>(repeatedFirstLine_));
    } else {
      warn(ListingWarning::Kind::originRepeated, repeatedLine_, "origin %ld appears again",
           static_cast<long>(repeatedOrigin_));
    }
  };
  // In listing order.
  if (rowDiffers_ && (!originRepeated_ || differingLine_ <= repeatedLine_)) {
    rowLengths();
    if (originRepeated_) repeatedOrigin();
  } else if (originRepeated_) {
    repeatedOrigin();
    if (rowDiffers_) rowLengths();
  }
}

// Reports held text as ignored, under the line it stood on rather than the current one. Does
// nothing when none is held, so any handler may call it.
void ListingChecker::settleGluedText() {
  if (!glued_.pending) return;
  glued_.pending = false;
  warn(ListingWarning::Kind::textAfterValue, glued_.line, "text after the value is ignored (\"%.*s\")",
       static_cast<int>(glued_.quotedSize), glued_.quoted.data());
}

void ListingChecker::warn(ListingWarning::Kind kind, std::int64_t line, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int size = std::vsnprintf(text_.data(), text_.size(), format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the whole message would need, so a truncated one is cut back to
  // what text_ holds before its closing null; a formatting error gives an empty text.
  const auto length = size < 0 ? 0 : std::min(static_cast<std::size_t>(size), text_.size() - 1);
  sink_.warning({kind, line, std::string_view(text_.data(), length)});
}

// A value at either limit may have been written so or clamped to it, so the digits are read again
// in 64 bits. 2147483647 passes and 2147483648 warns, while -2147483648 passes because the
// negative bound is one larger.
void ListingChecker::warnIfClamped(ListingWarning::Kind kind, const char* what, std::int64_t line, const char* first,
                                   const char* last, std::int32_t value) {
  if (value != INT32_MAX && value != INT32_MIN) return;
  const char* text = first;
  while (text != last && isNumberSpace(*text)) ++text;
  const char* digits = text + (*text == '+' || *text == '-');
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits, last, magnitude);
  const std::uint64_t bound = value == INT32_MAX ? std::uint64_t{INT32_MAX} : std::uint64_t{INT32_MAX} + 1;
  // Digits too many even for 64 bits leave magnitude at 0, so the error has to be tested as well
  // as the bound.
  if (error != std::errc::result_out_of_range && magnitude <= bound) return;
  const std::string_view quoted = quote(text, last);
  warn(kind, line, value == INT32_MAX ? "%s number beyond 2147483647; read as 2147483647 (\"%.*s\")"
                                      : "%s number below -2147483648; read as -2147483648 (\"%.*s\")",
       what, static_cast<int>(quoted.size()), quoted.data());
}

// A control byte becomes four characters, so 40 bytes can grow to 160, and three dots may follow:
// quoted_ needs room for 163. The view returned is good until the next call.
std::string_view ListingChecker::quote(const char* first, const char* last) {
  std::size_t size = 0;
  for (const char* p = first; p != last; ++p) {
    if (p - first == kQuotedBytes) {
      for (int i = 0; i < 3; ++i) quoted_[size++] = '.';
      break;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) {
      size += static_cast<std::size_t>(std::snprintf(quoted_.data() + size, quoted_.size() - size, "\\x%02x", c));
    } else {
      if (c == '"' || c == '\\') quoted_[size++] = '\\';
      quoted_[size++] = static_cast<char>(c);
    }
  }
  return {quoted_.data(), size};
}

// Skips leading blanks, then runs to the next blank, so glued text counts as part of the field: "
// 12.5kg 7" ends after the g. A field of blanks alone reaches the line's end.
const char* ListingChecker::fieldEnd(const char* field, const char* lineLast) {
  const char* end = field;
  while (end != lineLast && isBlank(*end)) ++end;
  while (end != lineLast && !isBlank(*end)) ++end;
  return end;
}

std::string_view ListingChecker::quoteField(const char* field, const char* lineLast) {
  return quote(field, fieldEnd(field, lineLast));
}

}  // namespace listing2od
