#include "convert/tables/text_table_format.h"

#include <string_view>

namespace listing2od {

template <class Writer>
bool TextTableFormat<Writer>::put(PieceResult& pieceResult, const PiecePlace& place, std::int64_t) noexcept {
  if (place.whole) return true;  // written as it was read
  auto& result = static_cast<Result&>(pieceResult);
  const PieceSummary& summary = result.summary;
  const std::string_view text = result.table;
  std::string_view diagonalCell;  // of the continued block, in `text`, if any
  // A block begun before, of an origin the piece did not know: its diagonal
  // cell is emptied here, or only counted in the totals.
  if constexpr (!kKnowsOrigin) {
    if ((!keepDiagonal_ || totals_ != nullptr) && place.start == PieceStart::insideBlock && blockOpen_) {
      // The cell whose position in the block equals its origin, counted in this piece.
      const std::int64_t diagonal = std::int64_t{openOrigin_} - openEntries_;
      if (diagonal >= 1 && diagonal <= summary.continuedEntries) {
        diagonalCell = Writer::cellText(text, diagonal);
        if (totals_ != nullptr) {
          totals_->diagonal.add(result.continuedValues[static_cast<std::size_t>(diagonal - 1)]);
          if (!keepDiagonal_) {
            totals_->table.subtract(readWrittenValue(diagonalCell.data(), diagonalCell.data() + diagonalCell.size()));
          }
        }
        if (keepDiagonal_) diagonalCell = {};
      }
      if (summary.continuedBlockEnded) blockOpen_ = false;
      else openEntries_ += summary.continuedEntries;
    }
  }
  if (totals_ != nullptr) totals_->add(result.totals);
  if (diagonalCell.data() == nullptr) {
    output_.write(text.data(), text.size());
  } else {
    const auto skipFrom = static_cast<std::size_t>(diagonalCell.data() - text.data());
    const std::size_t skipTo = skipFrom + diagonalCell.size();
    output_.write(text.data(), skipFrom);
    output_.write(text.data() + skipTo, text.size() - skipTo);
  }
  if (summary.endsInsideBlock && summary.lastBlockBeganHere) {
    blockOpen_ = true;
    openOrigin_ = summary.lastOrigin;
    openEntries_ = summary.lastEntries;
  }
  return true;
}

template class TextTableFormat<WideTableWriter>;
template class TextTableFormat<LongTableWriter>;

}  // namespace listing2od
