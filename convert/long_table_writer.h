#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/block_sink.h"
#include "convert/conversion_progress.h"
#include "convert/number_path.h"
#include "convert/number_writer.h"
#include "convert/table_output.h"

namespace listing2od {

// Writes one comma-separated row per entry: the block's origin, the entry's
// destination and its value, with no row where the destination is the origin
// unless the diagonal is kept; rows end in CR LF. Text is collected in a
// fixed buffer and handed on when it fills.
class LongTableWriter final : public BlockSink {
public:
  static constexpr bool kReadsDestinations = true;
  static constexpr std::string_view kHead = "origin,destination,value\r\n";

  // Writes to an open file, which stays the caller's to close.
  explicit LongTableWriter(std::FILE* table, NumberPath path = NumberPath::fast, bool keepDiagonal = false) noexcept;
  // Appends to a string, for tests and fuzzing.
  explicit LongTableWriter(std::string& table, NumberPath path = NumberPath::fast, bool keepDiagonal = false) noexcept;

  LongTableWriter(const LongTableWriter&) = delete;
  LongTableWriter& operator=(const LongTableWriter&) = delete;

  // Writes the header line, which a table begins with.
  void writeHead() noexcept;
  // Writes the rows that follow as those of a block begun before, in text
  // that another writer wrote.
  void continueBlock(std::int32_t origin) noexcept;

  void beginBlock(std::int32_t origin) noexcept override { continueBlock(origin); }
  void entry(std::int64_t, std::int32_t destination, const ListingValue& value) noexcept override {
    if (destination == skipped_) return;
    reserve();
    // The origin's text is copied as one fixed block, and the cursor moved by its length.
    std::copy(origin_.begin(), origin_.end(), cursor_);
    cursor_ = writeInteger(cursor_ + originSize_, destination);
    *cursor_++ = ',';
    cursor_ = writeValue(cursor_, value, path_);
    *cursor_++ = '\r';
    *cursor_++ = '\n';
    ++rows_;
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
  // The buffered text, which ends where the next text goes.
  const char* textBegin() const noexcept { return buffer_.data(); }
  const char* textEnd() const noexcept { return cursor_; }

  // Hands the buffered text on. Returns the first write error so far, if any;
  // after an error, later text is dropped.
  std::error_code flush() noexcept;

  // Counts the rows handed on into `progress`, which must outlive the writer.
  void reportTo(ConversionProgress* progress) noexcept { progress_ = progress; }
  // Returns the rows written so far, handed on or not; the header is none.
  std::int64_t rows() const noexcept { return rows_; }

private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // Room for the longest row, with the scratch bytes its number writers may
  // use: the origin's block, a destination, a comma, a value, CR LF.
  static constexpr std::size_t kRowRoom = 16 + kMaxNumberText + 1 + kMaxNumberText + 2;

  void reserve() noexcept {
    if (static_cast<std::size_t>(buffer_.data() + kBufferSize - cursor_) < kRowRoom) flush();
  }

  TableOutput output_;
  NumberPath path_;
  bool keepDiagonal_;
  std::array<char, 16> origin_{};  // the origin and a comma, then scratch
  std::size_t originSize_ = 0;
  std::int32_t skipped_ = 0;  // the destination that gets no row; 0, which none has, to keep them all
  std::int64_t rows_ = 0;
  std::int64_t rowsHandedOn_ = 0;
  ConversionProgress* progress_ = nullptr;
  char* cursor_;
  std::array<char, kBufferSize> buffer_;
};

static_assert(sizeof "-2147483648," - 1 <= 16, "an origin's text and comma fit its block");

}  // namespace listing2od
