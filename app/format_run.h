#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace listing2od {

class ListingFile;
struct ListingRun;
struct StandardStreams;

// The conversions of a run, one a listing, in the order of the command line.
using ListingRuns = std::vector<std::unique_ptr<ListingRun>>;

// The steps of a run that depend on the table's format, in the order the
// run takes them. A step that returns false has said why; the run then
// ends with kFailed.
class FormatRun {
public:
  virtual ~FormatRun() = default;

  // Checks what can be checked before the run's first console line.
  virtual bool prepare(const StandardStreams&) { return true; }
  // Checks an opened listing; closes it when it refuses it.
  virtual bool accepts(ListingFile&) { return true; }
  // Returns the bytes the run reads of a listing, for the progress line: its
  // size, or -1 when it is not known.
  virtual std::int64_t bytesToRead(std::int64_t listingSize) const { return listingSize; }
  // Starts the conversion, reading ahead into the listings, after whatever
  // the format needs first.
  virtual bool start(ListingRuns& runs) = 0;
  // Converts the listings into the table, whose path the runs have found.
  virtual bool write(ListingRuns& runs) = 0;
};

}  // namespace listing2od
