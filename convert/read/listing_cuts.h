#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/piece_summary.h"
#include "convert/read/line_scan.h"

namespace listing2od {

// Where a listing may be cut into pieces that are read apart: after any line
// end past the header, given where the reading stands there. And whether
// the reading stops in what has been read, so that no more is read.

// Returns the end of the listing's five header lines, which [first, last)
// begins with, or nullptr when fewer than five lines end in it.
const char* headerEnd(const char* first, const char* last) noexcept;

// Returns where the reading stands after the lines of [first, last), which
// begins at a line start where the reading stands at `start` (an origin line
// or inside a block) and ends just after a line end. After a line that is not
// empty the reading is inside a block; each empty line then turns it from
// inside a block to an origin line or back.
PieceStart stateAfter(const char* first, const char* last, PieceStart start) noexcept;

// Returns the origin of the block that is open after the lines of
// [first, last), which stateAfter(first, last, start) finds inside a block;
// `before` when that block began before first.
std::int32_t openBlockOrigin(const char* first, const char* last, PieceStart start, std::int32_t before,
                             LineScan scan = LineScan::widest) noexcept;

// Returns where the origin line of the block that is open after the lines
// of [first, last) begins, when it is one of them; nullptr when that block
// began before first or is an origin-0 block that an empty line began.
const char* openBlockStart(const char* first, const char* last, PieceStart start, LineScan scan = LineScan::widest) noexcept;

// Returns true when one of the header lines that [first, last) begins with
// is over the header's limit, so that the reading stops in it: a line that
// ends in it, or an unfinished one already past its limit and a CR LF.
bool headerHoldsOverLongLine(const char* first, const char* last) noexcept;

// What a look through bytes just read found.
struct ReadScan {
  const char* ctrlZ = nullptr;  // the first Ctrl-Z, where the listing ends
  // A line before the Ctrl-Z may be over its limit: holdsOverLongLine tells.
  // Always true on the portable path, which leaves the lines to it.
  bool maybeOverLong = false;
};

// Looks through bytes just read, [first, last), which follow
// `lineFreeBefore` bytes without a LF, in one pass.
ReadScan scanRead(const char* first, const char* last, std::size_t lineFreeBefore, LineScan scan = LineScan::widest) noexcept;

// Returns true when a line that ends in [first, last) is over the limit of
// lines past the header; [first, last) begins at a line start and ends just
// after a line end.
bool holdsOverLongLine(const char* first, const char* last, LineScan scan = LineScan::widest) noexcept;

}  // namespace listing2od
