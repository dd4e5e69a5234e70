/*
 * Hands the buffered text on, when room() runs short or a caller asks.
 */
#include "convert/tables/table_buffer.h"

namespace listing2od {

std::error_code TableBuffer::flush() noexcept {
  const auto size = static_cast<std::size_t>(end_ - buffer_.data());
  end_ = buffer_.data();
  // Adds only the difference, so no row counts twice.
  if (progress_ != nullptr) progress_->rowsWritten.fetch_add(rows_ - rowsHandedOn_, std::memory_order_relaxed);
  rowsHandedOn_ = rows_;
  return output_.write(buffer_.data(), size);
}

}  // namespace listing2od
