/*
 * Builds wide table rows in a buffer, each opened with its origin and closed with CRLF; the last
 * bytes reach the output only through a final flush.
 */
#include "convert/od_table_writer.h"

#include "convert/number_writer.h"

namespace listing2od {

OdTableWriter::OdTableWriter(std::FILE* table, NumberPath path, bool keepDiagonal) noexcept
    : output_(table), path_(path), keepDiagonal_(keepDiagonal) {
  cursor_ = buffer_.data();
}

OdTableWriter::OdTableWriter(std::string& table, NumberPath path, bool keepDiagonal) noexcept
    : output_(table), path_(path), keepDiagonal_(keepDiagonal) {
  cursor_ = buffer_.data();
}

void OdTableWriter::beginBlock(std::int32_t origin) noexcept {
  // writeInteger gets no end pointer, so the room must be there before it runs.
  reserve();
  // Positions in a block count from 1, so origin 0 matches no diagonal cell.
  origin_ = keepDiagonal_ ? 0 : origin;
  cursor_ = writeInteger(cursor_, origin);
}

void OdTableWriter::endBlock() noexcept {
  reserve();
  *cursor_++ = '\r';
  *cursor_++ = '\n';
  ++rows_;
}

std::error_code OdTableWriter::flush() noexcept {
  const auto size = static_cast<std::size_t>(cursor_ - buffer_.data());
  cursor_ = buffer_.data();
  // Adds only rows ended since the last flush: with 5 ended and 3 handed on, 2.
  if (progress_ != nullptr) progress_->rowsWritten.fetch_add(rows_ - rowsHandedOn_, std::memory_order_relaxed);
  rowsHandedOn_ = rows_;
  return output_.write(buffer_.data(), size);
}

}  // namespace listing2od
