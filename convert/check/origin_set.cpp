/*
 * Remembers origins and tells whether one was seen before, keeping neighbours as ranges and
 * scattered ones in a hash table. An origin is looked up in the open run, then the finished runs,
 * then the table. A new one extends the open run, or closes it and starts another. Closing keeps a
 * long run whole in the map and breaks a short one into single origins, whose lines are lost.
 */
#include "convert/check/origin_set.h"

#include <algorithm>

namespace listing2od {
namespace {

constexpr std::uint32_t kEmpty = 0xffffffff;  // the origin -1, kept apart

std::size_t slotOf(std::uint32_t key, std::size_t mask) noexcept {
  // Fibonacci hashing spreads runs of nearby origins over the table.
  return static_cast<std::size_t>((std::uint64_t{key} * 0x9e3779b97f4a7c15) >> 32) & mask;
}

}  // namespace

bool OriginSet::Run::holds(std::int32_t origin) const noexcept {
  return descending ? origin <= first && origin >= last : origin >= first && origin <= last;
}

std::int64_t OriginSet::Run::lineOf(std::int32_t origin) const noexcept {
  if (origin == first) return firstLine;
  if (origin == last) return lastLine;
  if (stride == 0) return 0;
  const std::int64_t steps = descending ? std::int64_t{first} - origin : std::int64_t{origin} - first;
  return firstLine + steps * stride;
}

OriginSet::Seen OriginSet::insert(std::int32_t origin, std::int64_t line) {
  if (hasRun_ && run_.holds(origin)) return {true, run_.lineOf(origin)};
  if (const Run* run = findRun(origin)) return {true, run->lineOf(origin)};
  if (inSingles(origin)) return {true, 0};
  if (hasRun_) {
    // Widened to 64 bits, since two int32 origins can lie further apart than an int32 holds.
    const std::int64_t step = std::int64_t{origin} - run_.last;
    const bool extends = run_.length() == 1 ? (step == 1 || step == -1) : step == (run_.descending ? -1 : 1);
    if (extends) {
      if (run_.length() == 1) {
        run_.descending = step == -1;
        run_.stride = line - run_.lastLine;
      } else if (run_.stride != line - run_.lastLine) {
        run_.stride = 0;
      }
      run_.last = origin;
      run_.lastLine = line;
      return {};
    }
    finishRun();
  }
  hasRun_ = true;
  run_ = Run{origin, origin, line, line, 0, false};
  return {};
}

std::size_t OriginSet::footprint() const noexcept {
  // A map node holds the run, its key, three pointers and a colour.
  return runs_.size() * (sizeof(Run) + 4 * sizeof(void*) + sizeof(std::int32_t)) + singles_.capacity() * sizeof(std::uint32_t);
}

const OriginSet::Run* OriginSet::findRun(std::int32_t origin) const noexcept {
  // Runs do not overlap, so only the nearest one starting at or below this origin can hold it.
  auto above = runs_.upper_bound(origin);
  if (above == runs_.begin()) return nullptr;
  const Run& run = std::prev(above)->second;
  return run.holds(origin) ? &run : nullptr;
}

bool OriginSet::inSingles(std::int32_t origin) const noexcept {
  const auto key = static_cast<std::uint32_t>(origin);
  if (key == kEmpty) return emptyMarkSeen_;
  if (singles_.empty()) return false;
  const std::size_t mask = singles_.size() - 1;
  for (std::size_t slot = slotOf(key, mask);; slot = (slot + 1) & mask) {
    if (singles_[slot] == key) return true;
    if (singles_[slot] == kEmpty) return false;
  }
}

void OriginSet::addSingle(std::int32_t origin) {
  const auto key = static_cast<std::uint32_t>(origin);
  if (key == kEmpty) {
    emptyMarkSeen_ = true;
    return;
  }
  // Growing early leaves empty slots, without which the probing here and in inSingles() might not
  // end. With 16 slots the 13th origin doubles the table, as 4 * 13 > 3 * 16. Sizes stay powers of
  // two, which the mask needs.
  if (4 * (singleCount_ + 1) > 3 * singles_.size()) {
    std::vector<std::uint32_t> old(std::max<std::size_t>(16, 2 * singles_.size()), kEmpty);
    old.swap(singles_);
    singleCount_ = 0;
    for (const std::uint32_t kept : old) {
      if (kept != kEmpty) addSingle(static_cast<std::int32_t>(kept));
    }
  }
  const std::size_t mask = singles_.size() - 1;
  std::size_t slot = slotOf(key, mask);
  while (singles_[slot] != kEmpty) slot = (slot + 1) & mask;
  singles_[slot] = key;
  ++singleCount_;
}

// Leaves run_ as it was; insert() overwrites it right after.
void OriginSet::finishRun() {
  if (run_.length() >= kShortestKeptRun) {
    runs_.emplace(std::min(run_.first, run_.last), run_);
    return;
  }
  const int step = run_.descending ? -1 : 1;
  for (std::int64_t origin = run_.first;; origin += step) {
    addSingle(static_cast<std::int32_t>(origin));
    if (origin == run_.last) break;
  }
}

}  // namespace listing2od
