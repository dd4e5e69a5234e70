#include "convert/od_table_writer.h"

#include <cerrno>

#include "convert/number_writer.h"

namespace listing2od {

OdTableWriter::OdTableWriter(std::FILE* table, NumberPath path) noexcept : file_(table), path_(path) {
  cursor_ = buffer_.data();
}

OdTableWriter::OdTableWriter(std::string& table, NumberPath path) noexcept : memory_(&table), path_(path) {
  cursor_ = buffer_.data();
}

void OdTableWriter::beginBlock(std::int32_t origin) noexcept {
  reserve();
  origin_ = origin;
  cursor_ = writeInteger(cursor_, origin);
}

void OdTableWriter::endBlock() noexcept {
  reserve();
  *cursor_++ = '\r';
  *cursor_++ = '\n';
}

std::error_code OdTableWriter::flush() noexcept {
  const auto size = static_cast<std::size_t>(cursor_ - buffer_.data());
  cursor_ = buffer_.data();
  if (error_ || size == 0) return error_;
  if (memory_ != nullptr) {
    memory_->append(buffer_.data(), size);
  } else {
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, size, file_) != size) {
      error_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    }
  }
  return error_;
}

}  // namespace listing2od
