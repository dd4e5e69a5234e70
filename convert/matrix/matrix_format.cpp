#include "convert/matrix/matrix_format.h"

#include <algorithm>

namespace listing2od {

MatrixFormat::MatrixFormat(const ZoneIndex& zones, const RowEncoder& encoder, MatrixOutput& output, bool keepDiagonal,
                           bool stopsAtMiss, MatrixTotals* totals) noexcept
    : zones_(zones),
      encoder_(encoder),
      output_(output),
      keepDiagonal_(keepDiagonal),
      stopsAtMiss_(stopsAtMiss),
      totals_(totals) {
  try {
    openCells_.assign(zones.size(), 0.0);
  } catch (...) {
    encoded_ = false;  // no memory for a row
  }
}

std::size_t MatrixFormat::pieceSize(std::size_t zones, std::size_t smallest) noexcept {
  // A block lists up to a zone's entry in some 16 bytes: four of them.
  constexpr std::size_t kLargest = 16 * 1024 * 1024;
  return std::max(std::min(zones, kLargest / 64) * 64, smallest);
}

bool MatrixFormat::put(PieceResult& pieceResult, const PiecePlace& place, std::int64_t linesBefore) noexcept {
  auto& result = static_cast<Result&>(pieceResult);
  const PieceSummary& summary = result.summary;
  MatrixPiece& rows = result.matrix;
  if (totals_ != nullptr && !place.whole) totals_->add(result.totals);
  placeContinuedRow(result, place, summary.continuedBlockEnded);
  if (!rows.encoded) encoded_ = false;
  takeRows(result, place, rows.rows.size());
  if (summary.endsInsideBlock && summary.lastBlockBeganHere) {
    rowOpen_ = true;
    openRow_ = rows.openRow;
    if (openRow_ >= 0) openCells_.swap(rows.openCells);
  }
  if (zoneMiss_.line == 0 && rows.miss.line != 0) zoneMiss_ = {rows.miss.zone, rows.miss.line + linesBefore};
  return !(stopsAtMiss_ && zoneMiss_.line != 0);
}

void MatrixFormat::takeHeld(PieceResult& result, const PiecePlace& place) noexcept {
  auto& matrix = static_cast<Result&>(result);
  takeRows(matrix, place, matrix.heldRows);
}

void MatrixFormat::dropHeld(PieceResult& result) noexcept {
  auto& matrix = static_cast<Result&>(result);
  matrix.matrix.dropRows(matrix.heldRows);
}

void MatrixFormat::takeRows(Result& result, const PiecePlace& place, std::size_t count) noexcept {
  // The row of the block the piece continues goes first. A piece still read
  // holds rows only of blocks begun after that block ended.
  placeContinuedRow(result, place, true);
  MatrixPiece& rows = result.matrix;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    writeRow(rows.rows[i], rows.chunks.data() + begin, rows.chunkEnds[i] - begin);
    begin = rows.chunkEnds[i];
  }
  rows.dropRows(count);
}

void MatrixFormat::placeContinuedRow(Result& result, const PiecePlace& place, bool ended) noexcept {
  if (result.continuedPlaced) return;
  result.continuedPlaced = true;
  MatrixPiece& rows = result.matrix;
  if (place.start != PieceStart::insideBlock || !rowOpen_) return;
  if (openRow_ >= 0) {
    for (std::size_t i = 0; i < rows.continuedColumns.size(); ++i) {
      openCells_[static_cast<std::size_t>(rows.continuedColumns[i])] = rows.continuedValues[i];
    }
  }
  if (!ended) return;
  rowOpen_ = false;
  if (openRow_ < 0) return;
  // A row that spans pieces is encoded here, where all of it is known.
  chunk_.clear();
  if (encoder_.encode(openCells_.data(), openCells_.size(), scratch_, chunk_)) {
    writeRow(openRow_, chunk_.data(), chunk_.size());
  } else {
    encoded_ = false;
  }
}

void MatrixFormat::writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept {
  // After a zone outside the matrix, or an error, the matrix is not kept: rows are only read.
  if (zoneMiss_.line == 0 && encoded_) output_.writeRow(row, bytes, size);
}

}  // namespace listing2od
