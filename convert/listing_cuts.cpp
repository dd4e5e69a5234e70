#include "convert/listing_cuts.h"

#include <cstddef>
#include <cstring>

namespace listing2od {

const char* headerEnd(const char* first, const char* last) noexcept {
  const char* p = first;
  for (int line = 0; line < 5; ++line) {
    const void* found = p != last ? std::memchr(p, '\n', static_cast<std::size_t>(last - p)) : nullptr;
    if (found == nullptr) return nullptr;
    p = static_cast<const char*>(found) + 1;
  }
  return p;
}

PieceStart stateAfter(const char* first, const char* last, PieceStart start) noexcept {
  // Returns true when a line's text starts at p: p is the first byte or follows a LF.
  const auto startsLine = [first](const char* p) { return p == first || p[-1] == '\n'; };
  // Walk back over the empty lines at the end, to the last line that is not.
  bool flipped = false;
  const char* end = last;  // just after the line end of the line looked at
  while (end != first) {
    const char* lineFeed = end - 1;
    const char* lineStart;
    if (startsLine(lineFeed)) {
      lineStart = lineFeed;
    } else if (lineFeed[-1] == '\r' && startsLine(lineFeed - 1)) {
      lineStart = lineFeed - 1;  // a lone CR before the LF belongs to the line end
    } else {
      return flipped ? PieceStart::originLine : PieceStart::insideBlock;
    }
    flipped = !flipped;
    end = lineStart;
  }
  if (!flipped) return start;
  return start == PieceStart::insideBlock ? PieceStart::originLine : PieceStart::insideBlock;
}

}  // namespace listing2od
