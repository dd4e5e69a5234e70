#pragma once

#include <cstdint>

#include "convert/totals/exact_sum.h"

namespace listing2od {

// The figures a converted matrix is checked by: what was read, and what the
// table holds.
struct MatrixTotals {
  std::int64_t blocks = 0;
  std::int64_t entries = 0;
  std::int64_t zeros = 0;  // entries whose value is 0
  ExactSum values;         // every entry's value, as read
  ExactSum diagonal;       // the values of the diagonal's entries, as read
  ExactSum table;          // the cells the table holds, as written

  void add(const MatrixTotals& other) noexcept {
    blocks += other.blocks;
    entries += other.entries;
    zeros += other.zeros;
    values.add(other.values);
    diagonal.add(other.diagonal);
    table.add(other.table);
  }
};

// Returns the value of a number as the table writers write it: plain or
// scientific notation, "inf" or "-inf".
double readWrittenValue(const char* first, const char* last) noexcept;

}  // namespace listing2od
