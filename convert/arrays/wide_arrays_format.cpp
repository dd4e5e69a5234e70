/*
 * Gathers each piece's blocks as rows that end at offsets into one run of values, then joins the
 * pieces in put. Calls to put must follow listing order, because a row cut by a piece's end is
 * finished from the next piece's continuedValues.
 */
#include "convert/arrays/wide_arrays_format.h"

namespace listing2od {

void WideArraysFormat::Sink::beginBlock(std::int32_t origin) noexcept {
  continued_ = false;
  origin_ = origin;
  try {
    result_.rows.origins.push_back(origin);
    // The row starts out empty; endBlock moves its end past the values read.
    result_.rows.rowEnds.push_back(result_.rows.values.size());
  } catch (...) {
    result_.noMemory = true;
    result_.rows.origins.resize(result_.rows.rowEnds.size());
  }
}

void WideArraysFormat::Sink::endBlock() noexcept {
  if (continued_) {
    continued_ = false;
    return;
  }
  if (!result_.rows.rowEnds.empty()) result_.rows.rowEnds.back() = result_.rows.values.size();
}

bool WideArraysFormat::put(PieceResult& pieceResult, const PiecePlace& place, std::int64_t) noexcept {
  auto& result = static_cast<Result&>(pieceResult);
  const PieceSummary& summary = result.summary;
  if (!complete_ || result.noMemory) {
    complete_ = false;
    return false;
  }
  try {
    // The values of the block an earlier piece began go on its row, the
    // last one, with its diagonal cell emptied here, where its position is known.
    if (place.start == PieceStart::insideBlock && blockOpen_) {
      const std::size_t first = output_.values.size();
      output_.values.insert(output_.values.end(), result.continuedValues.begin(), result.continuedValues.end());
      // With origin 7 and 5 values already on the row, the diagonal is the second continued value;
      // a result below 1 means an earlier piece held it.
      const std::int64_t diagonal = std::int64_t{openOrigin_} - openEntries_;
      if (!keepDiagonal_ && diagonal >= 1 && diagonal <= static_cast<std::int64_t>(result.continuedValues.size())) {
        output_.values[first + static_cast<std::size_t>(diagonal - 1)] = Sink::kEmpty;
      }
      output_.rowEnds.back() = output_.values.size();
      // When the block goes on, the count grows so that the next piece's positions still start
      // from the row's first value.
      if (summary.continuedBlockEnded) blockOpen_ = false;
      else openEntries_ += static_cast<std::int64_t>(result.continuedValues.size());
    }
    const std::size_t before = output_.values.size();
    output_.values.insert(output_.values.end(), result.rows.values.begin(), result.rows.values.end());
    output_.origins.insert(output_.origins.end(), result.rows.origins.begin(), result.rows.origins.end());
    // Ends count from the piece's own values: with 10 values before, ends 4 and 9 become 14 and
    // 19.
    for (const std::size_t end : result.rows.rowEnds) output_.rowEnds.push_back(before + end);
  } catch (...) {
    complete_ = false;
    return false;
  }
  if (summary.endsInsideBlock && summary.lastBlockBeganHere) {
    blockOpen_ = true;
    openOrigin_ = summary.lastOrigin;
    openEntries_ = summary.lastEntries;
  }
  return true;
}

}  // namespace listing2od
