#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace listing2od {

// The origins of a listing's blocks seen so far, to find one that appears
// again, in space that does not grow while origins come in runs (ascending
// or descending by one, as real listings have them). Origins that jump about
// take a few bytes each. The line an origin first appeared on is known
// exactly where its run's blocks are equally long, or at a run's first origin.
class OriginSet {
public:
  struct Seen {
    bool before = false;        // the origin was there already
    std::int64_t firstLine = 0;  // the line it first appeared on, or 0 when not known
  };

  // Adds an origin seen on `line`, unless it was seen before; says which.
  Seen insert(std::int32_t origin, std::int64_t line);

  // Returns the bytes the set holds beyond its own size.
  std::size_t footprint() const noexcept;

private:
  // Origins from `first` on, one after the other, ascending or descending.
  struct Run {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int64_t firstLine = 0;
    std::int64_t lastLine = 0;
    std::int64_t stride = 0;  // lines from one origin's line to the next, or 0 when they differ
    bool descending = false;
    std::int64_t length() const noexcept { return (descending ? std::int64_t{first} - last : std::int64_t{last} - first) + 1; }
    bool holds(std::int32_t origin) const noexcept;
    std::int64_t lineOf(std::int32_t origin) const noexcept;
  };
  // A finished run of at least this many origins is kept as one; a shorter
  // one as its origins.
  static constexpr std::int64_t kShortestKeptRun = 8;

  const Run* findRun(std::int32_t origin) const noexcept;
  bool inSingles(std::int32_t origin) const noexcept;
  void addSingle(std::int32_t origin);
  void finishRun();

  bool hasRun_ = false;
  Run run_;                               // the run that the next origin may extend
  std::map<std::int32_t, Run> runs_;      // finished runs, by their lowest origin
  // An open-addressing hash set of the other origins: 4 bytes a slot, at
  // most three quarters of them taken; the one origin that matches the empty mark is a flag.
  std::vector<std::uint32_t> singles_;
  std::size_t singleCount_ = 0;
  bool emptyMarkSeen_ = false;
};

}  // namespace listing2od
