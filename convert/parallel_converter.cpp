#include "convert/parallel_converter.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <optional>

#include "convert/listing_cuts.h"
#include "convert/listing_reader.h"
#include "convert/od_table_writer.h"

namespace listing2od {
namespace {

constexpr char kCtrlZ = '\x1a';

// Bytes past pieceSize that a piece may need before it can be cut: the
// header's five lines and one more, each within its limit.
constexpr std::size_t kPieceSlack = 4096;

// A line that runs this far without a line end is over the limit of every
// line, so the conversion stops in it, whatever follows.
constexpr std::size_t kLongLine = ListingReader::kLineLimit + 2;

// How long an idle worker looks for a piece before it sleeps.
constexpr std::chrono::microseconds kSpinTime{200};

}  // namespace

struct ParallelConverter::Piece {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  PieceStart start = PieceStart::header;
  bool last = false;  // the piece ends the listing, or the conversion stops in it
  bool endsAtCtrlZ = false;
  bool converted = false;
  std::uint64_t sequence = 0;
  std::string table;
  PieceSummary summary;
};

struct ParallelConverter::Cut {
  bool needsMore = false;  // no cut is possible yet: read more bytes
  bool last = false;       // the piece takes the rest of what is read
  std::size_t at = 0;
  PieceStart next = PieceStart::originLine;
};

// A reader and a writer that a thread builds anew, in place, for every piece.
struct ParallelConverter::Converters {
  std::optional<ListingReader> reader;
  std::optional<OdTableWriter> writer;

  void convert(Piece& piece) noexcept {
    // The workers look for Ctrl-Z, not the reading thread, whose work is
    // the one part that does not run in parallel. A Ctrl-Z ends the
    // listing, so the pieces after it are dropped.
    if (const void* z = piece.size != 0 ? std::memchr(piece.bytes.get(), kCtrlZ, piece.size) : nullptr) {
      piece.size = static_cast<std::size_t>(static_cast<const char*>(z) - piece.bytes.get());
      piece.endsAtCtrlZ = true;
    }
    piece.table.clear();
    writer.emplace(piece.table);
    reader.emplace(std::string_view(piece.bytes.get(), piece.size), piece.last || piece.endsAtCtrlZ);
    piece.summary = reader->readPiece(*writer, piece.start);
    writer->flush();
  }
};

ParallelConverter::ParallelConverter(std::FILE* listing, unsigned jobs, std::size_t pieceSize)
    : file_(listing), jobs_(jobs), pieceSize_(std::max<std::size_t>(pieceSize, 1)), poolLimit_(2 * std::size_t{jobs} + 2) {}

ParallelConverter::ParallelConverter(std::string_view listing, unsigned jobs, std::size_t pieceSize)
    : memory_(listing), jobs_(jobs), pieceSize_(std::max<std::size_t>(pieceSize, 1)), poolLimit_(2 * std::size_t{jobs} + 2) {}

ParallelConverter::~ParallelConverter() = default;

std::error_code ParallelConverter::start() noexcept {
  if (reading_ == nullptr) {
    inOrder_.assign(poolLimit_, nullptr);
    reading_ = takeFreePiece();
    reading_->start = PieceStart::header;
    read(*reading_, pieceSize_);
  }
  return readError_;
}

ListingStatus ParallelConverter::run(std::FILE* table) noexcept {
  tableFile_ = table;
  return convert();
}

ListingStatus ParallelConverter::run(std::string& table) noexcept {
  tableMemory_ = &table;
  return convert();
}

ListingStatus ParallelConverter::convert() noexcept {
  start();
  std::vector<std::jthread> threads;
  threaded_ = jobs_ > 0 && startThreads(threads);
  if (!threaded_) inlineConverters_ = std::make_unique<Converters>();

  const std::size_t capacity = pieceSize_ + kPieceSlack;
  Piece* piece = reading_;
  std::size_t wanted = pieceSize_;
  while (piece != nullptr) {
    read(*piece, wanted);
    const Cut cut = findCut(*piece);
    if (cut.needsMore && piece->size < capacity) {
      wanted = std::min(capacity, piece->size + pieceSize_);
      continue;
    }
    // A piece that needs more than its room holds a header line over its
    // limit, so the conversion ends in it, as in a piece that is the last.
    if (cut.needsMore || cut.last) {
      piece->last = true;
      submit(*piece);
      break;
    }
    Piece* next = takeFreePiece();
    if (next == nullptr) {
      release(*piece);
      break;
    }
    next->size = piece->size - cut.at;
    std::memcpy(next->bytes.get(), piece->bytes.get() + cut.at, next->size);
    next->start = cut.next;
    piece->size = cut.at;
    submit(*piece);
    piece = next;
    wanted = pieceSize_;
    if (stopped_) {
      release(*piece);
      break;
    }
  }
  reading_ = nullptr;
  stopThreads(threads);
  return status_;
}

bool ParallelConverter::startThreads(std::vector<std::jthread>& threads) noexcept {
  try {
    threads.reserve(jobs_ + 1);
    threads.emplace_back([this] { writeInOrder(); });
    for (unsigned i = 0; i < jobs_; ++i) threads.emplace_back([this] { work(); });
    return true;
  } catch (...) {
    // Too few threads to run in parallel: end those that started, and convert here.
    if (threads.size() >= 2) return true;
    stopped_ = true;
    stopThreads(threads);
    stopped_ = false;
    return false;
  }
}

void ParallelConverter::stopThreads(std::vector<std::jthread>& threads) noexcept {
  {
    const std::lock_guard lock(mutex_);
    readingDone_ = true;
  }
  workReady_.notify_all();
  pieceConverted_.notify_all();
  threads.clear();  // joins them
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
      auto piece = std::make_unique<Piece>();
      piece->bytes.reset(new char[pieceSize_ + kPieceSlack]);  // not zeroed: only what is read is touched
      pool_.push_back(std::move(piece));
      return pool_.back().get();
    }
    pieceFreed_.wait(lock);
  }
}

void ParallelConverter::read(Piece& piece, std::size_t until) noexcept {
  while (!inputEnded_ && piece.size < until) {
    char* fresh = piece.bytes.get() + piece.size;
    const std::size_t wanted = until - piece.size;
    std::size_t got;
    if (file_ != nullptr) {
      errno = 0;
      got = std::fread(fresh, 1, wanted, file_);
      if (got < wanted) {
        inputEnded_ = true;
        if (std::ferror(file_)) readError_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
      }
    } else {
      got = std::min(wanted, memory_.size());
      if (got != 0) std::memcpy(fresh, memory_.data(), got);
      memory_.remove_prefix(got);
      if (memory_.empty()) inputEnded_ = true;
    }
    piece.size += got;
  }
}

ParallelConverter::Cut ParallelConverter::findCut(const Piece& piece) const noexcept {
  Cut cut;
  if (inputEnded_) {
    cut.last = true;
    return cut;
  }
  const char* first = piece.bytes.get();
  const char* last = first + piece.size;
  const char* region = first;  // where the lines a cut may follow begin
  PieceStart regionStart = piece.start;
  if (piece.start == PieceStart::header) {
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
  } else {
    cut.at = static_cast<std::size_t>(lineStart - first);
    cut.next = stateAfter(region, lineStart, regionStart);
  }
  return cut;
}

void ParallelConverter::submit(Piece& piece) noexcept {
  piece.sequence = nextSequence_++;
  piece.converted = false;
  if (!threaded_) {
    inlineConverters_->convert(piece);
    if (!put(piece)) stopped_ = true;
    release(piece);
    return;
  }
  bool wake;
  {
    const std::lock_guard lock(mutex_);
    inOrder_[piece.sequence % poolLimit_] = &piece;
    work_.push_back(&piece);
    waitingPieces_.store(work_.size(), std::memory_order_relaxed);
    wake = busyWorkers_ == 0;
  }
  // Waking a thread costs the waker dearly on some machines, so the reading
  // thread wakes a worker only when none is busy; workers wake each other
  // while pieces wait (see work()).
  if (wake) workReady_.notify_one();
}

void ParallelConverter::work() noexcept {
  Converters converters;
  {
    const std::lock_guard lock(mutex_);
    ++workers_;
    ++busyWorkers_;  // until it finds no piece waiting
  }
  for (;;) {
    // A worker that sleeps must be woken, which is slow on some machines:
    // look for the next piece a while before sleeping.
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    while (waitingPieces_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    Piece* piece;
    bool wakeAnother;
    {
      std::unique_lock lock(mutex_);
      if (work_.empty() && !readingDone_) {
        --busyWorkers_;
        workReady_.wait(lock, [this] { return !work_.empty() || readingDone_; });
        ++busyWorkers_;
      }
      if (work_.empty()) return;
      piece = work_.front();
      work_.pop_front();
      waitingPieces_.store(work_.size(), std::memory_order_relaxed);
      wakeAnother = !work_.empty() && busyWorkers_ < workers_;
    }
    if (wakeAnother) workReady_.notify_one();
    if (!stopped_) converters.convert(*piece);
    {
      const std::lock_guard lock(mutex_);
      piece->converted = true;
    }
    pieceConverted_.notify_all();
  }
}

void ParallelConverter::writeInOrder() noexcept {
  for (std::uint64_t sequence = 0;; ++sequence) {
    Piece* piece;
    {
      std::unique_lock lock(mutex_);
      Piece*& slot = inOrder_[sequence % poolLimit_];
      pieceConverted_.wait(lock, [&] {
        return (slot != nullptr && slot->sequence == sequence && slot->converted) || (readingDone_ && work_.empty() && slot == nullptr);
      });
      piece = slot;
      slot = nullptr;
    }
    if (piece == nullptr) return;
    const bool more = put(*piece);
    if (!more) stopped_ = true;
    release(*piece);
    if (!more) return;
  }
}

bool ParallelConverter::put(const Piece& piece) noexcept {
  const PieceSummary& summary = piece.summary;
  const char* text = piece.table.data();
  const std::size_t size = piece.table.size();
  std::size_t skipFrom = size;  // the bytes of the continued block's diagonal cell, if any
  std::size_t skipTo = size;
  if (piece.start == PieceStart::insideBlock && blockOpen_) {
    // The cell whose position in the block equals its origin, counted in this piece.
    const std::int64_t diagonal = std::int64_t{openOrigin_} - openEntries_;
    if (diagonal >= 1 && diagonal <= summary.continuedEntries) {
      // The continued block's text is its cells, each a comma and a value.
      std::size_t at = 0;
      for (std::int64_t cell = 0; cell < diagonal; ++cell) {
        at = static_cast<std::size_t>(static_cast<const char*>(std::memchr(text + at, ',', size - at)) - text) + 1;
      }
      skipFrom = at;
      while (at != size && text[at] != ',' && text[at] != '\r') ++at;
      skipTo = at;
    }
    if (summary.continuedBlockEnded) blockOpen_ = false;
    else openEntries_ += summary.continuedEntries;
  }
  write(text, skipFrom);
  write(text + skipTo, size - skipTo);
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
  linesBefore_ += summary.lines;
  if (!piece.last && !piece.endsAtCtrlZ) return true;
  if (piece.last && readError_) {
    status_.error = ListingStatus::Error::readFailed;
    status_.readError = readError_;
  }
  return false;
}

void ParallelConverter::write(const char* text, std::size_t size) noexcept {
  if (writeError_ || size == 0) return;
  if (tableMemory_ != nullptr) {
    tableMemory_->append(text, size);
    return;
  }
  errno = 0;
  if (std::fwrite(text, 1, size, tableFile_) != size) {
    writeError_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  }
}

void ParallelConverter::release(Piece& piece) noexcept {
  piece.size = 0;
  piece.last = false;
  piece.endsAtCtrlZ = false;
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(&piece);
  }
  pieceFreed_.notify_one();
}

}  // namespace listing2od
