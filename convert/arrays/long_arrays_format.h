#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/arrays/table_value.h"
#include "convert/block_sink.h"
#include "convert/number_path.h"
#include "convert/piece_summary.h"
#include "convert/read/piece_format.h"

namespace listing2od {

// The long table as three columns: a row per entry, in listing order.
struct LongArrays {
  std::vector<std::int32_t> origins;
  std::vector<std::int32_t> destinations;
  std::vector<double> values;  // as the table's text reads back (tableValue)

  void clear() noexcept {
    origins.clear();
    destinations.clear();
    values.clear();
  }
};

// The rows of the long table (LongTableWriter's: no row where the
// destination is the origin unless the diagonal is kept) in columns of
// numbers, each piece's rows appended in listing order.
class LongArraysFormat final : public PieceFormat {
public:
  struct Result final : PieceResult {
    LongArrays rows;
    bool noMemory = false;
  };

  class Sink final : public BlockSink {
  public:
    static constexpr bool kReadsDestinations = true;
    static constexpr bool kMayStop = true;

    Sink(Result& result, std::int32_t origin, bool keepDiagonal, NumberPath numbers) noexcept
        : result_(result), origin_(origin), keepDiagonal_(keepDiagonal), numbers_(numbers) {}

    bool stopped() const noexcept { return result_.noMemory; }
    void beginBlock(std::int32_t origin) noexcept override { origin_ = origin; }
    void entry(std::int64_t, std::int32_t destination, const ListingValue& value) noexcept override {
      if (destination == origin_ && !keepDiagonal_) return;
      LongArrays& rows = result_.rows;
      try {
        rows.values.push_back(tableValue(value, numbers_));
        rows.origins.push_back(origin_);
        rows.destinations.push_back(destination);
      } catch (...) {
        result_.noMemory = true;
      }
    }
    void endBlock() noexcept override {}

  private:
    Result& result_;
    std::int32_t origin_;
    bool keepDiagonal_;
    NumberPath numbers_;
  };

  class Converter {
  public:
    explicit Converter(LongArraysFormat& format) noexcept : format_(format) {}

    template <class Read>
    PieceSummary convert(const PiecePlace& place, Result& result, PieceHandOver&, Read read) noexcept {
      result.rows.clear();
      result.noMemory = false;
      Sink sink(result, place.continuedOrigin, format_.keepDiagonal_, place.paths.numbers);
      return read(sink);
    }

  private:
    LongArraysFormat& format_;
  };

  // Appends the rows to `output`.
  LongArraysFormat(LongArrays& output, bool keepDiagonal) noexcept : output_(output), keepDiagonal_(keepDiagonal) {}

  PieceCutting cutting() const noexcept override { return {true, false, true}; }
  std::unique_ptr<PieceResult> newResult() const override { return std::make_unique<Result>(); }
  bool put(PieceResult& result, const PiecePlace& place, std::int64_t linesBefore) noexcept override;

  // Returns false when there was no memory for every row: the columns are not whole.
  bool complete() const noexcept { return complete_; }

private:
  LongArrays& output_;
  bool keepDiagonal_;
  bool complete_ = true;
};

}  // namespace listing2od
