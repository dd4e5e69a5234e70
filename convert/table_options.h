#pragma once

namespace listing2od {

// The shapes a table is written in: `wide`, one row per origin with a cell
// per entry; `longForm`, one origin,destination,value row per entry; `omx`,
// an Open Matrix file with each value at its origin's and destination's zone.
enum class TableFormat { wide, longForm, omx };

struct TableOptions {
  TableFormat format = TableFormat::wide;
  // Write the diagonal's values too: the wide table's cell whose position is
  // the origin, the long table's rows whose destination is the origin.
  bool keepDiagonal = false;
};

}  // namespace listing2od
