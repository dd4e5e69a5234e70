/*
 * Turns zone numbers into places counted from 0 and reads such numbers from text, one a line. The
 * reader leaves them sorted and without repeats, the form the index's constructor relies on.
 */
#include "convert/zone_index.h"

#include <algorithm>
#include <charconv>

namespace listing2od {

// Needs ascending zones without repeats: 1, 1, 3 would span 3 with 3 entries and pass as
// contiguous.
ZoneIndex::ZoneIndex(std::vector<std::int32_t> zones) : zones_(std::move(zones)) {
  if (zones_.empty()) return;
  first_ = zones_.front();
  const std::int64_t span = std::int64_t{zones_.back()} - first_ + 1;
  contiguous_ = span == static_cast<std::int64_t>(zones_.size());
  // A table of every number in the span is the fastest lookup; where the
  // zones are spread thin it would be large, and a search is taken instead.
  if (!contiguous_ && span <= 4 * static_cast<std::int64_t>(zones_.size()) + 65536) {
    // Zones 1, 2, 5 give 0, 1, -1, -1, 2: -1 marks a number that is no zone.
    dense_.assign(static_cast<std::size_t>(span), -1);
    for (std::size_t i = 0; i < zones_.size(); ++i) {
      dense_[static_cast<std::size_t>(zones_[i] - first_)] = static_cast<std::int32_t>(i);
    }
  }
}

ZoneIndex ZoneIndex::upTo(std::int32_t count) {
  std::vector<std::int32_t> zones(static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < zones.size(); ++i) zones[i] = static_cast<std::int32_t>(i + 1);
  return ZoneIndex(std::move(zones));
}

std::int32_t ZoneIndex::search(std::int32_t zone) const noexcept {
  const auto found = std::lower_bound(zones_.begin(), zones_.end(), zone);
  return found != zones_.end() && *found == zone ? static_cast<std::int32_t>(found - zones_.begin()) : -1;
}

// Returns 0, or the number, blank lines counted, of the first line that isn't a single 32-bit
// integer; zones then holds the earlier numbers, still unsorted.
std::int64_t readZoneList(std::string_view text, std::vector<std::int32_t>& zones) {
  zones.clear();
  std::int64_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    std::int32_t zone = 0;
    const auto [last, error] = std::from_chars(line.data(), line.data() + line.size(), zone);
    // Parsing 12a yields 12 without an error, so only the characters left over show that the line
    // is bad.
    if (error != std::errc() || last != line.data() + line.size()) return lineNumber;
    zones.push_back(zone);
  }
  std::sort(zones.begin(), zones.end());
  zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
  return 0;
}

}  // namespace listing2od
