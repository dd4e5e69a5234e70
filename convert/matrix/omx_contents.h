#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace listing2od {

// What an existing Open Matrix file holds that a matrix added to it must
// fit: its zones, by its zone lookup, and the names of its matrices.
struct OmxContents {
  enum class Problem {
    none,
    cannotOpen,       // `error` says why
    notOmx,           // not an HDF5 file, or without OMX_VERSION and SHAPE, or without a /data group
    damaged,          // an HDF5 file's first bytes, which HDF5 cannot open
    shapeNotAPair,    // SHAPE is not two whole numbers
    notSquare,        // SHAPE is rows x columns, which differ
    tooManyZones,     // more rows than a matrix may have
    lookupNotZones,   // /lookup/zone_number is not a list of 32-bit whole numbers
    lookupSize,       // /lookup/zone_number holds lookupSize zones, not SHAPE's
    lookupRepeats,    // /lookup/zone_number holds repeatedZone twice
  };

  Problem problem = Problem::none;
  std::error_code error;
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::int64_t lookupSize = 0;
  std::int32_t repeatedZone = 0;
  std::vector<std::int32_t> zones;     // row by row: the lookup's, else 1 to SHAPE
  std::vector<std::string> matrices;  // the names of the datasets in /data
  std::vector<std::string> others;    // of what else /data holds: groups, links
};

}  // namespace listing2od
