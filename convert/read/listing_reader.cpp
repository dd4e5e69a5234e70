/*
 * Supplies a matrix listing line by line from a file or from memory, and decides which column
 * layout may be tried on coming lines. Both sources share one window of unread bytes, [next_,
 * end_): a file slides it through a fixed buffer, while memory is a single window with the input
 * already marked as ended. Lines point into that window, so those from a file hold only until the
 * next refill. A read error ends the input as the end of the file does, and surfaces through
 * start() or finish().
 */
#include "convert/read/listing_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "convert/last_error.h"

namespace listing2od {

ListingReader::ListingReader(std::FILE* listing) noexcept : file_(listing) {
  next_ = end_ = begin_ = buffer_.data();
}

ListingReader::ListingReader(std::string_view listing) noexcept
    : next_(listing.data()), end_(listing.data() + listing.size()), begin_(listing.data()), inputEnded_(true) {
  if (listing.empty()) return;  // memchr wants a real pointer, and data() may be null
  if (const void* z = std::memchr(next_, kCtrlZ, listing.size())) end_ = static_cast<const char*>(z);
}

ListingReader::ListingReader(std::string_view piece, bool endsListing) noexcept
    : next_(piece.data()), end_(piece.data() + piece.size()), begin_(piece.data()), inputEnded_(true),
      endIsPieceEnd_(!endsListing) {}

std::error_code ListingReader::start() noexcept {
  if (next_ == end_) refill();
  return readError_;
}

void ListingReader::refill() noexcept {
  if (inputEnded_) return;
  // Keep the unread start of a line; it is shorter than a line's limit.
  const auto kept = static_cast<std::size_t>(end_ - next_);
  // The kept bytes may overlap their new place, hence memmove; a line split between two reads
  // becomes contiguous again.
  std::memmove(buffer_.data(), next_, kept);
  char* fresh = buffer_.data() + kept;
  const std::size_t wanted = kBufferSize - kept;
  errno = 0;
  std::size_t got = std::fread(fresh, 1, wanted, file_);
  if (progress_ != nullptr) progress_->bytesRead.fetch_add(static_cast<std::int64_t>(got), std::memory_order_relaxed);
  if (got < wanted) {
    inputEnded_ = true;
    if (std::ferror(file_)) readError_ = lastSystemError();
  }
  if (const void* z = std::memchr(fresh, kCtrlZ, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(z) - fresh);
    inputEnded_ = true;
  }
  next_ = buffer_.data();
  end_ = fresh + got;
}

ListingReader::Line ListingReader::readLine(std::size_t limit) noexcept {
  for (;;) {
    const auto available = static_cast<std::size_t>(end_ - next_);
    // A line of `limit` characters may still be followed by CR and LF.
    const std::size_t window = std::min(available, limit + 2);
    if (const void* found = window != 0 ? std::memchr(next_, '\n', window) : nullptr) {
      return takeLine(static_cast<const char*>(found), limit);
    }
    // With a limit of 199, the last place for the LF is the 201st byte, so 201 bytes without one
    // prove the line too long.
    if (available >= limit + 2) {
      ++lineNumber_;
      return {next_, next_ + limit, LineEnd::tooLong};
    }
    // A last line without an LF is still delivered; later calls return an empty line and leave the
    // count alone.
    if (inputEnded_) {
      const char* first = next_;
      next_ = end_;
      if (available > 0) ++lineNumber_;
      if (available > limit) return {first, first + limit, LineEnd::tooLong};
      return {first, end_, LineEnd::endOfInput};
    }
    refill();
  }
}

ListingReader::Line ListingReader::hold(const Line& line) noexcept {
  const auto size = static_cast<std::size_t>(line.last - line.first);
  // An empty line may have a null start, which memcpy must not be given.
  if (size != 0) std::memcpy(line_.data(), line.first, size);
  std::memset(line_.data() + size, 0, static_cast<std::size_t>(kNumberPadding));
  return {line_.data(), line_.data() + size, line.end};
}

bool ListingReader::reachesCut(const char* p, const char* last, bool hasNumber) noexcept {
  // A field of blanks alone also reaches the cut: its number might have followed.
  if (!hasNumber) {
    while (p != last && isNumberSpace(*p)) ++p;
  }
  while (p != last && !isNumberSpace(*p)) ++p;
  return p == last;
}

ListingStatus ListingReader::tooLong(std::size_t limit) const noexcept {
  ListingStatus status;
  status.error = ListingStatus::Error::lineTooLong;
  status.line = lineNumber_;
  status.limit = static_cast<int>(limit);
  return status;
}

ListingStatus ListingReader::finish() const noexcept {
  ListingStatus status;
  if (readError_) {
    status.error = ListingStatus::Error::readFailed;
    status.readError = readError_;
  }
  return status;
}

bool ListingReader::learnLayout(const Line& line) noexcept {
  const EntryLayout::Shape shown = EntryLayout::shownBy(line.first, line.last - line.first);
  if (shown.stride == 0 || shown == layout_.shape()) return true;
  if (shown == candidateLayout_) {
    layout_ = EntryLayout(shown.stride, shown.destinationWidth, shown.trailingBlank, shown.leadingBlank);
    linesWhenLearned_ = layoutUse_.lines;
    return true;
  }
  // If layoutUse_.lines was 10 when the layout was learned and is 12 now, it served 2 lines and
  // counts as short-lived. The counter rises only for such layouts.
  if (layout_.known() && layoutUse_.lines - linesWhenLearned_ < kLastingLines && ++shortLivedLayouts_ == 2) return false;
  candidateLayout_ = shown;
  if (layout_.known()) previousLayout_ = layout_;
  layout_ = EntryLayout();
  return true;
}

}  // namespace listing2od
