#pragma once

#include "format_run.h"

namespace listing2od {

// The run of a comma-separated table, wide or long: the listing read once,
// into a file or standard output.
class TableRun final : public FormatRun {
public:
  bool start(ListingRun& run) override;
  bool write(ListingRun& run) override;
};

}  // namespace listing2od
