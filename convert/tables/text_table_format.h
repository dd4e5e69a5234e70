#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "convert/piece_summary.h"
#include "convert/read/piece_format.h"
#include "convert/tables/long_table_writer.h"
#include "convert/tables/wide_table_writer.h"
#include "convert/tables/table_output.h"
#include "convert/totals/matrix_totals.h"
#include "convert/totals/totalling_sink.h"

namespace listing2od {

// A text table as the pieces of a listing make it: each piece's text is
// written by a Writer of its thread's own, and put in the table in listing
// order. A writer that writes a block's origin on every row (it has
// continueBlock) is told the origin of a block a piece begins inside; for
// the others, the table's writing empties that block's diagonal cell, which
// only it can tell.
template <class Writer>
class TextTableFormat final : public PieceFormat {
public:
  struct Result final : PieceResult {
    std::string table;
    MatrixTotals totals;  // when totals are asked for
    // The values of the block the piece begins inside, when its origin is not known there.
    std::vector<double> continuedValues;
  };

  class Converter {
  public:
    explicit Converter(TextTableFormat& format) noexcept : format_(format) {}

    template <class Read>
    PieceSummary convert(const PiecePlace& place, Result& result, PieceHandOver&, Read read) noexcept {
      const NumberPath numbers = place.paths.numbers;
      const bool keepDiagonal = format_.keepDiagonal_;
      // The whole listing goes straight to the table, counting its rows as
      // they go; a piece's text waits in its result for its turn.
      if (!place.whole) result.table.clear();
      Writer& writer = place.whole ? writer_.emplace(format_.output_, numbers, keepDiagonal)
                                   : writer_.emplace(result.table, numbers, keepDiagonal);
      if (place.whole) writer.reportTo(place.progress);
      const bool continued = place.start == PieceStart::insideBlock;
      if constexpr (kWritesHead) {
        if (place.start == PieceStart::header) writer.writeHead();
      }
      if constexpr (kKnowsOrigin) {
        if (continued) writer.continueBlock(place.continuedOrigin);
      }
      PieceSummary summary;
      if (format_.totals_ != nullptr) {
        MatrixTotals& totals = place.whole ? *format_.totals_ : (result.totals = MatrixTotals());
        result.continuedValues.clear();
        TotallingSink sink(writer, totals, continued && !kKnowsOrigin ? &result.continuedValues : nullptr, numbers);
        if (continued && kKnowsOrigin) sink.continueBlock(place.continuedOrigin);
        summary = read(sink);
      } else {
        summary = read(writer);
      }
      const std::error_code error = writer.flush();
      if (place.whole) format_.wholeError_ = error;
      else result.rows = writer.rows();
      return summary;
    }

  private:
    TextTableFormat& format_;
    std::optional<Writer> writer_;
  };

  // Writes the table into `output`, with the diagonal's values where
  // `keepDiagonal`, and adds up its totals into `totals`, if given.
  TextTableFormat(TableOutput& output, bool keepDiagonal, MatrixTotals* totals = nullptr) noexcept
      : output_(output), keepDiagonal_(keepDiagonal), totals_(totals) {}

  PieceCutting cutting() const noexcept override { return {kKnowsOrigin, false, true}; }
  std::unique_ptr<PieceResult> newResult() const override { return std::make_unique<Result>(); }
  bool put(PieceResult& result, const PiecePlace& place, std::int64_t linesBefore) noexcept override;

  // Returns the first error in writing the table, if any.
  std::error_code writeError() const noexcept { return wholeError_ ? wholeError_ : output_.error(); }

private:
  static constexpr bool kKnowsOrigin = requires(Writer& writer) { writer.continueBlock(std::int32_t{}); };
  static constexpr bool kWritesHead = requires(Writer& writer) { writer.writeHead(); };

  TableOutput& output_;
  bool keepDiagonal_;
  MatrixTotals* totals_;
  std::error_code wholeError_;
  // The block that the last piece put leaves open, where it began: its
  // origin and the entries read so far.
  bool blockOpen_ = false;
  std::int32_t openOrigin_ = 0;
  std::int64_t openEntries_ = 0;
};

using WideTableFormat = TextTableFormat<WideTableWriter>;
using LongTableFormat = TextTableFormat<LongTableWriter>;

extern template class TextTableFormat<WideTableWriter>;
extern template class TextTableFormat<LongTableWriter>;

}  // namespace listing2od
