#pragma once

namespace listing2od {

// Chooses how values are read and written. Both paths give the same bytes;
// general exists as the reference that the fast path is checked against.
enum class NumberPath {
  fast,     // exact shortcuts where they are provably exact, general otherwise
  general,  // always std::from_chars and std::to_chars
};

}  // namespace listing2od
