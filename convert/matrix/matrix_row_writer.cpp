/*
 * Collects the entries of a listing block in one dense row and encodes that row when the block
 * ends. Calls run beginBlock, entries, endBlock, and a piece wraps them between startPiece and
 * endPiece. A finished row goes to the output if one was set, otherwise onto the current piece. A
 * block cut by a piece boundary stays unencoded: its start leaves as openCells, its rest as
 * continued columns and values.
 */
#include "convert/matrix/matrix_row_writer.h"

#include <algorithm>

namespace listing2od {

void MatrixPiece::clear() noexcept {
  rows.clear();
  chunkEnds.clear();
  chunks.clear();
  continuedColumns.clear();
  continuedValues.clear();
  openRow = -1;
  miss = {};
  encoded = true;
}

// The ends are offsets into chunks, so those that remain move down by the bytes erased: with ends
// 10, 25 and 45, dropping two rows erases 25 bytes and leaves one end, 20. The count must not
// exceed the rows held.
void MatrixPiece::dropRows(std::size_t count) noexcept {
  const std::size_t bytes = count == 0 ? 0 : chunkEnds[count - 1];
  chunks.erase(0, bytes);
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
  chunkEnds.erase(chunkEnds.begin(), chunkEnds.begin() + static_cast<std::ptrdiff_t>(count));
  for (std::size_t& end : chunkEnds) end -= bytes;
}

namespace {

// A piece of a matrix's listing holds about four rows of dense blocks (see
// MatrixFormat::pieceSize); those never need to be handed on early.
constexpr std::size_t kDenseRowsHeld = 5;
constexpr std::size_t kLeastBytesHeld = std::size_t{1} << 20;

}  // namespace

std::size_t MatrixRowWriter::heldBytesFor(std::size_t zones) noexcept {
  // 1,000 zones need 40,000 bytes, so the floor of 1,048,576 holds; 30,000 zones need 1,200,000,
  // which replaces it.
  return std::max(kLeastBytesHeld, kDenseRowsHeld * zones * sizeof(double));
}

MatrixRowWriter::MatrixRowWriter(const ZoneIndex& zones, const RowEncoder& encoder, bool keepDiagonal,
                                 std::size_t heldBytes, NumberPath numbers)
    : zones_(zones),
      encoder_(encoder),
      keepDiagonal_(keepDiagonal),
      numbers_(numbers),
      heldBytes_(heldBytes != 0 ? heldBytes : heldBytesFor(zones.size())),
      cells_(zones.size()) {}

void MatrixRowWriter::startPiece(MatrixPiece& piece, PieceStart start, std::int32_t continuedOrigin,
                                 PieceRowTaker& taker) noexcept {
  piece.clear();
  piece_ = &piece;
  taker_ = &taker;
  miss_ = {};
  encoded_ = true;
  line_ = 0;
  continued_ = start == PieceStart::insideBlock;
  origin_ = continuedOrigin;
  row_ = continued_ ? zones_.find(continuedOrigin) : -1;
}

void MatrixRowWriter::endPiece(const PieceSummary& summary) {
  if (summary.endsInsideBlock && summary.lastBlockBeganHere) {
    piece_->openRow = row_;
    // Cells are copied for a known origin alone, and clear() leaves openCells as they were, so
    // they mean something only while openRow is not negative.
    if (row_ >= 0) piece_->openCells.assign(cells_.begin(), cells_.end());
  }
  piece_->miss = miss_;
  piece_->encoded = encoded_;
}

void MatrixRowWriter::beginBlock(std::int32_t origin) noexcept {
  continued_ = false;
  origin_ = origin;
  row_ = zones_.find(origin);
  if (row_ < 0) missed(origin);
  std::fill(cells_.begin(), cells_.end(), 0.0);
}

void MatrixRowWriter::continuedEntry(std::int32_t column, const ListingValue& value) noexcept {
  // Only the calling thread has the cells of the block begun before.
  piece_->continuedColumns.push_back(column);
  piece_->continuedValues.push_back(value.number(numbers_));
}

void MatrixRowWriter::endBlock() noexcept {
  // The entries of a continued block went to the piece, not to cells_, so there is no row to
  // encode.
  if (continued_) {
    continued_ = false;
    return;
  }
  if (row_ < 0) return;
  if (output_ != nullptr) {
    if (miss_.line != 0) return;  // the matrix will not be kept
    chunk_.clear();
    if (!encoder_.encode(cells_.data(), cells_.size(), scratch_, chunk_)) {
      encoded_ = false;
      return;
    }
    output_->writeRow(row_, chunk_.data(), chunk_.size());
  } else if (piece_ != nullptr) {
    const std::size_t before = piece_->chunks.size();
    if (!encoder_.encode(cells_.data(), cells_.size(), scratch_, piece_->chunks)) {
      piece_->chunks.resize(before);
      encoded_ = false;
      return;
    }
    try {
      piece_->rows.push_back(row_);
      piece_->chunkEnds.push_back(piece_->chunks.size());
    } catch (...) {
      piece_->chunks.resize(before);
      // If the second push_back threw, rows is one longer than chunkEnds; cutting it back keeps
      // the two parallel.
      piece_->rows.resize(piece_->chunkEnds.size());
      encoded_ = false;
      return;
    }
    // Past its share of bytes the piece hands on the rows before this one.
    if (piece_->chunks.size() > heldBytes_ && piece_->rows.size() > 1) taker_->takeRows(*piece_, piece_->rows.size() - 1);
  }
}

}  // namespace listing2od
