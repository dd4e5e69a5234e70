#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "convert/arrays/table_value.h"
#include "convert/block_sink.h"
#include "convert/number_path.h"
#include "convert/piece_summary.h"
#include "convert/read/piece_format.h"

namespace listing2od {

// The wide table as numbers: a row per block, its origin and its values in
// the order read, the diagonal's cell (the value whose position is the
// origin) NaN, as the table leaves it empty, unless it is kept.
struct WideArrays {
  std::vector<std::int32_t> origins;
  std::vector<std::size_t> rowEnds;  // where each row's values end in `values`
  std::vector<double> values;        // as the table's text reads back (tableValue)

  void clear() noexcept {
    origins.clear();
    rowEnds.clear();
    values.clear();
  }
};

// The rows of the wide table in numbers, each piece's rows appended in
// listing order.
class WideArraysFormat final : public PieceFormat {
public:
  struct Result final : PieceResult {
    WideArrays rows;  // of the blocks begun in the piece; the last may go on in the next
    std::vector<double> continuedValues;  // of the block the piece begins inside
    bool noMemory = false;
  };

  class Sink final : public BlockSink {
  public:
    static constexpr bool kMayStop = true;

    Sink(Result& result, bool continued, bool keepDiagonal, NumberPath numbers) noexcept
        : result_(result), continued_(continued), keepDiagonal_(keepDiagonal), numbers_(numbers) {}

    bool stopped() const noexcept { return result_.noMemory; }
    void beginBlock(std::int32_t origin) noexcept override;
    void entry(std::int64_t position, std::int32_t, const ListingValue& value) noexcept override {
      double cell = tableValue(value, numbers_);
      if (!continued_ && position == origin_ && !keepDiagonal_) cell = kEmpty;
      try {
        (continued_ ? result_.continuedValues : result_.rows.values).push_back(cell);
      } catch (...) {
        result_.noMemory = true;
      }
    }
    void endBlock() noexcept override;

    static constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

  private:
    Result& result_;
    bool continued_;
    bool keepDiagonal_;
    NumberPath numbers_;
    std::int32_t origin_ = 0;
  };

  class Converter {
  public:
    explicit Converter(WideArraysFormat& format) noexcept : format_(format) {}

    template <class Read>
    PieceSummary convert(const PiecePlace& place, Result& result, PieceHandOver&, Read read) noexcept {
      result.rows.clear();
      result.continuedValues.clear();
      result.noMemory = false;
      Sink sink(result, place.start == PieceStart::insideBlock, format_.keepDiagonal_, place.paths.numbers);
      const PieceSummary summary = read(sink);
      // The block the piece ends inside ends where its values do, so far.
      if (summary.endsInsideBlock && summary.lastBlockBeganHere) sink.endBlock();
      return summary;
    }

  private:
    WideArraysFormat& format_;
  };

  // Appends the rows to `output`.
  WideArraysFormat(WideArrays& output, bool keepDiagonal) noexcept : output_(output), keepDiagonal_(keepDiagonal) {}

  PieceCutting cutting() const noexcept override { return {false, false, true}; }
  std::unique_ptr<PieceResult> newResult() const override { return std::make_unique<Result>(); }
  bool put(PieceResult& result, const PiecePlace& place, std::int64_t linesBefore) noexcept override;

  // Returns false when there was no memory for every row: the rows are not whole.
  bool complete() const noexcept { return complete_; }

private:
  WideArrays& output_;
  bool keepDiagonal_;
  bool complete_ = true;
  // The block the last piece put leaves open: its origin and its values so far.
  bool blockOpen_ = false;
  std::int32_t openOrigin_ = 0;
  std::int64_t openEntries_ = 0;
};

}  // namespace listing2od
