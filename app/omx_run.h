#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "convert/matrix/omx_writer.h"
#include "convert/matrix/zone_index.h"
#include "format_run.h"
#include "platform.h"

namespace listing2od {

// The run of an OMX file, of one matrix a listing. Its zones come first:
// from --zones, or from the listings, which are then files read twice;
// without --check, whose warnings cannot be taken back, the zones of the
// listings' first bytes are tried first, and where they are all their
// zones, each listing is read once. A zone outside them sends the run back
// to read all of the zones of that listing and those after it, then to
// convert every listing again. The matrices are written one after another
// into one temporary file, which takes the table's name only when it holds
// every listing whole: a listing that fails leaves the table as it was.
//
// With --append, the zones are those of the existing file, and the new file
// holds all of the old one's with the matrices added or replaced; where
// there is no file yet, it is made. An existing file is locked from the first
// look at it until it has been replaced.
class OmxRun final : public FormatRun {
public:
  explicit OmxRun(const CommandLine& options);

  bool prepare(const StandardStreams& streams) override;
  bool accepts(ListingFile& listing) override;
  std::int64_t bytesToRead(std::int64_t listingSize) const override;
  bool start(ListingRuns& runs) override;
  bool write(ListingRuns& runs) override;

private:
  // Gives each listing's matrix its name, and refuses names that repeat.
  bool nameMatrices();
  // Looks at the file that the table replaces before anything opens it, and
  // locks it, so that runs on one table go one after another; false when it
  // cannot be replaced.
  bool lockTable();
  // Takes the zones of the file that --append adds to; false when it cannot.
  bool prepareAppend();
  // Tells, once the file is written, what of an old file went.
  void tellReplaced(const OmxWriter& matrices) const;
  // Rewinds a listing and starts its conversion.
  bool startConversion(ListingRun& run);
  enum class Outcome {
    converted,   // every listing, whole
    failed,      // in a listing, whose run says why
    gaveUp,      // the run has ended, having said why
    zoneMissed,  // outside the zones guessed, in the listing `missed`
  };
  // Converts the listings, one after another, each into its matrix of `matrices`.
  Outcome convertAll(ListingRuns& runs, OmxWriter& matrices, std::size_t& missed);
  // Adds the zones of the listings from `first` on to those known, then
  // starts converting the first listing.
  bool readZonesThenConvert(ListingRuns& runs, std::size_t first);
  bool convertAgain(ListingRuns& runs, std::size_t missed);

  const CommandLine& options_;
  bool appends_ = false;     // to an existing file
  bool scansZones_ = false;  // the zones are the listings', not those of --zones or of the file
  bool guessesZones_ = false;  // they are, for now, those of their first bytes
  ZoneIndex zones_;
  std::vector<std::string> names_;  // of the matrices, one a listing
  std::size_t matricesHeld_ = 0;  // by the file replaced, where it holds others than the one written
  std::uint64_t otherNames_ = 0;  // hard links to the file replaced, which keep the old file
  platform::FileLock lock_;      // of the file replaced, held until the run ends
};

}  // namespace listing2od
