#pragma once

#include <cstdint>

namespace listing2od {

class ListingFile;
struct ListingRun;
struct StandardStreams;

// The steps of a run that depend on the table's format, in the order the
// run takes them. A step that returns false has said why; the run then
// ends with kFailed.
class FormatRun {
public:
  virtual ~FormatRun() = default;

  // Checks what can be checked before the run's first console line.
  virtual bool prepare(const StandardStreams&) { return true; }
  // Checks the opened listing; closes it when it refuses it.
  virtual bool accepts(ListingFile&) { return true; }
  // Returns the bytes the run reads in all, for the progress line: the
  // listing's size, or -1 when it is not known.
  virtual std::int64_t bytesToRead(std::int64_t listingSize) const { return listingSize; }
  // Starts the conversion, reading ahead into the listing, after whatever
  // the format needs first.
  virtual bool start(ListingRun& run) = 0;
  // Converts the listing into the table, whose path the run has found.
  virtual bool write(ListingRun& run) = 0;
};

}  // namespace listing2od
