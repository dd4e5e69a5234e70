#include "convert/read/listing_cuts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/read/line_cursor.h"
#include "convert/read/line_scan.h"
#include "convert/read/listing_reader.h"
#include "convert/word_at_a_time.h"

#ifdef LISTING2OD_SSE2
#include <emmintrin.h>
#endif
#ifdef LISTING2OD_AVX2
#include <immintrin.h>
#endif

namespace listing2od {
namespace {

// Returns true when a line of `length` bytes before its LF, from `lineStart`,
// is over `limit` characters once a CR before the LF is dropped.
bool overLimit(const char* lineStart, std::size_t length, std::size_t limit) noexcept {
  if (length > 0 && lineStart[length - 1] == '\r') --length;
  return length > limit;
}

// Returns the last LF in [first, last), which holds at least 16 bytes, or nullptr.
const char* lastLineFeedPortable(const char* first, const char* last) noexcept {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
  constexpr std::uint64_t kLineFeeds = 0x0a0a0a0a0a0a0a0a;
  for (const char* word = last;;) {
    // The first word may overlap the one looked at before it, which held no LF.
    word = word - first >= 8 ? word - 8 : first;
    const std::uint64_t x = detail::loadWord(word) ^ kLineFeeds;
    // Exact per byte, without carries between bytes: a high bit for each LF.
    const std::uint64_t lineFeeds = ~(((x & kLow7) + kLow7) | x | kLow7);
    if (lineFeeds != 0) return word + detail::bytesUpToHighest(lineFeeds) - 1;
    if (word == first) return nullptr;
  }
}

#ifdef LISTING2OD_SSE2
const char* lastLineFeedWide(const char* first, const char* last) noexcept {
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  for (const char* block = last;;) {
    block = block - first >= 16 ? block - 16 : first;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds)));
    if (found != 0) return block + 31 - std::countl_zero(found);
    if (block == first) return nullptr;
  }
}
#endif

const char* lastLineFeed(const char* first, const char* last, LineScan scan) noexcept {
#ifdef LISTING2OD_SSE2
  if (scan != LineScan::portable) return lastLineFeedWide(first, last);
#endif
  (void)scan;
  return lastLineFeedPortable(first, last);
}

#ifdef LISTING2OD_SSE2
// Runs of bytes without a LF, counted in whole steps of 64 bytes. A line over
// its limit of 199 spans two whole steps without a LF, or ends one that
// follows 64 or more such bytes read before: a run of 128 such bytes marks it.
struct LineRuns {
  std::size_t lineFree;  // bytes without a LF just before the next step
  std::size_t longRun;   // a bit at 128 or above: some run reached 128
};

// Adds a step of 64 bytes, with or without a LF. A mask rather than a
// select, which compilers turn into a branch that the mix of steps with and
// without a LF mispredicts.
inline void addStep(LineRuns& runs, bool hasLineFeed) noexcept {
  const std::size_t keep = std::size_t{0} - static_cast<std::size_t>(!hasLineFeed);
  runs.lineFree = (runs.lineFree + 64) & keep;
  runs.longRun |= runs.lineFree;
}

// Looks through whole steps of 64 bytes from p, up to the step with a Ctrl-Z;
// returns where it stopped.
const char* scanStepsSse2(const char* p, const char* last, LineRuns& runs) noexcept {
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i ctrlZs = _mm_set1_epi8(ListingReader::kCtrlZ);
  for (; last - p >= 64; p += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    const __m128i z = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, ctrlZs), _mm_cmpeq_epi8(b, ctrlZs)),
                                   _mm_or_si128(_mm_cmpeq_epi8(c, ctrlZs), _mm_cmpeq_epi8(d, ctrlZs)));
    if (_mm_movemask_epi8(z) != 0) break;
    const __m128i n = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lineFeeds), _mm_cmpeq_epi8(b, lineFeeds)),
                                   _mm_or_si128(_mm_cmpeq_epi8(c, lineFeeds), _mm_cmpeq_epi8(d, lineFeeds)));
    addStep(runs, _mm_movemask_epi8(n) != 0);
  }
  return p;
}
#endif

#ifdef LISTING2OD_AVX2
// As scanStepsSse2, two steps at a time, up to the pair with a Ctrl-Z.
__attribute__((target("avx2"))) const char* scanStepsAvx2(const char* p, const char* last, LineRuns& runs) noexcept {
  const __m256i lineFeeds = _mm256_set1_epi8('\n');
  const __m256i ctrlZs = _mm256_set1_epi8(ListingReader::kCtrlZ);
  for (; last - p >= 128; p += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    const __m256i z = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, ctrlZs), _mm256_cmpeq_epi8(b, ctrlZs)),
                                      _mm256_or_si256(_mm256_cmpeq_epi8(c, ctrlZs), _mm256_cmpeq_epi8(d, ctrlZs)));
    if (_mm256_movemask_epi8(z) != 0) break;
    const __m256i n1 = _mm256_or_si256(_mm256_cmpeq_epi8(a, lineFeeds), _mm256_cmpeq_epi8(b, lineFeeds));
    const __m256i n2 = _mm256_or_si256(_mm256_cmpeq_epi8(c, lineFeeds), _mm256_cmpeq_epi8(d, lineFeeds));
    addStep(runs, _mm256_movemask_epi8(n1) != 0);
    addStep(runs, _mm256_movemask_epi8(n2) != 0);
  }
  return p;
}
#endif

// Returns the last LF in [first, last), or nullptr.
const char* previousLineFeed(const char* first, const char* last, LineScan scan) noexcept {
  if (last - first >= 16) return lastLineFeed(first, last, scan);
  while (last != first) {
    if (*--last == '\n') return last;
  }
  return nullptr;
}

}  // namespace

const char* headerEnd(const char* first, const char* last) noexcept {
  const char* p = first;
  for (std::size_t line = 0; line < ListingReader::kHeaderLines; ++line) {
    const void* found = p != last ? std::memchr(p, '\n', static_cast<std::size_t>(last - p)) : nullptr;
    if (found == nullptr) return nullptr;
    p = static_cast<const char*>(found) + 1;
  }
  return p;
}

PieceStart stateAfter(const char* first, const char* last, PieceStart start) noexcept {
  // Returns true when a line's text starts at p: p is the first byte or follows a LF.
  const auto startsLine = [first](const char* p) { return p == first || p[-1] == '\n'; };
  // Walk back over the empty lines at the end, to the last line that is not.
  bool flipped = false;
  const char* end = last;  // just after the line end of the line looked at
  while (end != first) {
    const char* lineFeed = end - 1;
    const char* lineStart;
    if (startsLine(lineFeed)) {
      lineStart = lineFeed;
    } else if (lineFeed[-1] == '\r' && startsLine(lineFeed - 1)) {
      lineStart = lineFeed - 1;  // a lone CR before the LF belongs to the line end
    } else {
      return flipped ? PieceStart::originLine : PieceStart::insideBlock;
    }
    flipped = !flipped;
    end = lineStart;
  }
  if (!flipped) return start;
  return start == PieceStart::insideBlock ? PieceStart::originLine : PieceStart::insideBlock;
}

namespace {

// Returns where the lines that are not empty at the end of [first, last)
// begin: the open block's origin line is the first of them or the empty
// line before them.
const char* trailingLines(const char* first, const char* last, LineScan scan) noexcept {
  const char* run = last;
  while (run != first) {
    const char* lineFeed = run - 1;
    const char* previous = previousLineFeed(first, lineFeed, scan);
    const char* lineStart = previous != nullptr ? previous + 1 : first;
    const bool empty = lineFeed == lineStart || (lineFeed - lineStart == 1 && *lineStart == '\r');
    if (empty) break;
    run = lineStart;
  }
  return run;
}

}  // namespace

std::int32_t openBlockOrigin(const char* first, const char* last, PieceStart start, std::int32_t before,
                             LineScan scan) noexcept {
  const char* run = trailingLines(first, last, scan);
  PieceStart atRun = start;
  if (run != first) atRun = stateAfter(first, run, start);
  else if (start == PieceStart::insideBlock || run == last) return before;
  // Read inside a block, the empty line before the run began one of origin 0.
  if (atRun != PieceStart::originLine) return 0;
  const char* lineFeed = static_cast<const char*>(std::memchr(run, '\n', static_cast<std::size_t>(last - run)));
  const char* lineEnd = lineFeed != run && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
  // Read as the reader reads it: from a copy with the zeros past its end
  // that the number readers may look at.
  std::array<char, ListingReader::kLineLimit + kNumberPadding> line{};
  const auto size = std::min(static_cast<std::size_t>(lineEnd - run), std::size_t{ListingReader::kLineLimit});
  std::memcpy(line.data(), run, size);
  LineCursor cursor(line.data(), line.data() + size);
  cursor.skip(ListingReader::kOriginColumn);
  return cursor.readInteger();
}

const char* openBlockStart(const char* first, const char* last, PieceStart start, LineScan scan) noexcept {
  const char* run = trailingLines(first, last, scan);
  if (run == last) return nullptr;
  const PieceStart atRun = run != first ? stateAfter(first, run, start) : start;
  return atRun == PieceStart::originLine ? run : nullptr;
}

bool headerHoldsOverLongLine(const char* first, const char* last) noexcept {
  constexpr std::size_t kLimit = ListingReader::kHeaderLimit;
  const char* p = first;
  for (std::size_t line = 0; line < ListingReader::kHeaderLines; ++line) {
    // A line of `kLimit` characters may still be followed by CR and LF.
    const auto window = static_cast<std::size_t>(std::min<std::ptrdiff_t>(last - p, kLimit + 2));
    const void* found = window != 0 ? std::memchr(p, '\n', window) : nullptr;
    if (found == nullptr) return window == kLimit + 2;
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    if (overLimit(p, length, kLimit)) return true;
    p += length + 1;
  }
  return false;
}

ReadScan scanRead(const char* first, const char* last, std::size_t lineFreeBefore, LineScan scan) noexcept {
  ReadScan found;
  const char* p = first;
  // The portable path leaves every line to holdsOverLongLine.
  bool marksLines = false;
  std::size_t lineFree = lineFreeBefore;
#ifdef LISTING2OD_SSE2
  if (scan != LineScan::portable) {
    marksLines = true;
    LineRuns runs{lineFree, 0};
#ifdef LISTING2OD_AVX2
    if (byteStepsFor(scan) == ByteSteps::avx2) p = scanStepsAvx2(p, last, runs);
#endif
    p = scanStepsSse2(p, last, runs);
    lineFree = runs.lineFree;
    found.maybeOverLong = runs.longRun >= 128;
  }
#endif
  (void)scan;
  // The rest: all of it on the portable path; under 64 bytes, or from the
  // step with a Ctrl-Z on, on the wide ones.
  if (p != last) found.ctrlZ = static_cast<const char*>(std::memchr(p, ListingReader::kCtrlZ, static_cast<std::size_t>(last - p)));
  const char* end = found.ctrlZ != nullptr ? found.ctrlZ : last;
  if (!marksLines || lineFree + static_cast<std::size_t>(end - p) >= 128) found.maybeOverLong = true;
  return found;
}

bool holdsOverLongLine(const char* first, const char* last, LineScan scan) noexcept {
  constexpr std::size_t kLimit = ListingReader::kLineLimit;
  constexpr std::ptrdiff_t kWindow = kLimit + 2;  // a line within its limit, and CR LF
  // From each line start, jump to the last LF within a window that any line
  // within its limit ends in: lines are shorter than the window, so this
  // looks at a fraction of the bytes. Lines ending before that LF are shorter
  // still; only the line from the start can reach the window's last byte.
  const char* lineStart = first;
  while (last - lineStart >= kWindow) {
    const char* lineFeed = lastLineFeed(lineStart, lineStart + kWindow, scan);
    if (lineFeed == nullptr) return true;
    // Only a LF at the window's last byte may end a line over the limit: one
    // with no CR before its LF, and no LF before that.
    if (lineFeed - lineStart == kLimit + 1 && lineStart[kLimit] != '\r' &&
        std::memchr(lineStart, '\n', kLimit + 1) == nullptr) {
      return true;
    }
    lineStart = lineFeed + 1;
  }
  // What is left is shorter than the window and ends in a LF.
  return false;
}

}  // namespace listing2od
