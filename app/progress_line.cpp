/*
 * Shows a running conversion's progress on one console line, redrawn by a background thread. The
 * thread sleeps until an update is due, formats the shared counters and writes the line,
 * remembering its length so that the next write or an erase can blank it. The mutex keeps those
 * writes apart from text that other code prints while the line is erased.
 */
#include "progress_line.h"

#include <algorithm>
#include <cinttypes>
#include <condition_variable>

#include "platform.h"

namespace listing2od {
namespace {

constexpr auto kEvery = std::chrono::milliseconds(250);

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream, const ConversionProgress& progress, std::int64_t listingSize,
                           Clock::time_point runStart, Clock::duration firstAfter)
    : stream_(stream), progress_(progress), listingSize_(listingSize), runStart_(runStart), firstAfter_(firstAfter) {}

ProgressLine::~ProgressLine() { stop(); }

void ProgressLine::expect(std::int64_t listingBytes) noexcept {
  // The size is atomic because the updating thread may be reading it meanwhile.
  if (listingSize_ >= 0) listingSize_ = listingBytes;
}

void ProgressLine::start() {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void ProgressLine::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // Joined before the mutex is taken: an update in progress needs that mutex to finish.
  thread_.join();
  const std::lock_guard lock(mutex_);
  erase();
}

void ProgressLine::run(std::stop_token stop) {
  // Sleeps until the next update or until stopped, which wakes the wait.
  std::condition_variable_any wake;
  std::mutex sleep;
  std::unique_lock lock(sleep);
  auto next = firstUpdateAt();
  for (;;) {
    // The predicate is always false, so a spurious wakeup writes nothing; only the deadline or a
    // stop request ends the wait.
    wake.wait_until(lock, stop, next, [] { return false; });
    if (stop.stop_requested()) return;
    updateAt(Clock::now());
    next = nextUpdateAt(next, Clock::now());
  }
}

ProgressLine::Clock::time_point ProgressLine::nextUpdateAt(Clock::time_point due, Clock::time_point now) noexcept {
  // Due at 1000 ms, the next comes at 1250; if the clock already reads 1400, at 1400, so missed
  // updates are not made up in a burst.
  return std::max(due + kEvery, now);
}

void ProgressLine::updateAt(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - runStart_).count();
  std::string line = text(progress_.bytesRead.load(std::memory_order_relaxed),
                          progress_.rowsWritten.load(std::memory_order_relaxed), listingSize_, seconds);
  const std::lock_guard lock(mutex_);
  const std::size_t size = line.size();
  if (size < shown_) line.append(shown_ - size, ' ');
  line += '\r';
  platform::writeText(stream_, line);
  shown_ = size;
}

// The caller holds the mutex.
void ProgressLine::erase() {
  if (shown_ == 0) return;
  platform::writeText(stream_, std::string(shown_, ' ') + '\r');
  shown_ = 0;
}

std::string ProgressLine::text(std::int64_t bytesRead, std::int64_t rowsWritten, std::int64_t listingSize,
                               double seconds) {
  const double megabytes = static_cast<double>(bytesRead) / 1e6;
  const double rate = seconds > 0 ? megabytes / seconds : 0;
  char line[160];
  int size = std::snprintf(line, sizeof line, "listing2od: %.1f MB read, %" PRId64 " rows written, %.1f MB/s", megabytes,
                           rowsWritten, rate);
  if (listingSize > 0 && size > 0) {
    // 50 MB of 200 after 2 s gives 25 MB/s, 25% and 6 s left. Reading past the expected size stays
    // at 100% and 0 s.
    const double done = std::min(1.0, static_cast<double>(bytesRead) / static_cast<double>(listingSize));
    const double left = rate > 0 ? (static_cast<double>(listingSize - bytesRead) / 1e6) / rate : 0;
    std::snprintf(line + size, sizeof line - static_cast<std::size_t>(size), ", %d%%, %.0f s left",
                  static_cast<int>(done * 100), left < 0 ? 0.0 : left);
  }
  return line;
}

}  // namespace listing2od
