#include "command_line.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace listing2od {
namespace {

constexpr const char* kDefaultTable = "default_od_table.txt";
constexpr const char* kFormatNeeded = "option '--format' needs wide or long";

// Reads a whole number from 1 up, in decimal digits only and of any length;
// a number too large for `jobs` reads as its largest value, which is far
// above any thread count the conversion uses.
bool parseJobs(std::string_view text, unsigned& jobs) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const std::size_t digits = text.find_first_not_of('0');
  if (digits == std::string_view::npos) return false;  // zero
  text.remove_prefix(digits);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error == std::errc::result_out_of_range) jobs = std::numeric_limits<unsigned>::max();
  else if (error != std::errc() || end != text.data() + text.size()) return false;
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
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // "-" alone is a name, not an option.
    if (arg.size() < 2 || arg.front() != '-') break;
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
    if (arg == "--format" || arg.starts_with("--format=")) {
      std::string_view value;
      if (arg == "--format") {
        if (i + 1 == argc) return invalid(kFormatNeeded);
        value = argv[++i];
      } else {
        value = arg.substr(9);
      }
      if (value == "wide") line.table.format = TableFormat::wide;
      else if (value == "long") line.table.format = TableFormat::longForm;
      else return invalid(std::string(kFormatNeeded) + ", not '" + std::string(value) + "'");
      continue;
    }
    if (arg == "--jobs" || arg.starts_with("--jobs=")) {
      std::string_view value;
      if (arg == "--jobs") {
        if (i + 1 == argc) return invalid("option '--jobs' needs a whole number from 1 up");
        value = argv[++i];
      } else {
        value = arg.substr(7);
      }
      if (!parseJobs(value, line.jobs)) {
        return invalid("option '--jobs' needs a whole number from 1 up, not '" + std::string(value) + "'");
      }
      continue;
    }
    return invalid("unknown option '" + std::string(arg) + "'");
  }
  if (i == argc) {
    line.action = Action::listingMissing;
    return line;
  }
  line.listingPath = argv[i];
  line.defaultTable = i + 1 == argc;
  line.tablePath = line.defaultTable ? kDefaultTable : argv[i + 1];
  return line;
}

}  // namespace listing2od
