#include "convert/parallel/listing_cutter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "convert/last_error.h"
#include "convert/read/listing_cuts.h"

namespace listing2od {

void ListingCutter::read(char* bytes, std::size_t& size, std::size_t until) noexcept {
  while (!inputEnded_ && size < until) {
    char* fresh = bytes + size;
    const std::size_t wanted = until - size;
    std::size_t got;
    if (file_ != nullptr) {
      errno = 0;
      got = std::fread(fresh, 1, wanted, file_);
      if (got < wanted) {
        inputEnded_ = true;
        if (std::ferror(file_)) readError_ = lastSystemError();
      }
    } else {
      got = std::min(wanted, memory_.size());
      if (got != 0) std::memcpy(fresh, memory_.data(), got);
      memory_.remove_prefix(got);
      if (memory_.empty()) inputEnded_ = true;
    }
    if (progress_ != nullptr) progress_->bytesRead.fetch_add(static_cast<std::int64_t>(got), std::memory_order_relaxed);
    // A Ctrl-Z ends the listing: nothing after it is read, as on one thread.
    // The same pass tells whether a line may be over its limit, which ends
    // the reading too (see findCut).
    std::size_t lineFree = 0;  // bytes without a LF before the fresh ones; the piece starts at a line start
    for (const char* p = fresh; p != bytes && p[-1] != '\n' && lineFree < kLongLine; --p) ++lineFree;
    const ReadScan scan = scanRead(fresh, fresh + got, lineFree, scan_);
    if (scan.ctrlZ != nullptr) {
      got = static_cast<std::size_t>(scan.ctrlZ - fresh);
      inputEnded_ = true;
    }
    maybeOverLong_ = maybeOverLong_ || scan.maybeOverLong;
    size += got;
  }
}

ListingCutter::Cut ListingCutter::findCut(const char* first, std::size_t size, PieceStart start,
                                          std::int32_t originBefore, const PieceCutting& cutting,
                                          std::size_t pieceSize) const noexcept {
  Cut cut;
  if (inputEnded_) {
    cut.last = true;
    return cut;
  }
  const char* last = first + size;
  const char* region = first;  // where the lines a cut may follow begin
  PieceStart regionStart = start;
  if (start == PieceStart::header) {
    if (headerHoldsOverLongLine(first, last)) {
      cut.last = true;  // the conversion stops in the header
      return cut;
    }
    region = headerEnd(first, last);
    regionStart = PieceStart::originLine;
  }
  const char* lineFeed = nullptr;
  for (const char* p = last; p != first; --p) {
    if (p[-1] == '\n') {
      lineFeed = p - 1;
      break;
    }
  }
  const char* lineStart = lineFeed != nullptr ? lineFeed + 1 : first;
  if (static_cast<std::size_t>(last - lineStart) >= kLongLine) {
    // The line after the cut would be over its limit: the conversion ends in it.
    cut.last = true;
  } else if (region == nullptr || lineFeed == nullptr || lineFeed < region) {
    cut.needsMore = true;
  } else if (maybeOverLong_ && holdsOverLongLine(region, lineStart, scan_)) {
    // The conversion stops in this piece: reading on would read what one
    // thread never reads, and might wait for it.
    cut.last = true;
  } else {
    cut.at = static_cast<std::size_t>(lineStart - first);
    cut.next = stateAfter(region, lineStart, regionStart);
    if (cutting.beforeOpenBlock && cut.next == PieceStart::insideBlock) {
      const char* blockStart = openBlockStart(region, lineStart, regionStart, scan_);
      if (blockStart != nullptr && blockStart != region && static_cast<std::size_t>(blockStart - first) >= pieceSize / 2) {
        cut.at = static_cast<std::size_t>(blockStart - first);
        cut.next = PieceStart::originLine;
      }
    }
    if (cutting.needsOrigin && cut.next == PieceStart::insideBlock) {
      cut.nextOrigin = openBlockOrigin(region, lineStart, regionStart, originBefore, scan_);
    }
  }
  return cut;
}

}  // namespace listing2od
