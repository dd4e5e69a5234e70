#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <system_error>

namespace listing2od {

// Where the table's text goes: an open file, which stays the caller's to
// close, or a string. The first write error sticks, and later text is dropped.
class TableOutput {
public:
  explicit TableOutput(std::FILE* file) noexcept : file_(file) {}
  explicit TableOutput(std::string& memory) noexcept : memory_(&memory) {}

  // Writes the text and returns the first write error so far, if any.
  std::error_code write(const char* text, std::size_t size) noexcept;

  std::error_code error() const noexcept { return error_; }

private:
  std::FILE* file_ = nullptr;
  std::string* memory_ = nullptr;
  std::error_code error_;
};

}  // namespace listing2od
