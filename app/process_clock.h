#pragma once

#include <chrono>
#include <cstdint>

namespace listing2od {

// Real time since the process started, in whole seconds.
class ProcessClock {
public:
  // Returns the whole seconds elapsed since the process started.
  static std::int32_t seconds() noexcept;

  // Returns the whole seconds of a reading: 900 ms is 0, 1100 ms is 1.
  static std::int32_t wholeSeconds(std::chrono::milliseconds elapsed) noexcept;
};

}  // namespace listing2od
