#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "convert/matrix/matrix_output.h"

namespace listing2od::omx {

// The rows as a file with HDF5's shuffle and deflate filters stores them:
// the shuffle puts the first byte of every cell first, then every second
// byte, ...; that is then compressed into a zlib stream, which HDF5's
// deflate filter and every other zlib reader decompress. Called by several
// threads at once.
class RowCodec final : public RowEncoder {
public:
  RowCodec(int level, bool singlePrecision) noexcept : RowEncoder(singlePrecision), level_(level), single_(singlePrecision) {}
  ~RowCodec();

  RowCodec(const RowCodec&) = delete;
  RowCodec& operator=(const RowCodec&) = delete;

  bool encode(const double* cells, std::size_t count, std::string& scratch, std::string& out) const noexcept override;

  // Returns the compressor the rows are compressed with: "libdeflate 1.14" or "zlib 1.2.13".
  static std::string compressorVersion();

private:
  // Appends the zlib stream of `width` planes of `count` bytes each,
  // deflated plane by plane (level 1); throws without the memory.
  static bool deflateInPlanes(const unsigned char* bytes, std::size_t count, std::size_t width, std::string& out);

  // Compresses `size` bytes onto the end of `out`; false without the memory.
  bool compress(const unsigned char* bytes, std::size_t size, std::string& out) const noexcept;

  int level_;
  bool single_;
  // Compressors of the level that no thread is using: a thread takes one, or
  // makes one, for a row and gives it back. A pool rather than one for each
  // thread, so that none outlives the file or the thread that made it.
  mutable std::mutex poolMutex_;
  mutable std::vector<void*> pool_;
};

}  // namespace listing2od::omx
