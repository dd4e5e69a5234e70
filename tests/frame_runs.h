#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/listing_status.h"
#include "convert/matrix/matrix_format.h"
#include "convert/matrix/matrix_output.h"
#include "convert/matrix/zone_collector.h"
#include "convert/matrix/zone_format.h"
#include "convert/matrix/zone_index.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/fast_paths.h"
#include "convert/table_options.h"
#include "convert/tables/table_output.h"
#include "convert/tables/text_table_format.h"
#include "convert/totals/matrix_totals.h"

namespace listing2od::testing {

// What the frame made of a listing in each format.
struct TableThroughFrame {
  std::string table;
  ListingStatus status;
  MatrixTotals totals;
  LayoutUse layoutUse;
};

struct MatrixThroughFrame {
  ListingStatus status;
  ZoneMiss miss;
  bool encoded = true;
  MatrixTotals totals;
};

// Converts a listing into a text table in pieces of `pieceSize` on `jobs`
// threads (ParallelConverter::kWhole: whole), adding up its totals where asked.
inline TableThroughFrame tableThroughFrame(std::string_view listing, unsigned jobs, std::size_t pieceSize,
                                           FastPaths paths = {}, TableOptions options = {}, bool totals = false) {
  TableThroughFrame run;
  TableOutput output(run.table);
  ParallelConverter frame(listing, jobs, pieceSize, paths);
  MatrixTotals* const addsTo = totals ? &run.totals : nullptr;
  if (options.format == TableFormat::longForm) {
    LongTableFormat format(output, options.keepDiagonal, addsTo);
    run.status = frame.run(format);
  } else {
    WideTableFormat format(output, options.keepDiagonal, addsTo);
    run.status = frame.run(format);
  }
  run.layoutUse = frame.layoutUse();
  return run;
}

// Places a listing's values in a matrix of `zones`, as tableThroughFrame
// converts it; a piece hands on its rows once they hold `heldRowBytes` (0: the writer's choice).
inline MatrixThroughFrame matrixThroughFrame(std::string_view listing, unsigned jobs, std::size_t pieceSize,
                                             FastPaths paths, const ZoneIndex& zones, const RowEncoder& encoder,
                                             MatrixOutput& output, bool keepDiagonal, bool stopsAtMiss = false,
                                             std::size_t heldRowBytes = 0) {
  MatrixThroughFrame run;
  MatrixFormat format(zones, encoder, output, keepDiagonal, stopsAtMiss, &run.totals);
  format.holdRowBytes(heldRowBytes);
  ParallelConverter frame(listing, jobs, pieceSize, paths);
  run.status = frame.run(format);
  run.miss = format.zoneMiss();
  run.encoded = format.encoded();
  return run;
}

// Adds the zones of a listing read in pieces to `zones`.
inline ListingStatus zonesThroughFrame(std::string_view listing, unsigned jobs, std::size_t pieceSize, FastPaths paths,
                                       ZoneCollector& zones) {
  ZoneFormat format(zones);
  ParallelConverter frame(listing, jobs, pieceSize, paths);
  return frame.run(format);
}

}  // namespace listing2od::testing
