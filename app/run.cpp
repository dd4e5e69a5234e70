#include "run.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "conversion.h"
#include "convert/last_error.h"
#include "convert/listing_checker.h"
#include "convert/listing_reader.h"
#include "convert/omx_writer.h"
#include "convert/parallel_converter.h"
#include "convert/zone_collector.h"
#include "convert/zone_index.h"
#include "platform.h"
#include "process_clock.h"
#include "progress_line.h"
#include "progress_log.h"
#include "usage.h"
#include "warning_printer.h"

namespace listing2od {
namespace {

constexpr int kConverted = 0;
constexpr int kArgumentMissing = 1;
constexpr int kFailed = 2;
constexpr int kWarned = 3;

// Writes one line on standard error.
void complain(const std::string& what) { platform::writeText(stderr, "listing2od: " + what + "\n"); }

void report(const char* what, const std::string& path, const std::error_code& reason) {
  complain(std::string(what) + " '" + path + "': " + reason.message());
}

void reportConversion(const CommandLine& options, const ListingStatus& status) {
  switch (status.error) {
    case ListingStatus::Error::none:
      break;
    case ListingStatus::Error::lineTooLong:
      complain(options.listingPath + ":" + std::to_string(status.line) + ": line longer than " +
               std::to_string(status.limit) + " characters; conversion stopped");
      break;
    case ListingStatus::Error::readFailed:
      report("cannot read listing", options.listingPath, status.readError);
      break;
  }
}

// Writes a double in the shortest form that reads back as the same double.
std::string shortest(double x) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, x);
  return std::string(text, end);
}

void reportTotals(const CommandLine& options, const MatrixTotals& totals) {
  const auto plural = [](std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  complain(options.listingPath + ": " + plural(totals.blocks, "block", "blocks") + ", " +
           plural(totals.entries, "entry", "entries") + " (" + std::to_string(totals.zeros) + " of them 0); total " +
           shortest(totals.values.value()) + ", diagonal " + shortest(totals.diagonal.value()) + ", in the table " +
           shortest(totals.table.value()));
}

// True when both paths name one existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ignored);
}

bool sameFileNotDevice(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return sameFile(a, b) && !std::filesystem::is_character_file(a, ignored);
}

// Returns the size of the listing, when it is a regular file, or -1.
std::int64_t listingSize(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return -1;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

// Reads the zones that --zones gives: a number of them, or a file of zone
// numbers. Returns false, having said why, when it cannot.
bool readZones(const std::string& given, ZoneIndex& zones) {
  if (given.find_first_not_of("0123456789") == std::string::npos) {
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), count);
    if (error != std::errc() || count == 0 || count > ZoneIndex::kMaxZones) {
      complain("option '--zones' needs a number of zones from 1 to " + std::to_string(ZoneIndex::kMaxZones) +
               " or a file of zone numbers, not '" + given + "'");
      return false;
    }
    zones = ZoneIndex::upTo(static_cast<std::int32_t>(count));
    return true;
  }
  // A device or a folder is refused unopened: /dev/zero, say, would be read forever.
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(platform::pathOf(given), ignored);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_fifo(status)) {
    complain("cannot read zones '" + given + "': not a regular file or a pipe");
    return false;
  }
  errno = 0;
  std::FILE* file = platform::openFile(given, "rb");
  if (file == nullptr) {
    report("cannot open zones", given, lastSystemError());
    return false;
  }
  // Read a block at a time, and no further than the first line that is not a
  // zone number: a listing named by mistake is not read whole.
  ZoneListReader reader;
  char buffer[64 * 1024];
  std::size_t got;
  errno = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0) {
    if (!reader.read(std::string_view(buffer, got))) break;
  }
  const bool failed = std::ferror(file) != 0;
  const std::error_code error = lastSystemError();
  std::fclose(file);
  if (failed) {
    report("cannot read zones", given, error);
    return false;
  }
  if (const std::int64_t line = reader.finish()) {
    complain(given + ":" + std::to_string(line) + ": not a zone number");
    return false;
  }
  std::vector<std::int32_t>& numbers = reader.zones();
  if (numbers.empty() || numbers.size() > ZoneIndex::kMaxZones) {
    complain("zones '" + given + "' holds " + (numbers.empty() ? "no zone numbers" : "too many zones"));
    return false;
  }
  zones = ZoneIndex(std::move(numbers));
  return true;
}

// Returns the zones of the blocks that the first few MiB of a listing hold,
// read as the conversion reads them, up to their last line end: some or all
// of the listing's zones, and never one that it lacks. Nothing, when they
// cannot be read.
std::vector<std::int32_t> zonesOfFirstBytes(std::FILE* listing) {
  constexpr std::size_t kBytes = 4 * 1024 * 1024;
  std::string bytes(kBytes, '\0');
  bytes.resize(std::fread(bytes.data(), 1, kBytes, listing));
  if (std::ferror(listing)) return {};
  if (bytes.size() == kBytes) bytes.resize(bytes.rfind('\n') + 1);  // npos + 1 is 0
  ZoneCollector found;
  ListingReader(std::string_view(bytes)).run(found);
  return found.zones();
}

// Returns the name of the OMX file's matrix: the one given, else the
// listing's file name without its extension.
std::string matrixName(const CommandLine& options) {
  if (!options.matrixName.empty()) return options.matrixName;
  if (options.listingPath == "-") return "matrix";
  const std::string stem = platform::pathOf(options.listingPath).filename().stem().string();
  return stem.empty() || stem == "." || stem == ".." ? "matrix" : stem;
}

// Tells the platform of the OMX writer's temporary file: a signal that ends
// the run removes it, and it takes the mode and owner of the file it replaces.
class TemporaryTable final : public TemporaryFileObserver {
public:
  void creating(const std::filesystem::path& temporary) noexcept override { platform::removeOnSignal(temporary); }
  void created(const std::filesystem::path& temporary, const std::filesystem::path& target) noexcept override {
    platform::copyOwnerAndMode(target, temporary);
  }
  void settled() noexcept override { platform::keepOnSignal(); }
};

int convertListing(int argc, const char* const* argv) {
  const auto runStart = ProgressLine::Clock::now();
  platform::openClosedStandardStreams();
  const CommandLine options = CommandLine::parse(argc, argv, platform::processorCount());
  switch (options.action) {
    case CommandLine::Action::help:
      std::fputs(kUsage, stdout);
      return kConverted;
    case CommandLine::Action::version:
      std::fputs("listing2od " LISTING2OD_VERSION "\n", stdout);
      return kConverted;
    case CommandLine::Action::invalid:
      complain(options.error);
      return kFailed;
    case CommandLine::Action::convert:
    case CommandLine::Action::listingMissing:
      break;
  }
  // "-" as the table is standard output, and so is a table that names the
  // file or pipe standard output writes already: then the console lines go
  // to standard error, so that the table holds nothing else. "./-" names a
  // file; on a device (the null device, a terminal) nothing is mixed up.
  const bool tableIsStandardOutput =
      options.action == CommandLine::Action::convert &&
      ((!options.defaultTable && options.tablePath == "-") || sameFileNotDevice(platform::pathOf(options.tablePath),
                                                                               platform::standardOutputPath()));
  std::FILE* const console = tableIsStandardOutput ? stderr : stdout;
  const bool omx = options.table.format == TableFormat::omx;
  // An OMX file needs its zones before the listing is read: from --zones,
  // or from a first read of a listing that can be read twice.
  const bool scansZones = omx && options.zones.empty();
  const bool listingIsStandardInput = options.listingPath == "-";
  ZoneIndex zones;
  if (omx && options.action == CommandLine::Action::convert) {
    if (!OmxWriter::available()) {
      complain("this build has no OMX support");
      return kFailed;
    }
    if (tableIsStandardOutput) {
      complain("an OMX file cannot be written to standard output; name a file as TABLE");
      return kFailed;
    }
    // The file is replaced by a rename, which its folder's permissions allow;
    // but a table the user may not write is refused, as the other formats
    // refuse it.
    if (const std::error_code error = platform::writeAccess(platform::pathOf(options.tablePath))) {
      report("cannot create table", options.tablePath, error);
      return kFailed;
    }
    if (scansZones && listingIsStandardInput) {
      complain("--format omx reads standard input only with --zones: the zones must be known first");
      return kFailed;
    }
    if (!scansZones && !readZones(options.zones, zones)) return kFailed;
  }
  ProgressLog log(console);
  log.starting(ProcessClock::seconds());
  if (options.action == CommandLine::Action::listingMissing) {
    std::fputs("Argument(s) missing...", console);
    std::fflush(console);
    return kArgumentMissing;
  }

  // The listing is opened and read into first, so that a listing that cannot
  // be read leaves an existing table untouched.
  // "-" is standard input; "./-" names a file.
  errno = 0;
  std::FILE* listing = listingIsStandardInput ? platform::binaryStandardInput() : platform::openFile(options.listingPath, "rb");
  if (listing == nullptr) {
    report("cannot open listing", options.listingPath, lastSystemError());
    return kFailed;
  }
  // The readers ask for large blocks, which a stream without a buffer of its
  // own reads straight into theirs: a buffered one splits each block into two
  // reads and copies its end once more.
  std::setvbuf(listing, nullptr, _IONBF, 0);
  // Closes the listing, unless it is standard input, which stays open to the end.
  const auto closeListing = [&] {
    if (!listingIsStandardInput) std::fclose(listing);
  };
  const std::filesystem::path listingPath =
      listingIsStandardInput ? platform::standardInputPath() : platform::pathOf(options.listingPath);
  const std::int64_t size = listingSize(listingPath);
  if (scansZones && size < 0) {
    complain("--format omx reads a listing that is not a file only with --zones: the zones must be known first");
    closeListing();
    return kFailed;
  }
  WarningPrinter warnings(options.listingPath);
  ListingChecker checker(warnings);
  ListingChecker* const check = options.check ? &checker : nullptr;
  const auto pieceSize = [&] {
    return omx ? ParallelConverter::matrixPieceSize(zones.size()) : ParallelConverter::kDefaultPieceSize;
  };
  // Without --check, whose warnings cannot be taken back, the zones of the
  // listing's first bytes are tried first: where they are all its zones, the
  // listing is read once. A zone outside them sends the run back to read
  // all of them first, and then to convert again.
  bool guessesZones = scansZones && !options.check;
  std::optional<Conversion> conversion;

  // The progress line shows from the first read on, which may wait long for
  // a pipe; it is erased before any other line. Not over a table that shows
  // on the same terminal. A listing read twice counts twice.
  ConversionProgress progress;
  ProgressLine progressLine(stderr, progress, size >= 0 && scansZones && !guessesZones ? 2 * size : size, runStart);
  const bool tableOnScreen = tableIsStandardOutput && platform::isTerminal(stdout);
  const bool showsProgress = !options.quiet && (options.progress || (platform::isTerminal(stderr) && !tableOnScreen));
  if (showsProgress) {
    warnings.showAbove(&progressLine);
    progressLine.start();
  }
  // Ends a run before converting: the progress line is erased before `tell`
  // gives the reason.
  const auto giveUp = [&](const auto& tell) {
    progressLine.stop();
    tell();
    closeListing();
    return kFailed;
  };

  const auto cannotRead = [&](std::error_code error) {
    return giveUp([&] { report("cannot read listing", options.listingPath, error); });
  };
  // Shows a reading's progress and reads ahead into the listing; returns
  // the exit status when the listing cannot be read.
  const auto startReading = [&](Conversion& reading) -> std::optional<int> {
    if (showsProgress) reading.reportTo(&progress);
    if (const std::error_code error = reading.start()) return cannotRead(error);
    return std::nullopt;
  };
  const auto startConversion = [&]() -> std::optional<int> {
    conversion.emplace(listing, options.jobs, options.table, options.summary, check, pieceSize());
    return startReading(*conversion);
  };
  // Reads the zones of the whole listing, then starts converting it again.
  const auto readZonesThenConvert = [&]() -> std::optional<int> {
    std::rewind(listing);
    Conversion scan(listing, options.jobs, options.table, false, nullptr);
    if (const std::optional<int> failed = startReading(scan)) return failed;
    ZoneCollector found;
    const ListingStatus scanned = scan.collectZones(found);
    if (scanned.error == ListingStatus::Error::readFailed) return cannotRead(scanned.readError);
    std::vector<std::int32_t> numbers = found.zones();
    if (numbers.size() > ZoneIndex::kMaxZones) {
      return giveUp([&] { complain(options.listingPath + ": more than " + std::to_string(ZoneIndex::kMaxZones) + " zones"); });
    }
    zones = ZoneIndex(std::move(numbers));
    std::rewind(listing);
    return startConversion();
  };
  if (guessesZones) {
    zones = ZoneIndex(zonesOfFirstBytes(listing));
    std::rewind(listing);
  }
  if (const std::optional<int> failed = scansZones && !guessesZones ? readZonesThenConvert() : startConversion()) {
    return *failed;
  }
  const std::int32_t listingOpened = ProcessClock::seconds();
  if (options.defaultTable) progressLine.whileErased([&] { log.defaultTableName(listingOpened); });

  const std::filesystem::path tablePath =
      tableIsStandardOutput ? platform::standardOutputPath() : platform::pathOf(options.tablePath);
  if (sameFile(listingPath, tablePath)) {
    return giveUp([&] { complain("table '" + options.tablePath + "' is the listing itself; nothing written"); });
  }
  ListingStatus status;
  std::error_code writeError;
  ZoneMiss miss;
  if (omx) {
    // The file takes TABLE's place when it is complete: a device or a pipe
    // there must not be replaced.
    std::error_code ignored;
    if (std::filesystem::exists(tablePath, ignored) && !std::filesystem::is_regular_file(tablePath, ignored)) {
      return giveUp([&] { complain("cannot create table '" + options.tablePath + "': not a regular file"); });
    }
    TemporaryTable temporaryTable;
    for (;;) {
      OmxWriter matrix;
      matrix.tellTemporaryFileTo(&temporaryTable);
      if (const std::error_code error = matrix.create(tablePath, zones, matrixName(options), options.omxLevel)) {
        return giveUp([&] { report("cannot create table", options.tablePath, error); });
      }
      if (showsProgress) matrix.reportTo(&progress);
      // Where the zones are guessed, a zone outside them ends this conversion at once.
      status = conversion->run(zones, matrix, guessesZones);
      miss = conversion->zoneMiss();
      if (guessesZones && miss.line != 0) {
        // The first bytes did not hold every zone: this matrix goes, and
        // the listing is read twice more, for its zones and for the matrix.
        guessesZones = false;
        progressLine.expect(progress.bytesRead + 2 * size);
        progress.rowsWritten = 0;
        if (const std::optional<int> failed = readZonesThenConvert()) return *failed;
        continue;
      }
      progressLine.stop();
      warnings.showAbove(nullptr);
      closeListing();
      // Only a matrix that holds the whole listing takes the table's name;
      // otherwise its temporary file goes with `matrix`.
      if (!conversion->encoded()) writeError = std::make_error_code(std::errc::not_enough_memory);
      else if (status && miss.line == 0) writeError = matrix.commit();
      break;
    }
  } else {
    errno = 0;
    std::FILE* table =
        tableIsStandardOutput ? platform::binaryStandardOutput() : platform::openFile(options.tablePath, "wb");
    if (table == nullptr) {
      const std::error_code error = lastSystemError();
      return giveUp([&] { report("cannot create table", options.tablePath, error); });
    }
    // The writers hand on large blocks: without a buffer of its own, the
    // stream writes each in one write.
    std::setvbuf(table, nullptr, _IONBF, 0);
    // A table that is a pipe whose reader has gone gets a write error, reported
    // as any other, rather than a signal that ends the run without a word.
    platform::setBrokenPipesFail(true);
    status = conversion->run(table, writeError);
    progressLine.stop();
    warnings.showAbove(nullptr);
    closeListing();
    errno = 0;
    // Standard output stays open to the end: only its buffer is written out.
    const int closed = tableIsStandardOutput ? std::fflush(table) : std::fclose(table);
    if (closed != 0 && !writeError) writeError = lastSystemError();
    platform::setBrokenPipesFail(false);
  }

  log.finishing(ProcessClock::seconds());
  reportConversion(options, status);
  if (miss.line != 0) {
    complain(options.listingPath + ":" + std::to_string(miss.line) + ": zone " + std::to_string(miss.zone) +
             (scansZones ? " was not in the listing when it was first read" : " is not one of the zones of --zones") +
             "; no matrix written");
  }
  if (writeError) report("cannot write table", options.tablePath, writeError);
  if (options.check) warnings.summary();
  if (options.summary) reportTotals(options, conversion->totals());
  if (!status || miss.line != 0 || writeError) return kFailed;
  return warnings.count() != 0 ? kWarned : kConverted;
}

}  // namespace

int run(int argc, const char* const* argv) {
  try {
    return convertListing(argc, argv);
  } catch (const std::bad_alloc&) {
    // A matrix of very many zones, say: its rows are made before it is converted.
    complain("not enough memory");
    return kFailed;
  }
}

}  // namespace listing2od
