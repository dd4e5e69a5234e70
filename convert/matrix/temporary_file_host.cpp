/*
 * Finds the file that a path really leads to and builds a hidden temporary name in a target's
 * directory. Giving the first function's result to the second puts the temporary file beside the
 * real file, not beside a link to it.
 */
#include "convert/matrix/temporary_file_host.h"

#include <algorithm>
#include <string>

namespace listing2od {

std::filesystem::path replacedFile(std::filesystem::path path, std::error_code& error) noexcept {
  try {
    // As many links as Linux follows before it gives up with ELOOP.
    for (int link = 0; link < 40; ++link) {
      // Dropped on purpose: a path that does not exist yet is no link and is returned as it is,
      // with `error` untouched.
      std::error_code missing;
      if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, missing))) return path;
      const std::filesystem::path next = std::filesystem::read_symlink(path, error);
      if (error) return path;
      // A relative link counts from its own directory: /a/x leading to b/y gives /a/b/y.
      path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  } catch (...) {
    error = std::make_error_code(std::errc::not_enough_memory);
  }
  return path;
}

std::filesystem::path temporaryNameBeside(const std::filesystem::path& target, std::string_view ending) {
  constexpr std::size_t kMaxName = 255;
  constexpr std::string_view kOwner = ".listing2od-";
  std::u8string name = target.filename().u8string();
  // An ending of 6 bytes leaves 255 - 1 - 12 - 6 = 236 for the name; the loop then backs up to the
  // start of a UTF-8 character, so none is split.
  std::size_t cut = std::min(name.size(), kMaxName - 1 - kOwner.size() - ending.size());
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  name = u8"." + name;
  for (const std::string_view part : {kOwner, ending}) {
    for (const char c : part) name += static_cast<char8_t>(c);
  }
  return target.parent_path() / name;
}

}  // namespace listing2od
