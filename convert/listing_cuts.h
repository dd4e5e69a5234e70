#pragma once

#include "convert/piece_summary.h"

namespace listing2od {

// Where a listing may be cut into pieces that are read apart: after any line
// end past the header, given where the reading stands there.

// Returns the end of the listing's five header lines, which [first, last)
// begins with, or nullptr when fewer than five lines end in it.
const char* headerEnd(const char* first, const char* last) noexcept;

// Returns where the reading stands after the lines of [first, last), which
// begins at a line start where the reading stands at `start` (an origin line
// or inside a block) and ends just after a line end. After a line that is not
// empty the reading is inside a block; each empty line then turns it from
// inside a block to an origin line or back.
PieceStart stateAfter(const char* first, const char* last, PieceStart start) noexcept;

}  // namespace listing2od
