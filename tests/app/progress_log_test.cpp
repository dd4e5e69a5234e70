#include "progress_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "process_clock.h"

namespace listing2od {
namespace {

using std::chrono::milliseconds;

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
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
  EXPECT_EQ(logOf(milliseconds(900), milliseconds(1100)),
            "Clock\t\t0 : Starting\nClock\t\t1 : Finishing\nCPU time elapsed: 1 sec\n");
  EXPECT_EQ(logOf(milliseconds(1100), milliseconds(1900)),
            "Clock\t\t1 : Starting\nClock\t\t1 : Finishing\nCPU time elapsed: 0 sec\n");
  EXPECT_EQ(logOf(milliseconds(0), milliseconds(125'000)),
            "Clock\t\t0 : Starting\nClock\t\t125 : Finishing\nCPU time elapsed: 125 sec\n");
}

TEST(ProgressLog, WritesTheDefaultNameLineBetween) {
  EXPECT_EQ(logOf(milliseconds(999), milliseconds(2000), true),
            "Clock\t\t0 : Starting\n"
            "Clock\t\t1 : Argument(s) missing...Default output file name used\n"
            "Clock\t\t2 : Finishing\nCPU time elapsed: 2 sec\n");
}

TEST(ProcessClock, CountsFromTheStartOfTheProcess) {
  EXPECT_GE(ProcessClock::seconds(), 0);
  EXPECT_LT(ProcessClock::seconds(), 600);
}

}  // namespace
}  // namespace listing2od
