#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/listing_value.h"
#include "convert/number_path.h"

namespace listing2od {

// Room that writeInteger and writeValue need at most: they may overwrite
// bytes past the end of the text they return, within this room.
inline constexpr std::size_t kMaxNumberText = 16;

// Writes n in decimal and returns the end of the text.
char* writeInteger(char* out, std::int32_t n) noexcept;

// Writes v in general notation with six significant digits, choosing plain or
// scientific notation after rounding, with trailing zeros dropped and an
// exponent of at least three digits (1e+006, 4e-005). Infinity is written inf.
// Returns the end of the text.
char* writeValue(char* out, double v, NumberPath path = NumberPath::fast) noexcept;

// Writes a listing value as writeValue writes the double it stands for.
char* writeValue(char* out, const ListingValue& value, NumberPath path = NumberPath::fast) noexcept;

}  // namespace listing2od
