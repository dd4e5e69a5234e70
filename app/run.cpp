#include "run.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/listing_reader.h"
#include "convert/od_table_writer.h"
#include "process_clock.h"
#include "progress_log.h"

namespace listing2od {
namespace {

constexpr const char* kDefaultTable = "default_od_table.txt";

constexpr const char* kUsage =
    "Usage: listing2od LISTING [TABLE]\n"
    "\n"
    "Converts a matrix listing into an origin-destination table: one\n"
    "comma-separated row per origin, the cell on the diagonal left empty,\n"
    "every row ended by CR LF.\n"
    "\n"
    "  LISTING  the matrix listing to read\n"
    "  TABLE    the table to write, created or emptied; without it,\n"
    "           default_od_table.txt in the current directory\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when the listing was converted completely, 1 when no\n"
    "listing was named, 2 when a file could not be opened, read or written\n"
    "(standard error says why).\n"
    "\n"
    "Example: listing2od trips.lst trips.csv\n";

constexpr int kConverted = 0;
constexpr int kArgumentMissing = 1;
constexpr int kFailed = 2;

// The two paths of a run, as given on the command line.
struct RunOptions {
  std::string listingPath;
  std::string tablePath;
  bool defaultTable = false;
};

std::error_code lastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

void report(const char* what, const std::string& path, const std::error_code& reason) {
  std::fprintf(stderr, "listing2od: %s '%s': %s\n", what, path.c_str(), reason.message().c_str());
}

void reportConversion(const RunOptions& options, const ListingStatus& status) {
  switch (status.error) {
    case ListingStatus::Error::none:
      break;
    case ListingStatus::Error::lineTooLong:
      std::fprintf(stderr, "listing2od: %s:%lld: line longer than %d characters; conversion stopped\n",
                   options.listingPath.c_str(), static_cast<long long>(status.line), status.limit);
      break;
    case ListingStatus::Error::readFailed:
      report("cannot read listing", options.listingPath, status.readError);
      break;
  }
}

// True when both paths name one existing file: writing the table would empty the listing.
bool sameFile(const RunOptions& options) {
  std::error_code ignored;
  return std::filesystem::equivalent(options.listingPath, options.tablePath, ignored);
}

}  // namespace

int run(int argc, const char* const* argv) {
  // Only these exact words, and only first, are options: ./--help names a listing.
  if (argc >= 2) {
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
      std::fputs(kUsage, stdout);
      return kConverted;
    }
    if (first == "--version") {
      std::fputs("listing2od " LISTING2OD_VERSION "\n", stdout);
      return kConverted;
    }
  }
  ProgressLog log(stdout);
  log.starting(ProcessClock::seconds());
  if (argc < 2) {
    std::fputs("Argument(s) missing...", stdout);
    std::fflush(stdout);
    return kArgumentMissing;
  }
  RunOptions options;
  options.listingPath = argv[1];
  options.defaultTable = argc < 3;
  options.tablePath = options.defaultTable ? kDefaultTable : argv[2];

  // The listing is opened and read into first, so that a listing that cannot
  // be read leaves an existing table untouched.
  errno = 0;
  std::FILE* listing = std::fopen(options.listingPath.c_str(), "rb");
  if (listing == nullptr) {
    report("cannot open listing", options.listingPath, lastError());
    return kFailed;
  }
  auto reader = std::make_unique<ListingReader>(listing);
  if (const std::error_code error = reader->start()) {
    report("cannot read listing", options.listingPath, error);
    std::fclose(listing);
    return kFailed;
  }
  const std::int32_t listingOpened = ProcessClock::seconds();
  if (options.defaultTable) log.defaultTableName(listingOpened);

  if (sameFile(options)) {
    std::fprintf(stderr, "listing2od: table '%s' is the listing itself; nothing written\n",
                 options.tablePath.c_str());
    std::fclose(listing);
    return kFailed;
  }
  errno = 0;
  std::FILE* table = std::fopen(options.tablePath.c_str(), "wb");
  if (table == nullptr) {
    report("cannot create table", options.tablePath, lastError());
    std::fclose(listing);
    return kFailed;
  }

  auto writer = std::make_unique<OdTableWriter>(table);
  const ListingStatus status = reader->run(*writer);
  std::error_code writeError = writer->flush();
  std::fclose(listing);
  errno = 0;
  if (std::fclose(table) != 0 && !writeError) writeError = lastError();

  log.finishing(ProcessClock::seconds());
  reportConversion(options, status);
  if (writeError) report("cannot write table", options.tablePath, writeError);
  return status && !writeError ? kConverted : kFailed;
}

}  // namespace listing2od
