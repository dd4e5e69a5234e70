#include "convert/matrix/omx_row_codec.h"

#include <zlib.h>

#include <cstring>

namespace listing2od::omx {

bool RowCodec::encode(const double* cells, std::size_t count, std::string& scratch, std::string& out) const noexcept {
  const std::size_t width = single_ ? sizeof(float) : sizeof(double);
  const std::size_t size = count * width;
  try {
    const auto* bytes = reinterpret_cast<const unsigned char*>(cells);
    if (single_) {
      // The floats first, then (where compressed) their shuffled bytes.
      scratch.resize(2 * size);
      for (std::size_t i = 0; i < count; ++i) {
        const auto cell = static_cast<float>(cells[i]);
        std::memcpy(scratch.data() + i * width, &cell, width);
      }
      bytes = reinterpret_cast<const unsigned char*>(scratch.data());
    }
    if (level_ == 0) {
      out.append(reinterpret_cast<const char*>(bytes), size);
      return true;
    }
    if (!single_) scratch.resize(size);
    auto* shuffled = reinterpret_cast<unsigned char*>(scratch.data() + (single_ ? size : 0));
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t b = 0; b < width; ++b) shuffled[b * count + i] = bytes[i * width + b];
    }
    const uLong bound = compressBound(static_cast<uLong>(size));
    const std::size_t at = out.size();
    out.resize(at + bound);
    uLongf length = bound;
    if (compress2(reinterpret_cast<Bytef*>(out.data() + at), &length, shuffled, static_cast<uLong>(size), level_) != Z_OK) {
      out.resize(at);
      return false;
    }
    out.resize(at + length);
    return true;
  } catch (...) {
    return false;  // no memory for the row's bytes
  }
}

}  // namespace listing2od::omx
