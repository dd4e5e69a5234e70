#include "convert/tables/long_table_writer.h"

#include <algorithm>

namespace listing2od {

void LongTableWriter::writeHead() noexcept {
  advance(std::copy(kHead.begin(), kHead.end(), room(kHead.size())));
}

void LongTableWriter::continueBlock(std::int32_t origin) noexcept {
  // writeInteger may use scratch bytes past its text: write into a larger room.
  std::array<char, 11 + 1 + kMaxNumberText> text;
  char* end = writeInteger(text.data(), origin);
  *end++ = ',';
  originSize_ = static_cast<std::size_t>(end - text.data());
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(originSize_), origin_.begin());
  skipped_ = keepDiagonal_ ? 0 : origin;
}

}  // namespace listing2od
