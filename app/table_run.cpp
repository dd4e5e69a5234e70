#include "table_run.h"

#include <cerrno>
#include <cstdio>

#include "complaint.h"
#include "convert/last_error.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/tables/table_output.h"
#include "convert/tables/text_table_format.h"
#include "listing_run.h"
#include "platform.h"

namespace listing2od {

bool TableRun::start(ListingRuns& runs) {
  return runs.front()->startConversion(ParallelConverter::kDefaultPieceSize);
}

bool TableRun::write(ListingRuns& runs) {
  ListingRun& run = *runs.front();
  const bool toStandardOutput = run.streams.tableIsStandardOutput;
  errno = 0;
  std::FILE* table = toStandardOutput ? platform::binaryStandardOutput() : platform::openFile(run.options.tablePath, "wb");
  if (table == nullptr) {
    const std::error_code error = lastSystemError();
    return run.giveUp([&] { complainAbout("cannot create table", run.options.tablePath, error); });
  }
  // The writers hand on large blocks: without a buffer of its own, the
  // stream writes each in one write.
  std::setvbuf(table, nullptr, _IONBF, 0);
  // A table that is a pipe whose reader has gone gets a write error, reported
  // as any other, rather than a signal that ends the run without a word.
  platform::setBrokenPipesFail(true);
  TableOutput output(table);
  const bool keepDiagonal = run.options.table.keepDiagonal;
  if (run.options.table.format == TableFormat::longForm) {
    LongTableFormat format(output, keepDiagonal, run.totalsWanted());
    run.status = run.conversion->run(format);
    run.writeError = format.writeError();
  } else {
    WideTableFormat format(output, keepDiagonal, run.totalsWanted());
    run.status = run.conversion->run(format);
    run.writeError = format.writeError();
  }
  run.endConversion();
  run.endReading();
  errno = 0;
  // Standard output stays open to the end: only its buffer is written out.
  const int closed = toStandardOutput ? std::fflush(table) : std::fclose(table);
  if (closed != 0 && !run.writeError) run.writeError = lastSystemError();
  platform::setBrokenPipesFail(false);
  return true;
}

}  // namespace listing2od
