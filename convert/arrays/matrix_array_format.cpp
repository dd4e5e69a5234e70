/*
 * Fills the caller's matrix from pieces read on several threads. The sink claims a row with an
 * atomic mark and writes straight into it, or keeps the cells in the piece's result when another
 * piece has the row. put merges the kept cells and must be called in listing order, since it
 * carries the open block from one piece to the next.
 */
#include "convert/arrays/matrix_array_format.h"

#include <algorithm>

namespace listing2od {

// cells_ stays null until a block begins here, so the entries of a continued block go to keep().
template <class Cell>
MatrixArrayFormat<Cell>::Sink::Sink(MatrixArrayFormat& format, Result& result, const PiecePlace& place) noexcept
    : format_(format),
      result_(result),
      numbers_(place.paths.numbers),
      claim_(place.sequence + 1),
      continued_(place.start == PieceStart::insideBlock),
      origin_(place.continuedOrigin),
      row_(continued_ ? format.zones_.find(place.continuedOrigin) : -1) {
  result.keptRows.clear();
  result.keptEnds.clear();
  result.columns.clear();
  result.values.clear();
  result.continuedColumns.clear();
  result.continuedValues.clear();
  result.openRow = -1;
  result.miss = {};
  result.noMemory = false;
}

template <class Cell>
void MatrixArrayFormat<Cell>::Sink::beginBlock(std::int32_t origin) noexcept {
  continued_ = false;
  origin_ = origin;
  row_ = format_.zones_.find(origin);
  cells_ = nullptr;
  result_.openRow = row_;
  if (row_ < 0) {
    missed(origin);
    return;
  }
  std::uint64_t holder = 0;
  std::atomic<std::uint64_t>& held = format_.holders_[static_cast<std::size_t>(row_)];
  // The exchange succeeds only on 0 and otherwise loads the holder's mark into holder. A mark
  // never changes once set.
  if (held.compare_exchange_strong(holder, claim_, std::memory_order_relaxed)) {
    cells_ = format_.row(row_);  // zeros as the caller gave them
  } else if (holder == claim_) {
    cells_ = format_.row(row_);  // a later block of the origin in the same piece replaces the row
    std::fill(cells_, cells_ + format_.size_, Cell{0});
  } else {
    try {
      result_.keptRows.push_back(row_);
      result_.keptEnds.push_back(result_.columns.size());
    } catch (...) {
      result_.noMemory = true;
      // Drops a row pushed without its end, so the two vectors stay the same length; shrinking
      // needs no memory.
      result_.keptRows.resize(result_.keptEnds.size());
      row_ = -1;
    }
  }
}

template <class Cell>
void MatrixArrayFormat<Cell>::Sink::keep(std::int32_t column, Cell cell) noexcept {
  auto& columns = continued_ ? result_.continuedColumns : result_.columns;
  auto& values = continued_ ? result_.continuedValues : result_.values;
  try {
    columns.push_back(column);
    values.push_back(cell);
  } catch (...) {
    result_.noMemory = true;
    columns.resize(values.size());
  }
  // The end moves with each cell, so it is right even when the piece stops before endBlock.
  if (!continued_ && !result_.keptEnds.empty()) result_.keptEnds.back() = result_.columns.size();
}

template <class Cell>
void MatrixArrayFormat<Cell>::Sink::endBlock() noexcept {
  continued_ = false;
  row_ = -1;
  cells_ = nullptr;
  result_.openRow = -1;
}

template <class Cell>
MatrixArrayFormat<Cell>::MatrixArrayFormat(const ZoneIndex& zones, Cell* cells, bool keepDiagonal)
    : zones_(zones),
      cells_(cells),
      size_(zones.size()),
      keepDiagonal_(keepDiagonal),
      holders_(std::make_unique<std::atomic<std::uint64_t>[]>(zones.size())) {}

template <class Cell>
void MatrixArrayFormat<Cell>::placeCells(std::int32_t row, const std::int32_t* columns, const Cell* values,
                                         std::size_t count) const noexcept {
  Cell* const cells = this->row(row);
  for (std::size_t i = 0; i < count; ++i) cells[columns[i]] = values[i];
}

template <class Cell>
bool MatrixArrayFormat<Cell>::put(PieceResult& pieceResult, const PiecePlace& place, std::int64_t linesBefore) noexcept {
  auto& result = static_cast<Result&>(pieceResult);
  const std::uint64_t claim = place.sequence + 1;
  // The end of the block an earlier piece began, then the blocks whose rows
  // other pieces hold, each replacing its row, in listing order.
  if (place.start == PieceStart::insideBlock && openRow_ >= 0 && placesKept(openRow_, openClaim_)) {
    placeCells(openRow_, result.continuedColumns.data(), result.continuedValues.data(), result.continuedColumns.size());
  }
  std::size_t begin = 0;
  // With keptRows {2, 7} and keptEnds {3, 5}, row 2 takes cells 0 to 2 and row 7 cells 3 and 4.
  for (std::size_t i = 0; i < result.keptRows.size(); ++i) {
    const std::int32_t row = result.keptRows[i];
    const std::size_t end = result.keptEnds[i];
    // For sequence 4 the claim is 5: a row with mark 3 is replaced, one with mark 8 is left to
    // that later piece.
    if (placesKept(row, claim)) {
      std::fill(this->row(row), this->row(row) + size_, Cell{0});
      placeCells(row, result.columns.data() + begin, result.values.data() + begin, end - begin);
    }
    begin = end;
  }
  const PieceSummary& summary = result.summary;
  // A piece wholly inside one block takes neither branch, so the open row and its claim pass on to
  // the next piece.
  if (!summary.endsInsideBlock) {
    openRow_ = -1;
  } else if (summary.lastBlockBeganHere) {
    openRow_ = result.openRow;
    openClaim_ = claim;
  }
  if (result.noMemory) complete_ = false;
  if (result.miss.line != 0 && zoneMiss_.line == 0) zoneMiss_ = {result.miss.zone, result.miss.line + linesBefore};
  return zoneMiss_.line == 0 && complete_;
}

template class MatrixArrayFormat<double>;
template class MatrixArrayFormat<float>;

}  // namespace listing2od
