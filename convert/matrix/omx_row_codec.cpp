/*
 * Turns one matrix row of doubles into the bytes of one HDF5 chunk, appended to the caller's
 * string. A row is narrowed to floats if asked, stored as it is at level 0, and otherwise shuffled
 * and then compressed. Level 1 deflates plane by plane; other levels go through the general
 * compressor. Threads share just the pool of libdeflate compressors, behind a mutex, so concurrent
 * calls need a scratch and an output string of their own.
 */
#include "convert/matrix/omx_row_codec.h"

#include <cstdint>
#include <cstring>

#include "convert/matrix/plane_deflate.h"

#ifdef LISTING2OD_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace listing2od::omx {

RowCodec::~RowCodec() {
#ifdef LISTING2OD_LIBDEFLATE
  // Each row gives its compressor back before it ends, so the pool holds all that are left once no
  // thread is encoding.
  for (void* compressor : pool_) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(compressor));
#endif
}

std::string RowCodec::compressorVersion() {
#ifdef LISTING2OD_LIBDEFLATE
  return "libdeflate " LIBDEFLATE_VERSION_STRING;
#else
  return std::string("zlib ") + zlibVersion();
#endif
}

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
    // At level 0 the writer creates the matrix without shuffle or deflate filters, so the bytes
    // must stay unshuffled.
    if (level_ == 0) {
      out.append(reinterpret_cast<const char*>(bytes), size);
      return true;
    }
    // With floats, scratch already has both halves; shrinking it here would cut off the half for
    // the shuffled bytes.
    if (!single_) scratch.resize(size);
    auto* shuffled = reinterpret_cast<unsigned char*>(scratch.data() + (single_ ? size : 0));
    for (std::size_t i = 0; i < count; ++i) {
      // With 3 cells of 8 bytes, byte 1 of cell 2 moves from 2 * 8 + 1 = 17 to 1 * 3 + 2 = 5.
      for (std::size_t b = 0; b < width; ++b) shuffled[b * count + i] = bytes[i * width + b];
    }
    if (level_ == 1) return deflateInPlanes(shuffled, count, width, out);
    return compress(shuffled, size, out);
  } catch (...) {
    return false;  // no memory for the row's bytes
  }
}

bool RowCodec::deflateInPlanes(const unsigned char* bytes, std::size_t count, std::size_t width, std::string& out) {
  const std::size_t size = count * width;
  const std::size_t at = out.size();
  // Room for the 2-byte header, the largest deflated size and the 4-byte checksum; the end cuts
  // off what is unused.
  out.resize(at + 2 + deflatePlanesBound(size, count) + 4);
  auto* stream = reinterpret_cast<unsigned char*>(out.data() + at);
  stream[0] = 0x78;  // deflate with a 32 KiB window
  stream[1] = 0x01;  // the fastest level; a multiple of 31 with the byte before
  const std::size_t length = 2 + deflatePlanes(bytes, count, width, stream + 2);
#ifdef LISTING2OD_LIBDEFLATE
  // The zlib format's Adler-32 covers the bytes before compression, here the shuffled ones, and
  // starts from 1.
  const std::uint32_t checksum = libdeflate_adler32(1, bytes, size);
#else
  const auto checksum = static_cast<std::uint32_t>(adler32(1, bytes, static_cast<uInt>(size)));
#endif
  // Highest byte first, as zlib requires: 0x11223344 is stored as 11 22 33 44.
  for (int i = 0; i < 4; ++i) stream[length + static_cast<std::size_t>(i)] = static_cast<unsigned char>(checksum >> (24 - 8 * i));
  out.resize(at + length + 4);
  return true;
}

#ifdef LISTING2OD_LIBDEFLATE
bool RowCodec::compress(const unsigned char* bytes, std::size_t size, std::string& out) const noexcept {
  libdeflate_compressor* compressor = nullptr;
  {
    // Held just to take a compressor, so rows compress in parallel.
    const std::lock_guard lock(poolMutex_);
    if (!pool_.empty()) {
      compressor = static_cast<libdeflate_compressor*>(pool_.back());
      pool_.pop_back();
    }
  }
  if (compressor == nullptr) compressor = libdeflate_alloc_compressor(level_);
  if (compressor == nullptr) return false;
  bool done = false;
  try {
    const std::size_t at = out.size();
    out.resize(at + libdeflate_zlib_compress_bound(compressor, size));
    const std::size_t length = libdeflate_zlib_compress(compressor, bytes, size, out.data() + at, out.size() - at);
    out.resize(at + length);
    // libdeflate returns 0 when the output does not fit; the string is then back at its old
    // length.
    done = length != 0;
  } catch (...) {
    // No memory for the row's bytes.
  }
  // Reached also after a failed resize, so the compressor is never lost.
  try {
    const std::lock_guard lock(poolMutex_);
    pool_.push_back(compressor);
  } catch (...) {
    libdeflate_free_compressor(compressor);  // no room in the pool: made again when needed
  }
  return done;
}
#else
bool RowCodec::compress(const unsigned char* bytes, std::size_t size, std::string& out) const noexcept {
  try {
    const uLong bound = compressBound(static_cast<uLong>(size));
    const std::size_t at = out.size();
    out.resize(at + bound);
    // Goes in as the room available and comes back as the bytes written.
    uLongf length = bound;
    if (compress2(reinterpret_cast<Bytef*>(out.data() + at), &length, bytes, static_cast<uLong>(size), level_) != Z_OK) {
      out.resize(at);
      return false;
    }
    out.resize(at + length);
    return true;
  } catch (...) {
    return false;
  }
}
#endif

}  // namespace listing2od::omx
