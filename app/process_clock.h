#pragma once

#include <chrono>
#include <cstdint>

namespace listing2od {

// Real time since the process started, in whole seconds.
class ProcessClock {
public:
  // Returns the whole seconds elapsed since the process started.
  static std::int32_t seconds() noexcept;

  // Returns the instant the process started, which seconds() counts from.
  static std::chrono::steady_clock::time_point start() noexcept;

  // Returns the whole seconds from `start` to `now`, as seconds() reckons them.
  static std::int32_t secondsBetween(std::chrono::steady_clock::time_point start,
                                     std::chrono::steady_clock::time_point now) noexcept;

  // Returns the whole seconds of a reading: 900 ms is 0, 1100 ms is 1.
  static std::int32_t wholeSeconds(std::chrono::milliseconds elapsed) noexcept;
};

}  // namespace listing2od
