#pragma once

#include <cstdio>
#include <string>

#include "convert/block_sink.h"

namespace listing2od::testing {

// Records the events it receives as a compact string: "[2 1=3.5 2=0]" is a
// block with origin 2 and two entries.
class RecordingSink final : public BlockSink {
public:
  void beginBlock(std::int32_t origin) override {
    events += '[';
    events += std::to_string(origin);
  }
  void entry(std::int64_t position, const ListingValue& value) override {
    char text[64];
    std::snprintf(text, sizeof text, " %lld=%.17g", static_cast<long long>(position), value.number());
    events += text;
  }
  void endBlock() override { events += "]"; }

  std::string events;
};

}  // namespace listing2od::testing
