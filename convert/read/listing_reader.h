#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "convert/block_sink.h"
#include "convert/conversion_progress.h"
#include "convert/listing_status.h"
#include "convert/piece_summary.h"
#include "convert/read/entry_layout.h"
#include "convert/read/layout_use.h"
#include "convert/read/line_cursor.h"
#include "convert/read/line_scan.h"
#include "convert/read/listing_check.h"
#include "convert/read/number_reader.h"
#include "convert/read/short_entry.h"

namespace listing2od {

// Reads a matrix listing in one pass and reports its blocks to a BlockSink.
//
// The listing is five header lines, then blocks: an origin line (the origin
// number from the ninth character on), entry lines of up to five entries
// ("dest: value" each), and an empty line or the end of the input. LF and CR LF
// end a line; a Ctrl-Z byte ends the input. Header lines hold at most 49
// characters, all other lines at most 199. Nothing in the content is an error:
// what does not fit the pattern contributes nothing.
class ListingReader {
public:
  static constexpr std::size_t kHeaderLines = 5;
  static constexpr std::size_t kHeaderLimit = 49;
  static constexpr std::size_t kLineLimit = 199;
  static constexpr int kEntriesPerLine = 5;
  static constexpr char kCtrlZ = '\x1a';  // ends the input wherever it stands
  static constexpr std::ptrdiff_t kOriginColumn = 8;  // characters before an origin line's number

  // Reads from an open file, which stays the caller's to close.
  explicit ListingReader(std::FILE* listing) noexcept;
  // Reads from memory, which must outlive the reader.
  explicit ListingReader(std::string_view listing) noexcept;
  // Reads one piece of a listing, cut after a line end and before any Ctrl-Z.
  // Unless it ends the listing, its end is not the end of a block.
  ListingReader(std::string_view piece, bool endsListing) noexcept;

  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  // Counts the bytes read from the file into `progress`, which must outlive the reader.
  void reportTo(ConversionProgress* progress) noexcept { progress_ = progress; }

  // Chooses how lines are looked through: `portable` finds each line's end
  // and reads every entry a field at a time; the others, where the processor
  // can, find a line's end 16 bytes at a time, read the line where it stands
  // and read entries in their usual form in one look. Both find the same events.
  void scanWith(LineScan scan) noexcept { scan_ = scan; }

  // Chooses whether, where lines are looked through with SSE2 or AVX2, the
  // entry lines of a regular layout learned from an earlier line are read
  // at their columns (see EntryLayout), up to the first entry that does not
  // fit; the usual readers read the rest. Both find the same events. A run
  // shown to a check never reads at learned columns.
  void readLayouts(bool read) noexcept { readsLayouts_ = read; }

  // Reads the first bytes ahead, so that a listing that cannot be read at all
  // is known before anything is written. Returns the system's reason, if any.
  std::error_code start() noexcept;

  // Reads the listing to its end, or to the first over-long line, delivering
  // the events as it goes. A template, so that the calls to a final sink are
  // direct and the writer's work is inlined into the reading loop.
  template <std::derived_from<BlockSink> Sink>
  ListingStatus run(Sink& sink) noexcept {
    NoListingCheck none;
    return readPiece(sink, PieceStart::header, none).status;
  }

  // Reads the listing as run(sink) does, and shows a check every line and
  // entry that does not fit the pattern (see ListingChecker).
  template <std::derived_from<BlockSink> Sink, class Check>
  ListingStatus run(Sink& sink, Check& check) noexcept {
    return readPiece(sink, PieceStart::header, check).status;
  }

  // Reads a piece as run() reads a listing, from the given place in the
  // listing's structure. A block continued from an earlier piece gets no
  // beginBlock, and its positions count from 1 in this piece.
  template <std::derived_from<BlockSink> Sink>
  PieceSummary readPiece(Sink& sink, PieceStart start) noexcept {
    NoListingCheck none;
    return readPiece(sink, start, none);
  }
  // The same, showing a check every line and entry as run(sink, check) does.
  template <std::derived_from<BlockSink> Sink, class Check>
  PieceSummary readPiece(Sink& sink, PieceStart start, Check& check) noexcept;

  // Returns the bytes read ahead and not yet read through: after start(),
  // the listing's first bytes.
  std::string_view readAhead() const noexcept { return {next_, static_cast<std::size_t>(end_ - next_)}; }

  // Returns how many lines were read so far at learned columns, and how many
  // of them handed their values on as text, which tests look at.
  const LayoutUse& layoutUse() const noexcept { return layoutUse_; }

private:
  static constexpr int kLearningLines = 16;
  static constexpr int kFewLearningLines = 3;
  static constexpr int kLastingLines = 4;
  static constexpr int kMissedLines = 3;
  static constexpr int kSearchingBlocks = 8;
  static constexpr std::size_t kBufferSize = 256 * 1024;

  enum class LineEnd { newline, endOfInput, tooLong };
  struct Line {
    const char* first;
    const char* last;
    LineEnd end;
  };

  Line readLine(std::size_t limit) noexcept;
  // Returns true when the line at next_ is empty, as far as the bytes read show.
  bool atEmptyLine() const noexcept {
    return next_ != end_ && (*next_ == '\n' || (*next_ == '\r' && end_ - next_ >= 2 && next_[1] == '\n'));
  }
  // Takes the line from next_ to the LF at `lineFeed`: moves past it, counts
  // it, drops a CR before the LF and cuts the line at `limit`.
  Line takeLine(const char* lineFeed, std::size_t limit) noexcept;
  // Copies a line into the line buffer, where the number readers find the
  // zeros they may look at past its end.
  Line hold(const Line& line) noexcept;
  // Returns readLine(limit) with the number readers' padding after it: where
  // the processor can, a line ended by its CR or LF where it stands, when the
  // padding's worth of bytes follow; else the line copied by hold().
  Line readHeldLine(std::size_t limit) noexcept;
  void refill() noexcept;
  // Reads the entries of a line from entry `first` on, the entries before it
  // being `first` strides of the learned layout.
  template <class Sink, class Check>
  void scanEntryLine(const Line& line, int first, Sink& sink, std::int64_t& position, Check& check) noexcept;
  // Reads the rest of a block's entry lines, none at learned columns, up to
  // the line that ends it: the empty line, the end of the input or a line
  // cut at its limit, left in `ending`. Returns true, `ending` unspecified,
  // when the sink stopped first. Out of line, so that the steps of a block
  // without a layout keep their registers, with the sink's steps inlined.
  template <class Sink, class Check>
  bool readBlockLines(Line& ending, Sink& sink, std::int64_t& position, Check& check) noexcept;
  // Reads the lines from next_ on at the learned layout's columns for as
  // long as all five entries of each fit. Returns how many entries of the
  // line at next_ it read, up to the first that does not fit, the rest of
  // the line being left to the usual readers; or kEntriesPerLine when the
  // sink stopped, at a line's start.
  template <class Sink>
  int readLayoutLines(Sink& sink, std::int64_t& position) noexcept;
  // The same, at kBuiltInLayouts[kBuiltIn]'s columns in steps made for it,
  // or at the learned layout's for a kBuiltIn below 0.
  template <int kBuiltIn, class Sink>
  int readLayoutLinesIn(Sink& sink, std::int64_t& position) noexcept;
  // The same, handing the sink values as text where kVerbatim. Out of line,
  // so that its loop has the registers to itself. Without
  // kDigitsBeforeWindow, the steps look at an entry whose destination
  // begins before its window out of line; for a learned layout, such an
  // entry ends the loop at its line's end, noted in
  // destinationsBeforeWindow_, and the block's lines are read on in steps
  // that look at such entries themselves.
  template <int kBuiltIn, bool kVerbatim, bool kDigitsBeforeWindow, class Sink>
  int readLayoutLoop(Sink& sink, std::int64_t& position) noexcept;
  // Takes the entry whose window is at `window`, which the loop's steps
  // for destinations within the window leave, as the steps for
  // destinations before it would (see takeLayoutEntryOfAnyValue). Returns
  // 0 for an entry that does not fit, 1 for one taken, 2 for one taken
  // whose destination begins before the window.
  template <bool kVerbatim, bool kEnds, class Sink>
  int takeLayoutEntryOfAnyForm(Sink& sink, const EntryLayout& layout, const char* window, std::int64_t lineNumber,
                               std::int64_t position) noexcept;
  // Takes the entry whose window is at `window` where it fits the layout
  // with a value of any form (a sign, an exponent of other widths), which
  // the loop's steps leave, and hands it to the sink at `position`, with
  // its line's number where `lineNumber` is not 0. Returns false for an
  // entry that does not fit. Out of line, as the loop's steps are, with
  // the sink's steps inlined in it, which GCC otherwise leaves out of line
  // as soon as the reader has one more call of them elsewhere.
  template <bool kDigitsBeforeWindow, bool kEnds, class Sink>
  bool takeLayoutEntryOfAnyValue(Sink& sink, const EntryLayout& layout, const char* window, std::int64_t lineNumber,
                                 std::int64_t position) noexcept;
  // Learns the layout that a line read without it shows, once the line
  // before that showed it too: lines whose layout changes from one line to
  // the next are not tried at columns the next will not have. A line of
  // another layout ends the one learned; a line of none keeps it.
  // Out of line: it is called for few lines, and inlined it would take
  // registers from the steps around it. Returns false, keeping the layout
  // learned, for the second layout of a block that would end having read
  // fewer than kLastingLines lines at its columns: layouts that change
  // every line or two cost more to try than they give, and one of them
  // still reads its lines.
  bool learnLayout(const Line& line) noexcept;
  // Reads the entries of a line a field at a time, from entry `first` on,
  // which begins at `from`.
  template <class Sink, class Check>
  void readEntries(const Line& line, const char* from, int first, Sink& sink, std::int64_t& position,
                   Check& check) noexcept;
  // Returns true when no blank stands between p, the end of a value, and the
  // end of a line cut at its limit; a field without a number is looked at
  // from its first character past the blanks.
  static bool reachesCut(const char* p, const char* last, bool hasNumber) noexcept;
  ListingStatus tooLong(std::size_t limit) const noexcept;
  // Returns the status of a run that reached the end of the input.
  ListingStatus finish() const noexcept;

  std::FILE* file_ = nullptr;
  ConversionProgress* progress_ = nullptr;
  LineScan scan_ = LineScan::widest;
  const char* next_;  // the unread bytes are [next_, end_)
  const char* end_;
  const char* begin_;  // the first byte that may be read, before next_: where a window may look back to
  bool inputEnded_ = false;  // nothing beyond end_: end of file, Ctrl-Z or a read error
  bool endIsPieceEnd_ = false;  // end_ is where a piece was cut, not the listing's end
  std::error_code readError_;
  std::int64_t lineNumber_ = 0;
  LayoutUse layoutUse_;
  std::ptrdiff_t valueOffset_ = 0;  // from an entry's start to its value, in the last entry read
  bool readsLayouts_ = true;
  EntryLayout layout_;
  EntryLayout::Shape candidateLayout_;  // shown by the last line that showed one, learned when the next shows it too
  EntryLayout previousLayout_;          // the one learned before, tried where the learned one reads nothing of a line
  std::int64_t linesWhenLearned_ = 0;   // layoutUse_.lines when the layout was learned
  int shortLivedLayouts_ = 0;           // in the block being read
  // An entry of the block being read has a destination that begins before
  // its window: the block's destinations have grown that wide.
  bool destinationsBeforeWindow_ = false;
  std::int64_t linesBeforeBlock_ = 0;   // layoutUse_.lines when the block being read began
  std::int64_t blocksRead_ = 0;
  std::int64_t blocksWithoutLayout_ = 0;  // blocks in a row that read no line at learned columns
  std::array<char, kLineLimit + kNumberPadding> line_;
  std::array<char, kBufferSize> buffer_;
};

inline ListingReader::Line ListingReader::takeLine(const char* lineFeed, std::size_t limit) noexcept {
  const char* first = next_;
  const char* last = lineFeed;
  next_ = lineFeed + 1;
  ++lineNumber_;
  if (last != first && last[-1] == '\r') --last;
  if (static_cast<std::size_t>(last - first) > limit) return {first, first + limit, LineEnd::tooLong};
  return {first, last, LineEnd::newline};
}

inline ListingReader::Line ListingReader::readHeldLine(std::size_t limit) noexcept {
#ifdef LISTING2OD_SSE2
  // A line of `limit` characters may still be followed by CR and LF: its LF
  // is in the window, which is read 16 bytes at a time, within the bytes read.
  const std::size_t window = limit + 2;
  if (scan_ != LineScan::portable && static_cast<std::size_t>(end_ - next_) >= window + 16) {
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (std::size_t at = 0; at < window; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_ + at));
      const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed)));
      if (found == 0) continue;
      const std::size_t size = at + static_cast<std::size_t>(std::countr_zero(found));
      if (size >= window) break;  // past the window: the line is over its limit
      const Line line = takeLine(next_ + size, limit);
      // Its CR or LF ends every run of digits, blanks and points, as the zeros
      // of the line buffer would; a cut line needs those zeros.
      if (line.end == LineEnd::newline && end_ - line.last > kNumberPadding) return line;
      return hold(line);
    }
  }
#endif
  return hold(readLine(limit));
}

template <class Sink, class Check>
void ListingReader::scanEntryLine(const Line& line, int first, Sink& sink, std::int64_t& position, Check& check) noexcept {
  const char* next = line.first + first * layout_.stride();
  int i = first;
  // The count in a register of its own: the position's address is taken
  // for the reading at learned columns, and the sink's stores of characters
  // might change it for all the compiler knows.
  std::int64_t at = position;
  const char* const last = line.last;
#ifdef LISTING2OD_SSE2
  // Entries in their usual form are read in one look each, up to the first
  // that is not; a cut line is left to the field readers, which know the cut.
  if (scan_ != LineScan::portable && line.end != LineEnd::tooLong) {
    for (; i < kEntriesPerLine; ++i) {
      // Declared here, so that the compiler may keep it in registers.
      ListingValue value;
      ShortEntry found;
      if (!readShortEntry(next, last, found, value)) break;
      std::int32_t destination = 0;
      if constexpr (Sink::kReadsDestinations) {
        destination = found.destinationNumber();
      }
      ++at;
      if constexpr (Check::enabled) {
        check.entry(lineNumber_, at, next, found.field, value, value.last, last);
      }
      sink.entry(at, destination, value);
      next = value.last + (value.last != last);  // past the character after the value
    }
  }
#endif
  (void)last;
  position = at;
  if (i == kEntriesPerLine) {  // what readEntries does for no entries, without its setting out
    if constexpr (Check::enabled) check.entryLineEnd(lineNumber_, line.first, last, kEntriesPerLine, next, true);
    return;
  }
  readEntries(line, next, i, sink, position, check);
}

template <class Sink, class Check>
[[gnu::flatten, gnu::noinline]] bool ListingReader::readBlockLines(Line& ending, Sink& sink, std::int64_t& position, Check& check) noexcept {
  // The count and the line in registers of their own, as in scanEntryLine.
  std::int64_t at = position;
  for (;;) {
    if constexpr (Sink::kMayStop) {
      if (sink.stopped()) {
        position = at;
        return true;
      }
    }
    const Line line = readHeldLine(kLineLimit);
    if (line.first != line.last) {
      if constexpr (Sink::kTracksLines) sink.atLine(lineNumber_);
      scanEntryLine(line, 0, sink, at, check);
    }
    if (line.first == line.last || line.end == LineEnd::tooLong) {
      ending = line;
      position = at;
      return false;
    }
  }
}

template <class Sink, class Check>
void ListingReader::readEntries(const Line& line, const char* from, int first, Sink& sink, std::int64_t& position,
                                Check& check) noexcept {
  LineCursor cursor(from, line.last);
  // A value usually begins as far into its entry as in the entry before.
  // Reading it there before the destination number, rather than after it,
  // lets the processor read both at once; a wrong guess is read again.
  // It and the position are kept in registers, and stored when the line
  // ends: the sink's stores of characters might change the members for
  // all the compiler knows.
  std::ptrdiff_t valueOffset = valueOffset_;
  LineCursor guess = cursor;
  guess.skip(valueOffset);
  ListingValue value;  // filled in place: a copy of it would wait on its own stores
  const bool cut = line.end == LineEnd::tooLong;
  std::int64_t at = position;
  for (int i = first; i < kEntriesPerLine; ++i) {
    const char* guessed = guess.position();
    guess.readReal(value);
    const char* entry = cursor.position();
    std::int32_t destination = 0;
    bool isEntry;
    if constexpr (Sink::kReadsDestinations) isEntry = cursor.readPositiveInteger(destination);
    else isEntry = cursor.skipPositiveInteger();
    if (!isEntry) {  // the destination number
      if constexpr (Check::enabled) check.entryLineEnd(lineNumber_, line.first, line.last, i, entry, false);
      position = at;
      valueOffset_ = valueOffset;
      return;
    }
    cursor.skip(2);  // ": " in a well-formed listing
    ++at;
    const char* field = cursor.position();
    if (field == guessed) {
      cursor = guess;
    } else {
      valueOffset = field - entry;
      cursor.readReal(value);
    }
    // A value that may go on past the cut of an over-long line is not
    // converted, nor anything after it: it may have been cut short.
    if (cut && reachesCut(cursor.position(), line.last, value.first != value.last)) {
      --at;
      position = at;
      valueOffset_ = valueOffset;
      return;
    }
    if constexpr (Check::enabled) check.entry(lineNumber_, at, entry, field, value, cursor.position(), line.last);
    sink.entry(at, destination, value);
    // One step to the next guess rather than two, past the character skipped.
    guess = cursor;
    guess.skip(1 + valueOffset);
    cursor.skip(1);
  }
  position = at;
  valueOffset_ = valueOffset;
  if constexpr (Check::enabled) check.entryLineEnd(lineNumber_, line.first, line.last, kEntriesPerLine, cursor.position(), true);
}

template <std::derived_from<BlockSink> Sink, class Check>
PieceSummary ListingReader::readPiece(Sink& sink, PieceStart start, Check& check) noexcept {
  PieceSummary summary;
  if (start == PieceStart::header) {
    for (std::size_t i = 0; i < kHeaderLines; ++i) {
      if (readLine(kHeaderLimit).end == LineEnd::tooLong) {
        summary.status = tooLong(kHeaderLimit);
        summary.lines = lineNumber_;
        return summary;
      }
    }
  }
  bool continued = start == PieceStart::insideBlock;
  const bool learnsLayouts = readsLayouts_ && scan_ != LineScan::portable;
  std::int32_t origin = 0;
  std::int64_t position = 0;
  bool afterEmptyLine = false;  // the last line read was the empty line that ended a block
  // Ends the block being read, noting it when it was continued from an earlier piece.
  const auto endBlock = [&] {
    if constexpr (Check::enabled) check.blockEnd(position);
    sink.endBlock();
    summary.entries += position;
    if (continued) {
      summary.continuedEntries = position;
      summary.continuedBlockEnded = true;
      continued = false;
    }
  };
  for (;;) {
    position = 0;
    // Lines of a block that a layout may still be learned from: a block
    // whose lines change layout all the time is not looked at for one.
    // A block after one that read no line at learned columns learns from
    // its first lines only, and after kSearchingBlocks such blocks only one
    // block in kSearchingBlocks does: a listing that never shows a layout,
    // or keeps changing it, is looked at for one little.
    const bool readAtColumns = layoutUse_.lines != linesBeforeBlock_ || blocksRead_ == 0;
    blocksWithoutLayout_ = readAtColumns ? 0 : blocksWithoutLayout_ + 1;
    const bool searching = blocksWithoutLayout_ < kSearchingBlocks || blocksWithoutLayout_ % kSearchingBlocks == 0;
    int learningLines = readAtColumns ? kLearningLines : searching ? kFewLearningLines : 0;
    if (Check::enabled || !learnsLayouts) learningLines = 0;
    linesBeforeBlock_ = layoutUse_.lines;
    ++blocksRead_;
    int missedLines = 0;  // lines in a row that the learned columns read none of
    shortLivedLayouts_ = 0;
    destinationsBeforeWindow_ = false;
    if (!continued) {
      // A last origin line cut off by the end of the input is not converted.
      const Line originLine = readHeldLine(kLineLimit);
      if (originLine.end == LineEnd::endOfInput) {
        if constexpr (Check::enabled) {
          if (originLine.first != originLine.last) check.unconvertedLastLine(lineNumber_, originLine.first, originLine.last);
        }
        break;
      }
      LineCursor cursor(originLine.first, originLine.last);
      cursor.skip(kOriginColumn);
      const char* number = cursor.position();
      origin = cursor.readInteger();
      if constexpr (Check::enabled) {
        check.originLine(lineNumber_, originLine.first, originLine.last, number, cursor.position(), origin, afterEmptyLine);
      }
      if constexpr (Sink::kTracksLines) sink.atLine(lineNumber_);
      sink.beginBlock(origin);
      ++summary.blocks;
      if (originLine.end == LineEnd::tooLong) {
        endBlock();
        summary.status = tooLong(kLineLimit);
        break;
      }
    }
    bool lineTooLong = false;
    bool stopped = false;
    Line line;
    for (;;) {
      if constexpr (Sink::kMayStop) {
        if (sink.stopped()) {
          stopped = true;
          break;
        }
      }
      if (learningLines == 0 && !layout_.known()) {
        stopped = readBlockLines(line, sink, position, check);
        lineTooLong = !stopped && line.end == LineEnd::tooLong;
        break;
      }
      int taken = 0;  // entries of the line read at the learned columns
      if constexpr (!Check::enabled) {
        if (layout_.known()) {
          const std::int64_t linesBefore = layoutUse_.lines;
          taken = readLayoutLines(sink, position);
          if (taken == kEntriesPerLine) continue;
          if (taken == 0 && previousLayout_.known() && !atEmptyLine()) {
            // The line may be of the layout learned before this one: two
            // layouts in turn are each read at their columns. One that
            // reads nothing of the line is forgotten; the empty line that
            // ends a block is no line of either.
            std::swap(layout_, previousLayout_);
            const std::int64_t linesBeforeRetry = layoutUse_.lines;
            taken = readLayoutLines(sink, position);
            if (taken == kEntriesPerLine) continue;
            if (layoutUse_.lines == linesBeforeRetry && taken == 0) {
              std::swap(layout_, previousLayout_);
              previousLayout_ = EntryLayout();
            } else if (taken == 0) {
              continue;  // whole lines read: the next is tried at the columns again
            }
          }
          // A layout whose columns read nothing of several lines in a row
          // (its destinations too long for the window, say) is forgotten
          // for the rest of the block: each try costs a look at a line.
          missedLines = layoutUse_.lines == linesBefore && taken == 0 ? missedLines + 1 : 0;
          if (missedLines == kMissedLines) {
            layout_ = EntryLayout();
            learningLines = 0;
          }
        }
      }
      // Only an empty line ends a block; the end of the input reads as one.
      line = readHeldLine(kLineLimit);
      if (line.first == line.last) break;
      if constexpr (Sink::kTracksLines) {
        if (taken == 0) sink.atLine(lineNumber_);
      }
      scanEntryLine(line, taken, sink, position, check);
      if constexpr (!Check::enabled) {
        // The count first: in a long block it is used up after its first lines.
        if (learningLines != 0 && taken == 0 && EntryLayout::mayBeShownBy(line.last - line.first) &&
            line.end == LineEnd::newline) {
          --learningLines;
          if (!learnLayout(line)) learningLines = 0;
        }
      }
      if (line.end == LineEnd::tooLong) {
        lineTooLong = true;
        break;
      }
    }
    if (stopped) break;
    if (line.first == line.last && line.end == LineEnd::endOfInput && endIsPieceEnd_) {
      // The block goes on in the next piece.
      summary.endsInsideBlock = true;
      summary.entries += position;
      if (continued) {
        summary.continuedEntries = position;
      } else {
        summary.lastBlockBeganHere = true;
        summary.lastOrigin = origin;
        summary.lastEntries = position;
      }
      break;
    }
    endBlock();
    if (lineTooLong) {
      summary.status = tooLong(kLineLimit);
      break;
    }
    afterEmptyLine = true;
  }
  if (summary.status) summary.status = finish();
  summary.lines = lineNumber_;
  return summary;
}

}  // namespace listing2od

// The reading at learned columns, whose templates are defined apart.
#include "convert/read/layout_reading.h"
