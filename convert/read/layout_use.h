#pragma once

#include <cstdint>

namespace listing2od {

// How many lines a reading read at learned columns, and how many of those
// handed their values on as text.
struct LayoutUse {
  std::int64_t lines = 0;
  std::int64_t verbatimLines = 0;

  void add(const LayoutUse& other) noexcept {
    lines += other.lines;
    verbatimLines += other.verbatimLines;
  }
};

}  // namespace listing2od
