#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace listing2od {

// Writes "listing2od: WHAT" as one line on standard error.
void complain(const std::string& what);

// Writes "listing2od: WHAT 'PATH': REASON" as one line on standard error.
void complainAbout(const char* what, const std::string& path, const std::error_code& reason);

// Returns "N THING", with the thing's name for one or for many: "1 block", "2 blocks".
std::string counted(std::int64_t count, const char* one, const char* many);

}  // namespace listing2od
