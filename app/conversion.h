#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <system_error>

#include "convert/check/listing_checker.h"
#include "convert/conversion_progress.h"
#include "convert/listing_status.h"
#include "convert/matrix/matrix_row_writer.h"
#include "convert/matrix/omx_writer.h"
#include "convert/matrix/zone_collector.h"
#include "convert/matrix/zone_index.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/listing_reader.h"
#include "convert/table_options.h"
#include "convert/totals/matrix_totals.h"

namespace listing2od {

// The listing's reading, on several threads, or on one when a check, which
// tells its warnings in listing order, runs with it.
class Conversion {
public:
  Conversion(std::FILE* listing, unsigned jobs, TableOptions options, bool totals, ListingChecker* checker,
             std::size_t pieceSize = ParallelConverter::kDefaultPieceSize);

  std::error_code start();

  // Converts the listing into the table; sets writeError to the first error in writing it.
  ListingStatus run(std::FILE* table, std::error_code& writeError);

  // Places the listing's values in the matrix of an OMX file; with
  // `stopsAtMiss`, only up to the first zone outside it.
  ListingStatus run(const ZoneIndex& zones, OmxWriter& matrix, bool stopsAtMiss);

  // Adds the zones that a conversion reads to `zones`.
  ListingStatus collectZones(ZoneCollector& zones);

  // Returns the first zone outside the matrix that run() found, and whether
  // every row was encoded.
  const ZoneMiss& zoneMiss() const { return zoneMiss_; }
  bool encoded() const { return encoded_; }

  // Returns the totals of what run() converted, when they were asked for.
  const MatrixTotals& totals() const { return parallel_ ? parallel_->totals() : totals_; }

  // Counts the bytes read and the rows written into `progress`.
  void reportTo(ConversionProgress* progress);

private:
  template <class Writer>
  ListingStatus convert(Writer& writer, std::error_code& writeError);
  template <class Sink>
  ListingStatus read(Sink& sink);

  TableOptions options_;
  bool addsTotals_;
  MatrixTotals totals_;
  ZoneMiss zoneMiss_;
  bool encoded_ = true;
  ConversionProgress* progress_ = nullptr;
  ListingChecker* checker_;
  std::unique_ptr<ListingReader> reader_;
  std::unique_ptr<ParallelConverter> parallel_;
};

}  // namespace listing2od
