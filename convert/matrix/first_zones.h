#pragma once

#include <cstddef>
#include <string_view>

#include "convert/matrix/zone_collector.h"

namespace listing2od {

// The bytes of a listing's beginning read for its zones before it is
// converted, where no zones are given: a guess, which a zone outside it
// proves wrong.
inline constexpr std::size_t kFirstZoneBytes = 4 * 1024 * 1024;

// Adds to `found` the zones of the blocks that the first bytes of a listing
// hold, read as the conversion reads them, up to their last line end where
// `more` of the listing follows: some or all of the listing's zones, and
// never one that it lacks.
void addZonesOfFirstBytes(std::string_view bytes, bool more, ZoneCollector& found);

}  // namespace listing2od
