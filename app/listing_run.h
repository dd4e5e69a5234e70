#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "command_line.h"
#include "conversion.h"
#include "convert/check/listing_checker.h"
#include "convert/conversion_progress.h"
#include "convert/listing_status.h"
#include "convert/matrix/matrix_row_writer.h"
#include "convert/totals/matrix_totals.h"
#include "listing_file.h"
#include "progress_line.h"
#include "progress_log.h"
#include "standard_streams.h"
#include "warning_printer.h"

namespace listing2od {

// The progress of a run, over all of its listings: one line counts the
// bytes read of every one.
struct RunProgress {
  // A run that reads `bytesToRead` bytes in all (-1: not known).
  RunProgress(const CommandLine& options, const StandardStreams& streams, std::int64_t bytesToRead,
              ProgressLine::Clock::time_point runStart);

  // Shows the line, where it is wanted, until a listing's endReading().
  void show();

  ConversionProgress counts;
  ProgressLine line;
  const bool shown;
};

// What the steps of a listing's conversion share, from the opened listing to
// the reports, and the steps that every format takes. A step that returns
// false has ended the run, having said why.
struct ListingRun {
  ListingRun(const CommandLine& options, const std::string& listingPath, const StandardStreams& streams,
             ProgressLog& log, ListingFile& listing, RunProgress& runProgress);

  // Starts the conversion, in pieces of `pieceSize` where it runs on several threads.
  bool startConversion(std::size_t pieceSize);
  // Keeps what the reports need of the conversion, then lets it go with the
  // memory it holds.
  void endConversion();
  // Returns where a conversion adds up its totals, if they are asked for.
  MatrixTotals* totalsWanted() { return options.summary ? &totals : nullptr; }
  // Shows a reading's progress and reads ahead into the listing.
  bool startReading(Conversion& reading);
  bool readable(std::string_view firstBytes);
  bool cannotRead(const std::error_code& error);
  // Ends a run before its table is written: the progress line is erased
  // before `tell` gives the reason.
  template <class Tell>
  bool giveUp(const Tell& tell) {
    progressLine.stop();
    tell();
    listing.close();
    return false;
  }

  // Tells that the default table's name is used, where it is.
  void logDefaultTableName();
  // Finds the table's path; refuses a table that is the listing itself.
  bool placeTable();
  // Ends the reading: the progress line goes, and the listing is closed,
  // before the table is.
  void endReading();
  // Writes, after the Finishing lines, the reports of what went wrong and
  // those asked for; nothing for a listing whose conversion did not run, as
  // one before it failed.
  void report();
  int exitStatus() const;

  const CommandLine& options;
  const std::string& listingPath;
  const StandardStreams& streams;
  ProgressLog& log;
  ListingFile& listing;
  WarningPrinter warnings;
  ListingChecker checker;
  ConversionProgress& progress;
  ProgressLine& progressLine;
  const bool showsProgress;
  std::optional<Conversion> conversion;
  bool converted = false;    // the conversion ran to its end, so that there is something to report
  std::int64_t blocks = 0;   // that it read
  std::int64_t entries = 0;
  std::filesystem::path tablePath;

  // What the conversion came to.
  ListingStatus status;
  std::error_code writeError;
  ZoneMiss miss;  // only a matrix of given zones misses one
  bool zonesOfTable = false;  // they are those of the file added to
  MatrixTotals totals;  // with --summary
};

}  // namespace listing2od
