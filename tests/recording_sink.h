#pragma once

#include <cstdio>
#include <string>

#include "convert/block_sink.h"

namespace listing2od::testing {

// Records the events it receives as a compact string: "[2 1=3.5 2=0]" is a
// block with origin 2 and two entries; with destinations read, "[2 1:4=3.5]"
// is one entry, at position 1, for destination 4.
template <bool kDestinations>
class BasicRecordingSink final : public BlockSink {
public:
  static constexpr bool kReadsDestinations = kDestinations;

  void beginBlock(std::int32_t origin) override {
    events += '[';
    events += std::to_string(origin);
  }
  void entry(std::int64_t position, std::int32_t destination, const ListingValue& value) override {
    char text[80];
    if (kDestinations) {
      std::snprintf(text, sizeof text, " %lld:%ld=%.17g", static_cast<long long>(position), static_cast<long>(destination),
                    value.number());
    } else {
      std::snprintf(text, sizeof text, " %lld=%.17g", static_cast<long long>(position), value.number());
    }
    events += text;
  }
  void endBlock() override { events += "]"; }

  std::string events;
};

using RecordingSink = BasicRecordingSink<false>;
using DestinationRecordingSink = BasicRecordingSink<true>;

}  // namespace listing2od::testing
