#pragma once

#include <cstdint>
#include <string_view>

namespace listing2od {

// A place where a listing does not fit the pattern.
struct ListingWarning {
  enum class Kind {
    noValue,                 // a value field without a number, read as 0
    textAfterValue,          // text right after a value's number, ignored
    blankValue,              // a blank value field in mid-line: the next destination was read as its value
    textReadAsEntry,         // text right after a value's number, read as the next entry's destination
    valueOutOfRange,         // a value beyond the range of a double, written inf
    valueBeyondSinglePrecision,  // a value beyond the range of a float, which a matrix of floats stores as inf
    noEntries,               // an entry line that is not blank yields no entries
    badDestination,          // entries end at a destination that is not a positive number
    moreThanFiveEntries,     // text after a line's fifth entry is dropped
    destinationNotPosition,  // the first entry of a block whose destination is not its position
    destinationClamped,      // a destination number beyond 32 bits, read as the greatest int32
    noOrigin,                // an origin line without an origin number
    originClamped,           // an origin number beyond 32 bits, read as the nearest int32
    twoEmptyLines,           // an empty line where an origin line belongs
    lastLineUnended,         // a last origin line without a line end, not converted
    rowLengthsDiffer,        // the first row whose length differs from the first row's
    originRepeated,          // the first origin that appears a second time
  };
  static constexpr int kKinds = static_cast<int>(Kind::originRepeated) + 1;  // the last kind

  Kind kind;
  std::int64_t line;      // counted from 1
  std::string_view text;  // what is wrong, in a few words; valid during the call only
};

// Receives the warnings of a check, in listing order.
class WarningSink {
public:
  virtual void warning(const ListingWarning& warning) = 0;

protected:
  ~WarningSink() = default;
};

}  // namespace listing2od
