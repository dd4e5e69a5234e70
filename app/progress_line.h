#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "convert/conversion_progress.h"

namespace listing2od {

// A line that shows how far a long conversion has got, rewritten in place a
// few times a second once the run has lasted a second (or as long as given):
//   listing2od: 1234.5 MB read, 5678901 rows written, 412.3 MB/s, 42%, 3 s left
// (the percentage and the time left when the listing's size is known). Each
// update is the line, blanks over what is left of a longer one, and a CR, so
// that the next one takes its place; erasing it writes blanks and a CR.
class ProgressLine {
public:
  using Clock = std::chrono::steady_clock;

  // Shows the progress counted in `progress` on `stream`, which both must
  // outlive the line, from `firstAfter` into the run on; listingSize is -1
  // when it is not known.
  ProgressLine(std::FILE* stream, const ConversionProgress& progress, std::int64_t listingSize,
               Clock::time_point runStart, Clock::duration firstAfter = std::chrono::seconds(1));
  ~ProgressLine();

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Counts the listing as `listingBytes` in all from now on, for a run that
  // must read it again; ignored when its size is not known.
  void expect(std::int64_t listingBytes) noexcept;
  // Starts the updates, from another thread.
  void start();
  // Ends them and erases the line.
  void stop();
  // Runs write, which writes to the same screen, with the line erased; the
  // next update shows it again.
  template <class Write>
  void whileErased(Write write) {
    const std::lock_guard lock(mutex_);
    erase();
    write();
  }

  // Writes one update: the line for the figures counted so far, at `now`.
  // The thread calls it at each of its times, with the clock's reading.
  void updateAt(Clock::time_point now);
  // Returns when the thread writes its first update.
  Clock::time_point firstUpdateAt() const noexcept { return runStart_ + firstAfter_; }
  // Returns when it writes the next, after the one due at `due` when the
  // clock reads `now`: a quarter of a second on, or now if that has passed.
  static Clock::time_point nextUpdateAt(Clock::time_point due, Clock::time_point now) noexcept;

  // Returns the text of the line, for the figures given.
  static std::string text(std::int64_t bytesRead, std::int64_t rowsWritten, std::int64_t listingSize,
                          double seconds);

private:
  void run(std::stop_token stop);
  void erase();

  std::FILE* stream_;
  const ConversionProgress& progress_;
  std::atomic<std::int64_t> listingSize_;
  Clock::time_point runStart_;
  Clock::duration firstAfter_;
  std::mutex mutex_;  // over what is written to the stream
  std::size_t shown_ = 0;  // the length of the line on the screen, 0 when none is
  std::jthread thread_;
};

}  // namespace listing2od
