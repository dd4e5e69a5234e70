/*
 * Checks the helpers that examine eight bytes at once as one 64-bit word, where byte 0 is the
 * lowest.
 */
#include "convert/word_at_a_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace listing2od::detail {
namespace {

TEST(WordAtATime, CountsDigitRunsBeforeEveryOtherByte) {
  for (int run = 0; run <= 7; ++run) {
    for (int byte = 0; byte < 256; ++byte) {
      char text[8];
      // The filler is digits throughout, so the byte put at run is the one that can end the count.
      for (int i = 0; i < 8; ++i) text[i] = static_cast<char>('0' + (i * 7 + run) % 10);
      text[run] = static_cast<char>(byte);
      // Seven stands for seven or eight: a digit there makes the run eight.
      const bool digit = byte >= '0' && byte <= '9';
      EXPECT_EQ(digitRun(loadWord(text)), digit || run == 7 ? 7 : run) << run << ' ' << byte;
    }
  }
}

TEST(WordAtATime, FindsTheFirstNonzeroByteUpToSeven) {
  EXPECT_EQ(firstNonzeroByte(0), 7);
  EXPECT_EQ(firstNonzeroByte(1), 0);
  EXPECT_EQ(firstNonzeroByte(std::uint64_t{0x80} << 48), 6);
  // Byte 7 gives the same answer as a zero word, since the result stops at seven.
  EXPECT_EQ(firstNonzeroByte(std::uint64_t{1} << 56), 7);
  EXPECT_EQ(bytesUpToHighest(0), 0);
  // The highest nonzero byte is byte 1, so two bytes are needed.
  EXPECT_EQ(bytesUpToHighest(0x0100), 2);
  EXPECT_EQ(bytesUpToHighest(std::uint64_t{1} << 63), 8);
}

}  // namespace
}  // namespace listing2od::detail
