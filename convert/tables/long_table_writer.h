#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/block_sink.h"
#include "convert/conversion_progress.h"
#include "convert/number_path.h"
#include "convert/tables/number_writer.h"
#include "convert/tables/table_buffer.h"

namespace listing2od {

// Writes one comma-separated row per entry: the block's origin, the entry's
// destination and its value, with no row where the destination is the origin
// unless the diagonal is kept; rows end in CR LF.
class LongTableWriter final : public BlockSink, public TableBuffer {
public:
  static constexpr bool kReadsDestinations = true;
  static constexpr bool kTakesVerbatimValues = true;
  static constexpr std::string_view kHead = "origin,destination,value\r\n";

  // Writes to an open file, which stays the caller's to close.
  explicit LongTableWriter(std::FILE* table, NumberPath path = NumberPath::fast, bool keepDiagonal = false) noexcept
      : TableBuffer(table), path_(path), keepDiagonal_(keepDiagonal) {}
  // Appends to a string, for tests and fuzzing.
  explicit LongTableWriter(std::string& table, NumberPath path = NumberPath::fast, bool keepDiagonal = false) noexcept
      : TableBuffer(table), path_(path), keepDiagonal_(keepDiagonal) {}
  // Writes where `table` writes.
  LongTableWriter(TableOutput table, NumberPath path, bool keepDiagonal) noexcept
      : TableBuffer(table), path_(path), keepDiagonal_(keepDiagonal) {}

  LongTableWriter(const LongTableWriter&) = delete;
  LongTableWriter& operator=(const LongTableWriter&) = delete;

  // Writes the header line, which a table begins with.
  void writeHead() noexcept;
  // Writes the rows that follow as those of a block begun before, in text
  // that another writer wrote.
  void continueBlock(std::int32_t origin) noexcept;

  void beginBlock(std::int32_t origin) noexcept override { continueBlock(origin); }
  void entry(std::int64_t, std::int32_t destination, const ListingValue& value) noexcept override {
    writeRow(destination, [&](char* out) { return writeValue(out, value, path_); });
  }
  // Text as it stands is a shortcut of the fast path: the general one
  // writes every value from its number.
  bool takesVerbatimValues() const noexcept { return path_ == NumberPath::fast; }
  void verbatimEntry(std::int64_t, std::int32_t destination, const char* text, std::size_t size) noexcept {
    writeRow(destination, [&](char* out) { return detail::copyText(out, text, size); });
  }
  void endBlock() noexcept override {}

  // Returns true when an entry is the diagonal's: one that gets no row.
  static bool onDiagonal(std::int32_t origin, std::int64_t, std::int32_t destination) noexcept {
    return destination == origin;
  }
  // Returns the value's text in what one entry() call wrote, [first, last):
  // a row, or nothing.
  static std::string_view valueText(const char* first, const char* last) noexcept {
    if (first == last) return {};
    const char* end = last - 2;  // before CR LF
    const char* value = end;
    while (value[-1] != ',') --value;
    return std::string_view(value, static_cast<std::size_t>(end - value));
  }

private:
  // Writes the row of an entry, its value written by writeValueText(out).
  template <class WriteValueText>
  void writeRow(std::int32_t destination, WriteValueText writeValueText) noexcept {
    if (destination == skipped_) return;
    char* out = room(kRowRoom);
    // The origin's text is copied as one fixed block, and the end moved by its length.
    std::copy(origin_.begin(), origin_.end(), out);
    out = writeInteger(out + originSize_, destination);
    *out++ = ',';
    out = writeValueText(out);
    *out++ = '\r';
    *out++ = '\n';
    advance(out);
    countRow();
  }

  // Room for the longest row, with the scratch bytes its number writers may
  // use: the origin's block, a destination, a comma, a value, CR LF.
  static constexpr std::size_t kRowRoom = 16 + kMaxNumberText + 1 + kMaxNumberText + 2;

  NumberPath path_;
  bool keepDiagonal_;
  std::array<char, 16> origin_{};  // the origin and a comma, then scratch
  std::size_t originSize_ = 0;
  std::int32_t skipped_ = 0;  // the destination that gets no row; 0, which none has, to keep them all
};

static_assert(sizeof "-2147483648," - 1 <= 16, "an origin's text and comma fit its block");

}  // namespace listing2od
