/*
 * Appends to the string when one is set, else to the file.
 */
#include "convert/tables/table_output.h"

#include "convert/last_error.h"

namespace listing2od {

std::error_code TableOutput::write(const char* text, std::size_t size) noexcept {
  if (error_ || size == 0) return error_;
  if (memory_ != nullptr) {
    memory_->append(text, size);
    return error_;
  }
  // Clears any older code, since fwrite may fail without setting errno.
  errno = 0;
  if (std::fwrite(text, 1, size, file_) != size) error_ = lastSystemError();
  return error_;
}

}  // namespace listing2od
