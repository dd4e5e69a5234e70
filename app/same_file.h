#pragma once

#include <filesystem>

namespace listing2od {

// True when both paths name one existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when both name one existing file that is not a device (the null
// device, a terminal), which two streams may share without mixing anything up.
bool sameFileNotDevice(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace listing2od
