#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "convert/arrays/long_arrays_format.h"
#include "convert/arrays/wide_arrays_format.h"

namespace listing2od::testing {

// Returns the number a cell's text reads as; an empty cell is NaN.
inline double cellNumber(std::string_view text) {
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Returns the lines of a table, each without its CR LF.
inline std::vector<std::string_view> tableLines(std::string_view table) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find("\r\n", at);
    lines.push_back(table.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

inline std::vector<std::string_view> cellsOf(std::string_view line) {
  std::vector<std::string_view> cells;
  for (std::size_t at = 0;;) {
    const std::size_t comma = line.find(',', at);
    cells.push_back(line.substr(at, comma - at));
    if (comma == std::string_view::npos) return cells;
    at = comma + 1;
  }
}

// Reads a long table's text back into its columns, as a CSV reader would.
inline LongArrays readLongTable(std::string_view table) {
  LongArrays rows;
  const std::vector<std::string_view> lines = tableLines(table);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> cells = cellsOf(lines[i]);
    rows.origins.push_back(static_cast<std::int32_t>(cellNumber(cells[0])));
    rows.destinations.push_back(static_cast<std::int32_t>(cellNumber(cells[1])));
    rows.values.push_back(cellNumber(cells[2]));
  }
  return rows;
}

// Reads a wide table's text back into its rows, as a CSV reader would.
inline WideArrays readWideTable(std::string_view table) {
  WideArrays rows;
  for (const std::string_view line : tableLines(table)) {
    const std::vector<std::string_view> cells = cellsOf(line);
    rows.origins.push_back(static_cast<std::int32_t>(cellNumber(cells[0])));
    for (std::size_t i = 1; i < cells.size(); ++i) rows.values.push_back(cellNumber(cells[i]));
    rows.rowEnds.push_back(rows.values.size());
  }
  return rows;
}

// Returns the values as text, where NaN equals NaN.
inline std::vector<std::string> texts(const std::vector<double>& values) {
  std::vector<std::string> out;
  for (const double value : values) {
    char text[32];
    out.emplace_back(text, std::to_chars(text, text + sizeof text, value).ptr);
  }
  return out;
}

}  // namespace listing2od::testing
