#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/block_sink.h"
#include "convert/matrix/matrix_row_writer.h"
#include "convert/matrix/zone_index.h"
#include "convert/number_path.h"
#include "convert/piece_summary.h"
#include "convert/read/piece_format.h"

namespace listing2od {

// A square matrix of a listing's values in memory its caller holds, row
// after row, in cells of double or float: each entry at its block's origin
// row and its destination's column, as MatrixRowWriter places them for the
// OMX file (a later block of an origin replaces the earlier row, the
// diagonal is 0 unless it is kept).
//
// Each piece's thread writes the rows of its blocks straight into the
// memory. A row belongs to the first piece that begins a block of it; the
// blocks of that origin in other pieces are kept as cells in their results
// and placed by the calling thread in listing order, where no later piece
// holds the row, so that the last block of an origin wins as on one thread.
template <class Cell>
class MatrixArrayFormat final : public PieceFormat {
public:
  struct Result final : PieceResult {
    // Blocks whose row another piece holds, in listing order: the row of
    // each and where its cells end in columns and values.
    std::vector<std::int32_t> keptRows;
    std::vector<std::size_t> keptEnds;
    std::vector<std::int32_t> columns;
    std::vector<Cell> values;
    // The cells of the block the piece begins inside.
    std::vector<std::int32_t> continuedColumns;
    std::vector<Cell> continuedValues;
    std::int32_t openRow = -1;  // of the block the piece ends inside, when it began here
    ZoneMiss miss;              // lines counted from the piece's start
    bool noMemory = false;
  };

  // Places the values of one piece, or of the whole listing.
  class Sink final : public BlockSink {
  public:
    static constexpr bool kReadsDestinations = true;
    static constexpr bool kTracksLines = true;
    static constexpr bool kMayStop = true;

    Sink(MatrixArrayFormat& format, Result& result, const PiecePlace& place) noexcept;

    void atLine(std::int64_t line) noexcept { line_ = line; }
    bool stopped() const noexcept { return result_.miss.line != 0 || result_.noMemory; }
    void beginBlock(std::int32_t origin) noexcept override;
    void entry(std::int64_t, std::int32_t destination, const ListingValue& value) noexcept override {
      const std::int32_t column = format_.zones_.find(destination);
      if (column < 0) {
        missed(destination);
        return;
      }
      if (row_ < 0 || (destination == origin_ && !format_.keepDiagonal_)) return;
      const Cell cell = static_cast<Cell>(value.number(numbers_));
      if (cells_ != nullptr) cells_[column] = cell;
      else keep(column, cell);
    }
    void endBlock() noexcept override;

  private:
    void missed(std::int32_t zone) noexcept {
      if (result_.miss.line == 0) result_.miss = {zone, line_};
    }
    // Keeps a cell of a block whose row the piece does not hold.
    void keep(std::int32_t column, Cell cell) noexcept;

    MatrixArrayFormat& format_;
    Result& result_;
    NumberPath numbers_;
    std::uint64_t claim_;  // the piece's mark on the rows it holds
    bool continued_;       // reading a block an earlier piece began
    std::int32_t origin_;
    std::int32_t row_;
    Cell* cells_ = nullptr;  // the row written in place, or nullptr when its cells are kept
    std::int64_t line_ = 0;
  };

  class Converter {
  public:
    explicit Converter(MatrixArrayFormat& format) noexcept : format_(format) {}

    template <class Read>
    PieceSummary convert(const PiecePlace& place, Result& result, PieceHandOver&, Read read) noexcept {
      Sink sink(format_, result, place);
      const PieceSummary summary = read(sink);
      if (!summary.endsInsideBlock || !summary.lastBlockBeganHere) result.openRow = -1;
      return summary;
    }

  private:
    MatrixArrayFormat& format_;
  };

  // Writes the matrix of `zones` into `cells`, zones × zones of them,
  // which must hold zeros. The conversion ends at the first zone outside
  // the zones.
  MatrixArrayFormat(const ZoneIndex& zones, Cell* cells, bool keepDiagonal);

  PieceCutting cutting() const noexcept override { return {true, true, false}; }
  std::unique_ptr<PieceResult> newResult() const override { return std::make_unique<Result>(); }
  bool put(PieceResult& result, const PiecePlace& place, std::int64_t linesBefore) noexcept override;

  // Returns the first origin or destination outside the zones, with its line.
  const ZoneMiss& zoneMiss() const noexcept { return zoneMiss_; }
  // Returns false when a piece had no memory for the cells it keeps: the
  // matrix is not whole.
  bool complete() const noexcept { return complete_; }

private:
  Cell* row(std::int32_t row) const noexcept { return cells_ + static_cast<std::size_t>(row) * size_; }
  // Returns whether the cells of a block of `row` that the piece marked
  // `claim` read are placed: no later piece holds the row.
  bool placesKept(std::int32_t row, std::uint64_t claim) const noexcept {
    return holders_[static_cast<std::size_t>(row)].load(std::memory_order_relaxed) <= claim;
  }
  void placeCells(std::int32_t row, const std::int32_t* columns, const Cell* values, std::size_t count) const noexcept;

  const ZoneIndex& zones_;
  Cell* cells_;
  std::size_t size_;
  bool keepDiagonal_;
  // The mark of the piece that holds each row, the piece's sequence + 1; 0: none yet.
  std::unique_ptr<std::atomic<std::uint64_t>[]> holders_;

  // The calling thread's own: the block the last piece put leaves open.
  std::int32_t openRow_ = -1;
  std::uint64_t openClaim_ = 0;
  ZoneMiss zoneMiss_;
  bool complete_ = true;
};

extern template class MatrixArrayFormat<double>;
extern template class MatrixArrayFormat<float>;

}  // namespace listing2od
