#pragma once

#include "format_run.h"

namespace listing2od {

// The run of a comma-separated table, wide or long: the listing read once,
// into a file or standard output.
class TableRun final : public FormatRun {
public:
  // A table holds one listing: the command line names no more.
  bool start(ListingRuns& runs) override;
  bool write(ListingRuns& runs) override;
};

}  // namespace listing2od
