#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "convert/read/number_reader.h"

namespace listing2od {

// A scan position within one line. It only moves forward, and never past the
// end of the line: there the number readers find no digits.
class LineCursor {
public:
  LineCursor(const char* first, const char* last) noexcept : pos_(first), last_(last) {}

  std::int32_t readInteger() noexcept {
    const auto [ptr, value] = listing2od::readInteger(pos_, last_);
    pos_ = ptr;
    return value;
  }

  // Moves past a positive integer and returns true; returns false, and stays,
  // when there is no integer or it is not positive.
  bool skipPositiveInteger() noexcept {
    const char* end = listing2od::skipPositiveInteger(pos_, last_);
    if (end == nullptr) return false;
    pos_ = end;
    return true;
  }

  // As skipPositiveInteger, and reads the integer too, as readInteger does.
  bool readPositiveInteger(std::int32_t& n) noexcept {
    const auto [ptr, value] = listing2od::readInteger(pos_, last_);
    if (value <= 0) return false;
    pos_ = ptr;
    n = value;
    return true;
  }

  void readReal(ListingValue& value) noexcept { pos_ = listing2od::readReal(pos_, last_, value); }

  const char* position() const noexcept { return pos_; }

  // Moves count characters on, whatever they are, stopping at the end of the line.
  void skip(std::ptrdiff_t count) noexcept { pos_ += std::min(count, last_ - pos_); }

private:
  const char* pos_;
  const char* last_;
};

}  // namespace listing2od
