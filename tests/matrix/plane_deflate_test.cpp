#include "convert/matrix/plane_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/matrix/omx_row_codec.h"

namespace listing2od::omx {
namespace {

using Bytes = std::vector<unsigned char>;

// Inflates a raw deflate stream with zlib; empty on any error zlib reports.
bool inflateRaw(const Bytes& stream, std::size_t size, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out.assign(size + 1, 0);
  z.next_in = const_cast<unsigned char*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool ended = status == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return ended;
}

Bytes randomBytes(std::size_t size, unsigned alphabet, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random() % alphabet);
  return bytes;
}

// Runs of one byte of every length around the limits of a match, between
// other bytes.
Bytes runs() {
  Bytes bytes;
  for (std::size_t length : {1, 2, 3, 4, 5, 6, 7, 258, 259, 260, 261, 262, 516, 517, 1000}) {
    bytes.push_back(static_cast<unsigned char>(length));
    bytes.insert(bytes.end(), length, 0xAA);
  }
  return bytes;
}

// Bytes with frequencies of the Fibonacci numbers, whose optimal code is
// deeper than the 15 bits deflate allows.
Bytes fibonacci() {
  Bytes bytes;
  std::size_t previous = 1, current = 1;
  for (unsigned char symbol = 0; symbol < 22; ++symbol) {
    bytes.insert(bytes.end(), current, symbol);
    current = std::exchange(previous, current) + current;
  }
  std::shuffle(bytes.begin(), bytes.end(), std::mt19937(7));
  return bytes;
}

// Every plane comes back byte for byte through zlib, whichever block kinds
// it takes: stored (random bytes), fixed codes (a few bytes), codes of its
// own, limited codes, runs, short planes sharing a block, and planes longer
// than a block.
TEST(PlaneDeflate, WritesStreamsThatZlibInflatesToThePlanes) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::size_t planes;
  };
  Bytes halfZeros = randomBytes(8 * 3000, 40, 3);
  std::fill(halfZeros.begin(), halfZeros.begin() + 4 * 3000, 0);
  const std::vector<Case> cases = {
      {"one byte", {42}, 1},
      {"three planes of a byte", {1, 200, 1}, 3},
      {"a short plane", {7, 7, 7, 7, 7, 9, 9, 9, 9, 1}, 1},
      {"random bytes", randomBytes(4000, 256, 1), 1},
      {"few distinct bytes in eight planes", randomBytes(8 * 4000, 12, 2), 8},
      {"half the planes zero", halfZeros, 8},
      {"runs", runs(), 1},
      {"one byte repeated", Bytes(100000, 0), 1},
      {"deep code", fibonacci(), 1},
      {"short planes sharing blocks, the last fewer", randomBytes(9 * 1000, 20, 6), 9},
      {"planes longer than a block", randomBytes(2 * 70000, 30, 4), 2},
      {"random planes longer than a block", randomBytes(3 * 65536, 256, 5), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t planeSize = c.bytes.size() / c.planes;
    Bytes stream(deflatePlanesBound(c.bytes.size(), planeSize));
    stream.resize(deflatePlanes(c.bytes.data(), planeSize, c.planes, stream.data()));
    Bytes inflated;
    ASSERT_TRUE(inflateRaw(stream, c.bytes.size(), inflated));
    EXPECT_TRUE(inflated == c.bytes);
    EXPECT_LE(stream.size(), c.bytes.size() + 5 * (c.bytes.size() / 65535 + c.planes) + 1);
  }
  Bytes stream(deflatePlanesBound(0, 0));
  stream.resize(deflatePlanes(nullptr, 0, 0, stream.data()));
  Bytes inflated;
  EXPECT_TRUE(inflateRaw(stream, 0, inflated) && inflated.empty());
}

// Runs and bytes of a few values take far fewer bytes than they hold.
TEST(PlaneDeflate, CodesRunsAndSkewedBytesShort) {
  const Bytes zeros(100000, 0);
  Bytes stream(deflatePlanesBound(zeros.size(), zeros.size()));
  EXPECT_LT(deflatePlanes(zeros.data(), zeros.size(), 1, stream.data()), 1000u);
  const Bytes few = randomBytes(8000, 4, 9);
  EXPECT_LT(deflatePlanes(few.data(), few.size(), 1, stream.data()), few.size() / 3);
}

// A level-1 row is a zlib stream of the row's shuffled cells, its checksum
// included, as HDF5's deflate filter reads it.
TEST(PlaneDeflate, EncodesLevelOneRowsAsZlibStreamsOfTheShuffledCells) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "float32" : "float64");
    const std::vector<double> cells = {0.0, 1.5, 1.5, 1.5, 1.5, 1.5, 12.25, -3.0, 1e300, 0.0, 0.0, 0.0, 0.0, 7.0};
    const RowCodec codec(1, single);
    std::string scratch, out;
    ASSERT_TRUE(codec.encode(cells.data(), cells.size(), scratch, out));
    const std::size_t width = single ? 4 : 8;
    Bytes inflated(cells.size() * width);
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, reinterpret_cast<const Bytef*>(out.data()), static_cast<uLong>(out.size())), Z_OK);
    ASSERT_EQ(size, inflated.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      unsigned char cell[8];
      for (std::size_t b = 0; b < width; ++b) cell[b] = inflated[b * cells.size() + i];
      double value = 0;
      if (single) {
        float stored = 0;
        std::memcpy(&stored, cell, 4);
        value = stored;
      } else {
        std::memcpy(&value, cell, 8);
      }
      EXPECT_EQ(value, codec.stored(cells[i])) << i;
    }
  }
}

}  // namespace
}  // namespace listing2od::omx
