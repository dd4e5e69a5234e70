/*
 * Builds each message as one complete string and hands it to standard error in a single call;
 * complainAbout adds the path and reason, then goes through complain.
 */
#include "complaint.h"

#include <cstdio>

#include "platform.h"

namespace listing2od {

void complain(const std::string& what) { platform::writeText(stderr, "listing2od: " + what + "\n"); }

void complainAbout(const char* what, const std::string& path, const std::error_code& reason) {
  complain(std::string(what) + " '" + path + "': " + reason.message());
}

// Only exactly 1 takes `one`; none gives "0 blocks".
std::string counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace listing2od
