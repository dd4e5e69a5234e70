#include "convert/parallel/parallel_converter.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <optional>
#include <type_traits>

#include "convert/last_error.h"
#include "convert/read/listing_cuts.h"
#include "convert/read/listing_reader.h"
#include "convert/tables/long_table_writer.h"
#include "convert/tables/od_table_writer.h"
#include "convert/totals/totalling_sink.h"

namespace listing2od {
namespace {

// Bytes past pieceSize that a piece may need before it can be cut: the
// header's five lines and one more, each within its limit.
constexpr std::size_t kPieceSlack = 4096;

// A line that runs this far without a line end is over the limit of every
// line, so the conversion stops in it, whatever follows.
constexpr std::size_t kLongLine = ListingReader::kLineLimit + 2;

// A table's pieces grow from the size asked for to kGrownPieces times it,
// by one part in kGrowth of the bytes cut before them. Every piece is handed
// between threads at a cost, so a long listing is cut into fewer of them; a
// short one keeps pieces enough for every thread, and its last piece,
// converted after all else is read, stays small. Twice the default keeps a
// piece and its table in a core's own cache.
constexpr std::size_t kGrowth = 64;
constexpr std::size_t kGrownPieces = 2;

// How long an idle worker tries for its turn to read before it sleeps.
constexpr std::chrono::microseconds kSpinTime{200};

}  // namespace

// The bytes of a piece, in a buffer that one thread reads into and converts
// from, again and again, so that they stay in its caches.
struct ParallelConverter::PieceText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// A piece on its way from its thread to the table: where it begins, and its text in the table.
struct ParallelConverter::Piece {
  PieceStart start = PieceStart::header;
  std::int32_t continuedOrigin = 0;  // of the block it begins inside, in a long table
  bool last = false;  // the piece ends the listing, or the conversion stops in it
  bool converted = false;
  // Rows of a matrix held while the piece is still read, for the calling
  // thread to hand on first: how many, and whether the row of the block
  // the piece continues has been placed.
  std::size_t rowsToTake = 0;
  bool continuedPlaced = false;
  std::uint64_t sequence = 0;
  std::string table;
  std::int64_t rows = 0;
  PieceSummary summary;
  MatrixTotals totals;  // when totals are asked for
  MatrixPiece matrix;   // in a matrix
  // In the wide table, the values of the block it begins inside, whose
  // diagonal entry only the calling thread can tell.
  std::vector<double> continuedValues;
};

struct ParallelConverter::Cut {
  bool needsMore = false;  // no cut is possible yet: read more bytes
  bool last = false;       // the piece takes the rest of what is read
  std::size_t at = 0;
  PieceStart next = PieceStart::originLine;
  std::int32_t nextOrigin = 0;  // of the block the next piece begins inside, in a long table
};

// A reader and a writer that a thread builds anew, in place, for every
// piece; the matrix's row writer and the zones stay, with their memory.
struct ParallelConverter::Converters final : PieceRowTaker {
  std::optional<ListingReader> reader;
  std::optional<OdTableWriter> wide;
  std::optional<LongTableWriter> longForm;
  std::optional<MatrixRowWriter> matrix;
  ZoneCollector zones;
  ParallelConverter* frame = nullptr;  // and the piece being read, for takeRows
  Piece* piece = nullptr;

  void takeRows(MatrixPiece&, std::size_t count) noexcept override { frame->handOverRows(*piece, count); }

  void convert(ParallelConverter& frame, const PieceText& text, Piece& piece) noexcept {
    const TableOptions& options = frame.options_;
    piece.table.clear();
    // Only a table's rows are counted here: a matrix output counts the rows
    // it writes, the ones that span pieces too.
    piece.rows = 0;
    reader.emplace(std::string_view(text.bytes.get(), text.size), piece.last);
    reader->scanWith(frame.scan_);
    reader->readLayouts(frame.readsLayouts_);
    switch (frame.output_) {
      case Output::zones:
        piece.summary = reader->readPiece(zones, piece.start);
        break;
      case Output::matrix:
        if (!matrix) {
          try {
            matrix.emplace(*frame.zones_, *frame.encoder_, options.keepDiagonal, frame.heldRowBytes_);
          } catch (...) {
            // No memory for a row: the piece is only read, and the matrix is lost.
            piece.matrix.clear();
            piece.matrix.encoded = false;
            piece.summary = reader->readPiece(zones, piece.start);
            break;
          }
        }
        matrix->stopAtMiss(frame.stopsAtMiss_);
        this->frame = &frame;
        this->piece = &piece;
        matrix->startPiece(piece.matrix, piece.start, piece.continuedOrigin, *this);
        read(*matrix, piece, frame.addsTotals_);
        break;
      case Output::text:
        if (options.format == TableFormat::wide) {
          read(wide.emplace(piece.table, NumberPath::fast, options.keepDiagonal), piece, frame.addsTotals_);
        } else {
          LongTableWriter& writer = longForm.emplace(piece.table, NumberPath::fast, options.keepDiagonal);
          if (piece.start == PieceStart::header) writer.writeHead();
          read(writer, piece, frame.addsTotals_);
        }
        break;
    }
  }

  template <class Writer>
  void read(Writer& writer, Piece& piece, bool totals) noexcept {
    const bool continued = piece.start == PieceStart::insideBlock;
    // Only the wide table does not know the origin of a block begun before:
    // there the calling thread places that block's diagonal.
    constexpr bool knowsOrigin = !std::is_same_v<Writer, OdTableWriter>;
    if constexpr (std::is_same_v<Writer, LongTableWriter>) {
      if (continued) writer.continueBlock(piece.continuedOrigin);
    }
    if (totals) {
      piece.totals = MatrixTotals();
      piece.continuedValues.clear();
      TotallingSink sink(writer, piece.totals, continued && !knowsOrigin ? &piece.continuedValues : nullptr);
      if (continued && knowsOrigin) sink.continueBlock(piece.continuedOrigin);
      piece.summary = reader->readPiece(sink, piece.start);
    } else {
      piece.summary = reader->readPiece(writer, piece.start);
    }
    if constexpr (std::is_same_v<Writer, MatrixRowWriter>) {
      writer.endPiece(piece.summary);
    } else {
      writer.flush();
      piece.rows = writer.rows();
    }
  }
};

ParallelConverter::ParallelConverter(std::FILE* listing, unsigned jobs, std::size_t pieceSize, LineScan scan,
                                     TableOptions options, bool totals)
    : ParallelConverter(std::string_view(), jobs, pieceSize, scan, options, totals) {
  file_ = listing;
}

ParallelConverter::ParallelConverter(std::string_view listing, unsigned jobs, std::size_t pieceSize, LineScan scan,
                                     TableOptions options, bool totals)
    : options_(options),
      addsTotals_(totals),
      memory_(listing),
      jobs_(std::min(jobs, kMaxJobs)),
      pieceSize_(std::max<std::size_t>(pieceSize, 1)),
      poolLimit_(2 * std::size_t{jobs_} + 2),
      scan_(scan) {}

ParallelConverter::~ParallelConverter() = default;

std::error_code ParallelConverter::start() noexcept {
  if (inOrder_.empty()) {
    inOrder_.assign(poolLimit_, nullptr);
    carry_.reserve(kLongLine);
    firstText_ = newText();
    read(*firstText_, pieceSize_);
  }
  return readError_;
}

ListingStatus ParallelConverter::run(std::FILE* table) noexcept {
  TableOutput output(table);
  return runInto(output);
}

ListingStatus ParallelConverter::run(std::string& table) noexcept {
  TableOutput output(table);
  return runInto(output);
}

ListingStatus ParallelConverter::runInto(TableOutput& table) noexcept {
  table_ = &table;
  const ListingStatus status = convert();
  writeError_ = table.error();
  table_ = nullptr;
  return status;
}

ListingStatus ParallelConverter::run(const ZoneIndex& zones, const RowEncoder& encoder, MatrixOutput& output,
                                     bool stopsAtMiss) noexcept {
  output_ = Output::matrix;
  stopsAtMiss_ = stopsAtMiss;
  zones_ = &zones;
  encoder_ = &encoder;
  matrix_ = &output;
  try {
    openCells_.assign(zones.size(), 0.0);
  } catch (...) {
    encoded_ = false;  // no memory for a row
    return status_;
  }
  const ListingStatus status = convert();
  matrix_ = nullptr;
  return status;
}

ListingStatus ParallelConverter::collectZones(ZoneCollector& zones) noexcept {
  output_ = Output::zones;
  zonesFound_ = &zones;
  const ListingStatus status = convert();
  zonesFound_ = nullptr;
  return status;
}

std::size_t ParallelConverter::matrixPieceSize(std::size_t zones) noexcept {
  // A block lists up to a zone's entry in some 16 bytes: four of them.
  constexpr std::size_t kLargest = 16 * 1024 * 1024;
  return std::max(std::min(zones, kLargest / 64) * 64, kDefaultPieceSize);
}

ListingStatus ParallelConverter::convert() noexcept {
  start();
  // A listing that the first piece holds whole is converted here, without
  // the cost of starting a thread.
  if (jobs_ > 0 && !inputEnded_) {
    workers_.reserve(jobs_);
    // Set before a worker starts, which may hand over rows at once.
    inParallel_ = true;
    addWorker();
    // Under the lock: the worker just started may be adding another. Written
    // only when no worker started, as running workers read it unlocked.
    const std::lock_guard lock(mutex_);
    if (workers_.empty()) inParallel_ = false;
  }
  if (inParallel_) {
    writeInOrder();
  } else {
    const auto converters = std::make_unique<Converters>();
    const auto text = newText();
    while (Piece* piece = readNextPieceInTurn(*text)) {
      converters->convert(*this, *text, *piece);
      const bool more = put(*piece);
      {
        const std::lock_guard lock(mutex_);
        inOrder_[piece->sequence % poolLimit_] = nullptr;
      }
      release(*piece);
      if (!more) break;
    }
    if (output_ == Output::zones) zonesFound_->merge(converters->zones);
  }
  stopWorkers();
  return status_;
}

void ParallelConverter::addWorker() noexcept {
  const std::lock_guard lock(mutex_);
  if (stopped_ || workers_.size() == jobs_) return;
  try {
    workers_.emplace_back([this] { work(); });  // within the reserved room: the others stay where they are
  } catch (...) {
    // Go on with the workers there are; with none, the calling thread converts.
  }
}

void ParallelConverter::stopWorkers() noexcept {
  std::vector<std::jthread> workers;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    workers.swap(workers_);
  }
  pieceFreed_.notify_all();
  rowsTaken_.notify_all();
  workers.clear();  // joins them
}

void ParallelConverter::work() noexcept {
  // On the heap: the reader's buffers are too large for some threads' stacks.
  const auto converters = std::make_unique<Converters>();
  const auto text = newText();
  while (Piece* piece = readNextPiece(*text)) {
    // Workers are started as they are needed: when none waits for its turn
    // to read as this one starts converting, the reading could go faster.
    if (waitingForTurn_ == 0) addWorker();
    if (!stopped_) converters->convert(*this, *text, *piece);
    bool awaited;
    {
      const std::lock_guard lock(mutex_);
      piece->converted = true;
      awaited = piece->sequence == nextToWrite_;
    }
    if (awaited) pieceConverted_.notify_one();
  }
  if (output_ == Output::zones) {
    const std::lock_guard lock(mutex_);
    zonesFound_->merge(converters->zones);
  }
}

ParallelConverter::Piece* ParallelConverter::readNextPiece(PieceText& text) noexcept {
  // A thread that sleeps must be woken, which is slow on some machines: try
  // for the turn a while before waiting for it.
  ++waitingForTurn_;
  std::unique_lock turn(readTurn_, std::try_to_lock);
  const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
  while (!turn.owns_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      turn.lock();
      break;
    }
    std::this_thread::yield();
    turn.try_lock();
  }
  --waitingForTurn_;
  return readNextPieceInTurn(text);
}

ParallelConverter::Piece* ParallelConverter::readNextPieceInTurn(PieceText& text) noexcept {
  if (readingDone_ || stopped_) return nullptr;
  Piece* piece = takeFreePiece();
  if (piece == nullptr) return nullptr;
  if (firstText_) {
    std::swap(text.bytes, firstText_->bytes);
    text.size = firstText_->size;
    firstText_.reset();
  } else {
    text.size = carry_.size();
    std::memcpy(text.bytes.get(), carry_.data(), carry_.size());
    maybeOverLong_ = false;
  }
  piece->start = nextStart_;
  piece->continuedOrigin = nextOrigin_;
  // A matrix's pieces keep their size, which sets how many of its rows are in flight.
  std::size_t size = pieceSize_;
  if (output_ == Output::text) {
    size = std::max(size, static_cast<std::size_t>(std::min<std::uint64_t>(bytesCut_ / kGrowth, kGrownPieces * size)));
  }
  const std::size_t capacity = size + kPieceSlack;
  std::size_t wanted = size;
  Cut cut;
  for (;;) {
    read(text, wanted);
    cut = findCut(text, piece->start, piece->continuedOrigin);
    if (!cut.needsMore || text.size == capacity) break;
    wanted = std::min(capacity, text.size + size);
  }
  // A piece that needs more than its room holds a header line over its
  // limit, so the conversion ends in it, as in a piece that is the last.
  if (cut.needsMore || cut.last) {
    piece->last = true;
    readingDone_ = true;
  } else {
    bytesCut_ += cut.at;
    carry_.assign(text.bytes.get() + cut.at, text.size - cut.at);
    text.size = cut.at;
    nextStart_ = cut.next;
    nextOrigin_ = cut.nextOrigin;
  }
  piece->sequence = nextSequence_++;
  piece->converted = false;
  piece->rowsToTake = 0;
  piece->continuedPlaced = false;
  const std::lock_guard lock(mutex_);
  inOrder_[piece->sequence % poolLimit_] = piece;
  return piece;
}

std::unique_ptr<ParallelConverter::PieceText> ParallelConverter::newText() const {
  auto text = std::make_unique<PieceText>();
  // Not zeroed: only what is read is touched.
  text->bytes.reset(new char[kGrownPieces * pieceSize_ + kPieceSlack]);
  return text;
}

ParallelConverter::Piece* ParallelConverter::takeFreePiece() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_) return nullptr;
    if (!free_.empty()) {
      Piece* piece = free_.back();
      free_.pop_back();
      return piece;
    }
    if (pool_.size() < poolLimit_) {
      pool_.push_back(std::make_unique<Piece>());
      return pool_.back().get();
    }
    pieceFreed_.wait(lock);
  }
}

void ParallelConverter::read(PieceText& piece, std::size_t until) noexcept {
  while (!inputEnded_ && piece.size < until) {
    char* fresh = piece.bytes.get() + piece.size;
    const std::size_t wanted = until - piece.size;
    std::size_t got;
    if (file_ != nullptr) {
      errno = 0;
      got = std::fread(fresh, 1, wanted, file_);
      if (got < wanted) {
        inputEnded_ = true;
        if (std::ferror(file_)) readError_ = lastSystemError();
      }
    } else {
      got = std::min(wanted, memory_.size());
      if (got != 0) std::memcpy(fresh, memory_.data(), got);
      memory_.remove_prefix(got);
      if (memory_.empty()) inputEnded_ = true;
    }
    if (progress_ != nullptr) progress_->bytesRead.fetch_add(static_cast<std::int64_t>(got), std::memory_order_relaxed);
    // A Ctrl-Z ends the listing: nothing after it is read, as on one thread.
    // The same pass tells whether a line may be over its limit, which ends
    // the reading too (see findCut).
    std::size_t lineFree = 0;  // bytes without a LF before the fresh ones; the piece starts at a line start
    for (const char* p = fresh; p != piece.bytes.get() && p[-1] != '\n' && lineFree < kLongLine; --p) ++lineFree;
    const ReadScan scan = scanRead(fresh, fresh + got, lineFree, scan_);
    if (scan.ctrlZ != nullptr) {
      got = static_cast<std::size_t>(scan.ctrlZ - fresh);
      inputEnded_ = true;
    }
    maybeOverLong_ = maybeOverLong_ || scan.maybeOverLong;
    piece.size += got;
  }
}

ParallelConverter::Cut ParallelConverter::findCut(const PieceText& piece, PieceStart start,
                                                  std::int32_t originBefore) const noexcept {
  Cut cut;
  if (inputEnded_) {
    cut.last = true;
    return cut;
  }
  const char* first = piece.bytes.get();
  const char* last = first + piece.size;
  const char* region = first;  // where the lines a cut may follow begin
  PieceStart regionStart = start;
  if (start == PieceStart::header) {
    if (headerHoldsOverLongLine(first, last)) {
      cut.last = true;  // the conversion stops in the header
      return cut;
    }
    region = headerEnd(first, last);
    regionStart = PieceStart::originLine;
  }
  const char* lineFeed = nullptr;
  for (const char* p = last; p != first; --p) {
    if (p[-1] == '\n') {
      lineFeed = p - 1;
      break;
    }
  }
  const char* lineStart = lineFeed != nullptr ? lineFeed + 1 : first;
  if (static_cast<std::size_t>(last - lineStart) >= kLongLine) {
    // The line after the cut would be over its limit: the conversion ends in it.
    cut.last = true;
  } else if (region == nullptr || lineFeed == nullptr || lineFeed < region) {
    cut.needsMore = true;
  } else if (maybeOverLong_ && holdsOverLongLine(region, lineStart, scan_)) {
    // The conversion stops in this piece: reading on would read what one
    // thread never reads, and might wait for it.
    cut.last = true;
  } else {
    cut.at = static_cast<std::size_t>(lineStart - first);
    cut.next = stateAfter(region, lineStart, regionStart);
    if (output_ == Output::matrix && cut.next == PieceStart::insideBlock) {
      // A row is best placed by the worker that reads all of its block: cut
      // before the open block's origin line, when the piece keeps most of its bytes.
      const char* blockStart = openBlockStart(region, lineStart, regionStart, scan_);
      if (blockStart != nullptr && blockStart != region && static_cast<std::size_t>(blockStart - first) >= pieceSize_ / 2) {
        cut.at = static_cast<std::size_t>(blockStart - first);
        cut.next = PieceStart::originLine;
      }
    }
    // The long table writes the origin on every row, also in the next piece,
    // and a matrix places the next piece's values in that origin's row.
    const bool needsOrigin = options_.format == TableFormat::longForm || output_ == Output::matrix;
    if (needsOrigin && cut.next == PieceStart::insideBlock) {
      cut.nextOrigin = openBlockOrigin(region, lineStart, regionStart, originBefore, scan_);
    }
  }
  return cut;
}

void ParallelConverter::writeInOrder() noexcept {
  for (std::uint64_t sequence = 0;; ++sequence) {
    Piece* piece;
    for (;;) {
      std::unique_lock lock(mutex_);
      nextToWrite_ = sequence;
      Piece*& slot = inOrder_[sequence % poolLimit_];
      pieceConverted_.wait(lock, [&] {
        return slot != nullptr && slot->sequence == sequence && (slot->converted || slot->rowsToTake != 0);
      });
      piece = slot;
      if (piece->converted) {
        slot = nullptr;
        break;
      }
      // Its worker waits while the rows it holds so far go on.
      const std::size_t count = piece->rowsToTake;
      lock.unlock();
      takeHeldRows(*piece, count);
      lock.lock();
      piece->rowsToTake = 0;
      lock.unlock();
      rowsTaken_.notify_all();
    }
    const bool more = put(*piece);
    release(*piece);
    if (!more) return;
  }
}

bool ParallelConverter::put(Piece& piece) noexcept {
  const PieceSummary& summary = piece.summary;
  const char* text = piece.table.data();
  const std::size_t size = piece.table.size();
  std::size_t skipFrom = size;  // the bytes of the continued block's diagonal cell, if any
  std::size_t skipTo = size;
  // Only the wide table leaves a cell to the calling thread: to empty, or
  // only to count in the totals.
  const bool placesDiagonal = options_.format == TableFormat::wide && (!options_.keepDiagonal || addsTotals_);
  if (placesDiagonal && piece.start == PieceStart::insideBlock && blockOpen_) {
    // The cell whose position in the block equals its origin, counted in this piece.
    const std::int64_t diagonal = std::int64_t{openOrigin_} - openEntries_;
    if (diagonal >= 1 && diagonal <= summary.continuedEntries) {
      // The continued block's text is its cells, each a comma and a value.
      std::size_t at = 0;
      for (std::int64_t cell = 0; cell < diagonal; ++cell) {
        at = static_cast<std::size_t>(static_cast<const char*>(std::memchr(text + at, ',', size - at)) - text) + 1;
      }
      std::size_t end = at;
      while (end != size && text[end] != ',' && text[end] != '\r') ++end;
      if (addsTotals_) {
        totals_.diagonal.add(piece.continuedValues[static_cast<std::size_t>(diagonal - 1)]);
        if (!options_.keepDiagonal) totals_.table.subtract(readWrittenValue(text + at, text + end));
      }
      if (!options_.keepDiagonal) {
        skipFrom = at;
        skipTo = end;
      }
    }
    if (summary.continuedBlockEnded) blockOpen_ = false;
    else openEntries_ += summary.continuedEntries;
  }
  if (addsTotals_) totals_.add(piece.totals);
  if (output_ == Output::matrix) placeRows(piece);
  if (table_ != nullptr) {
    table_->write(text, skipFrom);
    table_->write(text + skipTo, size - skipTo);
  }
  if (progress_ != nullptr) progress_->rowsWritten.fetch_add(piece.rows, std::memory_order_relaxed);
  if (summary.endsInsideBlock && summary.lastBlockBeganHere) {
    blockOpen_ = true;
    openOrigin_ = summary.lastOrigin;
    openEntries_ = summary.lastEntries;
  }
  if (!summary.status) {
    status_ = summary.status;
    status_.line += linesBefore_;
    return false;
  }
  if (stopsAtMiss_ && zoneMiss_.line != 0) return false;
  linesBefore_ += summary.lines;
  if (!piece.last) return true;
  if (readError_) {
    status_.error = ListingStatus::Error::readFailed;
    status_.readError = readError_;
  }
  return false;
}

void ParallelConverter::handOverRows(Piece& piece, std::size_t count) noexcept {
  // The calling thread reads the pieces itself, in order: it hands them on at once.
  if (!inParallel_) {
    takeHeldRows(piece, count);
    return;
  }
  std::unique_lock lock(mutex_);
  piece.rowsToTake = count;
  if (piece.sequence == nextToWrite_) pieceConverted_.notify_one();
  rowsTaken_.wait(lock, [&] { return piece.rowsToTake == 0 || stopped_; });
  // Rows that the calling thread did not take, as the conversion has ended, are only dropped.
  if (piece.rowsToTake != 0) {
    piece.rowsToTake = 0;
    piece.matrix.dropRows(count);
  }
}

void ParallelConverter::takeHeldRows(Piece& piece, std::size_t count) noexcept {
  // The row of the block the piece continues goes first. A piece still read
  // holds rows only of blocks begun after that block ended.
  placeContinuedRow(piece, true);
  MatrixPiece& rows = piece.matrix;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    writeRow(rows.rows[i], rows.chunks.data() + begin, rows.chunkEnds[i] - begin);
    begin = rows.chunkEnds[i];
  }
  rows.dropRows(count);
}

void ParallelConverter::placeContinuedRow(Piece& piece, bool ended) noexcept {
  if (piece.continuedPlaced) return;
  piece.continuedPlaced = true;
  MatrixPiece& rows = piece.matrix;
  if (piece.start == PieceStart::insideBlock && rowOpen_) {
    if (openRow_ >= 0) {
      for (std::size_t i = 0; i < rows.continuedColumns.size(); ++i) {
        openCells_[static_cast<std::size_t>(rows.continuedColumns[i])] = rows.continuedValues[i];
      }
    }
    if (ended) {
      rowOpen_ = false;
      if (openRow_ >= 0) {
        // A row that spans pieces is encoded here, where all of it is known.
        chunk_.clear();
        if (encoder_->encode(openCells_.data(), openCells_.size(), scratch_, chunk_)) {
          writeRow(openRow_, chunk_.data(), chunk_.size());
        } else {
          encoded_ = false;
        }
      }
    }
  }
}

void ParallelConverter::placeRows(Piece& piece) noexcept {
  placeContinuedRow(piece, piece.summary.continuedBlockEnded);
  MatrixPiece& rows = piece.matrix;
  if (!rows.encoded) encoded_ = false;
  takeHeldRows(piece, rows.rows.size());
  if (piece.summary.endsInsideBlock && piece.summary.lastBlockBeganHere) {
    rowOpen_ = true;
    openRow_ = rows.openRow;
    if (openRow_ >= 0) openCells_.swap(rows.openCells);
  }
  if (zoneMiss_.line == 0 && rows.miss.line != 0) zoneMiss_ = {rows.miss.zone, rows.miss.line + linesBefore_};
}

void ParallelConverter::writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept {
  // After a zone outside the matrix, or an error, the matrix is not kept: rows are only read.
  if (zoneMiss_.line == 0 && encoded_) matrix_->writeRow(row, bytes, size);
}

void ParallelConverter::release(Piece& piece) noexcept {
  piece.last = false;
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(&piece);
  }
  pieceFreed_.notify_one();
}

}  // namespace listing2od
