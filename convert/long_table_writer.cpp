/*
 * Gathers table text in a fixed buffer and passes it to the output when room runs short or flush()
 * is called. The header is written only on request. A block's origin becomes text once, and that
 * text is copied in front of each of its rows.
 */
#include "convert/long_table_writer.h"

#include <algorithm>

namespace listing2od {

LongTableWriter::LongTableWriter(std::FILE* table, NumberPath path, bool keepDiagonal) noexcept
    : output_(table), path_(path), keepDiagonal_(keepDiagonal) {
  cursor_ = buffer_.data();
}

LongTableWriter::LongTableWriter(std::string& table, NumberPath path, bool keepDiagonal) noexcept
    : output_(table), path_(path), keepDiagonal_(keepDiagonal) {
  cursor_ = buffer_.data();
}

void LongTableWriter::writeHead() noexcept {
  reserve();
  cursor_ = std::copy(kHead.begin(), kHead.end(), cursor_);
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

std::error_code LongTableWriter::flush() noexcept {
  const auto size = static_cast<std::size_t>(cursor_ - buffer_.data());
  cursor_ = buffer_.data();
  // Adds only the rows since the last flush: with 1500 written and 1000 already handed on, 500.
  // The count rises before the write, whether or not that succeeds.
  if (progress_ != nullptr) progress_->rowsWritten.fetch_add(rows_ - rowsHandedOn_, std::memory_order_relaxed);
  rowsHandedOn_ = rows_;
  return output_.write(buffer_.data(), size);
}

}  // namespace listing2od
