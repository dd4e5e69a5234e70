/*
 * Maps a setting's text to a FastPaths by exact, case-sensitive comparison.
 */
#include "convert/read/fast_paths.h"

namespace listing2od {

std::optional<FastPaths> fastPathsNamed(std::string_view setting) noexcept {
  if (setting.empty() || setting == "on") return FastPaths{};
  if (setting == "off") return FastPaths::general();
  // Only scan is given here, so layouts stays true and numbers stays NumberPath::fast.
  if (setting == "sse2") return FastPaths{LineScan::sse2};
  if (setting == "portable") return FastPaths{LineScan::portable};
  return std::nullopt;
}

}  // namespace listing2od
