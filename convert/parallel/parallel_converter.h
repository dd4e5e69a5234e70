#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/conversion_progress.h"
#include "convert/listing_status.h"
#include "convert/matrix/matrix_output.h"
#include "convert/matrix/matrix_row_writer.h"
#include "convert/matrix/zone_collector.h"
#include "convert/matrix/zone_index.h"
#include "convert/piece_summary.h"
#include "convert/read/listing_cuts.h"
#include "convert/table_options.h"
#include "convert/tables/table_output.h"
#include "convert/totals/matrix_totals.h"

namespace listing2od {

// Converts a listing on several threads, with the table bytes and status of
// a ListingReader feeding a table writer on one thread.
//
// The listing is read in order, one piece at a time, and cut after a line
// end; each worker reads the next piece when its turn comes, then converts it
// with a reader and a writer of its own, while the others read and convert
// theirs. The calling thread puts their text in the table in listing order. A
// block may span pieces: in the wide table, a piece that begins inside one
// leaves its diagonal cell to the calling thread, which knows the block's
// origin and earlier entries; for the long table, the reading finds the
// block's origin as it cuts. Pieces come from a fixed pool, so memory does not grow with the
// listing.
//
// A matrix (an OMX file) is placed the same way: each worker places and
// encodes the rows of the blocks its piece holds, and pieces are cut before
// a block's origin line where they can be, so that few rows span pieces; the
// calling thread puts those together and hands every row on in listing
// order. The zones of a listing are collected by the same reading.
class ParallelConverter {
public:
  static constexpr std::size_t kDefaultPieceSize = 256 * 1024;
  // The most converting threads used: the reading, which is done one piece
  // at a time, keeps far fewer busy, and the pool grows with their number.
  static constexpr unsigned kMaxJobs = 256;

  // Reads from an open file, which stays the caller's to close. jobs is the
  // number of converting threads, at most kMaxJobs; with 0 the calling
  // thread converts each piece as soon as it is cut. A piece is cut at the
  // first line end past pieceSize bytes, or later; a table's pieces grow to
  // twice that as a long listing goes on. Tests choose tiny ones.
  // Nothing is read past where the conversion on one thread stops reading:
  // a Ctrl-Z, or a line over its limit (looked for as `scan` says).
  // The table is written as `options` say; with `totals`, totals() adds up
  // what was converted.
  ParallelConverter(std::FILE* listing, unsigned jobs, std::size_t pieceSize = kDefaultPieceSize,
                    LineScan scan = LineScan::wide, TableOptions options = {}, bool totals = false);
  // Reads from memory, which must outlive the converter.
  ParallelConverter(std::string_view listing, unsigned jobs, std::size_t pieceSize = kDefaultPieceSize,
                    LineScan scan = LineScan::wide, TableOptions options = {}, bool totals = false);
  ~ParallelConverter();

  ParallelConverter(const ParallelConverter&) = delete;
  ParallelConverter& operator=(const ParallelConverter&) = delete;

  // Reads the first piece ahead, so that a listing that cannot be read at
  // all is known before anything is written. Returns the system's reason, if any.
  std::error_code start() noexcept;

  // Converts the listing into an open file, which stays the caller's to close,
  // or appends the table to a string.
  ListingStatus run(std::FILE* table) noexcept;
  ListingStatus run(std::string& table) noexcept;
  // Places the listing's values in the rows of a matrix of `zones`, as
  // MatrixRowWriter does, each row encoded by a worker and handed to
  // `output` in listing order (the format omx). With `stopsAtMiss` the
  // conversion ends at the first zone outside the matrix.
  ListingStatus run(const ZoneIndex& zones, const RowEncoder& encoder, MatrixOutput& output,
                    bool stopsAtMiss = false) noexcept;
  // Adds the zones that run() reads to `zones`, as a ZoneCollector does.
  ListingStatus collectZones(ZoneCollector& zones) noexcept;

  // Hands a piece's rows on while it is read once they hold this many bytes
  // (see MatrixRowWriter); tests choose few.
  void holdRowBytes(std::size_t bytes) noexcept { heldRowBytes_ = bytes; }
  // Chooses whether the pieces' readers read regular entry lines at their
  // learned columns (see ListingReader::readLayouts); tests and the fuzzer
  // turn it off to compare.
  void readLayouts(bool read) noexcept { readsLayouts_ = read; }

  // Returns the size of pieces that hold a few rows of a matrix of this many
  // zones, so that most rows are placed by one worker.
  static std::size_t matrixPieceSize(std::size_t zones) noexcept;
  // Returns the first origin or destination outside the matrix's zones.
  const ZoneMiss& zoneMiss() const noexcept { return zoneMiss_; }
  // Returns false when a row could not be encoded for want of memory.
  bool encoded() const noexcept { return encoded_; }

  // Returns the first error in writing the table, if any; after it, later
  // text was dropped.
  std::error_code writeError() const noexcept { return writeError_; }

  // Counts the bytes read and the rows put in the table into `progress`,
  // which must outlive the converter.
  void reportTo(ConversionProgress* progress) noexcept { progress_ = progress; }

  // Returns the totals of what run() converted, when they were asked for.
  const MatrixTotals& totals() const noexcept { return totals_; }

private:
  struct PieceText;
  struct Piece;
  struct Cut;
  struct Converters;

  // What run() makes of the pieces.
  enum class Output { text, matrix, zones };

  ListingStatus runInto(TableOutput& table) noexcept;
  ListingStatus convert() noexcept;
  // Starts one more worker, unless all have started or the conversion has ended.
  void addWorker() noexcept;
  void stopWorkers() noexcept;
  void work() noexcept;
  // Waits for the turn to read, then reads and cuts the next piece. Returns
  // nullptr when there is nothing more to read.
  Piece* readNextPiece(PieceText& text) noexcept;
  Piece* readNextPieceInTurn(PieceText& text) noexcept;
  std::unique_ptr<PieceText> newText() const;
  // Returns a piece to fill, or nullptr when the conversion has ended.
  Piece* takeFreePiece() noexcept;
  // Reads until the piece holds `until` bytes or the input has ended.
  void read(PieceText& text, std::size_t until) noexcept;
  // Finds where to cut a piece that begins at `start`, inside a block of
  // origin `originBefore` if it begins inside one.
  Cut findCut(const PieceText& text, PieceStart start, std::int32_t originBefore) const noexcept;
  void writeInOrder() noexcept;
  // Puts a converted piece in the table; returns false when the conversion ends with it.
  bool put(Piece& piece) noexcept;
  // Hands a piece's rows to the matrix, with the row that spans pieces.
  void placeRows(Piece& piece) noexcept;
  // Called by the thread reading a piece that holds many rows: waits until
  // the calling thread has handed on its first `count` rows, in listing order.
  void handOverRows(Piece& piece, std::size_t count) noexcept;
  // Hands on the first `count` rows of a piece, after the row of the block it continues.
  void takeHeldRows(Piece& piece, std::size_t count) noexcept;
  // Places the row of the block a piece continues, once, and writes it
  // when the block has `ended` in the piece.
  void placeContinuedRow(Piece& piece, bool ended) noexcept;
  void writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept;
  void release(Piece& piece) noexcept;

  TableOptions options_;
  bool addsTotals_;
  Output output_ = Output::text;
  const ZoneIndex* zones_ = nullptr;
  const RowEncoder* encoder_ = nullptr;
  std::size_t heldRowBytes_ = 0;
  bool readsLayouts_ = true;
  bool stopsAtMiss_ = false;
  ConversionProgress* progress_ = nullptr;
  std::FILE* file_ = nullptr;
  std::string_view memory_;
  unsigned jobs_;
  std::size_t pieceSize_;
  std::size_t poolLimit_;
  LineScan scan_;

  // The reading, one thread at a time under readTurn_.
  std::mutex readTurn_;
  std::atomic<unsigned> waitingForTurn_ = 0;
  bool inputEnded_ = false;
  std::error_code readError_;
  bool maybeOverLong_ = false;  // a line of the piece being read may be over its limit
  std::unique_ptr<PieceText> firstText_;  // read ahead by start()
  std::string carry_;            // the unfinished line after the last cut
  std::uint64_t bytesCut_ = 0;   // the listing's bytes before the last cut
  PieceStart nextStart_ = PieceStart::header;
  std::int32_t nextOrigin_ = 0;
  std::uint64_t nextSequence_ = 0;
  bool readingDone_ = false;

  bool inParallel_ = false;  // workers convert the pieces, and the calling thread puts them in order

  // The calling thread's own.
  TableOutput* table_ = nullptr;  // during run()
  MatrixOutput* matrix_ = nullptr;  // during run()
  ZoneCollector* zonesFound_ = nullptr;  // during collectZones(), under mutex_ in the workers
  bool rowOpen_ = false;  // a block goes on from the last piece put, with this row (-1: none) and its cells
  std::int32_t openRow_ = -1;
  std::vector<double> openCells_;
  std::string scratch_;
  std::string chunk_;
  ZoneMiss zoneMiss_;
  bool encoded_ = true;
  std::error_code writeError_;
  ListingStatus status_;
  std::int64_t linesBefore_ = 0;
  bool blockOpen_ = false;
  std::int32_t openOrigin_ = 0;
  std::int64_t openEntries_ = 0;
  MatrixTotals totals_;

  // Shared under mutex_.
  std::mutex mutex_;
  std::condition_variable pieceConverted_;
  std::condition_variable pieceFreed_;
  std::condition_variable rowsTaken_;
  std::vector<std::jthread> workers_;  // room for jobs_ of them, reserved at the start
  std::vector<std::unique_ptr<Piece>> pool_;
  std::vector<Piece*> free_;
  std::vector<Piece*> inOrder_;  // the pieces in flight, by sequence modulo the pool's size
  std::uint64_t nextToWrite_ = 0;
  std::atomic<bool> stopped_ = false;  // the conversion has ended: read and convert no more
};

}  // namespace listing2od
