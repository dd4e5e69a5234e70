/*
 * Finds the row of a zone number and reads lists of such numbers from text. Building an index
 * settles on offsets, a table or a binary search by how densely the zones lie, and find() tries
 * them in that order. The reader is a state machine whose state outlasts each piece, so a number
 * may be split between two reads; finish() must follow the last piece, as it takes an unterminated
 * last line and sorts.
 */
#include "convert/matrix/zone_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace listing2od {

ZoneIndex::ZoneIndex(std::vector<std::int32_t> zones) : zones_(std::move(zones)) {
  // An empty list has no front or back; the defaults then stand, and find() returns -1 for every
  // number.
  if (!zones_.empty()) buildLookup(zones_.front(), zones_.back(), true);
}

void ZoneIndex::buildLookup(std::int32_t least, std::int32_t greatest, bool ascending) {
  first_ = least;
  const auto count = static_cast<std::int64_t>(zones_.size());
  // In 64 bits, as the span of int32 numbers can reach 2^32.
  const std::int64_t span = std::int64_t{greatest} - first_ + 1;
  // Zones 5, 6, 7 span 3 and count 3, so row = zone - 5. In the order 7, 5, 6 the span is the same
  // but offsets are not rows.
  contiguous_ = ascending && span == count;
  if (contiguous_) return;
  // A table of every number in the span is the fastest lookup; where the
  // zones are spread thin it would be large, and a search is taken instead.
  if (span <= 4 * count + 65536) {
    // With 1000 zones, a span of up to 69536 gets a table.
    dense_.assign(static_cast<std::size_t>(span), -1);
    for (std::size_t i = 0; i < zones_.size(); ++i) {
      dense_[static_cast<std::size_t>(zones_[i] - first_)] = static_cast<std::int32_t>(i);
    }
    return;
  }
  if (ascending) return;  // zones_ itself is searched
  std::vector<std::int32_t> rows(zones_.size());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::int32_t>(i);
  // Sorts row numbers by their zones: 900000, 5, 70000 gives rows 1, 2, 0 and searched_ 5, 70000,
  // 900000.
  std::sort(rows.begin(), rows.end(), [this](std::int32_t a, std::int32_t b) {
    return zones_[static_cast<std::size_t>(a)] < zones_[static_cast<std::size_t>(b)];
  });
  searched_.reserve(rows.size());
  for (const std::int32_t row : rows) searched_.push_back(zones_[static_cast<std::size_t>(row)]);
  rowOf_ = std::move(rows);
}

ZoneIndex ZoneIndex::upTo(std::int32_t count) {
  std::vector<std::int32_t> zones(static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < zones.size(); ++i) zones[i] = static_cast<std::int32_t>(i + 1);
  return ZoneIndex(std::move(zones));
}

ZoneIndex ZoneIndex::inOrder(std::vector<std::int32_t> zones) {
  // An empty list counts as sorted too, so the iterators dereferenced below point at elements.
  if (std::is_sorted(zones.begin(), zones.end())) return ZoneIndex(std::move(zones));
  ZoneIndex index;
  index.zones_ = std::move(zones);
  const auto [least, greatest] = std::minmax_element(index.zones_.begin(), index.zones_.end());
  index.buildLookup(*least, *greatest, false);
  return index;
}

std::int32_t ZoneIndex::search(std::int32_t zone) const noexcept {
  const std::vector<std::int32_t>& ascending = searched_.empty() ? zones_ : searched_;
  const auto found = std::lower_bound(ascending.begin(), ascending.end(), zone);
  // lower_bound stops at the next greater zone when this one is absent.
  if (found == ascending.end() || *found != zone) return -1;
  const auto at = static_cast<std::size_t>(found - ascending.begin());
  return searched_.empty() ? static_cast<std::int32_t>(at) : rowOf_[at];
}

bool ZoneListReader::readFrom(std::FILE* file) {
  char buffer[64 * 1024];
  std::size_t got;
  errno = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0) {
    // Stopping at a wrong line still returns true; finish() reports that line.
    if (!read(std::string_view(buffer, got))) break;
  }
  return std::ferror(file) == 0;
}

bool ZoneListReader::read(std::string_view piece) {
  // As std::from_chars reads an int32 between blanks: no plus sign, and a
  // number beyond 32 bits is no zone number.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  for (const char c : piece) {
    if (c == '\n') {
      endLine();
      // Checked before the state is reset, and before line_ advances, so that finish() returns
      // this line's number.
      if (state_ == State::wrong) return false;
      state_ = State::beforeNumber;
      ++line_;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    switch (state_) {
      case State::beforeNumber:
        if (c == '-' || digit) {
          negative_ = c == '-';
          magnitude_ = negative_ ? 0 : c - '0';
          state_ = negative_ ? State::afterSign : State::inDigits;
        } else if (!blank(c)) {
          state_ = State::wrong;
        }
        break;
      case State::afterSign:
      case State::inDigits:
        if (digit) {
          // Checked after each digit, so a long run of digits cannot overflow the 64 bits.
          magnitude_ = magnitude_ * 10 + (c - '0');
          // The least int32 is one further from 0 than the greatest.
          state_ = magnitude_ <= std::int64_t{INT32_MAX} + negative_ ? State::inDigits : State::wrong;
        } else {
          // A sign needs a digit right after it: "- 5" is wrong.
          state_ = state_ == State::inDigits && blank(c) ? State::afterNumber : State::wrong;
        }
        break;
      case State::afterNumber:
        if (!blank(c)) state_ = State::wrong;
        break;
      case State::wrong:
        break;
    }
    if (state_ == State::wrong) return false;
  }
  return true;
}

void ZoneListReader::endLine() {
  if (state_ == State::inDigits || state_ == State::afterNumber) {
    // Negated in 64 bits, where 2^31 still fits, then narrowed.
    zones_.push_back(static_cast<std::int32_t>(negative_ ? -magnitude_ : magnitude_));
  } else if (state_ == State::afterSign) {
    state_ = State::wrong;
  }
}

std::int64_t ZoneListReader::finish() {
  endLine();
  if (state_ == State::wrong) return line_;
  std::sort(zones_.begin(), zones_.end());
  // unique drops only neighbours, hence the sort first.
  zones_.erase(std::unique(zones_.begin(), zones_.end()), zones_.end());
  return 0;
}

}  // namespace listing2od
