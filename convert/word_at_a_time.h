#pragma once

// Helpers that handle eight characters at once in a 64-bit word.

#include <bit>
#include <cstdint>
#include <cstring>

namespace listing2od::detail {

// Returns the word with its bytes in little-endian order, on any machine.
inline std::uint64_t littleEndian(std::uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::big) {
    word = (word & 0x00000000ffffffff) << 32 | (word & 0xffffffff00000000) >> 32;
    word = (word & 0x0000ffff0000ffff) << 16 | (word & 0xffff0000ffff0000) >> 16;
    word = (word & 0x00ff00ff00ff00ff) << 8 | (word & 0xff00ff00ff00ff00) >> 8;
  }
  return word;
}

// Reads 8 bytes as a word whose lowest byte is the first.
inline std::uint64_t loadWord(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return littleEndian(word);
}

// Stores a word as 8 bytes, its lowest byte first.
inline void storeWord(char* out, std::uint64_t word) noexcept {
  word = littleEndian(word);
  std::memcpy(out, &word, sizeof word);
}

inline constexpr std::uint64_t kBlanks = 0x2020202020202020;      // "        "
inline constexpr std::uint64_t kZeroDigits = 0x3030303030303030;  // "00000000"

// Returns the index of the word's lowest nonzero byte, or 7 when its lowest
// seven bytes are zero: 7 stands for "seven or more". That needs neither a
// test for a zero word, which compilers make a branch, nor BMI instructions.
inline int firstNonzeroByte(std::uint64_t word) noexcept {
  return std::countr_zero(word | std::uint64_t{1} << 63) / 8;
}

// Returns one more than the index of the word's highest nonzero byte: 0 when
// the word is 0, 8 when its highest byte is nonzero.
inline int bytesUpToHighest(std::uint64_t word) noexcept {
  return (71 - std::countl_zero(word | 1)) / 8 * (word != 0);
}

// Returns how many of the word's bytes, from the lowest, are decimal digits,
// up to 7, which stands for seven or eight.
inline int digitRun(std::uint64_t word) noexcept {
  // Digits become 0 to 9; then, per byte and without carries between bytes,
  // a high bit for 10 or more in the low seven bits, or in the byte itself.
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t x = word ^ kZeroDigits;
  const std::uint64_t notDigit = (((x & kLow7) + 0x7676767676767676) | x) & kHigh;
  return firstNonzeroByte(notDigit);
}

// Returns the value of the word's lowest `count` bytes (1 to 7), all digits.
inline std::uint32_t digitsValue(std::uint64_t word, int count) noexcept {
  // Turn characters into digit values and move them to the top, leaving zero
  // digits below (a borrow from the bytes past the digits is shifted out),
  // then add up all eight digits in three multiplications.
  word = (word - 0x3030303030303030) << (8 * (8 - count));
  word = word * 10 + (word >> 8);
  word = (((word & 0x000000ff000000ff) * (100 + (1000000ULL << 32))) +
          (((word >> 16) & 0x000000ff000000ff) * (1 + (10000ULL << 32)))) >> 32;
  return static_cast<std::uint32_t>(word);
}

// Returns a mask of the word's lowest n bytes, n from 0 to 8.
constexpr std::uint64_t lowBytes(int n) noexcept {
  return ~(~std::uint64_t{0} << (4 * n) << (4 * n));  // two shifts, each below 64
}


// Powers of ten that a double holds exactly.
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace listing2od::detail
