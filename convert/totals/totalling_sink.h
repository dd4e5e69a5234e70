#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/block_sink.h"
#include "convert/number_path.h"
#include "convert/totals/matrix_totals.h"

namespace listing2od {

// Passes the events on to a table writer and adds up what was read and what
// the writer wrote into MatrixTotals. The writer tells which entries are on
// the diagonal and where in its text the value of an entry stands.
template <class Writer>
class TotallingSink final : public BlockSink {
public:
  static constexpr bool kReadsDestinations = Writer::kReadsDestinations;
  static constexpr bool kTracksLines = Writer::kTracksLines;
  static constexpr bool kMayStop = Writer::kMayStop;

  // continuedValues, if given, gets the value of every entry of a block
  // begun before the writer's text, whose origin is not known here. Values
  // are converted on the `numbers` path.
  TotallingSink(Writer& writer, MatrixTotals& totals, std::vector<double>* continuedValues = nullptr,
                NumberPath numbers = NumberPath::fast) noexcept
      : writer_(writer), totals_(totals), continuedValues_(continuedValues), numbers_(numbers) {}

  // Reads the entries that follow as those of a block begun before, of this origin.
  void continueBlock(std::int32_t origin) noexcept {
    origin_ = origin;
    continuedValues_ = nullptr;
  }

  void beginBlock(std::int32_t origin) noexcept override {
    ++totals_.blocks;
    origin_ = origin;
    continuedValues_ = nullptr;
    writer_.beginBlock(origin);
  }
  void entry(std::int64_t position, std::int32_t destination, const ListingValue& value) noexcept override {
    const Decimal decimal = value.decimal();
    const double number = numbers_ == NumberPath::fast ? value.number(decimal) : value.number(numbers_);
    ++totals_.entries;
    totals_.zeros += number == 0;
    totals_.values.add(number);
    if (Writer::onDiagonal(origin_, position, destination)) totals_.diagonal.add(number);
    if constexpr (requires { Writer::valueText(nullptr, nullptr); }) {
      const char* before = writer_.textEnd();
      writer_.entry(position, destination, value);
      const char* after = writer_.textEnd();
      if (after < before) before = writer_.textBegin();  // the writer handed its text on first
      const std::string_view cell = Writer::valueText(before, after);
      if (!cell.empty()) {
        // A value of at most six significant digits is written as those
        // digits, which read back as the same double: only longer ones change.
        const bool kept = decimal.exact && decimal.significand < 1'000'000;
        totals_.table.add(kept ? number : readWrittenValue(cell.data(), cell.data() + cell.size()));
      }
    } else {
      // A writer without text keeps the value as its cells hold it, where it places it.
      if (writer_.places(destination)) totals_.table.add(writer_.stored(number));
      writer_.entry(position, destination, value);
    }
    if (continuedValues_ != nullptr) continuedValues_->push_back(number);
  }
  bool stopped() const noexcept {
    if constexpr (Writer::kMayStop) return writer_.stopped();
    return false;
  }

  void atLine(std::int64_t line) noexcept {
    if constexpr (Writer::kTracksLines) writer_.atLine(line);
  }
  void endBlock() noexcept override {
    continuedValues_ = nullptr;
    writer_.endBlock();
  }

private:
  Writer& writer_;
  MatrixTotals& totals_;
  std::vector<double>* continuedValues_;
  NumberPath numbers_;
  std::int32_t origin_ = 0;  // 0 in a block begun before of an unknown origin: no position is 0
};

}  // namespace listing2od
