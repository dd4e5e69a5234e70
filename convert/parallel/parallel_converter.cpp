#include "convert/parallel/parallel_converter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace listing2od {
namespace {

// Bytes past pieceSize that a piece may need before it can be cut: the
// header's five lines and one more, each within its limit.
constexpr std::size_t kPieceSlack = 4096;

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

// A piece on its way from its thread to the output: where it begins, and
// what the format made of it.
struct ParallelConverter::Piece {
  PiecePlace place;
  bool converted = false;
  // What the piece holds while it is still read, handed over for the
  // calling thread to take first.
  bool handedOver = false;
  std::uint64_t sequence = 0;
  LayoutUse layoutUse;
  std::unique_ptr<PieceResult> result;
};

namespace {

// Hands what a piece holds so far to the frame, for the thread converting it.
template <class HandOver>
class PieceHandOverTo final : public PieceHandOver {
public:
  explicit PieceHandOverTo(HandOver handOver) noexcept : handOver_(handOver) {}
  void handOver() noexcept override { handOver_(); }

private:
  HandOver handOver_;
};

}  // namespace

ParallelConverter::ParallelConverter(std::FILE* listing, unsigned jobs, std::size_t pieceSize, FastPaths paths)
    : jobs_(std::min(jobs, kMaxJobs)),
      pieceSize_(pieceSize),
      poolLimit_(2 * std::size_t{jobs_} + 2),
      paths_(paths),
      cutter_(listing, {}, paths.scan) {
  if (pieceSize_ == kWhole) wholeReader_ = std::make_unique<ListingReader>(listing);
}

ParallelConverter::ParallelConverter(std::string_view listing, unsigned jobs, std::size_t pieceSize, FastPaths paths)
    : jobs_(std::min(jobs, kMaxJobs)),
      pieceSize_(pieceSize),
      poolLimit_(2 * std::size_t{jobs_} + 2),
      paths_(paths),
      cutter_(nullptr, listing, paths.scan) {
  if (pieceSize_ == kWhole) wholeReader_ = std::make_unique<ListingReader>(listing);
}

ParallelConverter::~ParallelConverter() = default;

std::error_code ParallelConverter::start() noexcept {
  if (wholeReader_) {
    if (!wholeStarted_) {
      wholeStarted_ = true;
      wholeReader_->reportTo(progress_);
      wholeError_ = wholeReader_->start();
    }
    return wholeError_;
  }
  if (inOrder_.empty()) {
    inOrder_.assign(poolLimit_, nullptr);
    carry_.reserve(ListingCutter::kLongLine);
    firstText_ = newText();
    cutter_.reportTo(progress_);
    cutter_.read(firstText_->bytes.get(), firstText_->size, pieceSize_);
  }
  return cutter_.readError();
}

std::string_view ParallelConverter::firstBytes() const noexcept {
  if (wholeReader_) return wholeReader_->readAhead();
  return firstText_ ? std::string_view(firstText_->bytes.get(), firstText_->size) : std::string_view();
}

ListingStatus ParallelConverter::run(PieceFormat& format, const Work& work, ListingChecker* check) noexcept {
  format_ = &format;
  work_ = &work;
  cutting_ = format.cutting();
  const ListingStatus status = wholeReader_ ? convertWhole(check) : convert();
  format_ = nullptr;
  work_ = nullptr;
  return status;
}

ListingStatus ParallelConverter::convertWhole(ListingChecker* check) noexcept {
  start();
  Piece piece;
  piece.place = {PieceStart::header, 0, true, true, progress_, paths_};
  try {
    piece.result = format_->newResult();
    const auto converter = work_->newConverter();
    PieceHandOverTo none([] {});
    read(*converter, *wholeReader_, check, piece, none);
    converter->finish();
  } catch (...) {
    // No memory for the format's converter: nothing is converted.
    status_.error = ListingStatus::Error::readFailed;
    status_.readError = std::make_error_code(std::errc::not_enough_memory);
    return status_;
  }
  if (check != nullptr) check->finish();
  put(piece);
  return status_;
}

ListingStatus ParallelConverter::convert() noexcept {
  start();
  // A listing that the first piece holds whole is converted here, without
  // the cost of starting a thread.
  if (jobs_ > 0 && !cutter_.inputEnded()) {
    workers_.reserve(jobs_);
    // Set before a worker starts, which may hand over what it holds at once.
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
    const auto converter = work_->newConverter();
    // On the heap: the reader's buffers are too large for some threads' stacks.
    const auto reader = std::make_unique<std::optional<ListingReader>>();
    const auto text = newText();
    while (Piece* piece = readNextPieceInTurn(*text)) {
      convert(*converter, *reader, *text, *piece);
      const bool more = put(*piece);
      {
        const std::lock_guard lock(mutex_);
        inOrder_[piece->sequence % poolLimit_] = nullptr;
      }
      release(*piece);
      if (!more) break;
    }
    converter->finish();
  }
  stopWorkers();
  return status_;
}

void ParallelConverter::convert(Work::Converter& converter, std::optional<ListingReader>& reader,
                                const PieceText& text, Piece& piece) noexcept {
  piece.result->rows = 0;
  PieceHandOverTo handOver([&] { this->handOver(piece); });
  read(converter, reader.emplace(std::string_view(text.bytes.get(), text.size), piece.place.last), nullptr, piece,
       handOver);
}

void ParallelConverter::read(Work::Converter& converter, ListingReader& reader, ListingChecker* check, Piece& piece,
                             PieceHandOver& handOver) noexcept {
  reader.scanWith(paths_.scan);
  reader.readLayouts(paths_.layouts);
  piece.result->summary = converter.convert(reader, check, piece.place, *piece.result, handOver);
  piece.layoutUse = reader.layoutUse();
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
  handedOver_.notify_all();
  workers.clear();  // joins them
}

void ParallelConverter::work() noexcept {
  std::unique_ptr<Work::Converter> converter;
  try {
    converter = work_->newConverter();
  } catch (...) {
    return;  // no memory for this worker: the others convert
  }
  // On the heap: the reader's buffers are too large for some threads' stacks.
  const auto reader = std::make_unique<std::optional<ListingReader>>();
  const auto text = newText();
  while (Piece* piece = readNextPiece(*text)) {
    // Workers are started as they are needed: when none waits for its turn
    // to read as this one starts converting, the reading could go faster.
    if (waitingForTurn_ == 0) addWorker();
    if (!stopped_) convert(*converter, *reader, *text, *piece);
    bool awaited;
    {
      const std::lock_guard lock(mutex_);
      piece->converted = true;
      awaited = piece->sequence == nextToWrite_;
    }
    if (awaited) pieceConverted_.notify_one();
  }
  const std::lock_guard lock(mutex_);
  converter->finish();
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
    cutter_.beginPiece();
  }
  piece->place = {nextStart_, nextOrigin_, false, false, nullptr, paths_};
  // Pieces that do not grow keep their size, which sets how much is in flight.
  std::size_t size = pieceSize_;
  if (cutting_.grows) {
    size = std::max(size, static_cast<std::size_t>(std::min<std::uint64_t>(bytesCut_ / kGrowth, kGrownPieces * size)));
  }
  const std::size_t capacity = size + kPieceSlack;
  std::size_t wanted = size;
  ListingCutter::Cut cut;
  for (;;) {
    cutter_.read(text.bytes.get(), text.size, wanted);
    cut = cutter_.findCut(text.bytes.get(), text.size, piece->place.start, piece->place.continuedOrigin, cutting_,
                          pieceSize_);
    if (!cut.needsMore || text.size == capacity) break;
    wanted = std::min(capacity, text.size + size);
  }
  // A piece that needs more than its room holds a header line over its
  // limit, so the conversion ends in it, as in a piece that is the last.
  if (cut.needsMore || cut.last) {
    piece->place.last = true;
    readingDone_ = true;
  } else {
    bytesCut_ += cut.at;
    carry_.assign(text.bytes.get() + cut.at, text.size - cut.at);
    text.size = cut.at;
    nextStart_ = cut.next;
    nextOrigin_ = cut.nextOrigin;
  }
  piece->sequence = nextSequence_++;
  piece->place.sequence = piece->sequence;
  piece->converted = false;
  piece->handedOver = false;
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
      pool_.back()->result = format_->newResult();
      return pool_.back().get();
    }
    pieceFreed_.wait(lock);
  }
}

void ParallelConverter::writeInOrder() noexcept {
  for (std::uint64_t sequence = 0;; ++sequence) {
    Piece* piece;
    for (;;) {
      std::unique_lock lock(mutex_);
      nextToWrite_ = sequence;
      Piece*& slot = inOrder_[sequence % poolLimit_];
      pieceConverted_.wait(lock, [&] {
        return slot != nullptr && slot->sequence == sequence && (slot->converted || slot->handedOver);
      });
      piece = slot;
      if (piece->converted) {
        slot = nullptr;
        break;
      }
      // Its worker waits while what it holds so far goes on.
      lock.unlock();
      format_->takeHeld(*piece->result, piece->place);
      lock.lock();
      piece->handedOver = false;
      lock.unlock();
      handedOver_.notify_all();
    }
    const bool more = put(*piece);
    release(*piece);
    if (!more) return;
  }
}

bool ParallelConverter::put(Piece& piece) noexcept {
  if (stopWhen_ != nullptr && stopWhen_->load(std::memory_order_relaxed)) return false;
  PieceResult& result = *piece.result;
  const bool goesOn = format_->put(result, piece.place, linesBefore_);
  layoutUse_.add(piece.layoutUse);
  blocks_ += result.summary.blocks;
  entries_ += result.summary.entries;
  if (progress_ != nullptr) progress_->rowsWritten.fetch_add(result.rows, std::memory_order_relaxed);
  const PieceSummary& summary = result.summary;
  if (!summary.status) {
    status_ = summary.status;
    status_.line += linesBefore_;
    return false;
  }
  if (!goesOn) return false;
  linesBefore_ += summary.lines;
  if (!piece.place.last) return true;
  if (cutter_.readError()) {
    status_.error = ListingStatus::Error::readFailed;
    status_.readError = cutter_.readError();
  }
  return false;
}

void ParallelConverter::handOver(Piece& piece) noexcept {
  // The calling thread reads the pieces itself, in order: it takes them at once.
  if (!inParallel_) {
    format_->takeHeld(*piece.result, piece.place);
    return;
  }
  std::unique_lock lock(mutex_);
  piece.handedOver = true;
  if (piece.sequence == nextToWrite_) pieceConverted_.notify_one();
  handedOver_.wait(lock, [&] { return !piece.handedOver || stopped_; });
  // What the calling thread did not take, as the conversion has ended, is only dropped.
  if (piece.handedOver) {
    piece.handedOver = false;
    format_->dropHeld(*piece.result);
  }
}

void ParallelConverter::release(Piece& piece) noexcept {
  piece.place.last = false;
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(&piece);
  }
  pieceFreed_.notify_one();
}

}  // namespace listing2od
