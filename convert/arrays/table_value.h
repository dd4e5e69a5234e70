#pragma once

#include <charconv>

#include "convert/listing_value.h"
#include "convert/number_path.h"
#include "convert/tables/number_writer.h"

namespace listing2od {

// Returns the double that the text tables' text of a value reads back as:
// the value with six significant digits, as %.6g writes it. A value whose
// text is already that text is its own number; the others are written,
// then read back.
inline double tableValue(const ListingValue& value, NumberPath path) noexcept {
  char text[kMaxNumberText + 16];
  if (path == NumberPath::fast && detail::writeVerbatim(text, value) != nullptr) return value.number(path);
  const char* const end = writeValue(text, value, path);
  double number = 0;
  std::from_chars(text, end, number);
  return number;
}

}  // namespace listing2od
