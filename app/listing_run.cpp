/*
 * Takes one listing from its opened file through reading to the closing messages and the exit
 * status. Each reading goes through startReading(), which attaches the progress counter, begins to
 * read ahead and turns away encodings the reader cannot take. The format's own code runs the
 * conversion and leaves its outcome in status, miss and writeError; report() and exitStatus() work
 * from these fields alone. The listings of a run share one progress line, so endReading() has to
 * come before report(), whose messages do not erase that line themselves.
 */
#include "listing_run.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "complaint.h"
#include "convert/read/listing_reader.h"
#include "convert/text_encoding.h"
#include "exit_status.h"
#include "platform.h"
#include "process_clock.h"
#include "same_file.h"

namespace listing2od {
namespace {

// On a terminal, or as asked; not over a table that shows on the same terminal.
bool progressShown(const CommandLine& options, const StandardStreams& streams) {
  const bool tableOnScreen = streams.tableOnScreen();
  // --quiet wins over everything, and --progress wins over both tests after it: with --progress
  // the line shows even where standard error is a file or the table is on the screen.
  return !options.quiet && (options.progress || (platform::isTerminal(stderr) && !tableOnScreen));
}

void reportConversion(const std::string& listingPath, const ListingStatus& status) {
  switch (status.error) {
    case ListingStatus::Error::none:
      break;
    case ListingStatus::Error::lineTooLong:
      complain(listingPath + ":" + std::to_string(status.line) + ": line longer than " +
               std::to_string(status.limit) + " characters; conversion stopped");
      break;
    case ListingStatus::Error::readFailed:
      complainAbout("cannot read listing", listingPath, status.readError);
      break;
  }
}

// Writes a double in the shortest form that reads back as the same double.
std::string shortest(double x) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // `error` needs no look. to_chars writes no closing zero; `end` gives the length.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, x);
  return std::string(text, end);
}

void reportTotals(const std::string& listingPath, const MatrixTotals& totals) {
  complain(listingPath + ": " + counted(totals.blocks, "block", "blocks") + ", " +
           counted(totals.entries, "entry", "entries") + " (" + std::to_string(totals.zeros) + " of them 0); total " +
           shortest(totals.values.value()) + ", diagonal " + shortest(totals.diagonal.value()) + ", in the table " +
           shortest(totals.table.value()));
}

}  // namespace

RunProgress::RunProgress(const CommandLine& options, const StandardStreams& streams, std::int64_t bytesToRead,
                         ProgressLine::Clock::time_point runStart)
    : line(stderr, counts, bytesToRead, runStart, options.progressAfter), shown(progressShown(options, streams)) {}

// The line shows from the first read on, which may wait long for a pipe.
void RunProgress::show() {
  if (shown) line.start();
}

// A warning erases the progress line before it is written.
ListingRun::ListingRun(const CommandLine& options, const std::string& listingPath, const StandardStreams& streams,
                       ProgressLog& log, ListingFile& listing, RunProgress& runProgress)
    : options(options),
      listingPath(listingPath),
      streams(streams),
      log(log),
      listing(listing),
      warnings(listingPath),
      checker(warnings),
      progress(runProgress.counts),
      progressLine(runProgress.line),
      showsProgress(runProgress.shown) {
  // startConversion() hands the checker on only with --check, so without that option this setting
  // brings no warnings.
  if (options.singlePrecision) checker.warnBeyondSinglePrecision();
  if (showsProgress) warnings.showAbove(&progressLine);
}

// May run twice for one listing, as when guessed zones prove incomplete: the totals restart from
// zero, or the second pass would add to the first. The caller rewinds the stream beforehand.
bool ListingRun::startConversion(std::size_t pieceSize) {
  totals = MatrixTotals();
  conversion.emplace(listing.stream(), options.jobs, options.check ? &checker : nullptr, pieceSize, options.paths);
  return startReading(*conversion);
}

void ListingRun::endConversion() {
  // Set even when `status` holds an error, since report() passes over a run without it.
  converted = true;
  blocks = conversion->blocks();
  entries = conversion->entries();
  // The counts are copied first because this destroys the conversion, and its firstBytes() with
  // it.
  conversion.reset();
}

bool ListingRun::startReading(Conversion& reading) {
  // Attached before start(), which already reads ahead.
  if (showsProgress) reading.reportTo(&progress);
  if (const std::error_code error = reading.start()) return cannotRead(error);
  return readable(reading.firstBytes());
}

// Refuses a listing in an encoding that the reading would take for damage:
// UTF-16, and a UTF-8 byte order mark that puts its first line over its limit.
bool ListingRun::readable(std::string_view firstBytes) {
  const std::string& name = listingPath;
  switch (encodingOf(firstBytes)) {
    case TextEncoding::utf16le:
    case TextEncoding::utf16be:
      return giveUp([&] {
        complain(name + " is UTF-16 text; convert it to UTF-8 or ASCII first (PowerShell: Get-Content " + name +
                 " | Set-Content -Encoding ascii NEW; elsewhere: iconv -f UTF-16 -t UTF-8 " + name + " > NEW)");
      });
    case TextEncoding::utf8WithMark: {
      std::string_view line = firstBytes.substr(0, firstBytes.find('\n'));
      if (line.ends_with('\r')) line.remove_suffix(1);
      constexpr std::size_t kMark = 3;
      // Refuses only a line that the mark alone makes too long. With a limit of L bytes, that is a
      // line of L+1 to L+3 bytes, mark included; a longer one would be over the limit without the
      // mark too, and is left to the reading.
      if (line.size() > ListingReader::kHeaderLimit && line.size() - kMark <= ListingReader::kHeaderLimit) {
        return giveUp([&] {
          complain(name + " begins with a UTF-8 byte order mark, which puts its first line over " +
                   std::to_string(ListingReader::kHeaderLimit) +
                   " characters; save it as UTF-8 without the mark, or as ASCII, first");
        });
      }
      return true;
    }
    case TextEncoding::plain:
      break;
  }
  return true;
}

bool ListingRun::cannotRead(const std::error_code& error) {
  return giveUp([&] { complainAbout("cannot read listing", listingPath, error); });
}

void ListingRun::logDefaultTableName() {
  const std::int32_t listingOpened = ProcessClock::seconds();
  if (options.defaultTable) progressLine.whileErased([&] { log.defaultTableName(listingOpened); });
}

bool ListingRun::placeTable() {
  tablePath = streams.tableIsStandardOutput ? platform::standardOutputPath() : platform::pathOf(options.tablePath);
  // Either path may belong to a redirected standard stream. Writing over the listing would destroy
  // the input still being read.
  if (sameFile(listing.path(), tablePath)) {
    return giveUp([&] { complain("table '" + options.tablePath + "' is the listing itself; nothing written"); });
  }
  return true;
}

void ListingRun::endReading() {
  progressLine.stop();
  // Warnings hold a pointer to the progress line from the constructor on; it is taken back once
  // the line has stopped.
  warnings.showAbove(nullptr);
  listing.close();
}

void ListingRun::report() {
  if (!converted) return;
  reportConversion(listingPath, status);
  if (miss.line != 0) {
    // The order matters: with --append and --zones together, the zones in use are those of the
    // file, so its name is given.
    complain(listingPath + ":" + std::to_string(miss.line) + ": zone " + std::to_string(miss.zone) +
             (zonesOfTable            ? " is not one of the zones of '" + options.tablePath + "'"
              : options.zones.empty() ? std::string(" was not in the listing when it was first read")
                                      : std::string(" is not one of the zones of --zones")) +
             "; no matrix written");
  }
  if (writeError) complainAbout("cannot write table", options.tablePath, writeError);
  // A file that is no listing converts into an empty table without a fault.
  if (status && blocks == 0) {
    complain("no blocks in " + listingPath + ": is it a matrix listing?");
  } else if (status && entries == 0) {
    complain("no entries in " + listingPath + ": is it a matrix listing?");
  }
  if (options.check) warnings.summary();
  if (options.summary) reportTotals(listingPath, totals);
}

int ListingRun::exitStatus() const {
  // Failure outranks warnings: five warnings with a write error give 2, five warnings alone give
  // 3.
  if (!status || miss.line != 0 || writeError) return kFailed;
  return warnings.count() != 0 ? kWarned : kConverted;
}

}  // namespace listing2od
