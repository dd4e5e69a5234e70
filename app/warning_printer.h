#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "convert/check/listing_warning.h"
#include "progress_line.h"

namespace listing2od {

// Shows a check's warnings on standard error as compilers do
// ("trips.lst:1042: warning: ..."), the first 20 of each kind in full and
// the rest only counted, then a summary line.
class WarningPrinter final : public WarningSink {
public:
  static constexpr std::int64_t kShownPerKind = 20;

  explicit WarningPrinter(std::string listingName) : listingName_(std::move(listingName)) {}

  // Writes the warnings with a progress line on the same screen erased first.
  void showAbove(ProgressLine* line) { progressLine_ = line; }

  void warning(const ListingWarning& warning) override;

  // Writes "listing2od: N warnings in LISTING" (or "no warnings").
  void summary() const;

  std::int64_t count() const { return count_; }

private:
  std::string listingName_;
  ProgressLine* progressLine_ = nullptr;
  std::array<std::int64_t, ListingWarning::kKinds> perKind_{};
  std::int64_t count_ = 0;
  std::int64_t hidden_ = 0;
};

}  // namespace listing2od
