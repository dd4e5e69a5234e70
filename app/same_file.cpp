/*
 * Asks the file system rather than comparing spellings; an error from the comparison counts as two
 * different files, and an empty path matches nothing.
 */
#include "same_file.h"

#include <system_error>

namespace listing2od {

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ignored);
}

bool sameFileNotDevice(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return sameFile(a, b) && !std::filesystem::is_character_file(a, ignored);
}

}  // namespace listing2od
