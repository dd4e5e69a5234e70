#include "progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace listing2od {
namespace {

TEST(ProgressLine, ShowsTheShareAndTimeLeftOnlyForAListingOfKnownSize) {
  struct Case {
    std::int64_t bytesRead, rowsWritten, listingSize;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {250'000'000, 1234, 1'000'000'000, 2.0, "listing2od: 250.0 MB read, 1234 rows written, 125.0 MB/s, 25%, 6 s left"},
      {250'000'000, 1234, -1, 2.0, "listing2od: 250.0 MB read, 1234 rows written, 125.0 MB/s"},
      {0, 0, 0, 0.0, "listing2od: 0.0 MB read, 0 rows written, 0.0 MB/s"},
      // A listing that grows while it is read stays at 100% with nothing left.
      {3'000'000, 7, 2'000'000, 1.0, "listing2od: 3.0 MB read, 7 rows written, 3.0 MB/s, 100%, 0 s left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLine::text(c.bytesRead, c.rowsWritten, c.listingSize, c.seconds), c.text);
  }
}

// Returns the first update that a line shows, for a run begun two seconds ago.
std::string firstUpdate(std::int64_t listingSize, std::int64_t expected) {
  std::FILE* stream = std::tmpfile();
  ConversionProgress progress;
  progress.bytesRead = 150'000'000;
  ProgressLine line(stream, progress, listingSize, ProgressLine::Clock::now() - std::chrono::seconds(2));
  if (expected != 0) line.expect(expected);
  line.start();
  const auto deadline = ProgressLine::Clock::now() + std::chrono::seconds(20);
  while (std::ftell(stream) <= 0 && ProgressLine::Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  line.stop();
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF && c != '\r';) text += static_cast<char>(c);
  std::fclose(stream);
  return text;
}

TEST(ProgressLine, CountsAListingThatIsReadAgain) {
  EXPECT_NE(firstUpdate(100'000'000, 0).find(", 100%, 0 s left"), std::string::npos);
  // Read once in part, then twice more in full.
  EXPECT_NE(firstUpdate(100'000'000, 350'000'000).find(", 42%, 3 s left"), std::string::npos);
  EXPECT_EQ(firstUpdate(-1, 350'000'000).find('%'), std::string::npos);
}

}  // namespace
}  // namespace listing2od
