/*
 * Checks the searches for over-long lines and Ctrl-Z in listing text, at the lengths where the
 * answer changes. Tables pair a built text with the expected result, and each text is passed as a
 * first and a past-the-end pointer. The whole-text and one-pass searches run once for each
 * LineScan way and must give the same expected answer, so a slip in one vector path shows up
 * against the portable one. The header search takes no such choice and runs once per case.
 */
#include "convert/read/listing_cuts.h"

#include <gtest/gtest.h>

#include <string>

namespace listing2od {
namespace {

// The length leaves out the line end, so line(199, "\r\n") is 201 bytes. An empty end gives an
// unfinished line.
std::string line(std::size_t length, const char* end = "\n") { return std::string(length, 'x') + end; }

// A line is over the limit from 200 characters up, not counting its LF or CR LF. A CR without LF
// counts as a character: 100, a CR and 100 more make one line of 201.
TEST(ListingCuts, FindsLinesOverTheLimitOnEveryPath) {
  // These four lines take 204 bytes, more than the limit, though none is long itself: a search
  // that misses a LF among them would report a long line.
  const std::string shortLines = line(95) + line(95) + line(10) + line(0);
  const struct {
    const char* name;
    std::string text;
    bool overLong;
  } cases[] = {
      {"nothing", "", false},
      {"short lines", shortLines + shortLines + shortLines, false},
      {"199 characters", shortLines + line(199) + shortLines, false},
      {"199 characters and CR LF", shortLines + line(199, "\r\n") + shortLines, false},
      {"200 characters", shortLines + line(200) + shortLines, true},
      {"200 characters and CR LF", shortLines + line(200, "\r\n") + shortLines, true},
      {"201 characters", shortLines + line(201) + shortLines, true},
      {"a very long line", shortLines + line(5000), true},
      {"200 characters ending the text", line(200), true},
      {"199 characters ending the text", line(199), false},
      {"a LF 200 bytes on, after a shorter line", line(150) + line(49) + shortLines, false},
      {"long after many short lines", shortLines + shortLines + shortLines + line(30) + line(250) + line(3), true},
      {"lines of 199 in a row", line(199) + line(199) + line(199, "\r\n") + line(199), false},
      {"empty lines", std::string(500, '\n'), false},
      {"CR alone does not end a line", line(100, "\r") + line(100), true},
  };
  for (const auto& c : cases) {
    const char* first = c.text.data();
    const char* last = first + c.text.size();
    for (LineScan scan : {LineScan::widest, LineScan::sse2, LineScan::portable}) {
      EXPECT_EQ(holdsOverLongLine(first, last, scan), c.overLong) << c.name;
    }
  }
}

// The one-pass look through what was read finds every Ctrl-Z, and marks every
// text with a line over its limit for holdsOverLongLine to confirm.
TEST(ListingCuts, ScansWhatWasReadForCtrlZAndLongLines) {
  const std::string lines = line(95) + line(95) + line(120) + line(0) + line(128);
  const struct {
    const char* name;
    std::string text;
    // Length of the unfinished line that the text continues: 120 before it and 90 at its start
    // make 210, over the limit.
    std::size_t lineFreeBefore;
    std::ptrdiff_t ctrlZ;  // -1 for none
    // Checked only when true, since a mark may be a false alarm but a long line must not go
    // unmarked.
    bool overLong;
  } cases[] = {
      {"short lines", lines + lines, 0, -1, false},
      {"a line of 200", lines + line(200) + lines, 0, -1, true},
      {"a line of 200 at the start", line(200) + lines, 0, -1, true},
      {"a line over the limit begun before", line(90) + lines, 120, -1, true},
      {"a long unfinished line at the end", lines + line(300, ""), 0, -1, true},
      {"Ctrl-Z", lines + "ab\x1a" + line(300), 0, static_cast<std::ptrdiff_t>(lines.size() + 2), false},
      {"Ctrl-Z in the last bytes", lines + "\x1a", 0, static_cast<std::ptrdiff_t>(lines.size()), false},
      {"Ctrl-Z first", "\x1a" + lines, 0, 0, false},
  };
  for (const auto& c : cases) {
    const char* first = c.text.data();
    const char* last = first + c.text.size();
    for (LineScan scan : {LineScan::widest, LineScan::sse2, LineScan::portable}) {
      const ReadScan found = scanRead(first, last, c.lineFreeBefore, scan);
      // No Ctrl-Z becomes -1 because 0 is a real position, as in the case where it comes first.
      EXPECT_EQ(found.ctrlZ == nullptr ? -1 : found.ctrlZ - first, c.ctrlZ) << c.name;
      if (c.overLong) {
        EXPECT_TRUE(found.maybeOverLong) << c.name;
      }
    }
  }
  // Lines of up to 127 bytes are not even marked on the wide paths, where the build has them.
#ifdef LISTING2OD_SSE2
  for (LineScan scan : {LineScan::widest, LineScan::sse2}) {
    EXPECT_FALSE(scanRead(lines.data(), lines.data() + lines.size(), 0, scan).maybeOverLong);
  }
#endif
}

// The wide paths look at 64 or 128 bytes a step: whatever the offset of a
// long line or a Ctrl-Z within the steps, every path finds it.
TEST(ListingCuts, ScansAtEveryOffsetWithinTheSteps) {
  for (std::size_t offset = 0; offset <= 260; ++offset) {
    // Wrapping at 90 keeps the lead's own lines short, so only the line of 200 can cause the mark.
    // Offset 200 gives 20 characters and three LFs, 23 bytes.
    const std::string lead = line(offset % 90) + std::string(offset / 90, '\n');
    const std::string overLong = lead + line(200) + line(95);
    const std::string withCtrlZ = lead + line(40) + "\x1a" + line(300);
    for (LineScan scan : {LineScan::widest, LineScan::sse2, LineScan::portable}) {
      EXPECT_TRUE(scanRead(overLong.data(), overLong.data() + overLong.size(), 0, scan).maybeOverLong) << offset;
      const ReadScan found = scanRead(withCtrlZ.data(), withCtrlZ.data() + withCtrlZ.size(), 0, scan);
      // The 40 characters and their LF put Ctrl-Z 41 bytes after the lead.
      EXPECT_EQ(found.ctrlZ - withCtrlZ.data(), static_cast<std::ptrdiff_t>(lead.size() + 41)) << offset;
    }
  }
}

// Only the first five lines count, with a limit of 50 characters. A finished line of 50 is over
// it, while an unfinished one is reported at 51 but not at 50.
TEST(ListingCuts, FindsHeaderLinesOverTheLimit) {
  const struct {
    const char* name;
    std::string text;
    bool overLong;
  } cases[] = {
      {"five short lines", "h1\nh2\nh3\nh4\nh5\n" + line(300), false},
      {"49 characters and CR LF", line(49, "\r\n") + "h2\n", false},
      {"50 characters", "h1\n" + line(50), true},
      {"unfinished, not yet past its limit", "h1\n" + line(50, ""), false},
      {"unfinished, past its limit and a CR LF", "h1\n" + line(51, ""), true},
      {"long line after the header", "h\nh\nh\nh\nh\n" + line(60), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headerHoldsOverLongLine(c.text.data(), c.text.data() + c.text.size()), c.overLong) << c.name;
  }
}

}  // namespace
}  // namespace listing2od
