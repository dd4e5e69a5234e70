#include "command_line.h"

#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "convert/utf8.h"

namespace listing2od {
namespace {

constexpr const char* kDefaultTable = "default_od_table.txt";
constexpr const char* kDefaultOmxTable = "default_od_table.omx";
constexpr const char* kFormatNeeded = "option '--format' needs wide, long or omx";

// Reads a whole number from 1 up, in decimal digits only and of any length;
// a number too large for `jobs` reads as its largest value, which is far
// above any thread count the conversion uses.
bool parseJobs(std::string_view text, unsigned& jobs) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // Leading zeros go before the conversion: "008" reads as 8, while "0" and "000" have no other
  // digit and are refused.
  const std::size_t digits = text.find_first_not_of('0');
  if (digits == std::string_view::npos) return false;  // zero
  text.remove_prefix(digits);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  // On overflow from_chars leaves `jobs` as it was, so the largest value has to be set here;
  // otherwise the default would silently stay.
  if (error == std::errc::result_out_of_range) jobs = std::numeric_limits<unsigned>::max();
  else if (error != std::errc() || end != text.data() + text.size()) return false;
  return true;
}

// Returns whether a matrix's name can be stored as one: a name with a slash
// would name a group inside the file, and PyTables fails on a file whose
// names are not UTF-8 (HDF5 stores a name's bytes as they are).
bool matrixNameFits(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos && isUtf8(name);
}

// Reads a listing named after --output: NAME=LISTING names its matrix where
// the part before the first '=' holds no slash (./ before a path that holds
// '=' keeps it whole); a listing's name alone leaves the matrix's name to
// its file's. Returns false where NAME is no matrix's name.
bool parseNamedListing(std::string_view word, bool namesMatrices, CommandLine::Listing& listing) {
  const std::size_t equals = word.find('=');
  const bool named = namesMatrices && equals != 0 && equals != std::string_view::npos &&
                     word.substr(0, equals).find_first_of("/\\") == std::string_view::npos;
  if (!named) {
    listing.path = word;
    return true;
  }
  listing.matrixName = word.substr(0, equals);
  listing.path = word.substr(equals + 1);
  return matrixNameFits(listing.matrixName) && !listing.path.empty();
}

// Reads the listings named after --output; false, with line.error set, when
// they cannot be converted into one table.
bool parseListings(CommandLine& line, int count, const char* const* words) {
  const bool omx = line.table.format == TableFormat::omx;
  int standardInputs = 0;
  for (int k = 0; k < count; ++k) {
    CommandLine::Listing listing;
    if (!parseNamedListing(words[k], omx, listing)) {
      line.error = std::string("'") += words[k];
      line.error += "' names no matrix: NAME=LISTING needs a NAME in UTF-8 without '/', and a LISTING (./ before a "
                    "listing whose name holds '=')";
      return false;
    }
    if (listing.path == "-") ++standardInputs;
    line.listings.push_back(std::move(listing));
  }
  if (standardInputs > 1) {
    line.error = "standard input ('-') is named more than once; it is read as one listing";
    return false;
  }
  if (line.listings.size() > 1 && !omx) {
    line.error = std::string("a ") + (line.table.format == TableFormat::longForm ? "long" : "wide") +
                 " table holds one listing; only --format omx writes several into one file";
    return false;
  }
  if (line.listings.size() > 1 && !line.matrixName.empty()) {
    line.error = "option '--name' names the matrix of one listing; name each of several as NAME=LISTING";
    return false;
  }
  if (line.listings.front().matrixName.empty()) line.listings.front().matrixName = line.matrixName;
  line.listingPath = line.listings.front().path;
  return true;
}

}  // namespace

CommandLine CommandLine::parse(int argc, const char* const* argv, unsigned defaultJobs) {
  CommandLine line;
  line.jobs = defaultJobs;
  const auto invalid = [&line](std::string message) {
    line.action = Action::invalid;
    line.error = std::move(message);
    return line;
  };
  const char* omxOption = nullptr;  // the last option that only an OMX file takes
  // "-" alone is a name, not an option.
  const auto looksLikeOption = [](std::string_view arg) { return arg.size() >= 2 && arg.front() == '-'; };
  bool optionsEnded = false;  // by "--"
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      optionsEnded = true;
      break;
    }
    if (!looksLikeOption(arg)) break;
    if (arg == "--help" || arg == "-h") {
      line.action = Action::help;
      return line;
    }
    if (arg == "--version") {
      line.action = Action::version;
      return line;
    }
    if (arg == "--check") {
      line.check = true;
      continue;
    }
    if (arg == "--diagonal") {
      line.table.keepDiagonal = true;
      continue;
    }
    if (arg == "--summary") {
      line.summary = true;
      continue;
    }
    if (arg == "--quiet") {
      line.quiet = true;
      continue;
    }
    if (arg == "--progress") {
      line.progress = true;
      continue;
    }
    if (arg == "--append") {
      line.append = true;
      omxOption = "--append";
      continue;
    }
    // An option with a value, given as "--name VALUE" or "--name=VALUE".
    std::string_view value;
    bool missing = false;
    const auto takes = [&](std::string_view name) {
      if (arg == name) {
        missing = i + 1 == argc;
        if (!missing) value = argv[++i];
        return true;
      }
      if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    const auto not_ = [&value] { return ", not '" + std::string(value) + "'"; };
    if (takes("--format")) {
      if (missing) return invalid(kFormatNeeded);
      if (value == "wide") line.table.format = TableFormat::wide;
      else if (value == "long") line.table.format = TableFormat::longForm;
      else if (value == "omx") line.table.format = TableFormat::omx;
      else return invalid(kFormatNeeded + not_());
      continue;
    }
    if (takes("--jobs")) {
      constexpr const char* kJobsNeeded = "option '--jobs' needs a whole number from 1 up";
      if (missing) return invalid(kJobsNeeded);
      if (!parseJobs(value, line.jobs)) return invalid(kJobsNeeded + not_());
      continue;
    }
    if (takes("--zones")) {
      if (missing || value.empty()) return invalid("option '--zones' needs a number of zones or a file of zone numbers");
      line.zones = value;
      continue;
    }
    if (takes("--omx-level")) {
      constexpr const char* kLevelNeeded = "option '--omx-level' needs a whole number from 0 to 9";
      if (missing) return invalid(kLevelNeeded);
      if (value.size() != 1 || value[0] < '0' || value[0] > '9') return invalid(kLevelNeeded + not_());
      line.omxLevel = value[0] - '0';
      omxOption = "--omx-level";
      continue;
    }
    if (takes("--omx-type")) {
      constexpr const char* kTypeNeeded = "option '--omx-type' needs float64 or float32";
      if (missing) return invalid(kTypeNeeded);
      if (value == "float64") line.singlePrecision = false;
      else if (value == "float32") line.singlePrecision = true;
      else return invalid(kTypeNeeded + not_());
      omxOption = "--omx-type";
      continue;
    }
    if (takes("--name")) {
      constexpr const char* kNameNeeded = "option '--name' needs a name without '/'";
      if (missing) return invalid(kNameNeeded);
      if (value.empty() || value == "." || value.find('/') != std::string_view::npos) return invalid(kNameNeeded + not_());
      if (!isUtf8(value)) return invalid("option '--name' needs a name in UTF-8" + not_());
      line.matrixName = value;
      omxOption = "--name";
      continue;
    }
    if (takes("--output") || takes("-o")) {
      if (missing || value.empty()) return invalid("option '--output' needs the name of a table");
      line.tablePath = value;
      line.outputNamed = true;
      continue;
    }
    if (takes("--attribute")) {
      constexpr const char* kAttributeNeeded = "option '--attribute' needs KEY=VALUE, with a KEY in UTF-8";
      if (missing) return invalid(kAttributeNeeded);
      const std::size_t equals = value.find('=');
      if (equals == 0 || equals == std::string_view::npos || !isUtf8(value.substr(0, equals))) {
        return invalid(kAttributeNeeded + not_());
      }
      line.attributes.push_back({std::string(value.substr(0, equals)), std::string(value.substr(equals + 1))});
      omxOption = "--attribute";
      continue;
    }
    return invalid("unknown option '" + std::string(arg) + "'");
  }
  if (!line.zones.empty()) omxOption = "--zones";
  if (omxOption != nullptr && line.table.format != TableFormat::omx) {
    return invalid("option '" + std::string(omxOption) + "' is for --format omx only");
  }
  if (i == argc) {
    line.action = Action::listingMissing;
    return line;
  }
  if (line.outputNamed) return parseListings(line, argc - i, argv + i) ? line : invalid(line.error);
  line.listingPath = argv[i];
  line.listings.push_back({line.listingPath, line.matrixName});
  line.defaultTable = i + 1 == argc;
  if (line.defaultTable) line.tablePath = line.table.format == TableFormat::omx ? kDefaultOmxTable : kDefaultTable;
  else line.tablePath = argv[i + 1];
  line.tableLooksLikeOption = !line.defaultTable && !optionsEnded && looksLikeOption(line.tablePath);
  for (int k = i + 2; k < argc; ++k) line.ignored.emplace_back(argv[k]);
  return line;
}

}  // namespace listing2od
