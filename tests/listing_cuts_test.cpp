/*
 * Checks the two searches for lines that are too long: holdsOverLongLine over a whole text and
 * headerHoldsOverLongLine over its first five lines. The texts are built with line() to lie just
 * under, at and over each limit, then passed as a pointer range. The first search runs in both its
 * scan modes, which must give the same expected answer.
 */
#include "convert/listing_cuts.h"

#include <gtest/gtest.h>

#include <string>

namespace listing2od {
namespace {

// The length leaves out the line end: line(199, "\r\n") is 201 bytes yet within the limit, while
// line(200), also 201 bytes, is over it.
std::string line(std::size_t length, const char* end = "\n") { return std::string(length, 'x') + end; }

TEST(ListingCuts, FindsLinesOverTheLimitOnEveryPath) {
  // These take 204 bytes with their line ends; put in front, they keep the line under test away
  // from the start of the text.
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
    EXPECT_EQ(holdsOverLongLine(first, last, LineScan::wide), c.overLong) << c.name;
    EXPECT_EQ(holdsOverLongLine(first, last, LineScan::portable), c.overLong) << c.name;
  }
}

// An unfinished line may still turn out to end in CR LF: 50 bytes can be 49 characters and a CR,
// which pass, but 51 hold at least 50 characters and fail.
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
