/*
 * Connects a listing to a writer for the wanted format. The constructor sets exactly one of
 * `parallel_` and `reader_`, and the other methods branch on which it is. On the single reader,
 * the writer is the sink, wrapped in a TotallingSink when totals are wanted, and the checker reads
 * along. Call reportTo() before run(), which passes `progress_` on to the table writers; the miss,
 * the encoded flag and the totals are meaningful after it.
 */
#include "conversion.h"

#include "convert/matrix/matrix_row_writer.h"
#include "convert/tables/long_table_writer.h"
#include "convert/tables/od_table_writer.h"
#include "convert/totals/totalling_sink.h"

namespace listing2od {

Conversion::Conversion(std::FILE* listing, unsigned jobs, TableOptions options, bool totals, ListingChecker* checker,
                       std::size_t pieceSize)
    : options_(options), addsTotals_(totals), checker_(checker) {
  // A checker forces the single reader even with 8 jobs, and `pieceSize` then plays no part.
  if (jobs > 1 && checker == nullptr) {
    parallel_ = std::make_unique<ParallelConverter>(listing, jobs, pieceSize, LineScan::wide, options, totals);
  } else {
    reader_ = std::make_unique<ListingReader>(listing);
  }
}

std::error_code Conversion::start() { return parallel_ ? parallel_->start() : reader_->start(); }

ListingStatus Conversion::run(std::FILE* table, std::error_code& writeError) {
  if (parallel_) {
    const ListingStatus status = parallel_->run(table);
    writeError = parallel_->writeError();
    return status;
  }
  if (options_.format == TableFormat::longForm) {
    auto writer = std::make_unique<LongTableWriter>(table, NumberPath::fast, options_.keepDiagonal);
    writer->writeHead();
    return convert(*writer, writeError);
  }
  // The temporary pointer lives until the end of the full expression, so the writer outlasts the
  // convert() call that uses it.
  return convert(*std::make_unique<OdTableWriter>(table, NumberPath::fast, options_.keepDiagonal), writeError);
}

ListingStatus Conversion::run(const ZoneIndex& zones, OmxWriter& matrix, bool stopsAtMiss) {
  if (parallel_) {
    const ListingStatus status = parallel_->run(zones, matrix.encoder(), matrix, stopsAtMiss);
    zoneMiss_ = parallel_->zoneMiss();
    encoded_ = parallel_->encoded();
    return status;
  }
  auto writer = std::make_unique<MatrixRowWriter>(zones, matrix.encoder(), options_.keepDiagonal);
  writer->writeTo(matrix);
  writer->stopAtMiss(stopsAtMiss);
  ListingStatus status;
  if (addsTotals_) {
    TotallingSink sink(*writer, totals_);
    status = read(sink);
  } else {
    status = read(*writer);
  }
  if (checker_ != nullptr) checker_->finish();
  // Copied out because the writer, which holds them, is destroyed on return.
  zoneMiss_ = writer->miss();
  encoded_ = writer->encoded();
  return status;
}

ListingStatus Conversion::collectZones(ZoneCollector& zones) {
  return parallel_ ? parallel_->collectZones(zones) : reader_->run(zones);
}

void Conversion::reportTo(ConversionProgress* progress) {
  progress_ = progress;
  if (parallel_) parallel_->reportTo(progress);
  else reader_->reportTo(progress);
}

// On the heap, the writers: their buffers are large for a stack.
template <class Writer>
ListingStatus Conversion::convert(Writer& writer, std::error_code& writeError) {
  writer.reportTo(progress_);
  ListingStatus status;
  if (addsTotals_) {
    TotallingSink sink(writer, totals_);
    status = read(sink);
  } else {
    status = read(writer);
  }
  // Flushed whatever the reading's status, so that an error in writing the last buffered rows is
  // not lost.
  writeError = writer.flush();
  if (checker_ != nullptr) checker_->finish();
  return status;
}

template <class Sink>
ListingStatus Conversion::read(Sink& sink) {
  return checker_ != nullptr ? reader_->run(sink, *checker_) : reader_->run(sink);
}

}  // namespace listing2od
