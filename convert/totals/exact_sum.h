#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace listing2od {

// Sums doubles exactly, in any order and in any split, and rounds once at the
// end. Every finite double is a whole multiple of 2^-1074, so the sum is a
// wide integer of that unit: 32-bit digits held in 64-bit limbs, which take
// many additions before their carries must be passed on.
class ExactSum {
public:
  void add(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    if ((bits & kExponentMask) != kExponentMask) addFinite(bits);
    else addInfinite(x, 1);
  }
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
  // Each addition moves a limb by less than 2^32, and a carry passes at most
  // count + 1 up to the next limb: after count additions a limb stays within
  // (count + 1) * 2^32 of zero, which an int64 holds up to this count.
  static constexpr std::uint32_t kAdditionsBeforeCarry = (1u << 31) - 2;

  static constexpr std::uint64_t kExponentMask = std::uint64_t{0x7ff} << 52;

  void carry() noexcept;
  // Adds a finite double, given as its bits: inline, as the one call per value.
  void addFinite(std::uint64_t bits) noexcept {
    const auto exponent = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    // The double is significand * 2^shift units of 2^-1074; subnormals have no hidden bit.
    int shift = 0;
    if (exponent != 0) {
      significand |= std::uint64_t{1} << 52;
      shift = exponent - 1;
    }
    if (additions_ == kAdditionsBeforeCarry) carry();
    ++additions_;
    const auto limb = static_cast<std::size_t>(shift / 32);
    const int offset = shift % 32;
    // The 53 bits, shifted into place, span three digits: each part is below 2^32.
    constexpr std::uint64_t kDigitMask = 0xffffffff;
    const std::uint64_t low = (significand & kDigitMask) << offset;
    const std::uint64_t high = (significand >> 32) << offset;
    auto d0 = static_cast<std::int64_t>(low & kDigitMask);
    auto d1 = static_cast<std::int64_t>((low >> 32) + (high & kDigitMask));
    auto d2 = static_cast<std::int64_t>(high >> 32);
    if ((bits >> 63) != 0) {
      d0 = -d0;
      d1 = -d1;
      d2 = -d2;
    }
    limbs_[limb] += d0;
    limbs_[limb + 1] += d1;
    limbs_[limb + 2] += d2;
  }
  // Adds (count 1) or takes back (count -1) an infinity or a NaN.
  void addInfinite(double x, int count) noexcept;

  std::array<std::int64_t, kLimbs> limbs_{};
  // The additions since the last carry; a sum added in counts its own and one more.
  std::uint32_t additions_ = 0;
  std::int64_t positiveInfinities_ = 0;
  std::int64_t negativeInfinities_ = 0;
  bool notANumber_ = false;
};

}  // namespace listing2od
