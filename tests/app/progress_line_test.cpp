#include "progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = ProgressLine::Clock;

// A run's start that none of the tests depends on: they set every instant.
const Clock::time_point kRunStart = Clock::time_point(seconds(1'000));

std::string contents(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(ProgressLine, WritesEachUpdateOverTheLastAndErasesItForOtherText) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  ConversionProgress progress;
  {
    ProgressLine line(stream, progress, 1'000'000'000, kRunStart);
    progress.bytesRead = 150'000'000;
    progress.rowsWritten = 10;
    line.updateAt(kRunStart + seconds(2));
    progress.bytesRead = 300'000'000;
    progress.rowsWritten = 20;
    line.updateAt(kRunStart + seconds(40));  // shorter by a character, which a blank covers
    line.whileErased([&] { std::fputs("a warning\n", stream); });
    line.whileErased([&] { std::fputs("another\n", stream); });  // no line shown: nothing to erase
    line.updateAt(kRunStart + seconds(40));  // on a fresh line: nothing to cover
  }
  const std::string first = "listing2od: 150.0 MB read, 10 rows written, 75.0 MB/s, 15%, 11 s left";
  const std::string second = "listing2od: 300.0 MB read, 20 rows written, 7.5 MB/s, 30%, 93 s left";
  EXPECT_EQ(contents(stream), first + "\r" + second + " \r" + std::string(second.size(), ' ') + "\r" +
                                  "a warning\nanother\n" + second + "\r");
  std::fclose(stream);
}

TEST(ProgressLine, CountsAListingThatIsReadAgain) {
  const struct {
    const char* name;
    std::int64_t listingSize, expected;  // expected: 0 for no call to expect()
    const char* update;
  } cases[] = {
      {"read once", 100'000'000, 0, "listing2od: 150.0 MB read, 0 rows written, 75.0 MB/s, 100%, 0 s left\r"},
      {"read once in part, then twice more in full", 100'000'000, 350'000'000,
       "listing2od: 150.0 MB read, 0 rows written, 75.0 MB/s, 42%, 3 s left\r"},
      {"a size not known stays unknown", -1, 350'000'000, "listing2od: 150.0 MB read, 0 rows written, 75.0 MB/s\r"},
  };
  for (const auto& c : cases) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ConversionProgress progress;
    progress.bytesRead = 150'000'000;
    {
      ProgressLine line(stream, progress, c.listingSize, kRunStart);
      if (c.expected != 0) line.expect(c.expected);
      line.updateAt(kRunStart + seconds(2));
    }
    EXPECT_EQ(contents(stream), c.update) << c.name;
    std::fclose(stream);
  }
}

TEST(ProgressLine, UpdatesASecondIntoTheRunThenFourTimesASecond) {
  const ConversionProgress counted;
  EXPECT_EQ(ProgressLine(stderr, counted, -1, kRunStart).firstUpdateAt(), kRunStart + seconds(1));
  EXPECT_EQ(ProgressLine(stderr, counted, -1, kRunStart, std::chrono::milliseconds(250)).firstUpdateAt(),
            kRunStart + std::chrono::milliseconds(250));
  const Clock::time_point due = kRunStart + seconds(1);
  const struct {
    Clock::time_point now, next;
  } cases[] = {
      {due, due + milliseconds(250)},
      {due + milliseconds(10), due + milliseconds(250)},
      {due + milliseconds(250), due + milliseconds(250)},
      // An update written late is followed by one at once, not by those missed.
      {due + milliseconds(900), due + milliseconds(900)},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine::nextUpdateAt(due, c.now), c.next);
}

TEST(ProgressLine, ItsThreadWritesUpdatesUntilStoppedThenErasesTheLine) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  ConversionProgress progress;
  progress.bytesRead = 150'000'000;
  progress.rowsWritten = 7;
  ProgressLine line(stream, progress, -1, Clock::now() - seconds(10));  // the first update is due at once
  line.start();
  while (std::ftell(stream) <= 0) std::this_thread::sleep_for(milliseconds(5));  // however long it takes
  line.stop();
  const std::string text = contents(stream);
  std::fclose(stream);
  // One update or more, each the line and a CR, then blanks over the last and a CR.
  ASSERT_GE(text.size(), 2u);
  ASSERT_EQ(text.back(), '\r');
  const std::size_t lastUpdateEnd = text.rfind('\r', text.size() - 2);
  ASSERT_NE(lastUpdateEnd, std::string::npos);
  const std::size_t lastUpdateBegin = lastUpdateEnd == 0 ? 0 : text.rfind('\r', lastUpdateEnd - 1) + 1;
  std::string lastUpdate = text.substr(lastUpdateBegin, lastUpdateEnd - lastUpdateBegin);
  lastUpdate.erase(lastUpdate.find_last_not_of(' ') + 1);  // the blanks over a longer update before it
  EXPECT_EQ(text.substr(lastUpdateEnd + 1), std::string(lastUpdate.size(), ' ') + "\r");
  EXPECT_EQ(text.rfind("listing2od: 150.0 MB read, 7 rows written, ", 0), 0u) << text;
  EXPECT_EQ(lastUpdate.rfind("listing2od: 150.0 MB read, 7 rows written, ", 0), 0u) << text;
}

}  // namespace
}  // namespace listing2od
