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
  const auto read = [&](auto verbatim) {
    constexpr bool kVerbatim = decltype(verbatim)::value;
    if constexpr (kBuiltIn >= 0) {
      return readLayoutLoop<kBuiltIn, kVerbatim, false>(sink, position);
    } else {
      // Steps for destinations within the window while the block's are, as
      // its first ones mostly are: each of its steps then has fewer checks.
      // Not where the characters before the window are more than the one
      // word that those steps look at.
      if (!destinationsBeforeWindow_ && layout_.windowAt() <= 8) {
        const int taken = readLayoutLoop<-1, kVerbatim, false>(sink, position);
        // Read on at the start of the line after it ended; a line that it
        // ended inside is read on by the usual readers.
        if (!destinationsBeforeWindow_ || taken != 0) return taken;
      }
      return readLayoutLoop<-1, kVerbatim, true>(sink, position);
    }
  };
  if constexpr (Sink::kTakesVerbatimValues) {
    if (sink.takesVerbatimValues()) return read(std::true_type());
  }
  return read(std::false_type());
}

template <int kBuiltIn, bool kVerbatim, bool kDigitsBeforeWindow, class Sink>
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
  // Places in a line, of a built-in layout from the constant itself, which
  // the compiler folds where it does not fold the copy's.
  constexpr const EntryLayout& kBuiltInLayout = kBuiltInLayouts[kBuiltIn < 0 ? 0 : kBuiltIn];
  const int windowInLine = kBuiltIn >= 0 ? kBuiltInLayout.windowInLine() : layout.windowInLine();
  const int lineLength = kBuiltIn >= 0 ? kBuiltInLayout.lineLength() : layout.lineLength();
  const bool leadingBlank = layout.leadingBlank();
  // The built-in layouts' lines, the benchmark's, in their usual form only:
  // zones of up to as many digits as the window holds, no blank first.
  constexpr bool kUsualFormOnly = kBuiltIn >= 0;
  // A learned layout's entries whose destinations begin before the window, out of line.
  constexpr bool kDestinationsOutOfLine = kBuiltIn < 0 && !kDigitsBeforeWindow;
  bool destinationsBeforeWindow = false;
  std::int64_t at = position;
  const char* first = next_;
  std::int64_t lines = 0;
  int taken = 0;
  bool stopped = false;
  // Lines that begin before stopAt: each line's five entries, and past the
  // last one's window the 32 bytes that the look at it and the writing of
  // its value may read. A short stride's first window begins before the
  // line: not before the bytes read, which only the first line may reach.
  const std::ptrdiff_t margin = windowInLine + 4 * stride + 32;
  const bool beforeBytesRead = !kUsualFormOnly && windowInLine < 0 && first - begin_ < -windowInLine;
  const char* stopAt = end_ - first > margin && !beforeBytesRead ? end_ - margin : first;
  // Each entry in its own steps, the last one knowing that it ends the line.
  // The window of the entry being taken, which each take steps on by a stride: an add rather than a product.
  const char* window = nullptr;
  const auto take = [&](int i, auto ends) {
    const char* const entryWindow = window;
    window += stride;
    LayoutEntryLook look;
    if (!lookAtLayoutEntry<kDigitsBeforeWindow>(layout, entryWindow, decltype(ends)::value, look)) {
      // Values with a sign or an exponent of another width, in their own step.
      const std::int64_t lineNumber = Sink::kTracksLines && i == 0 ? lineNumber_ + lines + 1 : 0;
      // An entry with characters before the window may have a destination
      // that begins there, which the step of any form looks at; one blank
      // there, mostly a value of another form, goes to the any-value step.
      if (kDestinationsOutOfLine && !entryBlankBeforeWindow(layout, entryWindow)) {
        const int took =
            takeLayoutEntryOfAnyForm<kVerbatim, decltype(ends)::value>(sink, layout_, entryWindow, lineNumber, at + 1);
        if (took == 0) return false;
        if (took == 2) {
          // The loop ends with this line.
          destinationsBeforeWindow = true;
          stopAt = first;
        }
      } else if (!takeLayoutEntryOfAnyValue<kDigitsBeforeWindow, decltype(ends)::value>(
                     sink, kBuiltIn >= 0 ? kBuiltInLayout : layout_, entryWindow, lineNumber, at + 1)) {
        return false;
      }
      ++at;
      ++taken;
      return true;
    }
    if constexpr (Sink::kTracksLines) {
      if (i == 0) sink.atLine(lineNumber_ + lines + 1);
    }
    std::int32_t destination = 0;
    if constexpr (Sink::kReadsDestinations) {
      destination = layoutEntry<kDigitsBeforeWindow>(layout, entryWindow, look).destinationNumber();
    }
    ++at;
    ++taken;
    if constexpr (kVerbatim) {
      if (layoutValueIsVerbatim(layout, look)) {
        const int start = layoutValueStart(layout, look);
        sink.verbatimEntry(at, destination, entryWindow + start, static_cast<std::size_t>(EntryLayout::kWindow - start));
        return true;
      }
    }
    sink.entry(at, destination, layoutValue(layout, entryWindow, look));
    return true;
  };
  while (first < stopAt) {
    if constexpr (Sink::kMayStop) {
      if (lines != 0 && sink.stopped()) {
        stopped = true;
        break;
      }
    }
    if (!kUsualFormOnly && leadingBlank && *first != ' ') break;
    window = first + windowInLine;
    if (!(take(0, std::false_type()) && take(1, std::false_type()) && take(2, std::false_type()) &&
          take(3, std::false_type()) && take(4, std::true_type())))
      break;
    taken = 0;
    const char* lineFeed = first + lineLength;
    lineFeed += *lineFeed == '\r';
    first = lineFeed + 1;
    ++lines;
  }
  destinationsBeforeWindow_ |= destinationsBeforeWindow;
  next_ = first;
  lineNumber_ += lines;
  layoutUse_.lines += lines;
  if constexpr (kVerbatim) layoutUse_.verbatimLines += lines;
  position = at;
  return stopped ? kEntriesPerLine : taken;
}

template <bool kVerbatim, bool kEnds, class Sink>
[[gnu::flatten, gnu::noinline]] int ListingReader::takeLayoutEntryOfAnyForm(Sink& sink, const EntryLayout& layout,
                                                                             const char* window,
                                                                             std::int64_t lineNumber,
                                                                             std::int64_t position) noexcept {
  LayoutEntryLook look;
  if (!lookAtLayoutEntry<true>(layout, window, kEnds, look)) {
    return takeLayoutEntryOfAnyValue<true, kEnds>(sink, layout, window, lineNumber, position) ? 1 : 0;
  }
  if constexpr (Sink::kTracksLines) {
    if (lineNumber != 0) sink.atLine(lineNumber);
  }
  std::int32_t destination = 0;
  if constexpr (Sink::kReadsDestinations) destination = layoutEntry<true>(layout, window, look).destinationNumber();
  if constexpr (kVerbatim) {
    if (layoutValueIsVerbatim(layout, look)) {
      const int start = layoutValueStart(layout, look);
      sink.verbatimEntry(position, destination, window + start, static_cast<std::size_t>(EntryLayout::kWindow - start));
      return 2;
    }
  }
  sink.entry(position, destination, layoutValue(layout, window, look));
  return 2;
}

template <bool kDigitsBeforeWindow, bool kEnds, class Sink>
[[gnu::flatten, gnu::noinline]] bool ListingReader::takeLayoutEntryOfAnyValue(Sink& sink, const EntryLayout& layout,
                                                                                const char* window,
                                                                                std::int64_t lineNumber,
                                                                                std::int64_t position) noexcept {
  LayoutEntryLook look;
  if (!lookAtLayoutEntry<kDigitsBeforeWindow, true>(layout, window, kEnds, look)) return false;
  if constexpr (Sink::kTracksLines) {
    if (lineNumber != 0) sink.atLine(lineNumber);
  }
  std::int32_t destination = 0;
  if constexpr (Sink::kReadsDestinations) {
    destination = layoutEntry<kDigitsBeforeWindow>(layout, window, look).destinationNumber();
  }
  sink.entry(position, destination, layoutValue<true>(layout, window, look));
  return true;
}
#endif

}  // namespace listing2od
