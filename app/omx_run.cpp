#include "omx_run.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "complaint.h"
#include "conversion.h"
#include "convert/matrix/first_zones.h"
#include "convert/matrix/matrix_format.h"
#include "convert/matrix/omx_writer.h"
#include "convert/matrix/zone_collector.h"
#include "convert/matrix/zone_format.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/listing_reader.h"
#include "listing_run.h"
#include "platform.h"
#include "temporary_table.h"
#include "zone_option.h"

namespace listing2od {
namespace {

// Adds to `found` the zones of the blocks that the first few MiB of a
// listing hold (see addZonesOfFirstBytes); nothing, when they cannot be read.
void addZonesOfFirstBytes(std::FILE* listing, ZoneCollector& found) {
  std::string bytes(kFirstZoneBytes, '\0');
  bytes.resize(std::fread(bytes.data(), 1, kFirstZoneBytes, listing));
  if (std::ferror(listing)) return;
  listing2od::addZonesOfFirstBytes(bytes, bytes.size() == kFirstZoneBytes, found);
}

// Returns the name of a listing's matrix: the one given, else the listing's
// file name without its extension.
std::string matrixName(const CommandLine::Listing& listing) {
  if (!listing.matrixName.empty()) return listing.matrixName;
  if (listing.path == "-") return "matrix";
  // In UTF-8, as the name is stored, whatever the system's code page.
  const std::u8string utf8Stem = platform::pathOf(listing.path).filename().stem().u8string();
  const std::string stem(utf8Stem.begin(), utf8Stem.end());
  return stem.empty() || stem == "." || stem == ".." ? "matrix" : stem;
}

// Returns the header lines of a listing, from its first bytes: the five
// lines that the conversion steps over, each without its line end, one a line.
std::string headerOf(std::string_view firstBytes) {
  firstBytes = firstBytes.substr(0, firstBytes.find(ListingReader::kCtrlZ));
  std::string header;
  for (std::size_t line = 0; line < ListingReader::kHeaderLines && !firstBytes.empty(); ++line) {
    const std::size_t end = firstBytes.find('\n');
    std::string_view text = firstBytes.substr(0, end);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (line != 0) header += '\n';
    header += text.substr(0, ListingReader::kHeaderLimit);
    firstBytes.remove_prefix(end == std::string_view::npos ? firstBytes.size() : end + 1);
  }
  return header;
}

// Returns why a file cannot take a matrix added to it.
std::string whyNotAddable(const OmxContents& contents) {
  using Problem = OmxContents::Problem;
  switch (contents.problem) {
    case Problem::none:
      break;
    case Problem::cannotOpen:
      return contents.error.message();
    case Problem::notOmx:
      return "not an OMX file (an HDF5 file with the attributes OMX_VERSION and SHAPE and a group /data)";
    case Problem::damaged:
      return "not an HDF5 file (or damaged)";
    case Problem::shapeNotAPair:
      return "its SHAPE is not two whole numbers";
    case Problem::notSquare:
      return "its SHAPE is " + std::to_string(contents.rows) + " x " + std::to_string(contents.columns) +
             ", not square";
    case Problem::tooManyZones:
      return "its SHAPE has more than " + std::to_string(ZoneIndex::kMaxZones) + " zones";
    case Problem::lookupNotZones:
      return "its /lookup/zone_number is not a list of 32-bit whole numbers";
    case Problem::lookupSize:
      return "its /lookup/zone_number holds " + std::to_string(contents.lookupSize) + " zones, its SHAPE " +
             std::to_string(contents.rows);
    case Problem::lookupRepeats:
      return "its /lookup/zone_number holds zone " + std::to_string(contents.repeatedZone) + " twice";
  }
  return {};
}

// Returns how a message begins that says the table cannot be written.
const char* cannotWriteTable(const CommandLine& options) {
  return options.append ? "cannot add to table" : "cannot create table";
}

// Says why a table cannot be written. The table itself may be written, as
// the run has made sure: where permission is denied, its folder is what may
// not.
void complainAboutTable(const char* what, const std::string& table, const std::error_code& error) {
  if (error != std::errc::permission_denied) {
    complainAbout(what, table, error);
    return;
  }
  const std::filesystem::path folder = platform::pathOf(table).parent_path();
  const std::u8string name = (folder.empty() ? std::filesystem::path(".") : folder).u8string();
  complain(std::string(what) + " '" + table + "': " + error.message() + " to write in its folder '" +
           std::string(name.begin(), name.end()) + "'");
}

// Returns whether two sets of zones are the same, in whatever order.
bool sameZones(const ZoneIndex& one, const ZoneIndex& other) {
  if (one.size() != other.size()) return false;
  std::vector<std::int32_t> a = one.zones();
  std::vector<std::int32_t> b = other.zones();
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

OmxRun::OmxRun(const CommandLine& options) : options_(options) {}

bool OmxRun::prepare(const StandardStreams& streams) {
  if (!OmxWriter::available()) {
    complain("this build has no OMX support: build listing2od with HDF5 for OMX files (see the README, Installation)");
    return false;
  }
  if (streams.tableIsStandardOutput) {
    complain("an OMX file cannot be written to standard output; name a file as TABLE");
    return false;
  }
  // The file is replaced by a rename, which its folder's permissions allow;
  // but a table the user may not write is refused, as the other formats
  // refuse it.
  if (const std::error_code error = platform::writeAccess(platform::pathOf(options_.tablePath))) {
    complainAbout("cannot create table", options_.tablePath, error);
    return false;
  }
  if (!nameMatrices() || !lockTable()) return false;
  std::error_code ignored;
  appends_ = options_.append && std::filesystem::exists(platform::pathOf(options_.tablePath), ignored);
  if (appends_) return prepareAppend();
  scansZones_ = options_.zones.empty();
  guessesZones_ = scansZones_ && !options_.check;
  if (scansZones_ && std::any_of(options_.listings.begin(), options_.listings.end(),
                                 [](const CommandLine::Listing& listing) { return listing.path == "-"; })) {
    complain("--format omx reads standard input only with --zones: the zones must be known first");
    return false;
  }
  if (!scansZones_ && !readZones(options_.zones, zones_)) return false;
  // Matrices of an old file that the run would lose are told of.
  const OmxContents old = OmxWriter::inspect(platform::pathOf(options_.tablePath));
  if (std::any_of(old.matrices.begin(), old.matrices.end(), [&](const std::string& held) {
        return std::find(names_.begin(), names_.end(), held) == names_.end();
      })) {
    matricesHeld_ = old.matrices.size();
  }
  return true;
}

bool OmxRun::nameMatrices() {
  for (const CommandLine::Listing& listing : options_.listings) {
    std::string name = matrixName(listing);
    const auto same = std::find(names_.begin(), names_.end(), name);
    if (same != names_.end()) {
      const std::string& first = options_.listings[static_cast<std::size_t>(same - names_.begin())].path;
      complain("matrix '" + name + "' is named twice, by '" + first + "' and '" + listing.path +
               "'; nothing written (NAME=LISTING names a listing's matrix)");
      return false;
    }
    names_.push_back(std::move(name));
  }
  return true;
}

bool OmxRun::lockTable() {
  std::error_code error;
  const std::filesystem::path target = replacedFile(platform::pathOf(options_.tablePath), error);
  if (error) return true;  // the writer tells why it cannot follow the links
  // A device or a pipe there must not be replaced, nor opened: a FIFO
  // would wait for a writer.
  const platform::FileKind kind = platform::kindOf(target);
  if (kind.exists && !kind.regular) {
    complain("cannot create table '" + options_.tablePath + "': not a regular file");
    return false;
  }
  if (kind.mountPoint) {
    complain("cannot create table '" + options_.tablePath + "': a file is mounted there, which a rename cannot replace");
    return false;
  }
  otherNames_ = kind.otherNames;
  // A new name has nothing to lose, but runs that add to it make it: they
  // go one after another, the later adding to what the first made.
  if (!kind.exists && !options_.append) return true;
  // HDF5's own switch for its locks, for file systems that have none.
  const char* const setting = std::getenv("HDF5_USE_FILE_LOCKING");
  const std::string locking = setting != nullptr ? setting : "";
  if (locking == "FALSE" || locking == "0") return true;
  error = lock_.lock(
      target, temporaryNameBeside(target, "lock"),
      [](const void* table) {
        complain("waiting for '" + *static_cast<const std::string*>(table) + "', which another process is using");
      },
      &options_.tablePath, !kind.exists);
  if (!error && !kind.exists && platform::kindOf(target).exists) {
    // Made by the run that held the lock: this one adds to it.
    lock_.release();
    return lockTable();
  }
  if (!error || error == std::errc::no_such_file_or_directory || locking == "BEST_EFFORT") return true;
  if (error == std::errc::permission_denied || error == platform::openForWriting()) {
    complainAboutTable(cannotWriteTable(options_), options_.tablePath, error);
    return false;
  }
  complain("cannot lock table '" + options_.tablePath + "': " + error.message() +
           " (where the file system has no locks, HDF5_USE_FILE_LOCKING=FALSE writes without them)");
  return false;
}

bool OmxRun::prepareAppend() {
  OmxContents contents = OmxWriter::inspect(platform::pathOf(options_.tablePath));
  if (contents.problem != OmxContents::Problem::none) {
    complain("cannot add to table '" + options_.tablePath + "': " + whyNotAddable(contents));
    return false;
  }
  for (const std::string& name : names_) {
    if (std::find(contents.others.begin(), contents.others.end(), name) != contents.others.end()) {
      complain("cannot add to table '" + options_.tablePath + "': its /data/" + name +
               " is not a matrix, and --append replaces only matrices");
      return false;
    }
  }
  zones_ = ZoneIndex::inOrder(std::move(contents.zones));
  if (options_.zones.empty()) return true;
  ZoneIndex given;
  if (!readZones(options_.zones, given)) return false;
  if (!sameZones(given, zones_)) {
    complain("option '--zones' gives other zones than the " + std::to_string(zones_.size()) + " of '" +
             options_.tablePath + "', which --append adds to");
    return false;
  }
  return true;
}

void OmxRun::tellReplaced(const OmxWriter& matrices) const {
  for (const std::string& name : matrices.replaced()) {
    complain("matrix '" + name + "' replaced in '" + options_.tablePath + "'");
  }
  if (matricesHeld_ != 0) {
    complain("replaced '" + options_.tablePath + "', which held " +
             counted(static_cast<std::int64_t>(matricesHeld_), "matrix", "matrices") + "; --append adds to it");
  }
  if (otherNames_ != 0) {
    complain("'" + options_.tablePath + "' has " + counted(static_cast<std::int64_t>(otherNames_), "other name", "other names") +
             (otherNames_ == 1 ? ", which keeps the old file" : ", which keep the old file"));
  }
}

bool OmxRun::accepts(ListingFile& listing) {
  if (scansZones_ && listing.size() < 0) {
    complain("--format omx reads a listing that is not a file only with --zones: the zones must be known first");
    listing.close();
    return false;
  }
  return true;
}

// A listing read for its zones first counts twice.
std::int64_t OmxRun::bytesToRead(std::int64_t listingSize) const {
  return listingSize >= 0 && scansZones_ && !guessesZones_ ? 2 * listingSize : listingSize;
}

bool OmxRun::start(ListingRuns& runs) {
  for (const std::unique_ptr<ListingRun>& run : runs) run->zonesOfTable = appends_;
  if (scansZones_ && !guessesZones_) return readZonesThenConvert(runs, 0);
  if (guessesZones_) {
    ZoneCollector found;
    for (const std::unique_ptr<ListingRun>& run : runs) {
      addZonesOfFirstBytes(run->listing.stream(), found);
      std::rewind(run->listing.stream());
    }
    zones_ = ZoneIndex(found.zones());
  }
  return startConversion(*runs.front());
}

bool OmxRun::write(ListingRuns& runs) {
  TemporaryTable temporaryTable(lock_);
  ListingRun& last = *runs.back();
  for (;;) {
    OmxWriter matrices;
    matrices.placeTemporaryFileBy(&temporaryTable);
    // The general paths write as HDF5 does by itself.
    const OmxWriter::Storage storage{options_.omxLevel, options_.singlePrecision, options_.paths != FastPaths::general()};
    if (const std::error_code error = appends_ ? matrices.add(last.tablePath, zones_, names_, storage)
                                               : matrices.create(last.tablePath, zones_, names_, storage)) {
      return last.giveUp([&] { complainAboutTable(cannotWriteTable(options_), options_.tablePath, error); });
    }
    if (last.showsProgress) matrices.reportTo(&last.progress);
    std::size_t missed = 0;
    const Outcome outcome = convertAll(runs, matrices, missed);
    if (outcome == Outcome::gaveUp) return false;
    if (outcome == Outcome::zoneMissed) {
      if (!convertAgain(runs, missed)) return false;
      continue;
    }
    const bool converted = outcome == Outcome::converted;
    for (const std::unique_ptr<ListingRun>& run : runs) run->endReading();
    // Only a file that holds every listing whole takes the table's name;
    // otherwise its temporary file goes with `matrices`.
    if (converted) last.writeError = matrices.commit();
    if (converted && !last.writeError) tellReplaced(matrices);
    return true;
  }
}

OmxRun::Outcome OmxRun::convertAll(ListingRuns& runs, OmxWriter& matrices, std::size_t& missed) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ListingRun& run = *runs[i];
    if (i != 0 && !startConversion(run)) return Outcome::gaveUp;
    // An attribute that cannot be written fails the commit, which says why.
    matrices.setAttribute(i, "listing_header", headerOf(run.conversion->firstBytes()));
    for (const CommandLine::Attribute& attribute : options_.attributes) {
      matrices.setAttribute(i, attribute.key, attribute.value);
    }
    matrices.select(i);
    // Where the zones are guessed, a zone outside them ends this conversion at once.
    MatrixFormat format(zones_, matrices.encoder(), matrices, options_.table.keepDiagonal, guessesZones_,
                        run.totalsWanted());
    run.status = run.conversion->run(format);
    run.miss = format.zoneMiss();
    run.endConversion();
    if (guessesZones_ && run.miss.line != 0) {
      missed = i;
      return Outcome::zoneMissed;
    }
    if (!format.encoded()) run.writeError = std::make_error_code(std::errc::not_enough_memory);
    if (!run.status || run.miss.line != 0 || run.writeError) return Outcome::failed;
  }
  return Outcome::converted;
}

bool OmxRun::startConversion(ListingRun& run) {
  std::rewind(run.listing.stream());
  return run.startConversion(MatrixFormat::pieceSize(zones_.size(), ParallelConverter::kDefaultPieceSize));
}

bool OmxRun::readZonesThenConvert(ListingRuns& runs, std::size_t first) {
  ZoneCollector found;
  for (const std::int32_t zone : zones_.zones()) found.add(zone);
  for (std::size_t i = first; i < runs.size(); ++i) {
    ListingRun& run = *runs[i];
    std::FILE* const listing = run.listing.stream();
    std::rewind(listing);
    Conversion scan(listing, options_.jobs, nullptr, ParallelConverter::kDefaultPieceSize, options_.paths);
    if (!run.startReading(scan)) return false;
    ZoneFormat format(found);
    const ListingStatus scanned = scan.run(format);
    if (scanned.error == ListingStatus::Error::readFailed) return run.cannotRead(scanned.readError);
  }
  std::vector<std::int32_t> numbers = found.zones();
  if (numbers.size() > ZoneIndex::kMaxZones) {
    return runs.front()->giveUp([&] {
      complain((runs.size() == 1 ? options_.listingPath : std::string("the listings")) + ": more than " +
               std::to_string(ZoneIndex::kMaxZones) + " zones");
    });
  }
  zones_ = ZoneIndex(std::move(numbers));
  return startConversion(*runs.front());
}

// The first bytes did not hold every zone of the listing `missed`: the
// matrices begun go, the listings from that one on are read for their
// zones, and every listing is converted again.
bool OmxRun::convertAgain(ListingRuns& runs, std::size_t missed) {
  guessesZones_ = false;
  ListingRun& run = *runs.front();
  std::int64_t bytes = run.progress.bytesRead;
  for (std::size_t i = 0; i < runs.size(); ++i) bytes += (i < missed ? 1 : 2) * runs[i]->listing.size();
  run.progressLine.expect(bytes);
  run.progress.rowsWritten = 0;
  return readZonesThenConvert(runs, missed);
}

}  // namespace listing2od
