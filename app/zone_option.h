#pragma once

#include <string>

#include "convert/matrix/zone_index.h"

namespace listing2od {

// Reads the zones that --zones gives: a number of them, or a file of zone
// numbers. Returns false, having said why, when it cannot.
bool readZones(const std::string& given, ZoneIndex& zones);

}  // namespace listing2od
