#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/check/listing_checker.h"
#include "convert/conversion_progress.h"
#include "convert/listing_status.h"
#include "convert/parallel/listing_cutter.h"
#include "convert/piece_summary.h"
#include "convert/read/fast_paths.h"
#include "convert/read/listing_reader.h"
#include "convert/read/piece_format.h"

namespace listing2od {

// Reads a listing in pieces for a format (a PieceFormat) on several threads,
// with the output, messages and status of one thread reading it whole.
//
// The listing is read in order, one piece at a time, and cut after a line
// end, as the format's cutting asks; each worker reads the next piece when
// its turn comes, then converts it with a Converter of the format's own,
// while the others read and convert theirs. The calling thread puts the
// pieces' results in the output in listing order. A block may span pieces:
// the frame tells each piece where it begins, and each summary says what a
// piece leaves open. Pieces come from a fixed pool, so memory does not grow
// with the listing.
//
// With a piece size of kWhole the frame has no workers: the listing is one
// piece, read as it streams on the calling thread, and a check may watch it.
class ParallelConverter {
public:
  static constexpr std::size_t kDefaultPieceSize = 256 * 1024;
  static constexpr std::size_t kWhole = 0;
  // The most converting threads used: the reading, which is done one piece
  // at a time, keeps far fewer busy, and the pool grows with their number.
  static constexpr unsigned kMaxJobs = 256;

  // Reads from an open file, which stays the caller's to close. jobs is the
  // number of converting threads, at most kMaxJobs; with 0 the calling
  // thread converts each piece as soon as it is cut. A piece is cut at the
  // first line end past pieceSize bytes, or later; pieces of a format that
  // grows them grow to twice that as a long listing goes on. Tests choose
  // tiny ones. Nothing is read past where the conversion on one thread
  // stops reading: a Ctrl-Z, or a line over its limit.
  ParallelConverter(std::FILE* listing, unsigned jobs, std::size_t pieceSize = kDefaultPieceSize,
                    FastPaths paths = {});
  // Reads from memory, which must outlive the converter.
  ParallelConverter(std::string_view listing, unsigned jobs, std::size_t pieceSize = kDefaultPieceSize,
                    FastPaths paths = {});
  ~ParallelConverter();

  ParallelConverter(const ParallelConverter&) = delete;
  ParallelConverter& operator=(const ParallelConverter&) = delete;

  // Reads the first bytes ahead, so that a listing that cannot be read at
  // all is known before anything is written. Returns the system's reason, if any.
  std::error_code start() noexcept;

  // Converts the listing for `format`. A check, which the whole listing
  // read at once alone takes, is shown every line and finished.
  template <class Format>
  ListingStatus run(Format& format, ListingChecker* check = nullptr) noexcept {
    FormatWork<Format> work(format);
    return run(format, work, check);
  }

  // Counts the bytes read and the rows put in the output into `progress`,
  // which must outlive the converter.
  void reportTo(ConversionProgress* progress) noexcept { progress_ = progress; }

  // Ends the conversion before the next piece is put once `flag` is set,
  // from any thread: a caller's way to cancel it, which it then knows by
  // its own flag. The whole listing read at once is one piece, and goes to
  // its end.
  void stopWhen(const std::atomic<bool>* flag) noexcept { stopWhen_ = flag; }

  // Returns the paths the readers take.
  const FastPaths& paths() const noexcept { return paths_; }
  // Returns how many blocks, and entries, run() read: none in a file that
  // is no listing.
  std::int64_t blocks() const noexcept { return blocks_; }
  std::int64_t entries() const noexcept { return entries_; }
  // Returns the listing's first bytes, read ahead by start(), before run().
  std::string_view firstBytes() const noexcept;

  // Returns how many lines run() read at learned columns (see
  // ListingReader::layoutUse), which tests look at.
  const LayoutUse& layoutUse() const noexcept { return layoutUse_; }

private:
  struct PieceText;
  struct Piece;

  // Makes the converters of a format, one per thread, and converts with them.
  class Work {
  public:
    // Converts a piece read by `reader`, watched by `check` if given, into `result`.
    class Converter {
    public:
      virtual ~Converter() = default;
      virtual PieceSummary convert(ListingReader& reader, ListingChecker* check, const PiecePlace& place,
                                   PieceResult& result, PieceHandOver& handOver) noexcept = 0;
      virtual void finish() noexcept = 0;
    };
    virtual std::unique_ptr<Converter> newConverter() const = 0;

  protected:
    ~Work() = default;
  };

  template <class Format>
  class FormatWork final : public Work {
  public:
    explicit FormatWork(Format& format) noexcept : format_(format) {}
    std::unique_ptr<Converter> newConverter() const override { return std::make_unique<FormatConverter>(format_); }

  private:
    class FormatConverter final : public Converter {
    public:
      explicit FormatConverter(Format& format) : converter_(format) {}
      PieceSummary convert(ListingReader& reader, ListingChecker* check, const PiecePlace& place,
                           PieceResult& result, PieceHandOver& handOver) noexcept override {
        return converter_.convert(place, static_cast<typename Format::Result&>(result), handOver,
                                  [&](auto& sink) noexcept {
                                    return check != nullptr ? reader.readPiece(sink, place.start, *check)
                                                            : reader.readPiece(sink, place.start);
                                  });
      }
      void finish() noexcept override {
        if constexpr (requires { converter_.finish(); }) converter_.finish();
      }

    private:
      typename Format::Converter converter_;
    };

    Format& format_;
  };

  ListingStatus run(PieceFormat& format, const Work& work, ListingChecker* check) noexcept;
  ListingStatus convertWhole(ListingChecker* check) noexcept;
  ListingStatus convert() noexcept;
  // Starts one more worker, unless all have started or the conversion has ended.
  void addWorker() noexcept;
  void stopWorkers() noexcept;
  void work() noexcept;
  // Converts a piece with a thread's converter.
  void convert(Work::Converter& converter, std::optional<ListingReader>& reader, const PieceText& text,
               Piece& piece) noexcept;
  // Reads a piece, or the whole listing, with `reader` on the frame's paths,
  // watched by `check` if given, into the piece's result.
  void read(Work::Converter& converter, ListingReader& reader, ListingChecker* check, Piece& piece,
            PieceHandOver& handOver) noexcept;
  // Waits for the turn to read, then reads and cuts the next piece. Returns
  // nullptr when there is nothing more to read.
  Piece* readNextPiece(PieceText& text) noexcept;
  Piece* readNextPieceInTurn(PieceText& text) noexcept;
  std::unique_ptr<PieceText> newText() const;
  // Returns a piece to fill, or nullptr when the conversion has ended.
  Piece* takeFreePiece() noexcept;
  void writeInOrder() noexcept;
  // Puts a converted piece in the output; returns false when the conversion ends with it.
  bool put(Piece& piece) noexcept;
  // Called by the thread converting a piece: waits until the calling thread
  // has taken what it holds so far, in listing order.
  void handOver(Piece& piece) noexcept;
  void release(Piece& piece) noexcept;

  ConversionProgress* progress_ = nullptr;
  const std::atomic<bool>* stopWhen_ = nullptr;
  unsigned jobs_;
  std::size_t pieceSize_;
  std::size_t poolLimit_;
  FastPaths paths_;
  std::unique_ptr<ListingReader> wholeReader_;  // for a piece size of kWhole
  bool wholeStarted_ = false;
  std::error_code wholeError_;

  // During run().
  PieceFormat* format_ = nullptr;
  const Work* work_ = nullptr;
  PieceCutting cutting_;

  // The reading, one thread at a time under readTurn_.
  std::mutex readTurn_;
  std::atomic<unsigned> waitingForTurn_ = 0;
  ListingCutter cutter_;
  std::unique_ptr<PieceText> firstText_;  // read ahead by start()
  std::string carry_;            // the unfinished line after the last cut
  std::uint64_t bytesCut_ = 0;   // the listing's bytes before the last cut
  PieceStart nextStart_ = PieceStart::header;
  std::int32_t nextOrigin_ = 0;
  std::uint64_t nextSequence_ = 0;
  bool readingDone_ = false;

  bool inParallel_ = false;  // workers convert the pieces, and the calling thread puts them in order

  // The calling thread's own.
  ListingStatus status_;
  std::int64_t linesBefore_ = 0;
  LayoutUse layoutUse_;
  std::int64_t blocks_ = 0;
  std::int64_t entries_ = 0;

  // Shared under mutex_.
  std::mutex mutex_;
  std::condition_variable pieceConverted_;
  std::condition_variable pieceFreed_;
  std::condition_variable handedOver_;
  std::vector<std::jthread> workers_;  // room for jobs_ of them, reserved at the start
  std::vector<std::unique_ptr<Piece>> pool_;
  std::vector<Piece*> free_;
  std::vector<Piece*> inOrder_;  // the pieces in flight, by sequence modulo the pool's size
  std::uint64_t nextToWrite_ = 0;
  std::atomic<bool> stopped_ = false;  // the conversion has ended: read and convert no more
};

}  // namespace listing2od
