#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "convert/conversion_progress.h"
#include "convert/tables/table_output.h"

namespace listing2od {

// What the table writers share: their text on its way out, in a fixed
// buffer handed on to the table when it fills, and the count of its rows.
class TableBuffer {
public:
  TableBuffer(const TableBuffer&) = delete;
  TableBuffer& operator=(const TableBuffer&) = delete;

  // The buffered text, which ends where the next text goes.
  const char* textBegin() const noexcept { return buffer_.data(); }
  const char* textEnd() const noexcept { return end_; }

  // Hands the buffered text on. Returns the first write error so far, if any;
  // after an error, later text is dropped.
  std::error_code flush() noexcept;

  // Counts the rows handed on into `progress`, which must outlive the writer.
  void reportTo(ConversionProgress* progress) noexcept { progress_ = progress; }
  // Returns the rows written so far, handed on or not.
  std::int64_t rows() const noexcept { return rows_; }

protected:
  // Writes to an open file, which stays the caller's to close.
  explicit TableBuffer(std::FILE* table) noexcept : output_(table) {}
  // Appends to a string.
  explicit TableBuffer(std::string& table) noexcept : output_(table) {}
  // Writes where `table` writes.
  explicit TableBuffer(TableOutput table) noexcept : output_(table) {}
  ~TableBuffer() = default;

  // Returns where the next text goes, with `size` bytes of room there: the
  // text is handed on first when it lacks them.
  char* room(std::size_t size) noexcept {
    if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - end_) < size) flush();
    return end_;
  }
  // Ends the text at `end`, after what was written from room().
  void advance(char* end) noexcept { end_ = end; }
  void countRow() noexcept { ++rows_; }

private:
  TableOutput output_;
  std::int64_t rows_ = 0;
  std::int64_t rowsHandedOn_ = 0;
  ConversionProgress* progress_ = nullptr;
  std::array<char, 64 * 1024> buffer_;  // not zeroed: only what is written is handed on
  char* end_ = buffer_.data();
};

}  // namespace listing2od
