#include "convert/matrix/zone_collector.h"

#include <algorithm>
#include <bit>

namespace listing2od {

void ZoneCollector::addBeyond(std::int32_t zone) noexcept {
  const auto bit = static_cast<std::uint32_t>(zone);
  if (bit < kBitLimit) {
    // Doubled as the zones grow, so that growing is rare, but never past the
    // limit: a number from it on is in the list, and must not be a bit too.
    bits_.resize(std::min<std::size_t>(std::max<std::size_t>(bits_.size() * 2, bit / 64 + 1), kBitLimit / 64), 0);
    bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    return;
  }
  beyond_.push_back(zone);
  if (beyond_.size() >= compactAt_) compact();
}

void ZoneCollector::compact() const {
  std::sort(beyond_.begin(), beyond_.end());
  beyond_.erase(std::unique(beyond_.begin(), beyond_.end()), beyond_.end());
  compactAt_ = 2 * beyond_.size() + 1024;
}

void ZoneCollector::merge(const ZoneCollector& other) {
  if (bits_.size() < other.bits_.size()) bits_.resize(other.bits_.size(), 0);
  for (std::size_t i = 0; i < other.bits_.size(); ++i) bits_[i] |= other.bits_[i];
  beyond_.insert(beyond_.end(), other.beyond_.begin(), other.beyond_.end());
  compact();
}

std::vector<std::int32_t> ZoneCollector::zones() const {
  compact();
  std::vector<std::int32_t> zones;
  // The negative ones first, then the bits, then the rest.
  const auto nonNegative = std::lower_bound(beyond_.begin(), beyond_.end(), 0);
  zones.insert(zones.end(), beyond_.begin(), nonNegative);
  for (std::size_t word = 0; word < bits_.size(); ++word) {
    for (std::uint64_t bits = bits_[word]; bits != 0; bits &= bits - 1) {
      zones.push_back(static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  zones.insert(zones.end(), nonNegative, beyond_.end());
  return zones;
}

}  // namespace listing2od
