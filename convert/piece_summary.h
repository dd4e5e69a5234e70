#pragma once

#include <cstdint>

#include "convert/listing_status.h"

namespace listing2od {

// Where the reading of a piece of a listing begins: at the listing's first
// byte, at an origin line, or inside a block that an earlier piece began.
enum class PieceStart { header, originLine, insideBlock };

// What the reading of one piece tells the conversion of the pieces after it.
struct PieceSummary {
  ListingStatus status;
  std::int64_t lines = 0;  // lines read; a too-long status counts them from the piece's start
  std::int64_t blocks = 0;   // blocks begun in the piece
  std::int64_t entries = 0;  // entries read in the piece, counted as their blocks end or the piece does
  // insideBlock: the entries of the continued block read in this piece, and
  // whether its empty line (or a too-long line) ended it here.
  std::int64_t continuedEntries = 0;
  bool continuedBlockEnded = false;
  // The piece ends inside a block, which the next piece continues. When that
  // block began in this piece, its origin and the entries read so far.
  bool endsInsideBlock = false;
  bool lastBlockBeganHere = false;
  std::int32_t lastOrigin = 0;
  std::int64_t lastEntries = 0;
};

}  // namespace listing2od
