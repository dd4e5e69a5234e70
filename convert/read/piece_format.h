#pragma once

#include <cstdint>
#include <memory>

#include "convert/conversion_progress.h"
#include "convert/piece_summary.h"
#include "convert/read/fast_paths.h"

namespace listing2od {

// Where a piece stands in the listing, as it was cut, and how to read it.
struct PiecePlace {
  PieceStart start = PieceStart::header;
  std::int32_t continuedOrigin = 0;  // of the block it begins inside, where the format asks for it
  bool last = false;  // the piece ends the listing, or the conversion stops in it
  // The piece is the whole listing, read as it streams on the calling
  // thread: the format writes straight to its output and counts its rows
  // into `progress`, if given.
  bool whole = false;
  ConversionProgress* progress = nullptr;
  FastPaths paths;
  std::uint64_t sequence = 0;  // the piece's place among the pieces, counted from 0 in listing order
};

// What a format makes of one piece, on its way from the thread that read it
// to the calling thread, which puts it in the output in listing order.
struct PieceResult {
  virtual ~PieceResult() = default;

  PieceSummary summary;
  std::int64_t rows = 0;  // table rows it holds, counted into the progress as it is put
};

// Lets the converter of a piece hand on what the piece holds so far while
// it goes on reading it.
class PieceHandOver {
public:
  // Waits until the format's takeHeld() has taken what the piece holds, in
  // listing order, or dropHeld() has dropped it, the conversion having ended.
  virtual void handOver() noexcept = 0;

protected:
  ~PieceHandOver() = default;
};

// How a format wants the listing cut.
struct PieceCutting {
  // A piece that begins inside a block is told the block's origin.
  bool needsOrigin = false;
  // Where a block is open at the cut, cut before its origin line instead,
  // when the piece keeps most of its bytes: a block is then read by one thread.
  bool beforeOpenBlock = false;
  // Pieces grow as a long listing goes on (see the frame).
  bool grows = true;
};

// What a format supplies to the frame that reads a listing in pieces, beside
// its Converter: a class `Format::Converter`, constructed from the format,
// one per thread, with
//   PieceSummary convert(const PiecePlace&, Format::Result&, PieceHandOver&, Read read)
// which converts a piece given read(sink), which reads it into a BlockSink
// and returns its summary; and optionally `void finish() noexcept`, called
// under the frame's lock once its thread has converted its last piece.
class PieceFormat {
public:
  // Returns how the listing is to be cut.
  virtual PieceCutting cutting() const noexcept = 0;
  // Returns a result to convert pieces into, again and again.
  virtual std::unique_ptr<PieceResult> newResult() const = 0;
  // Puts a converted piece in the output, on the calling thread, in listing
  // order; `linesBefore` counts the listing's lines before the piece.
  // Returns false when the conversion ends with this piece.
  virtual bool put(PieceResult& result, const PiecePlace& place, std::int64_t linesBefore) noexcept = 0;
  // Takes what a piece still being read has handed over, in listing order.
  virtual void takeHeld(PieceResult&, const PiecePlace&) noexcept {}
  // Drops what a piece handed over once the conversion has ended.
  virtual void dropHeld(PieceResult&) noexcept {}

protected:
  ~PieceFormat() = default;
};

}  // namespace listing2od
