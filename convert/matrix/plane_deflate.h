#pragma once

#include <cstddef>

namespace listing2od::omx {

// Returns the most bytes deflatePlanes writes for `size` bytes in planes of `planeSize`.
std::size_t deflatePlanesBound(std::size_t size, std::size_t planeSize) noexcept;

// Writes `planeCount` planes of `planeSize` bytes each, one after another
// from `bytes`, to `out` as a raw deflate stream (RFC 1951); returns its
// length. Each plane of 4 KiB or more (in pieces of at most 65,535 bytes)
// is a block of its own, shorter ones as many as make 4 KiB together, each
// block with a Huffman code of its own, or a fixed-code or stored block
// where those are shorter; repeats of a byte are coded as matches at
// distance 1, and no other matches are searched for. In the shuffled bytes of a
// matrix's cells the planes differ widely (a row's exponent bytes are few,
// the low mantissa bytes nearly random) and longer matches are rare, so this
// writes smaller streams than a matching deflate at its fastest level, in a
// fraction of the time.
std::size_t deflatePlanes(const unsigned char* bytes, std::size_t planeSize, std::size_t planeCount,
                          unsigned char* out) noexcept;

}  // namespace listing2od::omx
