#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/matrix/matrix_output.h"

namespace listing2od::testing {

// Keeps a row's cells as they are, so that a recording can show them.
class RawRows final : public RowEncoder {
public:
  bool encode(const double* cells, std::size_t count, std::string&, std::string& out) const noexcept override {
    out.append(reinterpret_cast<const char*>(cells), count * sizeof(double));
    return true;
  }
};

// Records every row it is given, in order, one line each: "row R: cells".
class RecordedMatrix final : public MatrixOutput {
public:
  bool writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept override {
    log += "row " + std::to_string(row) + ":";
    for (std::size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
      double cell;
      std::memcpy(&cell, bytes + at, sizeof cell);
      char text[32];
      const auto end = std::to_chars(text, text + sizeof text, cell).ptr;
      log += ' ';
      log.append(text, end);
    }
    log += '\n';
    return true;
  }

  std::string log;
};

// Keeps the rows it is given, as they are, in a square matrix of cells.
class DenseMatrix final : public MatrixOutput {
public:
  explicit DenseMatrix(std::size_t zones) : zones_(zones), cells(zones * zones) {}
  bool writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept override {
    std::memcpy(cells.data() + static_cast<std::size_t>(row) * zones_, bytes, size);
    return true;
  }

private:
  std::size_t zones_;

public:
  std::vector<double> cells;
};

}  // namespace listing2od::testing
