#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace listing2od {

// Sums doubles exactly, in any order and in any split, and rounds once at the
// end. Every finite double is a whole multiple of 2^-1074, so the sum is a
// wide integer of that unit: 32-bit digits held in 64-bit limbs, which take
// many additions before their carries must be passed on.
class ExactSum {
public:
  void add(double x) noexcept;
  // Takes back an x added before: an infinity too.
  void subtract(double x) noexcept;
  void add(const ExactSum& other) noexcept;

  // Returns the sum rounded to the nearest double, ties to even; infinity
  // beyond the double range or when an infinity was added, NaN when both
  // infinities were or a NaN.
  double value() const noexcept;

private:
  // Bits from 2^-1074 to past the largest double, and 2^64 of them added.
  static constexpr std::size_t kLimbs = 70;
  // Each addition moves a limb by less than 2^32: after this many, carry.
  static constexpr std::uint32_t kAdditionsBeforeCarry = 1u << 30;

  void carry() noexcept;
  void addFinite(std::uint64_t bits) noexcept;

  std::array<std::int64_t, kLimbs> limbs_{};
  std::uint32_t additions_ = 0;
  std::int64_t positiveInfinities_ = 0;
  std::int64_t negativeInfinities_ = 0;
  bool notANumber_ = false;
};

}  // namespace listing2od
