/*
 * Gathers zones by running the ordinary listing reader over the opening bytes.
 */
#include "convert/matrix/first_zones.h"

#include "convert/read/listing_reader.h"

namespace listing2od {

void addZonesOfFirstBytes(std::string_view bytes, bool more, ZoneCollector& found) {
  // A number cut short, 12 from 123, could pass for a zone the listing lacks.
  if (more) bytes = bytes.substr(0, bytes.rfind('\n') + 1);  // npos + 1 is 0
  ListingReader(bytes).run(found);
}

}  // namespace listing2od
