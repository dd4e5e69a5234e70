#include "convert/matrix/plane_deflate.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstdint>
#include <cstring>

namespace listing2od::omx {
namespace {

constexpr int kLiteralLengthSymbols = 286;
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeLength = 15;
constexpr int kMaxCodeLengthLength = 7;
constexpr std::size_t kMaxBlock = 65535;  // what a stored block's length field holds
// Planes shorter than this share a block with those after them: a block's
// code costs as much to build as coding a few kilobytes, and takes 40 to 80
// bytes of the stream.
constexpr std::size_t kMinBlock = 4096;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;

struct LengthCode {
  std::uint16_t symbol = 0;
  std::uint8_t extraBits = 0;
  std::uint8_t extra = 0;
};

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The symbol and extra bits of every match length from 3 to 258.
constexpr std::array<LengthCode, kMaxMatch + 1> kLengthCodes = [] {
  std::array<LengthCode, kMaxMatch + 1> codes{};
  for (std::size_t length = kMinMatch; length <= kMaxMatch; ++length) {
    std::size_t code = 0;
    while (code + 1 < kLengthBase.size() && kLengthBase[code + 1] <= length) ++code;
    codes[length] = {static_cast<std::uint16_t>(257 + code), kLengthExtraBits[code],
                     static_cast<std::uint8_t>(length - kLengthBase[code])};
  }
  return codes;
}();

int extraBitsOf(int symbol) noexcept { return symbol > kEndOfBlock ? kLengthExtraBits[symbol - 257] : 0; }

int fixedLengthOf(int symbol) noexcept {
  if (symbol < 144) return 8;
  if (symbol < 256) return 9;
  if (symbol < 280) return 7;
  return 8;
}

// Writes bits from the least significant on, as deflate packs them. The
// bits are stored eight bytes at a time, so the output has eight bytes to
// spare after the stream.
class BitWriter {
public:
  explicit BitWriter(unsigned char* out) noexcept : start_(out), out_(out) {}

  // Adds the `count` low bits of `value`; at most 56 bits between flushes.
  void add(std::uint64_t value, int count) noexcept {
    bits_ |= value << count_;
    count_ += count;
  }

  // Stores the whole bytes of the bits added, leaving fewer than eight.
  void flush() noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_, &bits_, sizeof bits_);
    } else {
      for (int i = 0; i < 8; ++i) out_[i] = static_cast<unsigned char>(bits_ >> (8 * i));
    }
    const int bytes = count_ / 8;
    out_ += bytes;
    bits_ = bytes == 8 ? 0 : bits_ >> (8 * bytes);
    count_ -= 8 * bytes;
  }

  // Adds and flushes `count` bits, at most 32.
  void put(std::uint64_t value, int count) noexcept {
    add(value, count);
    flush();
  }

  // Bits up to the next byte boundary.
  int padding() const noexcept { return (8 - count_ % 8) % 8; }

  // Pads to a byte boundary, then copies `size` bytes.
  void putBytes(const unsigned char* bytes, std::size_t size) noexcept {
    align();
    std::memcpy(out_, bytes, size);
    out_ += size;
  }

  // Writes the bits held, padded to a byte; returns the stream's length.
  std::size_t finish() noexcept {
    align();
    return static_cast<std::size_t>(out_ - start_);
  }

private:
  void align() noexcept {
    count_ += padding();
    flush();
  }

  unsigned char* start_;
  unsigned char* out_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

std::uint64_t load64(const unsigned char* bytes) noexcept {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  }
  return word;
}

// Calls run(start, end) for each stretch of four or more equal bytes, in
// order, each as long as it goes: its first byte is a literal, the repeats
// matches at distance 1.
template <class Run>
void forEachRun(const unsigned char* bytes, std::size_t size, Run&& run) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  std::size_t i = 0;
  while (i + 4 <= size) {
    std::size_t start = i;
    if (i + 9 <= size) {
      // Bytes equal to the next are the zero bytes of the word xor the word
      // one byte on; four equal bytes begin where three such zeros follow.
      const std::uint64_t differences = load64(bytes + i) ^ load64(bytes + i + 1);
      const std::uint64_t zeros = ~(((differences & kLow7) + kLow7) | differences | kLow7);
      const std::uint64_t runs = zeros & (zeros >> 8) & (zeros >> 16);
      if (runs == 0) {
        i += 6;
        continue;
      }
      start = i + static_cast<std::size_t>(std::countr_zero(runs) / 8);
    } else if (bytes[i] != bytes[i + 1] || bytes[i] != bytes[i + 2] || bytes[i] != bytes[i + 3]) {
      ++i;
      continue;
    }
    std::size_t end = start + 4;
    while (end < size && bytes[end] == bytes[start]) ++end;
    run(start, end);
    i = end;
  }
}

// Calls match(length) for the repeats of a run, as matches of kMinMatch to
// kMaxMatch bytes; returns the repeats left over, fewer than kMinMatch,
// which are literals.
template <class Match>
std::size_t forEachMatch(std::size_t repeats, Match&& match) {
  for (; repeats >= kMinMatch; repeats -= std::min(repeats, kMaxMatch)) match(std::min(repeats, kMaxMatch));
  return repeats;
}

// Sorts the symbols by frequency, those of one frequency by symbol: a pass
// of a counting sort for each byte of the frequencies, which are below 2^16.
void sortByFrequency(const std::uint32_t* frequencies, std::uint16_t* symbols, std::size_t count, int passes) noexcept {
  std::array<std::uint16_t, kLiteralLengthSymbols> sorted;
  std::uint16_t* from = symbols;
  std::uint16_t* to = sorted.data();
  for (int shift = 0; shift < 8 * passes; shift += 8) {
    std::array<std::uint16_t, 257> starts{};
    for (std::size_t i = 0; i < count; ++i) ++starts[((frequencies[from[i]] >> shift) & 0xFF) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] = static_cast<std::uint16_t>(starts[b] + starts[b - 1]);
    for (std::size_t i = 0; i < count; ++i) to[starts[(frequencies[from[i]] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != symbols) std::copy_n(from, count, symbols);
}

constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> reversed{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) reversed[byte] = static_cast<std::uint8_t>(reversed[byte] | (((byte >> bit) & 1) << (7 - bit)));
  }
  return reversed;
}();

// Sets the canonical codes of the `count` symbols, ascending, each of a
// length from 1 on: by length, and within a length by symbol; bit-reversed
// for writing.
void assignCodes(const std::uint8_t* lengths, const std::uint16_t* symbols, std::size_t count, std::uint16_t* codes) noexcept {
  std::array<std::uint16_t, kMaxCodeLength + 1> perLength{};
  for (std::size_t i = 0; i < count; ++i) ++perLength[lengths[symbols[i]]];
  std::array<std::uint16_t, kMaxCodeLength + 1> next{};
  std::uint16_t code = 0;
  for (std::size_t length = 1; length <= kMaxCodeLength; ++length) {
    code = static_cast<std::uint16_t>((code + perLength[length - 1]) << 1);
    next[length] = code;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const int length = lengths[symbols[i]];
    const unsigned value = next[static_cast<std::size_t>(length)]++;
    codes[symbols[i]] = static_cast<std::uint16_t>(((kReversed[value & 0xFF] << 8) | kReversed[value >> 8]) >> (16 - length));
  }
}

// Sets the lengths of an optimal prefix code for `frequencies`, none longer
// than `maxLength`, and its canonical codes, bit-reversed for writing; unused
// symbols get length 0. Where one symbol is used, a second gets a code too,
// so that every code is complete.
void buildCode(const std::uint32_t* frequencies, int symbols, int maxLength, std::uint8_t* lengths,
               std::uint16_t* codes) noexcept {
  std::array<std::uint32_t, 2 * kLiteralLengthSymbols> weight;
  std::array<std::uint16_t, 2 * kLiteralLengthSymbols> parent;
  std::array<std::uint16_t, kLiteralLengthSymbols + 1> used;  // in symbol order
  std::array<std::uint16_t, kLiteralLengthSymbols> leaves;    // by frequency
  std::size_t n = 0;
  std::uint32_t most = 0;
  for (int s = 0; s < symbols; ++s) {
    lengths[s] = 0;
    used[n] = static_cast<std::uint16_t>(s);
    n += frequencies[s] != 0 ? 1 : 0;  // without a branch: used and unused symbols mix unpredictably
    most = std::max(most, frequencies[s]);
  }
  if (n < 2) {
    const std::uint16_t other = (n == 1 && used[0] == 0) ? 1 : 0;
    if (n == 0) used[0] = 1;
    used[1] = std::max(used[0], other);
    used[0] = std::min(used[0], other);
    n = 2;
    lengths[used[0]] = lengths[used[1]] = 1;
  } else {
    std::copy_n(used.begin(), n, leaves.begin());
    sortByFrequency(frequencies, leaves.data(), n, most < 256 ? 1 : 2);
    for (std::size_t i = 0; i < n; ++i) weight[i] = frequencies[leaves[i]];
    // Leaves in order of weight, and the joined nodes, made in order of
    // weight: the two lightest of both queues join next.
    std::size_t nextLeaf = 0;
    std::size_t nextNode = n;
    for (std::size_t made = n; made < 2 * n - 1; ++made) {
      std::size_t pair[2];
      for (std::size_t& taken : pair) {
        if (nextLeaf < n && (nextNode >= made || weight[nextLeaf] <= weight[nextNode])) taken = nextLeaf++;
        else taken = nextNode++;
      }
      weight[made] = weight[pair[0]] + weight[pair[1]];
      parent[pair[0]] = parent[pair[1]] = static_cast<std::uint16_t>(made);
    }
    // Depths from the root down, reusing `weight`.
    std::array<int, kMaxCodeLength + 1> perLength{};
    weight[2 * n - 2] = 0;
    for (std::size_t i = 2 * n - 2; i-- > 0;) {
      weight[i] = weight[parent[i]] + 1;
      if (i < n) ++perLength[static_cast<std::size_t>(std::min<std::uint32_t>(weight[i], static_cast<std::uint32_t>(maxLength)))];
    }
    // Codes cut to maxLength overfill the code space: lengthen shorter codes
    // until the lengths fit exactly again.
    std::uint32_t space = 0;
    for (int length = 1; length <= maxLength; ++length) space += static_cast<std::uint32_t>(perLength[static_cast<std::size_t>(length)]) << (maxLength - length);
    while (space > (1U << maxLength)) {
      --perLength[static_cast<std::size_t>(maxLength)];
      for (int length = maxLength - 1; length > 0; --length) {
        if (perLength[static_cast<std::size_t>(length)] != 0) {
          --perLength[static_cast<std::size_t>(length)];
          perLength[static_cast<std::size_t>(length) + 1] += 2;
          break;
        }
      }
      --space;
    }
    // The rarest symbols get the longest codes.
    std::size_t leaf = 0;
    for (int length = maxLength; length > 0; --length) {
      for (int k = 0; k < perLength[static_cast<std::size_t>(length)]; ++k) lengths[leaves[leaf++]] = static_cast<std::uint8_t>(length);
    }
  }
  assignCodes(lengths, used.data(), n, codes);
}

struct Code {
  std::array<std::uint8_t, kLiteralLengthSymbols> lengths{};
  std::array<std::uint16_t, kLiteralLengthSymbols> codes{};
  std::array<std::uint32_t, 256> literals{};  // each byte's code, its length above
  std::uint16_t distanceCode = 0;
  int distanceLength = 0;

  void packLiterals() noexcept {
    for (std::size_t b = 0; b < literals.size(); ++b) literals[b] = codes[b] | static_cast<std::uint32_t>(lengths[b]) << 16;
  }
};

// The code lengths of a dynamic block's header, run-length coded.
struct LengthsHeader {
  int literalLengths = 0;  // HLIT + 257
  int lengthLengths = 0;   // HCLEN + 4
  std::array<std::uint8_t, 320> symbols{};
  std::array<std::uint8_t, 320> extras{};
  int count = 0;
  std::array<std::uint32_t, 19> frequencies{};
  std::array<std::uint8_t, 19> lengths{};
  std::array<std::uint16_t, 19> codes{};

  void add(int symbol, int extra) noexcept {
    symbols[static_cast<std::size_t>(count)] = static_cast<std::uint8_t>(symbol);
    extras[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(extra);
    ++frequencies[static_cast<std::size_t>(symbol)];
  }
};

constexpr std::array<std::uint8_t, 19> kLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr std::array<int, 19> kLengthExtra = [] {
  std::array<int, 19> extra{};
  extra[16] = 2;
  extra[17] = 3;
  extra[18] = 7;
  return extra;
}();

// Codes the literal/length code lengths and the two distance lengths.
void buildHeader(const std::uint8_t* literalLengths, LengthsHeader& header) noexcept {
  int used = kLiteralLengthSymbols;
  while (used > 257 && literalLengths[used - 1] == 0) --used;
  header.literalLengths = used;
  std::array<std::uint8_t, kLiteralLengthSymbols + 2> all{};
  std::copy(literalLengths, literalLengths + used, all.begin());
  all[static_cast<std::size_t>(used)] = 1;
  all[static_cast<std::size_t>(used) + 1] = 1;
  const int total = used + 2;
  for (int i = 0; i < total;) {
    const std::uint8_t length = all[static_cast<std::size_t>(i)];
    int run = 1;
    while (i + run < total && all[static_cast<std::size_t>(i + run)] == length) ++run;
    i += run;
    if (length == 0) {
      for (; run >= 11; run -= std::min(run, 138)) header.add(18, std::min(run, 138) - 11);
      if (run >= 3) {
        header.add(17, run - 3);
        run = 0;
      }
    } else {
      header.add(length, 0);
      --run;
      for (; run >= 3; run -= std::min(run, 6)) header.add(16, std::min(run, 6) - 3);
    }
    for (; run > 0; --run) header.add(length, 0);
  }
  buildCode(header.frequencies.data(), 19, kMaxCodeLengthLength, header.lengths.data(), header.codes.data());
  header.lengthLengths = 19;
  while (header.lengthLengths > 4 && header.lengths[kLengthOrder[static_cast<std::size_t>(header.lengthLengths) - 1]] == 0) --header.lengthLengths;
}

std::uint64_t headerBits(const LengthsHeader& header) noexcept {
  std::uint64_t bits = 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(header.lengthLengths);
  for (int i = 0; i < header.count; ++i) {
    const int symbol = header.symbols[static_cast<std::size_t>(i)];
    bits += header.lengths[static_cast<std::size_t>(symbol)] + static_cast<std::uint64_t>(kLengthExtra[static_cast<std::size_t>(symbol)]);
  }
  return bits;
}

void putHeader(const LengthsHeader& header, BitWriter& writer) noexcept {
  writer.put(static_cast<std::uint64_t>(header.literalLengths - 257), 5);
  writer.put(1, 5);  // two distance codes
  writer.put(static_cast<std::uint64_t>(header.lengthLengths - 4), 4);
  for (int i = 0; i < header.lengthLengths; ++i) writer.put(header.lengths[kLengthOrder[static_cast<std::size_t>(i)]], 3);
  for (int i = 0; i < header.count; ++i) {
    const auto symbol = header.symbols[static_cast<std::size_t>(i)];
    writer.put(header.codes[symbol], header.lengths[symbol]);
    if (kLengthExtra[symbol] != 0) writer.put(header.extras[static_cast<std::size_t>(i)], kLengthExtra[symbol]);
  }
}

void putLiterals(const unsigned char* bytes, std::size_t size, const Code& code, BitWriter& writer) noexcept {
  std::size_t i = 0;
  // Three codes of at most 15 bits fit the 56 bits between flushes.
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t first = code.literals[bytes[i]];
    const std::uint32_t second = code.literals[bytes[i + 1]];
    const std::uint32_t third = code.literals[bytes[i + 2]];
    writer.add(first & 0xFFFF, static_cast<int>(first >> 16));
    writer.add(second & 0xFFFF, static_cast<int>(second >> 16));
    writer.add(third & 0xFFFF, static_cast<int>(third >> 16));
    writer.flush();
  }
  for (; i < size; ++i) writer.put(code.codes[bytes[i]], code.lengths[bytes[i]]);
}

void putSymbols(const unsigned char* bytes, std::size_t size, const Code& code, BitWriter& writer) noexcept {
  std::size_t done = 0;
  forEachRun(bytes, size, [&](std::size_t start, std::size_t end) {
    putLiterals(bytes + done, start + 1 - done, code, writer);
    const std::size_t left = forEachMatch(end - start - 1, [&](std::size_t length) {
      const LengthCode& lengthCode = kLengthCodes[length];
      const int bits = code.lengths[lengthCode.symbol];
      writer.add(code.codes[lengthCode.symbol] | (static_cast<std::uint64_t>(lengthCode.extra) << bits), bits + lengthCode.extraBits);
      writer.put(code.distanceCode, code.distanceLength);
    });
    done = end - left;
  });
  putLiterals(bytes + done, size - done, code, writer);
  writer.put(code.codes[kEndOfBlock], code.lengths[kEndOfBlock]);
}

const Code& fixedCode() noexcept {
  static const Code code = [] {
    // The canonical codes of all 288 fixed lengths, the two unused symbols included.
    std::array<std::uint8_t, 288> lengths{};
    std::array<std::uint16_t, 288> symbols{};
    std::array<std::uint16_t, 288> codes{};
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      lengths[s] = static_cast<std::uint8_t>(fixedLengthOf(static_cast<int>(s)));
      symbols[s] = static_cast<std::uint16_t>(s);
    }
    assignCodes(lengths.data(), symbols.data(), symbols.size(), codes.data());
    Code fixed;
    std::copy_n(lengths.begin(), kLiteralLengthSymbols, fixed.lengths.begin());
    std::copy_n(codes.begin(), kLiteralLengthSymbols, fixed.codes.begin());
    fixed.packLiterals();
    fixed.distanceCode = 0;
    fixed.distanceLength = 5;
    return fixed;
  }();
  return code;
}

// Writes one block of `size` bytes as whichever of the three kinds is shortest.
void putBlock(const unsigned char* bytes, std::size_t size, bool last, BitWriter& writer) noexcept {
  // Every byte counted as a literal (in four tables, so that equal bytes in
  // a row do not wait on each other's count), then the runs' repeats as matches.
  std::array<std::array<std::uint32_t, 256>, 4> counts{};
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    ++counts[0][bytes[i]];
    ++counts[1][bytes[i + 1]];
    ++counts[2][bytes[i + 2]];
    ++counts[3][bytes[i + 3]];
  }
  for (; i < size; ++i) ++counts[0][bytes[i]];
  std::array<std::uint32_t, kLiteralLengthSymbols> frequencies{};
  for (std::size_t b = 0; b < 256; ++b) frequencies[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
  std::uint64_t matches = 0;
  forEachRun(bytes, size, [&](std::size_t start, std::size_t end) {
    const std::size_t repeats = end - start - 1;
    const std::size_t left = forEachMatch(repeats, [&](std::size_t length) {
      ++frequencies[kLengthCodes[length].symbol];
      ++matches;
    });
    frequencies[bytes[start]] -= static_cast<std::uint32_t>(repeats - left);
  });
  frequencies[kEndOfBlock] = 1;

  Code dynamic;
  buildCode(frequencies.data(), kLiteralLengthSymbols, kMaxCodeLength, dynamic.lengths.data(), dynamic.codes.data());
  dynamic.packLiterals();
  dynamic.distanceCode = 0;
  dynamic.distanceLength = 1;
  LengthsHeader header;
  buildHeader(dynamic.lengths.data(), header);

  std::uint64_t dynamicBits = 3 + headerBits(header) + matches;
  std::uint64_t fixedBits = 3 + 5 * matches;
  for (int s = 0; s < kLiteralLengthSymbols; ++s) {
    const std::uint64_t count = frequencies[static_cast<std::size_t>(s)];
    dynamicBits += count * static_cast<std::uint64_t>(dynamic.lengths[static_cast<std::size_t>(s)] + extraBitsOf(s));
    fixedBits += count * static_cast<std::uint64_t>(fixedLengthOf(s) + extraBitsOf(s));
  }
  const std::uint64_t storedBits = 3 + static_cast<std::uint64_t>((writer.padding() + 5) % 8) + 32 + 8 * static_cast<std::uint64_t>(size);

  const std::uint64_t finalBit = last ? 1 : 0;
  if (storedBits <= dynamicBits && storedBits <= fixedBits) {
    writer.put(finalBit, 3);
    const unsigned char lengths[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                      static_cast<unsigned char>(~size), static_cast<unsigned char>(~size >> 8)};
    writer.putBytes(lengths, sizeof lengths);
    writer.putBytes(bytes, size);
  } else if (fixedBits <= dynamicBits) {
    writer.put(finalBit | (1 << 1), 3);
    putSymbols(bytes, size, fixedCode(), writer);
  } else {
    writer.put(finalBit | (2 << 1), 3);
    putHeader(header, writer);
    putSymbols(bytes, size, dynamic, writer);
  }
}

}  // namespace

std::size_t deflatePlanesBound(std::size_t size, std::size_t planeSize) noexcept {
  const std::size_t planes = planeSize == 0 ? 1 : size / planeSize;
  const std::size_t blocks = planes * ((planeSize + kMaxBlock - 1) / kMaxBlock + 1);
  return size + 6 * blocks + 16;
}

std::size_t deflatePlanes(const unsigned char* bytes, std::size_t planeSize, std::size_t planeCount,
                          unsigned char* out) noexcept {
  BitWriter writer(out);
  if (planeSize == 0 || planeCount == 0) {
    writer.put(1 | (1 << 1), 3);  // one final fixed-code block holding only its end
    writer.put(0, 7);
    return writer.finish();
  }
  const std::size_t planesPerBlock = std::min(planeCount, (kMinBlock + planeSize - 1) / planeSize);
  const std::size_t total = planeSize * planeCount;
  const std::size_t groupSize = planeSize * planesPerBlock;
  for (std::size_t group = 0; group < total; group += groupSize) {
    const std::size_t groupEnd = std::min(total, group + groupSize);
    for (std::size_t at = group; at < groupEnd; at += kMaxBlock) {
      const std::size_t size = std::min(kMaxBlock, groupEnd - at);
      putBlock(bytes + at, size, at + size == total, writer);
    }
  }
  return writer.finish();
}

}  // namespace listing2od::omx
