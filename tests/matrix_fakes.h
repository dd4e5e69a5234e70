#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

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

}  // namespace listing2od::testing
