/*
 * Frames each row with its origin and CR LF, and finds a cell again in text already written.
 */
#include "convert/tables/wide_table_writer.h"

#include <algorithm>

#include "convert/tables/number_writer.h"

namespace listing2od {

void WideTableWriter::beginBlock(std::int32_t origin) noexcept {
  origin_ = keepDiagonal_ ? 0 : origin;
  advance(writeInteger(room(kPieceRoom), origin));
}

void WideTableWriter::endBlock() noexcept {
  char* out = room(kPieceRoom);
  *out++ = '\r';
  *out++ = '\n';
  advance(out);
  countRow();
}

std::string_view WideTableWriter::cellText(std::string_view text, std::int64_t cell) noexcept {
  std::size_t at = 0;
  // Each step lands just past the next comma: in ",5,7\r\n", cell 2 starts at 3 and ends before
  // the CR at 4.
  for (std::int64_t i = 0; i < cell; ++i) at = text.find(',', at) + 1;
  const std::size_t end = std::min(text.find_first_of(",\r", at), text.size());
  return text.substr(at, end - at);
}

}  // namespace listing2od
