#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace listing2od {

// Turns a row of a matrix into the bytes its file stores for it. Called
// from several threads at once, each with a scratch string of its own.
class RowEncoder {
public:
  // Appends the bytes of a row of `count` cells to `out`; returns false when
  // there was no memory for it.
  virtual bool encode(const double* cells, std::size_t count, std::string& scratch, std::string& out) const noexcept = 0;

  // Returns the value a cell holds for `value`: itself, or the nearest
  // single-precision float where the rows store those.
  double stored(double value) const noexcept {
    return singlePrecision_ ? static_cast<double>(static_cast<float>(value)) : value;
  }

protected:
  explicit RowEncoder(bool singlePrecision = false) noexcept : singlePrecision_(singlePrecision) {}
  ~RowEncoder() = default;

private:
  bool singlePrecision_;
};

// Receives the encoded rows of a matrix in listing order; a row given again
// replaces what it held.
class MatrixOutput {
public:
  // Stores a row's bytes; returns false after a write error, which the
  // output keeps.
  virtual bool writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept = 0;

protected:
  ~MatrixOutput() = default;
};

}  // namespace listing2od
