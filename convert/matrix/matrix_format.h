#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/block_sink.h"
#include "convert/matrix/matrix_output.h"
#include "convert/matrix/matrix_row_writer.h"
#include "convert/matrix/zone_index.h"
#include "convert/piece_summary.h"
#include "convert/read/piece_format.h"
#include "convert/totals/matrix_totals.h"
#include "convert/totals/totalling_sink.h"

namespace listing2od {

// A matrix as the pieces of a listing fill it: each piece's rows are placed
// and encoded by a MatrixRowWriter of its thread's own, and handed to the
// output in listing order; the row of a block that spans pieces is put
// together and encoded here. Pieces are cut before a block's origin line
// where they can be, so that few rows span pieces.
class MatrixFormat final : public PieceFormat {
public:
  struct Result final : PieceResult {
    MatrixPiece matrix;
    MatrixTotals totals;  // when totals are asked for
    std::size_t heldRows = 0;  // the first rows handed over while the piece is read
    bool continuedPlaced = false;  // the row of the block it continues has been placed
  };

  class Converter final : PieceRowTaker {
  public:
    explicit Converter(MatrixFormat& format) noexcept : format_(format) {}

    template <class Read>
    PieceSummary convert(const PiecePlace& place, Result& result, PieceHandOver& handOver, Read read) noexcept {
      if (!writer_) {
        try {
          writer_.emplace(format_.zones_, format_.encoder_, format_.keepDiagonal_,
                          place.whole ? 0 : format_.heldRowBytes_, place.paths.numbers);
        } catch (...) {
          // No memory for a row: the piece is only read, and the matrix is lost.
          result.matrix.clear();
          result.matrix.encoded = false;
          Skipping skipping;
          return read(skipping);
        }
      }
      MatrixRowWriter& writer = *writer_;
      writer.stopAtMiss(format_.stopsAtMiss_);
      if (place.whole) {
        writer.writeTo(format_.output_);
        const PieceSummary summary = readTotalled(writer, format_.totals_, place, read);
        result.matrix.miss = writer.miss();
        result.matrix.encoded = writer.encoded();
        return summary;
      }
      result_ = &result;
      handOver_ = &handOver;
      result.continuedPlaced = false;
      result.heldRows = 0;
      writer.startPiece(result.matrix, place.start, place.continuedOrigin, *this);
      if (format_.totals_ != nullptr) result.totals = MatrixTotals();
      const PieceSummary summary = readTotalled(writer, format_.totals_ != nullptr ? &result.totals : nullptr, place, read);
      writer.endPiece(summary);
      return summary;
    }

  private:
    // Reads nothing into a matrix.
    struct Skipping final : BlockSink {
      void beginBlock(std::int32_t) noexcept override {}
      void entry(std::int64_t, std::int32_t, const ListingValue&) noexcept override {}
      void endBlock() noexcept override {}
    };

    template <class Read>
    static PieceSummary readTotalled(MatrixRowWriter& writer, MatrixTotals* totals, const PiecePlace& place,
                                     Read& read) noexcept {
      if (totals == nullptr) return read(writer);
      TotallingSink sink(writer, *totals, nullptr, place.paths.numbers);
      if (place.start == PieceStart::insideBlock) sink.continueBlock(place.continuedOrigin);
      return read(sink);
    }

    void takeRows(MatrixPiece&, std::size_t count) noexcept override {
      result_->heldRows = count;
      handOver_->handOver();
    }

    MatrixFormat& format_;
    std::optional<MatrixRowWriter> writer_;
    Result* result_ = nullptr;  // the piece being read, and where it hands its rows
    PieceHandOver* handOver_ = nullptr;
  };

  // Places the listing's values in the rows of a matrix of `zones`, each row
  // encoded by `encoder` and handed to `output` in listing order, as
  // MatrixRowWriter does; adds up the totals into `totals`, if given. With
  // `stopsAtMiss` the conversion ends at the first zone outside the matrix.
  MatrixFormat(const ZoneIndex& zones, const RowEncoder& encoder, MatrixOutput& output, bool keepDiagonal,
               bool stopsAtMiss = false, MatrixTotals* totals = nullptr) noexcept;

  // Returns the size of pieces that hold a few rows of a matrix of this many
  // zones, so that most rows are converted by one worker; `smallest` at least.
  static std::size_t pieceSize(std::size_t zones, std::size_t smallest) noexcept;

  // Hands a piece's rows on while it is read once they hold this many bytes
  // (see MatrixRowWriter); tests choose few.
  void holdRowBytes(std::size_t bytes) noexcept { heldRowBytes_ = bytes; }

  // Pieces grow as a long listing goes on, so that the reading, one piece
  // at a time, is handed between threads less often; the rows a piece holds
  // are bounded by the hand-over, not by its size.
  PieceCutting cutting() const noexcept override { return {true, true, true}; }
  std::unique_ptr<PieceResult> newResult() const override { return std::make_unique<Result>(); }
  bool put(PieceResult& result, const PiecePlace& place, std::int64_t linesBefore) noexcept override;
  void takeHeld(PieceResult& result, const PiecePlace& place) noexcept override;
  void dropHeld(PieceResult& result) noexcept override;

  // Returns the first origin or destination outside the matrix's zones.
  const ZoneMiss& zoneMiss() const noexcept { return zoneMiss_; }
  // Returns false when a row could not be encoded for want of memory.
  bool encoded() const noexcept { return encoded_; }

private:
  // Hands on the first `count` rows of a piece, after the row of the block it continues.
  void takeRows(Result& result, const PiecePlace& place, std::size_t count) noexcept;
  // Places the row of the block a piece continues, once, and writes it
  // when the block has `ended` in the piece.
  void placeContinuedRow(Result& result, const PiecePlace& place, bool ended) noexcept;
  void writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept;

  const ZoneIndex& zones_;
  const RowEncoder& encoder_;
  MatrixOutput& output_;
  bool keepDiagonal_;
  bool stopsAtMiss_;
  MatrixTotals* totals_;
  std::size_t heldRowBytes_ = 0;

  // The calling thread's own: the block the last piece put leaves open, with
  // its row (-1: none) and its cells.
  bool rowOpen_ = false;
  std::int32_t openRow_ = -1;
  std::vector<double> openCells_;
  std::string scratch_;
  std::string chunk_;
  ZoneMiss zoneMiss_;
  bool encoded_ = true;
};

}  // namespace listing2od
