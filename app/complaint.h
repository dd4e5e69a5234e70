#pragma once

#include <string>
#include <system_error>

namespace listing2od {

// Writes "listing2od: WHAT" as one line on standard error.
void complain(const std::string& what);

// Writes "listing2od: WHAT 'PATH': REASON" as one line on standard error.
void complainAbout(const char* what, const std::string& path, const std::error_code& reason);

}  // namespace listing2od
