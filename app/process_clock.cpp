/*
 * Measures run time on the steady clock, which a change of the system's date does not move, from
 * one instant kept for the whole process; differences are cut to milliseconds first, then to
 * seconds.
 */
#include "process_clock.h"

namespace listing2od {
namespace {

// Taken during static initialisation, before main runs.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

}  // namespace

std::int32_t ProcessClock::seconds() noexcept { return secondsBetween(processStart, std::chrono::steady_clock::now()); }

std::chrono::steady_clock::time_point ProcessClock::start() noexcept { return processStart; }

std::int32_t ProcessClock::secondsBetween(std::chrono::steady_clock::time_point start,
                                          std::chrono::steady_clock::time_point now) noexcept {
  return wholeSeconds(std::chrono::duration_cast<std::chrono::milliseconds>(now - start));
}

std::int32_t ProcessClock::wholeSeconds(std::chrono::milliseconds elapsed) noexcept {
  // Integer division drops the fraction, so 1999 ms gives 1.
  return static_cast<std::int32_t>(elapsed.count() / 1000);
}

}  // namespace listing2od
