#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/block_sink.h"
#include "convert/matrix/matrix_output.h"
#include "convert/matrix/zone_index.h"
#include "convert/number_path.h"
#include "convert/piece_summary.h"

namespace listing2od {

// The first origin or destination outside the zones of a matrix.
struct ZoneMiss {
  std::int32_t zone = 0;
  std::int64_t line = 0;  // 0: none
};

// What the reading of one piece of a listing adds to a matrix.
struct MatrixPiece {
  // The rows of the blocks that began and ended in the piece, in listing
  // order: each row's index and its encoded bytes, which end at chunkEnds.
  std::vector<std::int32_t> rows;
  std::vector<std::size_t> chunkEnds;
  std::string chunks;
  // The cells of the block the piece begins inside, in listing order.
  std::vector<std::int32_t> continuedColumns;
  std::vector<double> continuedValues;
  // The block that began in the piece and goes on in the next: its row (-1
  // when its origin is not a zone) and its cells so far.
  std::int32_t openRow = -1;
  std::vector<double> openCells;
  ZoneMiss miss;  // lines counted from the piece's start
  bool encoded = true;  // false when a row could not be encoded for want of memory

  void clear() noexcept;
  // Drops the first `count` rows, which have been handed on.
  void dropRows(std::size_t count) noexcept;
};

// Takes the rows a piece holds while it is still being read, so that a piece
// of many small blocks never holds more than a few rows' bytes.
class PieceRowTaker {
public:
  // Hands on the first `count` rows of `piece` in listing order, and drops them.
  virtual void takeRows(MatrixPiece& piece, std::size_t count) noexcept = 0;

protected:
  ~PieceRowTaker() = default;
};

// Places the values of a listing in the rows of a square matrix: each entry
// in its block's origin row, at its destination's column, as read. A later
// entry for the same cell replaces the earlier, a later block of the same
// origin the earlier row; the diagonal is 0 unless it is kept.
//
// Each row is encoded when its block ends, and handed to a MatrixOutput, or
// kept in a MatrixPiece when a piece of a listing is read.
class MatrixRowWriter final : public BlockSink {
public:
  static constexpr bool kReadsDestinations = true;
  static constexpr bool kTracksLines = true;
  static constexpr bool kMayStop = true;

  // A piece's rows past `heldBytes` go to its PieceRowTaker (0: heldBytesFor
  // the zones); values are converted on the `numbers` path.
  MatrixRowWriter(const ZoneIndex& zones, const RowEncoder& encoder, bool keepDiagonal, std::size_t heldBytes = 0,
                  NumberPath numbers = NumberPath::fast);

  MatrixRowWriter(const MatrixRowWriter&) = delete;
  MatrixRowWriter& operator=(const MatrixRowWriter&) = delete;

  // Hands each row to `output` as its block ends.
  void writeTo(MatrixOutput& output) noexcept { output_ = &output; }
  // Keeps what the next piece adds in `piece`, cleared first; a piece that
  // begins inside a block continues one of origin `continuedOrigin`. Once
  // its rows hold more than the held bytes, all but the last go to `taker`.
  void startPiece(MatrixPiece& piece, PieceStart start, std::int32_t continuedOrigin, PieceRowTaker& taker) noexcept;
  // Returns the bytes of encoded rows a piece of a matrix of `zones` may
  // hold: a megabyte, or more for the rows of a piece of dense blocks.
  static std::size_t heldBytesFor(std::size_t zones) noexcept;
  // Ends the piece as the reading of it ends.
  void endPiece(const PieceSummary& summary);

  // Has the reading stop at the first zone outside the matrix (stop), or go
  // on to the listing's end, as it does unless told.
  void stopAtMiss(bool stop) noexcept { stopsAtMiss_ = stop; }
  bool stopped() const noexcept { return stopsAtMiss_ && miss_.line != 0; }

  void atLine(std::int64_t line) noexcept { line_ = line; }
  void beginBlock(std::int32_t origin) noexcept override;
  // Inline, as the one call per entry: the reading loop places the cell itself.
  void entry(std::int64_t, std::int32_t destination, const ListingValue& value) noexcept override {
    const std::int32_t column = zones_.find(destination);
    if (column < 0) {
      missed(destination);
      return;
    }
    if (row_ < 0 || (destination == origin_ && !keepDiagonal_)) return;
    if (continued_) {
      continuedEntry(column, value);
    } else {
      cells_[static_cast<std::size_t>(column)] = value.number(numbers_);
    }
  }
  void endBlock() noexcept override;

  // Returns true when an entry of this destination, in the current block,
  // is placed in the matrix.
  bool places(std::int32_t destination) const noexcept {
    return row_ >= 0 && (keepDiagonal_ || destination != origin_) && zones_.find(destination) >= 0;
  }
  // Returns the value a cell placed for `value` holds.
  double stored(double value) const noexcept { return encoder_.stored(value); }
  static bool onDiagonal(std::int32_t origin, std::int64_t, std::int32_t destination) noexcept {
    return destination == origin;
  }

  // Returns the first zone outside the matrix, with its line.
  const ZoneMiss& miss() const noexcept { return miss_; }
  // Returns false when a row could not be encoded for want of memory.
  bool encoded() const noexcept { return encoded_; }

private:
  void continuedEntry(std::int32_t column, const ListingValue& value) noexcept;
  void missed(std::int32_t zone) noexcept {
    if (miss_.line == 0) miss_ = {zone, line_};
  }

  const ZoneIndex& zones_;
  const RowEncoder& encoder_;
  bool keepDiagonal_;
  NumberPath numbers_;
  bool stopsAtMiss_ = false;
  std::size_t heldBytes_;
  MatrixOutput* output_ = nullptr;
  MatrixPiece* piece_ = nullptr;
  PieceRowTaker* taker_ = nullptr;
  bool continued_ = false;  // reading the entries of a block begun in an earlier piece
  std::int32_t origin_ = 0;
  std::int32_t row_ = -1;
  std::int64_t line_ = 0;
  ZoneMiss miss_;
  bool encoded_ = true;
  std::vector<double> cells_;  // the row of the block being read
  std::string scratch_;
  std::string chunk_;
};

}  // namespace listing2od
