#pragma once

// ListingReader's reading of entry lines at the columns of a learned layout
// (see EntryLayout): the choice of steps for the layout and the way its
// values go on, and the loop that reads line after line at those columns.
// Included by listing_reader.h, after the class.

#include <cstdint>
#include <type_traits>

#include "convert/read/entry_layout.h"
#include "convert/read/listing_reader.h"

namespace listing2od {

template <class Sink>
[[gnu::always_inline]] inline int ListingReader::readLayoutLines(Sink& sink, std::int64_t& position) noexcept {
#ifdef LISTING2OD_SSE2
  const EntryLayout::Shape shape = layout_.shape();
  if (shape == kBuiltInLayouts[0].shape()) return readLayoutLinesIn<0>(sink, position);
  if (shape == kBuiltInLayouts[1].shape()) return readLayoutLinesIn<1>(sink, position);
  return readLayoutLinesIn<-1>(sink, position);
#else
  (void)sink;
  (void)position;
  return 0;
#endif
}

#ifdef LISTING2OD_SSE2
template <int kBuiltIn, class Sink>
[[gnu::always_inline]] inline int ListingReader::readLayoutLinesIn(Sink& sink, std::int64_t& position) noexcept {
  if constexpr (Sink::kTakesVerbatimValues) {
    if (sink.takesVerbatimValues()) return readLayoutLoop<kBuiltIn, true>(sink, position);
  }
  return readLayoutLoop<kBuiltIn, false>(sink, position);
}

template <int kBuiltIn, bool kVerbatim, class Sink>
[[gnu::flatten, gnu::noinline]] int ListingReader::readLayoutLoop(Sink& sink, std::int64_t& position) noexcept {
  // A built-in layout's masks and places as constants; a learned one in a
  // copy that the sink's stores, which might change anything for all the
  // compiler knows, leave in registers. The same for the position.
  const EntryLayout layout = [&] {
    if constexpr (kBuiltIn < 0) {
      return layout_;
    } else {
      return kBuiltInLayouts[kBuiltIn];
    }
  }();
  const int stride = layout.stride();
  std::int64_t at = position;
  const char* first = next_;
  std::int64_t lines = 0;
  int taken = 0;
  bool stopped = false;
  // Each entry in its own steps, the last one knowing that it ends the line.
  const auto take = [&](int i, auto ends) {
    const char* window = first + layout.leadingBlank() + layout.windowAt() + i * stride;
    LayoutEntryLook look;
    if (!lookAtLayoutEntry(layout, window, decltype(ends)::value, look)) return false;
    if constexpr (Sink::kTracksLines) {
      if (i == 0) sink.atLine(lineNumber_ + lines + 1);
    }
    std::int32_t destination = 0;
    if constexpr (Sink::kReadsDestinations) {
      destination = layoutEntry(layout, window, look).destinationNumber();
    }
    ++at;
    ++taken;
    if constexpr (kVerbatim) {
      if (layoutValueIsVerbatim(layout, look)) {
        const int start = layoutValueStart(layout, look);
        sink.verbatimEntry(at, destination, window + start, static_cast<std::size_t>(EntryLayout::kWindow - start));
        return true;
      }
    }
    sink.entry(at, destination, layoutValue(layout, window, look));
    return true;
  };
  // Each line's five entries and the two bytes after them, with room to spare.
  while (end_ - first > 4 * stride + 32) {
    if constexpr (Sink::kMayStop) {
      if (lines != 0 && sink.stopped()) {
        stopped = true;
        break;
      }
    }
    if (!((!layout.leadingBlank() || *first == ' ') && take(0, std::false_type()) && take(1, std::false_type()) &&
          take(2, std::false_type()) && take(3, std::false_type()) && take(4, std::true_type())))
      break;
    taken = 0;
    const char* lineFeed = first + layout.leadingBlank() + 5 * stride - 1 + layout.trailingBlank();
    lineFeed += *lineFeed == '\r';
    first = lineFeed + 1;
    ++lines;
  }
  next_ = first;
  lineNumber_ += lines;
  layoutUse_.lines += lines;
  if constexpr (kVerbatim) layoutUse_.verbatimLines += lines;
  position = at;
  return stopped ? kEntriesPerLine : taken;
}
#endif

}  // namespace listing2od
