#pragma once

#include <optional>
#include <string_view>

#include "convert/number_path.h"
#include "convert/read/line_scan.h"

namespace listing2od {

// The shortcuts a conversion may take, all in one place: each has a general
// twin that gives the same bytes, which tests and the fuzzer compare it with.
struct FastPaths {
  LineScan scan = LineScan::widest;          // how bytes are looked through
  bool layouts = true;                     // entry lines read at the columns learned from earlier ones
  NumberPath numbers = NumberPath::fast;   // number shortcuts, and values copied as they stand

  // Returns the general paths everywhere: portable byte steps, every entry
  // read a field at a time, every number through the standard conversions.
  static constexpr FastPaths general() noexcept { return {LineScan::portable, false, NumberPath::general}; }

  friend bool operator==(const FastPaths&, const FastPaths&) = default;
};

// Returns the paths a setting names: "on" (or nothing) every shortcut, "off"
// the general paths, "sse2" or "portable" every shortcut but with those byte
// steps; nothing for any other text.
std::optional<FastPaths> fastPathsNamed(std::string_view setting) noexcept;

}  // namespace listing2od
