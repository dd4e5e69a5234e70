#pragma once

namespace listing2od {

// The check that ListingReader runs when none is asked for: its calls are
// never made, so the reading loop is the same as without one.
// ListingChecker is the check that looks.
struct NoListingCheck {
  static constexpr bool enabled = false;
};

}  // namespace listing2od
