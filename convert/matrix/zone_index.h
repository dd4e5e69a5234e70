#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace listing2od {

// The zones of a matrix, and the row and column of each: ascending, or in
// the order of an existing file's zone lookup.
class ZoneIndex {
public:
  // The most zones a matrix may have: one row of their values, in 8-byte
  // cells, stays under the 4 GiB that a chunk of an HDF5 file may hold.
  static constexpr std::size_t kMaxZones = (std::size_t{1} << 29) - 1;

  ZoneIndex() = default;
  // Takes zone numbers ascending, each once.
  explicit ZoneIndex(std::vector<std::int32_t> zones);
  // Returns the zones 1 to count.
  static ZoneIndex upTo(std::int32_t count);
  // Takes zone numbers in any order, each once: the i-th is row and column i.
  static ZoneIndex inOrder(std::vector<std::int32_t> zones);

  std::size_t size() const noexcept { return zones_.size(); }
  const std::vector<std::int32_t>& zones() const noexcept { return zones_; }

  // Returns the row and column of a zone, or -1 when it is not one of them.
  std::int32_t find(std::int32_t zone) const noexcept {
    const std::int64_t offset = std::int64_t{zone} - first_;
    if (contiguous_) return offset >= 0 && offset < static_cast<std::int64_t>(zones_.size()) ? static_cast<std::int32_t>(offset) : -1;
    if (!dense_.empty()) return offset >= 0 && offset < static_cast<std::int64_t>(dense_.size()) ? dense_[static_cast<std::size_t>(offset)] : -1;
    return search(zone);
  }

private:
  // Builds the lookup of zones_, of the least and greatest given: offsets
  // where they run without a gap, else a table of their span, else a search
  // (of zones_ itself where they are ascending).
  void buildLookup(std::int32_t least, std::int32_t greatest, bool ascending);
  std::int32_t search(std::int32_t zone) const noexcept;

  std::vector<std::int32_t> zones_;
  std::vector<std::int32_t> searched_;  // the zones ascending, where zones_ is not, for search()
  std::vector<std::int32_t> rowOf_;     // the row of each of searched_
  std::int32_t first_ = 0;
  bool contiguous_ = true;           // the zones are first_, first_ + 1, ...
  std::vector<std::int32_t> dense_;  // the index of every number from first_ on, -1 between zones
};

// Reads zone numbers, one a line, from text handed over in pieces of any
// size, each byte looked at once: whole numbers (a minus sign allowed) of 32
// bits with blanks (space, tab, CR) around them, lines ended by LF or CR LF;
// empty lines are passed over. It keeps no line, only where it stands in the
// current one, so that a long line or a text without line ends costs nothing.
class ZoneListReader {
public:
  // Reads the next piece of the text. Returns false once a line is not a
  // zone number: the rest need not be read.
  bool read(std::string_view piece);
  // Reads `file` a block at a time, no further than the first line that is
  // not a zone number: a listing named by mistake is not read whole.
  // Returns false after a read error, with errno as the read left it.
  bool readFrom(std::FILE* file);
  // Ends the text. Returns the number of the first line that is not a zone
  // number, counted from 1, or 0: then zones() holds them ascending, each once.
  std::int64_t finish();

  std::vector<std::int32_t>& zones() noexcept { return zones_; }

private:
  enum class State { beforeNumber, afterSign, inDigits, afterNumber, wrong };

  // Takes the number of the line that ends here, if it has one.
  void endLine();

  std::vector<std::int32_t> zones_;
  State state_ = State::beforeNumber;
  bool negative_ = false;
  std::int64_t magnitude_ = 0;  // at most 2^31, that of the least int32
  std::int64_t line_ = 1;       // the line being read, counted from 1
};

}  // namespace listing2od
