/*
 * Drives a ProgressLog with chosen clock readings and compares the text it leaves in a temporary
 * stream, then checks how ProcessClock turns instants into whole seconds. Readings start as
 * milliseconds and pass through ProcessClock::wholeSeconds before the log gets them, so the log
 * itself works on whole seconds. Its calls follow the order of a run: starting, the optional
 * default-name line, finishing.
 */
#include "progress_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "process_clock.h"

namespace listing2od {
namespace {

using std::chrono::milliseconds;

std::string contents(std::FILE* file) {
  // The stream was just written to; the rewind returns to its start and also permits the switch
  // from writing to reading.
  std::rewind(file);
  std::string text;
  // An int keeps EOF distinct from a byte of value 255, which a char could not.
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Runs the log with readings in milliseconds, as the clock would give them.
std::string logOf(milliseconds start, milliseconds finish, bool defaultName = false) {
  std::FILE* console = std::tmpfile();
  ProgressLog log(console);
  log.starting(ProcessClock::wholeSeconds(start));
  if (defaultName) log.defaultTableName(ProcessClock::wholeSeconds(start + milliseconds(1)));
  log.finishing(ProcessClock::wholeSeconds(finish));
  std::string text = contents(console);
  std::fclose(console);
  return text;
}

TEST(ProgressLog, WritesClockLinesInWholeSeconds) {
  EXPECT_EQ(logOf(milliseconds(3), milliseconds(400)),
            "Clock\t\t0 : Starting\nClock\t\t0 : Finishing\nCPU time elapsed: 0 sec\n");
  // Elapsed time is the difference of the two printed seconds: 200 ms apart here, yet 1 - 0 gives
  // 1, while the 800 ms of the next case give 1 - 1 = 0.
  EXPECT_EQ(logOf(milliseconds(900), milliseconds(1100)),
            "Clock\t\t0 : Starting\nClock\t\t1 : Finishing\nCPU time elapsed: 1 sec\n");
  EXPECT_EQ(logOf(milliseconds(1100), milliseconds(1900)),
            "Clock\t\t1 : Starting\nClock\t\t1 : Finishing\nCPU time elapsed: 0 sec\n");
  EXPECT_EQ(logOf(milliseconds(0), milliseconds(125'000)),
            "Clock\t\t0 : Starting\nClock\t\t125 : Finishing\nCPU time elapsed: 125 sec\n");
}

// The middle reading is start plus 1 ms, so 999 ms prints as 0 and the default-name line, at 1000
// ms, as 1.
TEST(ProgressLog, WritesTheDefaultNameLineBetween) {
  EXPECT_EQ(logOf(milliseconds(999), milliseconds(2000), true),
            "Clock\t\t0 : Starting\n"
            "Clock\t\t1 : Argument(s) missing...Default output file name used\n"
            "Clock\t\t2 : Finishing\nCPU time elapsed: 2 sec\n");
}

TEST(ProcessClock, CountsWholeSecondsBetweenTwoInstants) {
  using std::chrono::nanoseconds;
  using std::chrono::steady_clock;
  // The second start lies inside a second, so the difference must be taken before it is cut to
  // whole seconds: 123.456789012 s plus 0.999999999 s passes the 124 mark, but the result has to
  // be 0.
  const steady_clock::time_point starts[] = {steady_clock::time_point(), steady_clock::time_point(nanoseconds(123'456'789'012))};
  const struct {
    nanoseconds elapsed;
    std::int32_t seconds;
  } cases[] = {
      {nanoseconds(0), 0},
      {nanoseconds(999'999'999), 0},
      {nanoseconds(1'000'000'000), 1},
      {nanoseconds(1'999'999'999), 1},
      {nanoseconds(2'000'000'000), 2},
      {nanoseconds(59'500'000'000), 59},
      {nanoseconds(3'600'000'000'000), 3600},
      {nanoseconds(86'400'999'000'000), 86'400},
  };
  for (const steady_clock::time_point start : starts) {
    for (const auto& c : cases) {
      EXPECT_EQ(ProcessClock::secondsBetween(start, start + c.elapsed), c.seconds) << c.elapsed.count() << " ns";
    }
  }
}

TEST(ProcessClock, CountsFromTheStartOfTheProcess) {
  const std::chrono::steady_clock::time_point start = ProcessClock::start();
  EXPECT_EQ(ProcessClock::start(), start);  // one start, taken once
  EXPECT_LE(start, std::chrono::steady_clock::now());
  // seconds() reads the clock between the two readings taken here from the start.
  const std::int32_t before = ProcessClock::secondsBetween(start, std::chrono::steady_clock::now());
  // This reading falls between two others from the same steady clock, so the bounds hold however
  // slowly the test runs.
  const std::int32_t seconds = ProcessClock::seconds();
  const std::int32_t after = ProcessClock::secondsBetween(start, std::chrono::steady_clock::now());
  EXPECT_LE(before, seconds);
  EXPECT_LE(seconds, after);
}

}  // namespace
}  // namespace listing2od
