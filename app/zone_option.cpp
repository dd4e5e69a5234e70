/*
 * Turns the word given to --zones into a zone index, either by counting up from 1 or by reading
 * numbers from a file. The spelling of the word alone picks the way, before the disk is looked at.
 * Each failure is complained about where it is found, and the caller's index is assigned only once
 * everything has passed.
 */
#include "zone_option.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "complaint.h"
#include "convert/last_error.h"
#include "platform.h"

namespace listing2od {
namespace {

// The zones 1 to the number given.
bool readZoneCount(const std::string& given, ZoneIndex& zones) {
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), count);
  // `end` needs no check, as the caller passes digits only. An empty word or a number too large
  // for 64 bits comes back as an error, and the limit is tested before the count is narrowed to 32
  // bits.
  if (error != std::errc() || count == 0 || count > ZoneIndex::kMaxZones) {
    complain("option '--zones' needs a number of zones from 1 to " + std::to_string(ZoneIndex::kMaxZones) +
             " or a file of zone numbers, not '" + given + "'");
    return false;
  }
  zones = ZoneIndex::upTo(static_cast<std::int32_t>(count));
  return true;
}

// Reads the file of zone numbers into `reader`.
bool readZoneLines(const std::string& given, ZoneListReader& reader) {
  errno = 0;
  std::FILE* file = platform::openFile(given, "rb");
  if (file == nullptr) {
    complainAbout("cannot open zones", given, lastSystemError());
    return false;
  }
  const bool failed = !reader.readFrom(file);
  // Taken before fclose, which may change errno.
  const std::error_code error = lastSystemError();
  std::fclose(file);
  if (failed) complainAbout("cannot read zones", given, error);
  return !failed;
}

// The zones of a file of zone numbers, one a line.
bool readZoneFile(const std::string& given, ZoneIndex& zones) {
  // A device or a folder is refused unopened: /dev/zero, say, would be read forever.
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(platform::pathOf(given), ignored);
  // A name that does not exist passes, so that opening it reports the reason.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_fifo(status)) {
    complain("cannot read zones '" + given + "': not a regular file or a pipe");
    return false;
  }
  ZoneListReader reader;
  if (!readZoneLines(given, reader)) return false;
  // Zero means that every line was accepted; anything else is the line to blame.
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

}  // namespace

bool readZones(const std::string& given, ZoneIndex& zones) {
  // "12" is a count even where a file has that name; "./12" reads the file.
  if (given.find_first_not_of("0123456789") == std::string::npos) return readZoneCount(given, zones);
  return readZoneFile(given, zones);
}

}  // namespace listing2od
