#pragma once

#include <cstddef>
#include <cstdint>

#include "command_line.h"
#include "convert/matrix/omx_writer.h"
#include "convert/matrix/zone_index.h"
#include "format_run.h"
#include "platform.h"

namespace listing2od {

// The run of an OMX file. Its zones come first: from --zones, or from the
// listing, which is then a file read twice; without --check, whose warnings
// cannot be taken back, the zones of the listing's first bytes are tried
// first, and where they are all its zones, the listing is read once. A zone
// outside them sends the run back to read all of them, then to convert
// again. The matrix is written to a temporary file, which takes the table's
// name only when it holds the whole listing.
//
// With --append, the zones are those of the existing file, and the new file
// holds all of the old one's with the matrix added or replaced. An existing
// file is locked from the first look at it until it has been replaced.
class OmxRun final : public FormatRun {
public:
  explicit OmxRun(const CommandLine& options);

  bool prepare(const StandardStreams& streams) override;
  bool accepts(ListingFile& listing) override;
  std::int64_t bytesToRead(std::int64_t listingSize) const override;
  bool start(ListingRun& run) override;
  bool write(ListingRun& run) override;

private:
  // Looks at the file that the table replaces before anything opens it, and
  // locks it, so that runs on one table go one after another; false when it
  // cannot be replaced.
  bool lockTable();
  // Takes the zones of the file that --append adds to; false when it cannot.
  bool prepareAppend();
  // Tells, once the file is written, what of an old file went.
  void tellReplaced(const OmxWriter& matrix) const;
  bool startConversion(ListingRun& run);
  bool readZonesThenConvert(ListingRun& run);
  bool convertAgain(ListingRun& run);

  const CommandLine& options_;
  const bool scansZones_;  // the zones are the listing's, not those of --zones
  bool guessesZones_;      // they are, for now, those of its first bytes
  ZoneIndex zones_;
  std::size_t matricesHeld_ = 0;  // by the file replaced, where it holds others than the one written
  std::uint64_t otherNames_ = 0;  // hard links to the file replaced, which keep the old file
  platform::FileLock lock_;      // of the file replaced, held until the run ends
};

}  // namespace listing2od
