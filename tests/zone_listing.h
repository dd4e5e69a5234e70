#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace listing2od::testing {

// Returns a listing whose origins and destinations are `zones`, in their
// order: each below 1, which only an origin may be, the origin of a block of
// its own, the others in blocks of an origin and up to three destinations.
inline std::string listingOfZones(const std::vector<std::int32_t>& zones) {
  std::string listing = "MATRIX\nh2\nh3\nh4\nh5\n";
  int inBlock = 0;
  for (const std::int32_t zone : zones) {
    if (zone < 1 || inBlock == 0) {
      if (inBlock != 0) listing += inBlock == 1 ? "\n" : "\n\n";
      listing += "Origin  " + std::to_string(zone) + "\n";
      inBlock = zone < 1 ? 0 : 1;
      if (zone < 1) listing += "\n";
      continue;
    }
    listing += ' ';
    listing += std::to_string(zone);
    listing += ":  1.5";
    if (++inBlock == 4) {
      listing += "\n\n";
      inBlock = 0;
    }
  }
  if (inBlock != 0) listing += inBlock == 1 ? "\n" : "\n\n";
  return listing;
}

}  // namespace listing2od::testing
