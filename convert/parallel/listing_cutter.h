#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "convert/conversion_progress.h"
#include "convert/piece_summary.h"
#include "convert/read/line_scan.h"
#include "convert/read/listing_reader.h"
#include "convert/read/piece_format.h"

namespace listing2od {

// Reads a listing in order, one piece at a time, and finds where each piece
// is cut: after a line end, as a format's cutting asks. Nothing is read past
// where the reading of the whole listing on one thread stops: a Ctrl-Z, or
// a line over its limit. Used by one thread at a time.
class ListingCutter {
public:
  // A line that runs this far without a line end is over the limit of every
  // line, so the conversion stops in it, whatever follows.
  static constexpr std::size_t kLongLine = ListingReader::kLineLimit + 2;

  struct Cut {
    bool needsMore = false;  // no cut is possible yet: read more bytes
    bool last = false;       // the piece takes the rest of what is read
    std::size_t at = 0;
    PieceStart next = PieceStart::originLine;
    std::int32_t nextOrigin = 0;  // of the block the next piece begins inside, where the format needs it
  };

  // Reads from an open file, which stays the caller's to close, or else from
  // memory, which must outlive the cutter; looks through bytes as `scan` says.
  ListingCutter(std::FILE* file, std::string_view memory, LineScan scan) noexcept
      : file_(file), memory_(memory), scan_(scan) {}

  // Counts the bytes read into `progress`, which must outlive the cutter.
  void reportTo(ConversionProgress* progress) noexcept { progress_ = progress; }

  // Begins a piece, which holds the unfinished line after the last cut.
  void beginPiece() noexcept { maybeOverLong_ = false; }
  // Reads on into the piece [bytes, bytes + size) until it holds `until`
  // bytes or the input has ended; the piece begins at a line's start.
  void read(char* bytes, std::size_t& size, std::size_t until) noexcept;
  // Finds where to cut the piece [first, first + size), which begins at
  // `start`, inside a block of origin `originBefore` if it begins inside one.
  Cut findCut(const char* first, std::size_t size, PieceStart start, std::int32_t originBefore,
              const PieceCutting& cutting, std::size_t pieceSize) const noexcept;

  // Returns true once nothing more is to be read.
  bool inputEnded() const noexcept { return inputEnded_; }
  // Returns the system's reason for the read that failed, if one did.
  const std::error_code& readError() const noexcept { return readError_; }

private:
  std::FILE* file_;
  std::string_view memory_;
  LineScan scan_;
  ConversionProgress* progress_ = nullptr;
  bool inputEnded_ = false;
  std::error_code readError_;
  bool maybeOverLong_ = false;  // a line of the piece being read may be over its limit
};

}  // namespace listing2od
