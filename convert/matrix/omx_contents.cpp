/*
 * Inspects an existing OMX file, opened read-only, and reports its zones, the names under its data
 * group and the problem found. Checks run from cheap to specific: the file exists, has an HDF5
 * signature, opens, and carries the OMX marks. After that readZones turns SHAPE and the optional
 * lookup into one zone number per row, and collectDataset sorts the group's links by kind. All
 * results travel in one OmxContents, whose zones can be used only when no problem is set.
 */
#include "convert/matrix/omx_writer.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "convert/last_error.h"
#include "convert/matrix/omx_hdf5.h"

namespace listing2od {

using omx::hasAttribute;
using omx::hdf5Name;
using omx::Id;
using omx::objectKind;
using omx::quietHdf5;
using omx::readIntegers;
using omx::unlockedAccess;

namespace {

// Collects the names of a group's links: to a dataset among the matrices,
// others among the others.
herr_t collectDataset(hid_t group, const char* name, const H5L_info_t* info, void* contents) noexcept {
  auto& held = *static_cast<OmxContents*>(contents);
  // A soft or external link counts among the others even when it leads to a dataset.
  const bool matrix = info->type == H5L_TYPE_HARD && objectKind(group, name) == H5I_DATASET;
  try {
    (matrix ? held.matrices : held.others).emplace_back(name);
  } catch (...) {
    // An exception must not unwind through HDF5's C code; a negative result ends the iteration and
    // makes H5Literate fail.
    return -1;
  }
  return 0;
}

// Reads SHAPE and the zone lookup of an open OMX file into `contents`.
void readZones(hid_t file, OmxContents& contents) {
  using Problem = OmxContents::Problem;
  std::vector<std::int64_t> shape;
  const Id shapeAttribute(H5Aopen(file, "SHAPE", H5P_DEFAULT));
  // The count of 2 is checked first, so both elements exist when their signs are tested.
  if (!readIntegers(shapeAttribute.get(), true, shape, 2) || shape[0] < 0 || shape[1] < 0) {
    contents.problem = Problem::shapeNotAPair;
    return;
  }
  contents.rows = shape[0];
  contents.columns = shape[1];
  if (shape[0] != shape[1]) {
    contents.problem = Problem::notSquare;
    return;
  }
  // With negatives refused above, the cast keeps the value, and the limit is applied before any
  // vector is sized by it.
  if (static_cast<std::uint64_t>(shape[0]) > ZoneIndex::kMaxZones) {
    contents.problem = Problem::tooManyZones;
    return;
  }
  const auto zones = static_cast<std::size_t>(shape[0]);
  // H5Lexists needs the groups on the way to a name to exist, so the group is tested before the
  // path through it.
  const bool hasLookup = objectKind(file, "lookup") == H5I_GROUP && objectKind(file, "lookup/zone_number") != H5I_BADID;
  if (!hasLookup) {
    contents.zones.resize(zones);
    // Without a lookup the zones are numbered from 1: a SHAPE of 3 by 3 gives 1, 2, 3.
    for (std::size_t i = 0; i < zones; ++i) contents.zones[i] = static_cast<std::int32_t>(i + 1);
    return;
  }
  const Id lookup(H5Dopen2(file, "lookup/zone_number", H5P_DEFAULT));
  std::vector<std::int64_t> numbers;
  if (!lookup.valid() || !readIntegers(lookup.get(), false, numbers)) {
    contents.problem = Problem::lookupNotZones;
    return;
  }
  // Set before the comparison, so that a mismatch reports the size found.
  contents.lookupSize = static_cast<std::int64_t>(numbers.size());
  if (numbers.size() != zones) {
    contents.problem = Problem::lookupSize;
    return;
  }
  for (const std::int64_t number : numbers) {
    // The numbers were read as 64-bit; the range is checked here because the assignment below
    // narrows them to 32 bits.
    if (number < INT32_MIN || number > INT32_MAX) {
      contents.problem = Problem::lookupNotZones;
      return;
    }
  }
  contents.zones.assign(numbers.begin(), numbers.end());
  // Duplicates are sought in a sorted copy, since the order of zones is the order of the matrix
  // rows. A lookup of 5, 3, 5 sorts to 3, 5, 5 and reports 5.
  std::vector<std::int32_t> ascending = contents.zones;
  std::sort(ascending.begin(), ascending.end());
  const auto repeated = std::adjacent_find(ascending.begin(), ascending.end());
  if (repeated != ascending.end()) {
    contents.problem = Problem::lookupRepeats;
    contents.repeatedZone = *repeated;
    contents.zones.clear();
  }
}

}  // namespace

OmxContents OmxWriter::inspect(const std::filesystem::path& path) noexcept {
  OmxContents contents;
  quietHdf5();
  const std::filesystem::path target = replacedFile(path, contents.error);
  if (contents.error) {
    contents.problem = OmxContents::Problem::cannotOpen;
    return contents;
  }
  std::error_code missing;
  if (!std::filesystem::exists(target, missing)) {
    contents.problem = OmxContents::Problem::cannotOpen;
    contents.error = std::make_error_code(std::errc::no_such_file_or_directory);
    return contents;
  }
  // Cleared so that a value found after the call was set during it, which separates a system error
  // from a file that is simply not HDF5.
  errno = 0;
  if (H5Fis_hdf5(hdf5Name(target).c_str()) <= 0) {
    contents.problem = OmxContents::Problem::notOmx;
    if (errno != 0 && errno != ENOENT) {
      contents.problem = OmxContents::Problem::cannotOpen;
      contents.error = lastSystemError();
    }
    return contents;
  }
  errno = 0;
  const Id access(unlockedAccess());
  const Id file(H5Fopen(hdf5Name(target).c_str(), H5F_ACC_RDONLY, access.get()));
  if (!file.valid()) {
    // HDF5 leaves no reason of the system where the file's own bytes are wrong.
    contents.problem = errno == 0 ? OmxContents::Problem::damaged : OmxContents::Problem::cannotOpen;
    contents.error = lastSystemError();
    return contents;
  }
  // The presence of the attributes is enough here; the value of OMX_VERSION is not read.
  if (!hasAttribute(file.get(), "OMX_VERSION") || !hasAttribute(file.get(), "SHAPE") ||
      objectKind(file.get(), "data") != H5I_GROUP) {
    contents.problem = OmxContents::Problem::notOmx;
    return contents;
  }
  try {
    // The names are collected even when readZones has set a problem, which then stands unless the
    // iteration fails as well.
    readZones(file.get(), contents);
    const Id group(H5Gopen2(file.get(), "data", H5P_DEFAULT));
    if (H5Literate(group.get(), H5_INDEX_NAME, H5_ITER_INC, nullptr, collectDataset, &contents) < 0) {
      contents.problem = OmxContents::Problem::cannotOpen;
      contents.error = lastSystemError();
    }
  } catch (...) {
    contents.problem = OmxContents::Problem::cannotOpen;
    contents.error = std::make_error_code(std::errc::not_enough_memory);
  }
  return contents;
}

}  // namespace listing2od
