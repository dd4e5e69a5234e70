#pragma once

#include <cerrno>
#include <system_error>

namespace listing2od {

// Returns the reason errno gives for the last failed call, or EIO when the
// call failed without setting it (as fread and fwrite may).
inline std::error_code lastSystemError() noexcept {
  return {errno != 0 ? errno : EIO, std::generic_category()};
}

}  // namespace listing2od
