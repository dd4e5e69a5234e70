#pragma once

#include <cstddef>
#include <string>

#include "convert/matrix/matrix_output.h"

namespace listing2od::omx {

// The rows as HDF5's filters store them: the shuffle filter puts the first
// byte of every cell first, then every second byte, ...; the deflate filter
// then compresses that with zlib's compress2, as here.
class RowCodec final : public RowEncoder {
public:
  RowCodec(int level, bool singlePrecision) noexcept : RowEncoder(singlePrecision), level_(level), single_(singlePrecision) {}

  bool encode(const double* cells, std::size_t count, std::string& scratch, std::string& out) const noexcept override;

private:
  int level_;
  bool single_;
};

}  // namespace listing2od::omx
