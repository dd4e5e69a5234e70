#pragma once

#include <cstdint>

#include "convert/listing_value.h"

namespace listing2od {

// Receives the blocks of a matrix listing as they are read: for every block,
// beginBlock, then entry once per entry, then endBlock.
class BlockSink {
public:
  // A sink that places values by their destination numbers declares this
  // true; for the others the reader only moves past each number, which is
  // cheaper, and passes 0.
  static constexpr bool kReadsDestinations = false;
  // A sink that names listing lines declares this true and has
  // atLine(std::int64_t line): the reader calls it with the number of each
  // origin and entry line, counted from 1 (from a piece's first line in a
  // piece), before that line's events.
  static constexpr bool kTracksLines = false;
  // A sink that may end the reading early declares this true and has
  // bool stopped() const: the reader asks it before each line of a block
  // and, once it says true, reads no more, leaving the block unended.
  static constexpr bool kMayStop = false;
  // A sink that writes values as text may declare this true and have
  // bool takesVerbatimValues() const and verbatimEntry(std::int64_t
  // position, std::int32_t destination, const char* text, std::size_t size):
  // while the first says true, the reader may call verbatimEntry in place of
  // entry for a value whose text, of `size` characters, is what writeValue
  // writes for it; the 16 bytes from `text` may be read.
  static constexpr bool kTakesVerbatimValues = false;

  virtual void beginBlock(std::int32_t origin) = 0;
  // position counts the block's entries from 1. It is 64-bit so that a block
  // of more than 2^31-1 entries keeps counting instead of overflowing.
  // destination is the entry's destination number, from 1 up. The value's
  // text lives only until the call returns.
  virtual void entry(std::int64_t position, std::int32_t destination, const ListingValue& value) = 0;
  virtual void endBlock() = 0;

protected:
  ~BlockSink() = default;
};

}  // namespace listing2od
