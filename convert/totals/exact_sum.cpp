#include "convert/totals/exact_sum.h"

#include <bit>
#include <cmath>
#include <limits>

namespace listing2od {
namespace {

constexpr std::int64_t kDigit = std::int64_t{1} << 32;
constexpr std::uint64_t kDigitMask = 0xffffffff;

}  // namespace

void ExactSum::subtract(double x) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  if ((bits & kExponentMask) != kExponentMask) addFinite(bits ^ (std::uint64_t{1} << 63));
  else addInfinite(x, -1);
}

void ExactSum::addInfinite(double x, int count) noexcept {
  if (std::isnan(x)) notANumber_ = true;
  else (x > 0 ? positiveInfinities_ : negativeInfinities_) += count;
}

void ExactSum::add(const ExactSum& other) noexcept {
  const std::uint32_t count = other.additions_;  // other may be this sum
  if (count < kAdditionsBeforeCarry - additions_) {
    // The limbs' bounds add up: within (additions_ + count + 2) * 2^32 of zero.
    for (std::size_t i = 0; i < kLimbs; ++i) limbs_[i] += other.limbs_[i];
    additions_ += count + 1;
  } else {
    carry();
    ExactSum addend = other;
    addend.carry();
    // Both are now digits below 2^32 and a signed top: one more addition.
    for (std::size_t i = 0; i < kLimbs; ++i) limbs_[i] += addend.limbs_[i];
    additions_ = 1;
  }
  positiveInfinities_ += other.positiveInfinities_;
  negativeInfinities_ += other.negativeInfinities_;
  notANumber_ |= other.notANumber_;
}

void ExactSum::carry() noexcept {
  for (std::size_t i = 0; i + 1 < kLimbs; ++i) {
    const std::int64_t up = limbs_[i] >> 32;  // rounds toward minus infinity: the digit left is 0 to 2^32-1
    limbs_[i] -= up * kDigit;
    limbs_[i + 1] += up;
  }
  additions_ = 0;
}

double ExactSum::value() const noexcept {
  if (notANumber_ || (positiveInfinities_ > 0 && negativeInfinities_ > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (positiveInfinities_ > 0) return std::numeric_limits<double>::infinity();
  if (negativeInfinities_ > 0) return -std::numeric_limits<double>::infinity();
  ExactSum sum = *this;
  sum.carry();
  std::array<std::uint64_t, kLimbs + 2> digits{};  // the magnitude, with zeros above it
  const bool negative = sum.limbs_.back() < 0;
  // The two's complement of the digits gives the magnitude of a negative sum.
  std::uint64_t borrow = 1;
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const auto digit = static_cast<std::uint64_t>(sum.limbs_[i]) & kDigitMask;
    if (negative) {
      const std::uint64_t flipped = (~digit & kDigitMask) + borrow;
      digits[i] = flipped & kDigitMask;
      borrow = flipped >> 32;
    } else {
      digits[i] = digit;
    }
  }
  std::size_t top = kLimbs;
  while (top != 0 && digits[top - 1] == 0) --top;
  if (top == 0) return 0.0;
  // The bits in the magnitude.
  const int length = 32 * static_cast<int>(top - 1) + static_cast<int>(std::bit_width(digits[top - 1]));
  double magnitude;
  if (length <= 53) {
    magnitude = std::ldexp(static_cast<double>(digits[0] | (digits[1] << 32)), -1074);
  } else {
    // The top 64 bits, and whether any bit below them is set.
    const int start = std::max(length - 64, 0);
    const auto limb = static_cast<std::size_t>(start / 32);
    const int offset = start % 32;
    const std::uint64_t low = digits[limb] | (digits[limb + 1] << 32);
    std::uint64_t top64 = offset == 0 ? low : (low >> offset) | (digits[limb + 2] << (64 - offset));
    if (length < 64) top64 <<= 64 - length;
    bool sticky = (digits[limb] & ((std::uint64_t{1} << offset) - 1)) != 0;
    for (std::size_t i = 0; i < limb && !sticky; ++i) sticky = digits[i] != 0;
    // Round 64 bits to 53: to nearest, ties to even.
    std::uint64_t kept = top64 >> 11;
    const std::uint64_t dropped = top64 & 0x7ff;
    if (dropped > 0x400 || (dropped == 0x400 && (sticky || (kept & 1) != 0))) ++kept;
    magnitude = std::ldexp(static_cast<double>(kept), length - 53 - 1074);  // 2^53 after rounding is exact too
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace listing2od
