#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/check/listing_warning.h"
#include "convert/check/origin_set.h"
#include "convert/listing_value.h"

namespace listing2od {

// Finds where a listing does not fit the pattern, as ListingReader::run(sink,
// check) shows it each line and entry, and tells a WarningSink. It changes
// nothing in what the reader delivers. It keeps the origins seen, to find one
// that appears twice, in space that grows only where origins jump about.
class ListingChecker {
public:
  static constexpr bool enabled = true;

  explicit ListingChecker(WarningSink& sink) : sink_(sink) {}

  // Also warns at values beyond the range of the single-precision floats
  // that a matrix stores.
  void warnBeyondSinglePrecision() noexcept { singlePrecision_ = true; }
  // Returns true when a finite value becomes an infinity as a single-precision float.
  static bool beyondSinglePrecision(double value) noexcept;

  // The reader's calls. Pointers are into the current line, which is padded
  // as the number readers need. Each call tells first what an earlier entry's
  // value left open (see GluedText). [number, numberEnd) is where the origin
  // number was read, empty when there was none.
  void originLine(std::int64_t line, const char* first, const char* last, const char* number, const char* numberEnd,
                  std::int32_t origin, bool afterEmptyLine);
  void unconvertedLastLine(std::int64_t line, const char* first, const char* last);
  void entry(std::int64_t line, std::int64_t position, const char* destination, const char* field,
             const ListingValue& value, const char* afterValue, const char* lineLast);
  // The scan of an entry line ended at `rest`: at a destination that is
  // missing or not positive, or after the fifth entry.
  void entryLineEnd(std::int64_t line, const char* first, const char* last, int entries, const char* rest,
                    bool fiveRead);
  void blockEnd(std::int64_t entries);

  // Tells what shows only at the end: rows of different lengths, an origin
  // that appears twice.
  void finish();

private:
  // Tells what is wrong with an entry's value field, if anything.
  void valueField(std::int64_t line, const char* field, const ListingValue& value, const char* afterValue,
                  const char* lineLast);
  void warn(ListingWarning::Kind kind, std::int64_t line, const char* format, ...);
  // Warns when the integer at [first, last), which readInteger read as
  // `value`, lies beyond 32 bits and so was read as the nearest bound.
  void warnIfClamped(ListingWarning::Kind kind, const char* what, std::int64_t line, const char* first,
                     const char* last, std::int32_t value);
  // Returns [first, last) fit for a message: at most 40 bytes, control
  // characters and quotes escaped.
  std::string_view quote(const char* first, const char* last);
  // Returns the end of a value field: past its blanks and the text up to the next blank.
  static const char* fieldEnd(const char* field, const char* lineLast);
  std::string_view quoteField(const char* field, const char* lineLast);
  // Tells the text after a value that the next event shows was not read as
  // an entry: it was ignored.
  void settleGluedText();

  static constexpr std::size_t kQuotedSize = 40 * 4 + 8;  // 40 bytes, each escaped as \xNN at worst, and "..."

  // A value with text right after it. The reader steps over one character
  // after a value and reads the next destination from there: text that goes
  // on past that character is read as the next entry's destination, when
  // there is a next entry on the line, and is otherwise ignored. The next
  // event tells which, so the warning waits for it, with the field quoted.
  struct GluedText {
    bool pending = false;
    std::int64_t line = 0;
    const char* next = nullptr;  // where the reader reads the next destination
    std::array<char, kQuotedSize> quoted;
    std::size_t quotedSize = 0;
  };

  WarningSink& sink_;
  bool singlePrecision_ = false;
  std::array<char, kQuotedSize> quoted_;
  std::array<char, 256> text_;

  const char* reportedUpTo_ = nullptr;  // the end of the last value field reported on this line
  GluedText glued_;
  // The line whose entries were read shifted, from a blank value field or
  // text read as an entry on: the value fields after that are not where the
  // reader looks, and their warnings, echoes of the one, are left out.
  std::int64_t shiftedLine_ = 0;

  std::int64_t blockLine_ = 0;
  std::int32_t blockOrigin_ = 0;
  bool positionWarned_ = false;

  bool firstRowSeen_ = false;
  std::int64_t firstRowLength_ = 0;
  bool rowDiffers_ = false;
  std::int64_t differingLine_ = 0;
  std::int32_t differingOrigin_ = 0;
  std::int64_t differingLength_ = 0;

  OriginSet origins_;
  bool originRepeated_ = false;
  std::int64_t repeatedLine_ = 0;
  std::int64_t repeatedFirstLine_ = 0;
  std::int32_t repeatedOrigin_ = 0;
};

}  // namespace listing2od
