/*
 * Moves each piece's rows to the end of the caller's columns, until memory first runs out in a
 * sink or here.
 */
#include "convert/arrays/long_arrays_format.h"

namespace listing2od {
namespace {

template <class T>
bool append(std::vector<T>& to, const std::vector<T>& rows) noexcept {
  try {
    to.insert(to.end(), rows.begin(), rows.end());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool LongArraysFormat::put(PieceResult& pieceResult, const PiecePlace&, std::int64_t) noexcept {
  const auto& result = static_cast<const Result&>(pieceResult);
  const LongArrays& rows = result.rows;
  // The first append that fails skips the rest, and complete_ then stays false, so later calls
  // append nothing.
  complete_ = complete_ && !result.noMemory && append(output_.origins, rows.origins) &&
              append(output_.destinations, rows.destinations) && append(output_.values, rows.values);
  return complete_;
}

}  // namespace listing2od
