#include "complaint.h"

#include <cstdio>

#include "platform.h"

namespace listing2od {

void complain(const std::string& what) { platform::writeText(stderr, "listing2od: " + what + "\n"); }

void complainAbout(const char* what, const std::string& path, const std::error_code& reason) {
  complain(std::string(what) + " '" + path + "': " + reason.message());
}

}  // namespace listing2od
