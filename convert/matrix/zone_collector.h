#pragma once

#include <cstdint>
#include <vector>

#include "convert/block_sink.h"

namespace listing2od {

// Collects the zones of a listing's conversion: the origin of every block
// and the destination of every entry it reads.
class ZoneCollector final : public BlockSink {
public:
  static constexpr bool kReadsDestinations = true;

  void beginBlock(std::int32_t origin) noexcept override { add(origin); }
  void entry(std::int64_t, std::int32_t destination, const ListingValue&) noexcept override { add(destination); }
  void endBlock() noexcept override {}

  void add(std::int32_t zone) noexcept {
    const auto bit = static_cast<std::uint32_t>(zone);
    if (bit < bits_.size() * 64) bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    else addBeyond(zone);
  }
  // Adds the zones another collector has.
  void merge(const ZoneCollector& other);
  // Returns the zones collected, ascending, each once.
  std::vector<std::int32_t> zones() const;

private:
  // Zone numbers up to this are kept as bits, in at most 2 MiB.
  static constexpr std::uint32_t kBitLimit = std::uint32_t{1} << 24;

  void addBeyond(std::int32_t zone) noexcept;
  // Sorts the zones beyond the bits and drops those kept twice.
  void compact() const;

  std::vector<std::uint64_t> bits_;
  mutable std::vector<std::int32_t> beyond_;  // below 0 or from kBitLimit on
  mutable std::size_t compactAt_ = 1024;
};

}  // namespace listing2od
