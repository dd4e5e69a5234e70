#pragma once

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

// Writes each block as one comma-separated row: the origin, then a cell per
// entry, with the cell whose position equals the origin left empty unless the
// diagonal is kept; rows end in CR LF. Text is collected in a fixed buffer
// and handed on when it fills.
class WideTableWriter final : public BlockSink, public TableBuffer {
public:
  static constexpr bool kTakesVerbatimValues = true;

  // Writes to an open file, which stays the caller's to close.
  explicit WideTableWriter(std::FILE* table, NumberPath path = NumberPath::fast, bool keepDiagonal = false) noexcept
      : TableBuffer(table), path_(path), keepDiagonal_(keepDiagonal) {}
  // Appends to a string, for tests and fuzzing.
  explicit WideTableWriter(std::string& table, NumberPath path = NumberPath::fast, bool keepDiagonal = false) noexcept
      : TableBuffer(table), path_(path), keepDiagonal_(keepDiagonal) {}
  // Writes where `table` writes.
  WideTableWriter(TableOutput table, NumberPath path, bool keepDiagonal) noexcept
      : TableBuffer(table), path_(path), keepDiagonal_(keepDiagonal) {}

  WideTableWriter(const WideTableWriter&) = delete;
  WideTableWriter& operator=(const WideTableWriter&) = delete;

  void beginBlock(std::int32_t origin) noexcept override;
  void entry(std::int64_t position, std::int32_t, const ListingValue& value) noexcept override {
    writeCell(position, [&](char* out) { return writeValue(out, value, path_); });
  }
  // Text as it stands is a shortcut of the fast path: the general one
  // writes every value from its number.
  bool takesVerbatimValues() const noexcept { return path_ == NumberPath::fast; }
  void verbatimEntry(std::int64_t position, std::int32_t, const char* text, std::size_t size) noexcept {
    writeCell(position, [&](char* out) { return detail::copyText(out, text, size); });
  }
  void endBlock() noexcept override;

  // Returns true when an entry is the diagonal's: the cell the table leaves empty.
  static bool onDiagonal(std::int32_t origin, std::int64_t position, std::int32_t) noexcept { return position == origin; }
  // Returns the value's text of cell `cell`, counted from 1, in the text
  // written for a block begun before: its cells, each a comma and a value,
  // at least `cell` of them, and maybe the row's end.
  static std::string_view cellText(std::string_view text, std::int64_t cell) noexcept;
  // Returns the value's text in what one entry() call wrote, [first, last);
  // empty for the empty cell.
  static std::string_view valueText(const char* first, const char* last) noexcept {
    return last - first > 1 ? std::string_view(first + 1, static_cast<std::size_t>(last - first - 1)) : std::string_view();
  }

private:
  // Writes the cell of an entry, its value written by writeValueText(out)
  // unless it is the empty cell.
  template <class WriteValueText>
  void writeCell(std::int64_t position, WriteValueText writeValueText) noexcept {
    char* out = room(kPieceRoom);
    *out++ = ',';
    if (position != origin_) out = writeValueText(out);
    advance(out);
  }

  // Room for the longest piece one call writes: a comma and a value with the
  // scratch bytes its writer may use.
  static constexpr std::size_t kPieceRoom = 32;

  NumberPath path_;
  bool keepDiagonal_;
  std::int32_t origin_ = 0;  // the position of the empty cell; 0, which none has, to keep them all
};

static_assert(kMaxNumberText + 1 <= 32, "a comma and a value must fit the room reserved for a piece");

}  // namespace listing2od
