/*
 * Frames each row: beginBlock must come before the row's entries, since it sets which cell they
 * leave empty, and endBlock counts it.
 */
#include "convert/tables/od_table_writer.h"

#include "convert/tables/number_writer.h"

namespace listing2od {

void OdTableWriter::beginBlock(std::int32_t origin) noexcept {
  origin_ = keepDiagonal_ ? 0 : origin;
  advance(writeInteger(room(kPieceRoom), origin));
}

void OdTableWriter::endBlock() noexcept {
  char* out = room(kPieceRoom);
  *out++ = '\r';
  *out++ = '\n';
  advance(out);
  countRow();
}

}  // namespace listing2od
