#include "run.h"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "complaint.h"
#include "convert/matrix/omx_writer.h"
#include "exit_status.h"
#include "listing_file.h"
#include "listing_run.h"
#include "omx_run.h"
#include "platform.h"
#include "process_clock.h"
#include "progress_line.h"
#include "progress_log.h"
#include "standard_streams.h"
#include "table_run.h"
#include "usage.h"

namespace listing2od {
namespace {

constexpr const char* kHelpHint = "listing2od --help tells how to use it";

// The version, the formats this build writes (OMX files with the version
// of the HDF5 that writes them, where the build has it) and the shortcuts
// the conversion takes here.
std::string versionText(const FastPaths& paths) {
  std::string text = "listing2od " LISTING2OD_VERSION "\nformats: wide, long";
  if (OmxWriter::available()) {
    const std::array<unsigned, 3> hdf5 = OmxWriter::libraryVersion();
    text += ", omx (HDF5 " + std::to_string(hdf5[0]) + "." + std::to_string(hdf5[1]) + "." + std::to_string(hdf5[2]) +
            ", " + OmxWriter::compressorVersion() + ")";
  }
  text += "\nfast paths: ";
  if (paths == FastPaths::general()) return text + "off\n";
  switch (byteStepsFor(paths.scan)) {
    case ByteSteps::avx2: return text + "on (AVX2 steps)\n";
    case ByteSteps::sse2: return text + "on (SSE2 steps)\n";
    case ByteSteps::portable: break;
  }
  return text + "on (portable steps)\n";
}

// Sets what the environment chooses: the shortcuts the conversion takes,
// from LISTING2OD_FAST_PATHS, which tests and users chasing a fault set to
// take the general paths; when the progress line first shows, from
// LISTING2OD_PROGRESS_AFTER, in seconds.
bool readEnvironment(CommandLine& options) {
  const char* const setting = std::getenv("LISTING2OD_FAST_PATHS");
  const std::optional<FastPaths> paths = fastPathsNamed(setting != nullptr ? setting : "");
  if (!paths) {
    complain(std::string("LISTING2OD_FAST_PATHS is '") + setting + "'; it takes on, off, sse2 or portable");
    return false;
  }
  options.paths = *paths;
  if (const char* const after = std::getenv("LISTING2OD_PROGRESS_AFTER")) {
    const std::string_view text(after);
    double seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0 && seconds <= 3600)) {
      complain(std::string("LISTING2OD_PROGRESS_AFTER is '") + after + "'; it takes seconds from 0 to 3600, such as 0.5");
      return false;
    }
    options.progressAfter = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
  }
  return true;
}

// Answers the command lines that convert nothing: --help, --version and a
// wrong one.
std::optional<int> answerAtOnce(const CommandLine& options) {
  switch (options.action) {
    case CommandLine::Action::help:
      std::fputs(kUsage, stdout);
      return kConverted;
    case CommandLine::Action::version:
      std::fputs(versionText(options.paths).c_str(), stdout);
      return kConverted;
    case CommandLine::Action::invalid:
      complain(options.error);
      if (options.error.starts_with("unknown option")) complain(kHelpHint);
      return kFailed;
    case CommandLine::Action::convert:
    case CommandLine::Action::listingMissing:
      break;
  }
  return std::nullopt;
}

// Returns the extension of a table's name, in lower case: ".csv".
std::string extensionOf(const std::string& name) {
  const std::size_t dot = name.find_last_of("./\\");
  if (dot == std::string::npos || name[dot] != '.') return {};
  std::string extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Says when the table's name ends in the extension of another format than
// the one it is written in: a CSV table named .omx, an OMX file named .csv.
void noteFormatOfName(const CommandLine& options) {
  if (options.defaultTable || options.tablePath == "-") return;
  const std::string extension = extensionOf(options.tablePath);
  const bool omxName = extension == ".omx" || extension == ".h5" || extension == ".hdf5";
  const bool textName = extension == ".csv" || extension == ".txt" || extension == ".tsv";
  const std::string table = "table '" + options.tablePath + "' is written as ";
  if (options.table.format == TableFormat::omx && textName) {
    complain(table + "an OMX file, though its name ends in " + extension);
  } else if (options.table.format != TableFormat::omx && omxName) {
    complain(table + (options.table.format == TableFormat::longForm ? "a long" : "a wide") +
             " CSV table, though its name ends in " + extension + " (--format omx writes OMX files)");
  }
}

// Points out, one line each, what the command line takes as it is written
// though it was likely meant otherwise: options after the listing are names
// or ignored, a table's name that says another format.
void noteSlips(const CommandLine& options) {
  if (!options.ignored.empty()) {
    std::string words;
    for (const std::string& word : options.ignored) words += " '" + word + "'";
    complain("ignored after TABLE:" + words + " (options come before LISTING)");
  }
  if (options.tableLooksLikeOption) {
    complain("the table is named '" + options.tablePath + "', which looks like an option (options come before LISTING; ./" +
             options.tablePath + " names such a file without this line)");
  }
  noteFormatOfName(options);
}

// Refuses a command line that names several listings where it names a
// listing and its table: TABLE exists, and so does the word after it. The
// table would take the place of a listing the user meant to convert into
// one file, which --output TABLE does.
bool namesListingsAsTable(const CommandLine& options) {
  if (options.ignored.empty() || options.tablePath == "-") return false;
  std::error_code ignored;
  const auto isFile = [&](const std::string& name) {
    return std::filesystem::is_regular_file(platform::pathOf(name), ignored);
  };
  if (!isFile(options.tablePath) || !isFile(options.ignored.front())) return false;
  complain("'" + options.tablePath +
           "' exists and more listings follow it, so it is not taken for the table; nothing written (to convert "
           "several listings into one file, use " +
           (options.table.format == TableFormat::omx ? "" : "--format omx ") + "--output TABLE)");
  return true;
}

// Ends a run that names no listing, after its first console line.
int argumentMissing(std::FILE* console) {
  std::fputs("Argument(s) missing...", console);
  std::fflush(console);
  complain(std::string("no LISTING named; ") + kHelpHint);
  return kArgumentMissing;
}

int convertListing(int argc, const char* const* argv) {
  const auto runStart = ProgressLine::Clock::now();
  platform::openClosedStandardStreams();
  CommandLine parsed = CommandLine::parse(argc, argv, platform::processorCount());
  if (!readEnvironment(parsed)) return kFailed;
  const CommandLine& options = parsed;
  if (const std::optional<int> answer = answerAtOnce(options)) return *answer;
  if (namesListingsAsTable(options)) return kFailed;
  noteSlips(options);
  const StandardStreams streams = StandardStreams::of(options);
  TableRun tableRun;
  OmxRun omxRun(options);
  FormatRun& format = options.table.format == TableFormat::omx ? static_cast<FormatRun&>(omxRun) : tableRun;
  const bool converts = options.action == CommandLine::Action::convert;
  if (converts && !format.prepare(streams)) return kFailed;
  ProgressLog log(streams.console);
  log.starting(ProcessClock::seconds());
  if (!converts) return argumentMissing(streams.console);

  // The listings are opened and read into first, so that a listing that
  // cannot be read leaves an existing table untouched.
  std::vector<std::unique_ptr<ListingFile>> listings;
  std::int64_t bytesToRead = 0;
  for (const CommandLine::Listing& named : options.listings) {
    listings.push_back(std::make_unique<ListingFile>(named.path));
    ListingFile& listing = *listings.back();
    if (!listing.open() || !format.accepts(listing)) return kFailed;
    const std::int64_t bytes = format.bytesToRead(listing.size());
    bytesToRead = bytes < 0 || bytesToRead < 0 ? -1 : bytesToRead + bytes;
  }
  RunProgress progress(options, streams, bytesToRead, runStart);
  ListingRuns runs;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    runs.push_back(std::make_unique<ListingRun>(options, options.listings[i].path, streams, log, *listings[i], progress));
  }
  progress.show();
  if (!format.start(runs)) return kFailed;  // the zones first, where the format needs them
  runs.front()->logDefaultTableName();
  for (const std::unique_ptr<ListingRun>& run : runs) {
    if (!run->placeTable()) return kFailed;
  }
  if (!format.write(runs)) return kFailed;
  log.finishing(ProcessClock::seconds());
  int status = kConverted;
  for (const std::unique_ptr<ListingRun>& run : runs) {
    run->report();
    const int listingStatus = run->exitStatus();
    if (listingStatus == kFailed || status == kConverted) status = listingStatus;
  }
  return status;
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
