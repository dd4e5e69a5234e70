#include "convert/read/listing_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "convert/tables/long_table_writer.h"
#include "convert/tables/wide_table_writer.h"
#include "tests/recording_sink.h"

namespace listing2od {
namespace {

using testing::RecordingSink;

const std::string kHeader = "MATRIX LISTING\nh2\nh3\nh4\nh5\n";

struct Case {
  const char* name;
  std::string listing;
  const char* events;
};

// The ways of reading a listing's lines, which must all find the same:
// looked through 16 bytes at a time (the reader's steps are SSE2's whatever
// else the processor has), with and without reading regular lines at their
// learned columns, and a word at a time.
struct Way {
  LineScan scan;
  bool layouts;
};
constexpr Way kWays[] = {{LineScan::widest, true}, {LineScan::widest, false}, {LineScan::portable, false}};

// Reads a listing into a sink one way.
template <class Sink>
ListingStatus readOneWay(const std::string& listing, const Way& way, Sink& sink) {
  ListingReader reader(listing);
  reader.scanWith(way.scan);
  reader.readLayouts(way.layouts);
  return reader.run(sink);
}

// Returns the events of a listing, which every way of reading must find alike.
std::string convertEvents(const std::string& listing, ListingStatus* status = nullptr) {
  std::string first;
  ListingStatus firstStatus;
  for (const Way& way : kWays) {
    RecordingSink sink;
    const ListingStatus result = readOneWay(listing, way, sink);
    if (&way == kWays) {
      first = sink.events;
      firstStatus = result;
      continue;
    }
    EXPECT_EQ(sink.events, first) << "the ways of reading differ";
    EXPECT_EQ(result.error, firstStatus.error);
    EXPECT_EQ(result.line, firstStatus.line);
  }
  if (status != nullptr) *status = firstStatus;
  return first;
}

TEST(ListingReader, TurnsListingsIntoEvents) {
  const Case cases[] = {
      {"empty file", "", ""},
      {"header only", kHeader, ""},
      {"fewer lines than the header", "a\nb\n", ""},
      {"worked example",
       kHeader + " ORIGIN  2\n    1:  3.5       2:  0.0       3:  1.0       4:  2.5E+06   5:  4E-5\n"
                 "    6:  0.25\n\n",
       "[2 1=3.5 2=0 3=1 4=2500000 5=4.0000000000000003e-05 6=0.25]"},
      {"origin read from the ninth character", kHeader + "       13\n\n", "[3]"},
      {"origin line of eight characters", kHeader + "ORIGIN 7\n\n", "[0]"},
      {"origin with text after it", kHeader + "ORIGIN   42 (zone)\n\n", "[42]"},
      {"negative origin", kHeader + "ORIGIN  -4\n    1:  1\n\n", "[-4 1=1]"},
      {"origins saturate", kHeader + "ORIGIN  99999999999\n\nORIGIN  -99999999999\n\n",
       "[2147483647][-2147483648]"},
      {"no blank after the colon loses a character", kHeader + "ORIGIN  1\n   12:1.5\n\n", "[1 1=0.5]"},
      {"D exponent", kHeader + "ORIGIN  1\n    1:  1.5D+02    2:  -2.5d-1\n\n", "[1 1=150 2=-0.25]"},
      {"sixth entry on a line is ignored",
       kHeader + "ORIGIN  1\n    1:  1    2:  2    3:  3    4:  4    5:  5    6:  6\n\n",
       "[1 1=1 2=2 3=3 4=4 5=5]"},
      {"line ends after the destination", kHeader + "ORIGIN  1\n    1:  7    2\n    3:\n\n",
       "[1 1=7 2=0 3=0]"},
      {"value field without a number", kHeader + "ORIGIN  1\n    1:  abc    2:  5\n\n", "[1 1=0]"},
      {"destination 0 ends the line", kHeader + "ORIGIN  1\n    1:  1    0:  2    3:  3\n\n",
       "[1 1=1]"},
      {"negative destination ends the line", kHeader + "ORIGIN  1\n    1:  1   -2:  2\n\n",
       "[1 1=1]"},
      {"line without a destination", kHeader + "ORIGIN  1\nTOTAL  1:  5\n    2:  6\n\n",
       "[1 1=6]"},
      {"positions run across lines",
       kHeader + "ORIGIN  1\n 1: 1 2: 2 3: 3 4: 4 5: 5\n 6: 6 7: 7 8: 8 9: 9 10: 10\n 11: 11 12: 12\n\n",
       "[1 1=1 2=2 3=3 4=4 5=5 6=6 7=7 8=8 9=9 10=10 11=11 12=12]"},
      {"positions restart with each origin",
       kHeader + "ORIGIN  1\n    1:  1    2:  2\n\nORIGIN  2\n    7:  3\n\n", "[1 1=1 2=2][2 1=3]"},
      {"values found after their destination numbers, however wide",
       kHeader + "ORIGIN  1\n1: 2 3: 4\n    1:  7.5   22:   8.25\n 5: 9  6: 10\n\n",
       "[1 1=2 2=4 3=7.5 4=8.25 5=9 6=10]"},
      {"numbers stop at the line end, whatever follows it",
       kHeader + "ORIGIN  1\n    1:  2.5E\n+01  1:  7\n    2:  3.\r\n5\n\nORIGIN  2\n" + std::string(40, ' ') + "\n",
       "[1 1=2.5 2=1 3=0 4=3 5=0][2]"},
      {"origin followed by an empty line", kHeader + "ORIGIN  5\n\n", "[5]"},
      {"second empty line starts an origin-0 block",
       kHeader + "ORIGIN  5\n    1:  1\n\n\n    1:  2\n\n", "[5 1=1][0 1=2]"},
      {"extra empty line at the end", kHeader + "ORIGIN  5\n    1:  1\n\n\n", "[5 1=1][0]"},
      {"blank line does not end a block", kHeader + "ORIGIN  5\n    1:  1\n   \n    2:  2\n\n",
       "[5 1=1 2=2]"},
      {"last block without empty line", kHeader + "ORIGIN  5\n    1:  1\n", "[5 1=1]"},
      {"last entry line without line end", kHeader + "ORIGIN  5\n    1:  1    2:  9", "[5 1=1 2=9]"},
      {"last origin line without line end", kHeader + "ORIGIN  5\n    1:  1\n\nORIGIN  6", "[5 1=1]"},
      {"CR LF line ends",
       "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\nORIGIN  2\r\n    1:  1.5\r\n\r\nORIGIN  3\r\n    1:  2\r\n\r\n",
       "[2 1=1.5][3 1=2]"},
      {"lone CR is an ordinary character", kHeader + "ORIGIN  2\n    1:  1.5\r    2:  3\n\r\r\n    3:  4\n\n",
       "[2 1=1.5 2=3 3=4]"},
      {"Ctrl-Z ends the input", kHeader + "ORIGIN  2\n    1:  1.5\n\nORIGIN  3\n    1:  2\x1a\n\nORIGIN  4\n\n",
       "[2 1=1.5][3 1=2]"},
      {"Ctrl-Z in the header", "h1\nh2\x1a\nh3\nh4\nh5\nORIGIN  2\n\n", ""},
      {"header lines are never looked at", "ORIGIN  1\n    1:  1\n\n\n\nORIGIN  9\n\n", "[9]"},
      {"header line of 49 characters", std::string(49, 'h') + "\n" + kHeader + "\n", "[0]"},
  };
  for (const Case& c : cases) {
    ListingStatus status;
    EXPECT_EQ(convertEvents(c.listing, &status), c.events) << c.name;
    EXPECT_TRUE(status) << c.name;
  }
}

TEST(ListingReader, AcceptsLinesUpToTheLimit) {
  const std::string entries = " 1: 1";
  const std::string longest = entries + std::string(ListingReader::kLineLimit - entries.size(), ' ');
  for (const char* end : {"\n", "\r\n"}) {
    ListingStatus status;
    EXPECT_EQ(convertEvents(kHeader + "ORIGIN  1" + end + longest + end + end, &status), "[1 1=1]");
    EXPECT_TRUE(status);
  }
}

struct TooLongCase {
  const char* name;
  std::string listing;
  const char* events;
  std::int64_t line;
  int limit;
};

TEST(ListingReader, StopsAtTheFirstLineOverItsLimit) {
  const std::string overHeader(ListingReader::kHeaderLimit + 1, 'h');
  const std::string blanks200(200, ' ');
  const TooLongCase cases[] = {
      {"header line", "h1\nh2\n" + overHeader + "\nh4\nh5\nORIGIN  1\n\n", "", 3, 49},
      {"header line at the end of the input", "h1\n" + overHeader, "", 2, 49},
      {"entry line, its first 199 characters still read",
       kHeader + "ORIGIN  1\n    1:  1\n    2:  2" + blanks200 + "\n    3:  3\n\nORIGIN  2\n\n",
       "[1 1=1 2=2]", 8, 199},
      {"value cut at the limit", kHeader + "ORIGIN  1\n" + std::string(193, ' ') + "1:  12345\n\n", "[1]", 7, 199},
      {"value cut at the limit after complete entries",
       kHeader + "ORIGIN  9\n" + std::string(154, ' ') + "1:  1.5   2:  2.5   3:  3.5   4:  4.5 5: 12345.678\n\n",
       "[9 1=1.5 2=2.5 3=3.5 4=4.5]", 7, 199},
      {"exponent cut at the limit", kHeader + "ORIGIN  1\n" + std::string(183, ' ') + "1:  1   2:  2.5E+06\n\n",
       "[1 1=1]", 7, 199},
      {"value field of blanks up to the limit", kHeader + "ORIGIN  1\n" + std::string(183, ' ') + "1:  1   2:" +
       std::string(40, ' ') + "7\n\n", "[1 1=1]", 7, 199},
      {"destination cut at the limit", kHeader + "ORIGIN  1\n" + std::string(190, ' ') + "1:  1   234\n\n",
       "[1 1=1]", 7, 199},
      {"value that ends before the cut", kHeader + "ORIGIN  1\n" + std::string(189, ' ') + "1:  1.5 x" +
       std::string(20, 'x') + "\n\n", "[1 1=1.5]", 7, 199},
      {"origin line", kHeader + "ORIGIN  1\n\nORIGIN  2" + blanks200 + "\n    1:  1\n\n", "[1][2]", 8,
       199},
      {"200 characters and a lone CR", kHeader + "ORIGIN  1\n" + blanks200 + "\r\n\n", "[1]", 7, 199},
      {"line cut off by the end of the input", kHeader + "ORIGIN  1\n" + blanks200, "[1]", 7, 199},
  };
  for (const TooLongCase& c : cases) {
    ListingStatus status;
    EXPECT_EQ(convertEvents(c.listing, &status), c.events) << c.name;
    EXPECT_EQ(status.error, ListingStatus::Error::lineTooLong) << c.name;
    EXPECT_EQ(status.line, c.line) << c.name;
    EXPECT_EQ(status.limit, c.limit) << c.name;
  }
}

TEST(ListingReader, FindsLineEndsAlikeOnEveryPath) {
  // Lines around the steps of 16 bytes and the limit, with more bytes after
  // them than the widest look takes.
  std::string after;
  while (after.size() < 300) after += "    2:  2.5    3:  3\n";
  constexpr std::size_t kLengths[] = {0, 1, 10, 15, 16, 17, 31, 32, 33, 191, 192, 198, 199, 200, 201, 202, 207, 208, 209, 240};
  for (const std::size_t length : kLengths) {
    for (const char* end : {"\n", "\r\n", "\r\r\n"}) {
      // An entry that ends at the limit, which a cut one character further on would convert.
      std::string line = length >= ListingReader::kLineLimit
                             ? std::string(ListingReader::kLineLimit - 11, ' ') + "    1:  1.5" +
                                   std::string(length - ListingReader::kLineLimit, ' ')
                             : "    1:  1.5" + std::string(length > 11 ? length - 11 : 0, ' ');
      line.resize(length);
      for (const std::string& origin : {std::string("ORIGIN  1\n"), "ORIGIN  1" + std::string(length, ' ') + end}) {
        ListingStatus status;
        convertEvents(kHeader + origin + line + end + after + "\n", &status);
        const bool over = length + (std::string(end) == "\r\r\n") > ListingReader::kLineLimit;
        if (origin.size() <= 10) {
          EXPECT_EQ(status.error == ListingStatus::Error::lineTooLong, over) << length << end;
        }
      }
    }
  }
}

TEST(ListingReader, ReadsALineWhereItStandsAsItsCopy) {
  // A line read where it stands has the next line after its end, not zeros:
  // that line begins with what could go on the number that ends this one.
  std::string after;
  while (after.size() < 300) after += "    2:  2.5    3:  3\n";
  for (const char* value : {"", "1", "1.", "1.5", "1e", "1e+", "1E5", "12.50", "5d-3"}) {
    for (const char* end : {"\n", "\r\n"}) {
      for (const char* next : {"5", ".5", " 5", "e5", "+5", "5:"}) {
        convertEvents(kHeader + "ORIGIN  1\n    1:  " + value + end + next + "  7:  7\n" + after + "\n");
      }
    }
  }
}

// Records each entry's destination and how its value was taken apart.
class ValuePartsSink final : public BlockSink {
public:
  static constexpr bool kReadsDestinations = true;

  void beginBlock(std::int32_t origin) override {
    parts += '[';
    parts += std::to_string(origin);
  }
  void entry(std::int64_t position, std::int32_t destination, const ListingValue& value) override {
    char text[80];
    std::snprintf(text, sizeof text, " %lld:%ld='", static_cast<long long>(position), static_cast<long>(destination));
    parts += text;
    parts.append(value.first, value.last);
    parts += '\'';
    if (value.first != value.last) {
      std::snprintf(text, sizeof text, " at %d %d.%de%ld%c", static_cast<int>(value.digits - value.first),
                    value.wholeDigits, value.fractionDigits, static_cast<long>(value.exponent), value.negative ? '-' : '+');
      parts += text;
    }
  }
  void endBlock() override { parts += "]"; }

  std::string parts;
};

std::string valueParts(const std::string& listing, const Way& way) {
  ValuePartsSink sink;
  const ListingStatus status = readOneWay(listing, way, sink);
  return sink.parts + " status " + std::to_string(static_cast<int>(status.error)) + " line " + std::to_string(status.line);
}

TEST(ListingReader, TakesEntriesApartAlikeOnEveryPath) {
  // Entry lines at the edges of the usual form, which one way reads in one
  // look and the other a field at a time.
  const std::string lines[] = {
      "     1:          0      2:     635.23      3:     0.4746      4:  4.708E+06      5:  2.439E-05",
      "      1:  1",                                          // seven blanks before the destination
      "       1:  1",                                         // eight
      "123456:  1 1234567:  2",                               // six and seven digits
      "     0:  1",  "   000:  1",  "   010:  1",  "    -1:  1",  "    +1:  1",
      "    1:               7",                               // fifteen blanks before the value
      "    1:                7",                              // sixteen
      "    1:  123456 2:  1234567",                           // six and seven whole digits
      "    1:  1.123456 2:  1.1234567",                       // six and seven fraction digits
      "    1:  1. 2:  .5 3:  -1.5 4:  +2 5:  1.5e",           // points at either end, signs, a bare letter
      "    1:  1.5d+02 2:  2.5D-1 3:  3E7 4:  4e+1234567890 5:  5e-",
      "    1:	1.5 2:  	2 3:		3",                          // tabs
      "1:              123456.123456e+99",                    // a number that ends past 32 bytes
      "1:             123456.123456 2: 1",                    // one that ends at the 31st
      "    1:", "    1: ", "    1:  ", "    1:  7", "    1:  7 ",  // lines that end in an entry
      "    1:  1.5   2:  2.5",
      "    1:  999999.5 2:  0.000001 3:  000123.4500 4:  1e0",
      "1:1 2:2 3:3",                                           // no blank after the colon
  };
  for (const std::string& line : lines) {
    for (const char* end : {"\n", "\r\n"}) {
      const std::string listing = kHeader + "ORIGIN  1" + end + line + end + end;
      EXPECT_EQ(valueParts(listing, kWays[1]), valueParts(listing, kWays[2])) << line;
    }
  }
  ValuePartsSink sink;
  ListingReader(kHeader + "ORIGIN  1\n" + lines[0] + "\n").run(sink);
  EXPECT_EQ(sink.parts,
            "[1 1:1='0' at 0 1.0e0+ 2:2='635.23' at 0 3.2e0+ 3:3='0.4746' at 0 1.4e0+"
            " 4:4='4.708E+06' at 0 1.3e6+ 5:5='2.439E-05' at 0 1.3e-5+]");
}

// Returns the wide and the long table of a listing, read one way.
std::string tables(const std::string& listing, const Way& way) {
  // Each writer in a scope of its own: its buffer is large for a thread's stack.
  const auto write = [&](auto&& writer) {
    readOneWay(listing, way, writer);
    writer.flush();
  };
  std::string wide;
  write(WideTableWriter(wide));
  std::string longTable;
  write(LongTableWriter(longTable));
  return wide + "--\n" + longTable;
}

// Expects every way of reading to take the listing's entries apart alike,
// and to write the same tables.
void expectAlikeOnEveryWay(const std::string& listing, const std::string& what) {
  const std::string expected = valueParts(listing, kWays[2]);
  const std::string expectedTables = tables(listing, kWays[2]);
  for (const Way& way : kWays) {
    EXPECT_EQ(valueParts(listing, way), expected) << what << ", scan " << static_cast<int>(way.scan) << ", layouts " << way.layouts;
    EXPECT_EQ(tables(listing, way), expectedTables) << what << ", scan " << static_cast<int>(way.scan) << ", layouts " << way.layouts;
  }
  convertEvents(listing);
}

// Returns a line of five entries in the columns of a layout: each
// destination right-aligned in `width` characters, ": ", each value
// right-aligned in `valueWidth`, a blank between entries, and one after or
// before them where asked.
std::string regularLine(int width, int valueWidth, const std::string (&destinations)[5], const std::string (&values)[5],
                        bool trailingBlank = false, bool leadingBlank = false) {
  std::string line = leadingBlank ? " " : "";
  for (int i = 0; i < 5; ++i) {
    if (i != 0) line += ' ';
    line += std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(destinations[i].size()))), ' ');
    line += destinations[i] + ": ";
    line += std::string(static_cast<std::size_t>(std::max(0, valueWidth - static_cast<int>(values[i].size()))), ' ');
    line += values[i];
  }
  return trailingBlank ? line + ' ' : line;
}

TEST(ListingReader, ReadsRegularLinesAtTheirColumnsAsTheFieldReadersDo) {
  // Values at the edges of the forms read at learned columns: one to seven
  // whole digits, up to seven fraction digits, the exponent form with each
  // letter and sign, and forms that only the field readers take.
  const char* const values[] = {
      "0", "7", "123456", "1234567", "1.", ".5", "0.5", "1.123456", "1.1234567", "123456.123456", "999999.9",
      "000123.4500", "0.000001", "00000", "-1.5", "+2", "-0", "1.5.5", "1..5", "1,5", "4.708E+06", "2.439E-05",
      "1.5D+02", "2.5d-01", "1.5e+1", "1.5E+123", "1E+05", ".5E+05", "5.E+05", "1.5E05", "1.5E+0x", "1.5F+05",
      "1.5E*05", "1.5E+-5", "15E+.5", "15E+5.", "1E+ 5", "inf", "9.999999E+99", "1.0000005E-99", "1 5", "1\t5"};
  const char* const destinations[] = {"1",  "9",  "10",   "9999",    "10000",    "99999",  "123456",  "000",   "0",
                                      "-1", "+1", "0012", "1234567", "10000000", "1 2345", "12-4567", "1x",    "00000001"};
  // Strides of 8 to 33 and destination fields of up to ten characters are
  // read at learned columns, with and without a blank after the line's last
  // entry or before its first; the others, on either side, by the field readers.
  const struct {
    int width;
    int valueWidth;
    bool learned;
    bool trailingBlank = false;
    bool leadingBlank = false;
  } layouts[] = {{6, 10, true},       {5, 9, true},        {6, 11, true},        {6, 12, true},        {5, 11, true},
                 {4, 8, true},        {3, 5, true},        {2, 3, true},         {1, 1, false},        {6, 15, true},
                 {1, 4, true},        {2, 2, false},       {4, 9, true, true},   {3, 6, true, false, true},
                 {3, 24, true, true}, {10, 13, true},      {10, 20, true},       {2, 28, true},        {3, 28, false},
                 {11, 10, false},     {10, 5, false},      {9, 18, true, false, true}, {6, 24, true}, {7, 24, false},
                 {6, 16, true},      {7, 9, true},        {8, 10, true},        {8, 11, true},        {7, 10, true},
                 {8, 13, true},       {7, 15, true},      {1, 21, true},       {9, 10, true},       {6, 10, true, true},
                 {7, 9, true, true},  {8, 10, true, true}, {5, 9, true, true},   {4, 8, true, true},   {1, 22, true, true},
                 {7, 12, true},       {8, 12, true, true}, {5, 12, true},        {7, 14, true},       {8, 14, true},
                 {7, 10, true, false, true}, {5, 9, true, false, true}, {8, 13, true, false, true}, {4, 8, true, false, true}};
  // Learned columns need the SSE2 steps, which a build may leave out.
  const bool hasSse2 = byteStepsFor(LineScan::sse2) != ByteSteps::portable;
  const std::string plain[5] = {"0", "635.23", "0.4746", "4.708E+06", "2.439E-05"};
  const std::string shortPlain[5] = {"0", "5", "1", "2", "3"};
  const std::string counted[5] = {"1", "2", "3", "4", "5"};
  for (const auto& layout : layouts) {
    const std::string(&usual)[5] = layout.valueWidth >= 9 ? plain : shortPlain;
    const std::string learned = regularLine(layout.width, layout.valueWidth, counted, usual, layout.trailingBlank, layout.leadingBlank);
    const std::string name = "layout " + std::to_string(layout.width) + "/" + std::to_string(layout.valueWidth) +
                             (layout.trailingBlank ? " and a blank" : "") + (layout.leadingBlank ? " after a blank" : "");
    for (const std::string end : {"\n", "\r\n"}) {
      const std::string before = kHeader + "ORIGIN  1" + end + learned + end + learned + end;
      // The diagonal's cell, 8, on a line read at the learned columns.
      const std::string after = learned + end + learned + end + learned + end + end + "ORIGIN  8" + end + learned + end +
                                learned + end + learned + end;
      // Each value and destination at each entry of a line, the last one's included.
      std::string lines;
      for (std::size_t k = 0; k < std::size(values); ++k) {
        std::string entryValues[5] = {usual[0], usual[1], usual[2], usual[3], usual[4]};
        std::string entryDestinations[5] = {counted[0], counted[1], counted[2], counted[3], counted[4]};
        entryValues[k % 5] = values[k];
        entryDestinations[(k + 2) % 5] = destinations[k % std::size(destinations)];
        lines += regularLine(layout.width, layout.valueWidth, entryDestinations, entryValues, layout.trailingBlank,
                             layout.leadingBlank) +
                 end;
      }
      expectAlikeOnEveryWay(before + lines + after, name + " edge lines");
      const std::string regular = before + after;
      ListingReader reader(regular);
      RecordingSink sink;
      reader.run(sink);
      EXPECT_EQ(reader.layoutUse().lines != 0, layout.learned && hasSse2) << name;
      // A learned line with one character changed, at every place of its
      // second and last entries and at its line end.
      const int stride = layout.width + layout.valueWidth + 3;
      std::vector<std::size_t> places = {0};
      for (int i = 0; i < stride; ++i) places.push_back(static_cast<std::size_t>(layout.leadingBlank + stride + i));
      for (int i = 0; i <= stride + layout.trailingBlank; ++i) {
        places.push_back(static_cast<std::size_t>(layout.leadingBlank + 4 * stride + i));
      }
      for (const std::size_t place : places) {
        for (const char c : std::string_view(" 019.:EeDd+-x\t\r\n\x1a\0", 19)) {
          std::string line = learned + end;
          if (place >= line.size()) continue;
          line[place] = c;
          expectAlikeOnEveryWay(before + line + after, name + ", '" + std::string(1, c) + "' at " + std::to_string(place));
        }
      }
    }
  }
  // Layouts that change: each for two lines, then from line to line, in one block.
  std::string changing = kHeader + "ORIGIN  1\n";
  for (int round = 0; round < 2; ++round) {
    for (const auto& layout : layouts) {
      const std::string(&usual)[5] = layout.valueWidth >= 9 ? plain : shortPlain;
      const std::string line =
          regularLine(layout.width, layout.valueWidth, counted, usual, layout.trailingBlank, layout.leadingBlank) + "\n";
      changing += round == 0 ? line + line : line;
    }
  }
  expectAlikeOnEveryWay(changing + "\n", "changing layouts");
}

// Long zone numbers (seven and eight digits, and three digits in a field of
// six before a wide value), with a blank first ("%8d:%12s" with no blank
// between entries); values with a sign, exponents of one to three digits
// with and without a sign; strides below 17 and above 24: all are read at
// the learned columns, every line but the two it is learned from and the
// last (too near the end of the text for a look at its columns).
TEST(ListingReader, ReadsLongZonesSignsExponentsAndAnyStrideAtLearnedColumns) {
  if (byteStepsFor(LineScan::sse2) == ByteSteps::portable) GTEST_SKIP() << "this build has no SSE2 steps";
  const struct {
    int width;
    int valueWidth;
    int firstZone;
    bool leadingBlank;
    std::string values[5];
  } layouts[] = {
      {8, 12, 1000001, false, {"0.25", "1.25", "2.25", "3.25", "4.25"}},
      {6, 12, 101, false, {"0.25", "1.25", "2.25", "3.25", "4.25"}},
      {7, 10, 1000001, true, {"0.25", "1.25", "2.25", "3.25", "4.25"}},
      {8, 13, 10000001, false, {"0.25", "1.25", "2.25", "3.25", "4.25"}},
      {6, 10, 1, false, {"-1.5", "+2", "-0.0210", "4.85E-7", "5E08"}},
      {5, 9, 1, false, {"8.00e+02", "-1.5D+123", "+3.1d5", "-6.45e-13", "1.0E0"}},
      {7, 12, 1, false, {"-12345.6789", "1.5E+05", "+0.5", "-7", "2.25e-1"}},
      {4, 8, 1, false, {"12.5", "-3.25", "1.5E+05", "0", "+4"}},
      {3, 5, 1, false, {"1", "-2.5", "3E+1", "0.25", "9"}},
      {2, 3, 1, false, {"1", "-2", "3E1", "0", "5.5"}},
      {3, 24, 1, false, {"1234.5678", "-0.000012345", "1.5E+05", "0", "123456789012345"}},
      {10, 13, 1, false, {"-1.5", "8.00e+02", "1234567.8", "0", "42"}},
      {10, 20, 1000001, true, {"1", "-2", "3.5", "0", "12345678"}},
  };
  for (const auto& layout : layouts) {
    const std::string name = std::to_string(layout.width) + "/" + std::to_string(layout.valueWidth);
    std::string listing = kHeader + "ORIGIN  1\n";
    const int lines = 6;
    for (int line = 0; line < lines; ++line) {
      std::string destinations[5];
      for (int i = 0; i < 5; ++i) destinations[i] = std::to_string(layout.firstZone + 5 * line + i);
      listing += regularLine(layout.width, layout.valueWidth, destinations, layout.values, false, layout.leadingBlank) + "\n";
    }
    expectAlikeOnEveryWay(listing + "\n", name);
    ListingReader reader(listing);
    RecordingSink sink;
    reader.run(sink);
    EXPECT_EQ(reader.layoutUse().lines, lines - 3) << name;
  }
}

// Zone numbers that grow, line after line in each block, into the
// characters before an entry's window ("%6d: %12s" from zone 100 on): each
// block is read at the learned columns from its first line to its last, the
// line where they grow too, whether it is read whole there or, with a value
// of a form that the columns do not take after the first long zone, in part.
TEST(ListingReader, ReadsZonesThatGrowBeforeTheWindowAtLearnedColumns) {
  if (byteStepsFor(LineScan::sse2) == ByteSteps::portable) GTEST_SKIP() << "this build has no SSE2 steps";
  for (const char* lastValue : {"5", "1..5"}) {
    std::string listing = kHeader;
    const int blocks = 3;
    const int lines = 24;
    for (int block = 0; block < blocks; ++block) {
      listing += "ORIGIN " + std::to_string(block + 1) + "\n";
      for (int line = 0; line < lines; ++line) {
        std::string destinations[5];
        for (int i = 0; i < 5; ++i) destinations[i] = std::to_string(88 + 5 * line + i);
        const std::string values[5] = {"1", "2.5", "0", "4.708E+06", line == 2 ? lastValue : "5"};
        listing += regularLine(6, 12, destinations, values) + "\n";
      }
      listing += "\n";
    }
    const std::string name = std::string("last value ") + lastValue;
    expectAlikeOnEveryWay(listing, name);
    ListingReader reader(listing);
    RecordingSink sink;
    reader.run(sink);
    // All lines but the two the layout is learned from, the last (too near
    // the end of the text for a look at its columns) and those with 1..5.
    const bool whole = lastValue == std::string("5");
    EXPECT_EQ(reader.layoutUse().lines, blocks * lines - 3 - (whole ? 0 : blocks)) << name;
  }
}

// Two layouts in turn, two lines each, are each read at their columns once
// both are learned: all lines but the four they are learned from and the last;
// and as the field readers read them where a line fits its columns in part.
TEST(ListingReader, ReadsTwoLayoutsInTurnAtTheirColumns) {
  if (byteStepsFor(LineScan::sse2) == ByteSteps::portable) GTEST_SKIP() << "this build has no SSE2 steps";
  const std::string destinations[5] = {"1", "2", "3", "4", "5"};
  const std::string values[5] = {"0", "635.23", "0.4746", "4.708E+06", "2.439E-05"};
  std::string listing = kHeader + "ORIGIN  1\n";
  const int lines = 24;
  for (int line = 0; line < lines; ++line) listing += regularLine(6, line / 2 % 2 == 0 ? 10 : 12, destinations, values) + "\n";
  expectAlikeOnEveryWay(listing + "\n", "two layouts in turn");
  ListingReader reader(listing);
  RecordingSink sink;
  reader.run(sink);
  EXPECT_EQ(reader.layoutUse().lines, lines - 5);
  // A line that the layout taken back reads only in part, after whole lines.
  const std::string wider[5] = {"0", "635.23", "0.4746", "4.708E+06", "1234567890.12345"};
  std::string partly = kHeader + "ORIGIN  1\n";
  for (int line = 0; line < lines; ++line) {
    partly += regularLine(6, line / 3 % 2 == 0 ? 10 : 12, destinations, line % 6 == 5 ? wider : values) + "\n";
  }
  expectAlikeOnEveryWay(partly + "\n", "a line read in part at the columns taken back");
  // Both layouts are kept from block to block: the empty line between them is of neither.
  std::string blocks = kHeader;
  const int blockCount = 10;
  for (int block = 0; block < blockCount; ++block) {
    blocks += "ORIGIN " + std::to_string(block + 1) + "\n";
    for (int line = 0; line < lines; ++line) blocks += regularLine(6, line / 2 % 2 == 0 ? 10 : 12, destinations, values) + "\n";
    blocks += "\n";
  }
  expectAlikeOnEveryWay(blocks, "two layouts in turn in many blocks");
  ListingReader blocksReader(blocks);
  blocksReader.run(sink);
  EXPECT_EQ(blocksReader.layoutUse().lines, blockCount * lines - 5);
}

TEST(ListingReader, LearnsALayoutAfterManyBlocksThatShowNone) {
  if (byteStepsFor(LineScan::sse2) == ByteSteps::portable) GTEST_SKIP() << "this build has no SSE2 steps";
  const std::string destinations[5] = {"1", "2", "3", "4", "5"};
  const std::string values[5] = {"0", "635.23", "0.4746", "4.708E+06", "2.439E-05"};
  const int linesPerBlock = 10;
  std::string listing = kHeader;
  int origin = 0;
  // Each line of other widths than the line before.
  for (int block = 0; block < 30; ++block) {
    listing += "ORIGIN " + std::to_string(++origin) + "\n";
    for (int line = 0; line < linesPerBlock; ++line) listing += regularLine(6, 10 + 2 * (line % 3), destinations, values) + "\n";
    listing += "\n";
  }
  const int regularBlocks = 30;
  for (int block = 0; block < regularBlocks; ++block) {
    listing += "ORIGIN " + std::to_string(++origin) + "\n";
    for (int line = 0; line < linesPerBlock; ++line) listing += regularLine(7, 9, destinations, values) + "\n";
    listing += "\n";
  }
  expectAlikeOnEveryWay(listing, "regular blocks after irregular ones");
  ListingReader reader(listing);
  RecordingSink sink;
  reader.run(sink);
  // Most of the regular blocks are read at columns, though the blocks before learned nothing.
  EXPECT_GE(reader.layoutUse().lines, (regularBlocks - 10) * linesPerBlock);
}

// Names the line of every event, and has the reading stop once it has
// `stopAfter` entries, as the matrix writer does at a zone outside the matrix.
class LineNamingSink final : public BlockSink {
public:
  static constexpr bool kTracksLines = true;
  static constexpr bool kMayStop = true;

  explicit LineNamingSink(std::int64_t stopAfter) : stopAfter_(stopAfter) {}
  void atLine(std::int64_t line) { line_ = line; }
  bool stopped() const { return entries_ >= stopAfter_; }
  void beginBlock(std::int32_t origin) override { note('[', origin); }
  void entry(std::int64_t position, std::int32_t, const ListingValue&) override {
    ++entries_;
    note(' ', position);
  }
  void endBlock() override { events += "]"; }

  std::string events;

private:
  void note(char mark, std::int64_t n) {
    events += mark;
    events += std::to_string(n);
    events += '@';
    events += std::to_string(line_);
  }

  std::int64_t stopAfter_;
  std::int64_t entries_ = 0;
  std::int64_t line_ = 0;
};

TEST(ListingReader, NamesLinesAndStopsAlikeOnEveryWay) {
  const std::string counted[5] = {"1", "2", "3", "4", "5"};
  const std::string values[5] = {"0", "635.23", "0.4746", "4.708E+06", "2.439E-05"};
  // The built-in layouts and one learned at run time, with a short line
  // among the regular ones.
  for (const auto& [width, valueWidth] : {std::pair{6, 10}, std::pair{5, 9}, std::pair{6, 12}}) {
    const std::string line = regularLine(width, valueWidth, counted, values) + "\n";
    std::string block;
    for (int i = 0; i < 6; ++i) block += line;
    const std::string listing =
        kHeader + "ORIGIN  1\n" + block + "    1:  7\n" + block + "\nORIGIN  2\n" + block + "\n";
    for (const std::int64_t stopAfter : {1, 5, 7, 12, 31, 38, 1000}) {
      std::string expected;
      for (const Way& way : {kWays[2], kWays[0], kWays[1]}) {
        LineNamingSink sink(stopAfter);
        const ListingStatus status = readOneWay(listing, way, sink);
        const std::string found = sink.events + " status " + std::to_string(static_cast<int>(status.error));
        if (expected.empty()) expected = found;
        EXPECT_EQ(found, expected) << width << "/" << valueWidth << ", stop after " << stopAfter << ", scan "
                                   << static_cast<int>(way.scan) << ", layouts " << way.layouts;
      }
    }
  }
  // Where the lines are, as the usual readers name them.
  const std::string line = regularLine(6, 10, counted, values) + "\n";
  LineNamingSink sink(7);
  ListingReader(kHeader + "ORIGIN  1\n" + line + line + line + line + "\n").run(sink);
  EXPECT_EQ(sink.events, "[1@6 1@7 2@7 3@7 4@7 5@7 6@8 7@8 8@8 9@8 10@8");
}

// A listing of many blocks whose lines vary in length and line end, so that
// lines straddle the boundaries of the reader's buffer.
std::string largeListing() {
  std::string listing = "h1\r\nh2\nh3\nh4\nh5\n";
  for (int origin = 1; listing.size() < 3 * 1024 * 1024; ++origin) {
    listing += "ORIGIN " + std::to_string(origin) + (origin % 3 == 0 ? "\r\n" : "\n");
    for (int i = 1; i <= origin % 23; ++i) {
      listing += "   " + std::to_string(i) + ":  " + std::to_string(i * 0.37 + origin) + " ";
      if (i % 5 == 0) listing += origin % 2 == 0 ? "\r\n" : "\n";
    }
    listing += "\n\n";
  }
  return listing;
}

std::FILE* temporaryFileWith(const std::string& content) {
  std::FILE* file = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), file);
  std::rewind(file);
  return file;
}

TEST(ListingReader, ReadsFilesAsItReadsMemory) {
  std::string listing = largeListing();
  for (const std::string& tail : {std::string(), std::string("ORIGIN 1\n\x1a junk"),
                                  std::string("ORIGIN 1\n") + std::string(300, '1') + "\n"}) {
    const std::string whole = listing + tail;
    std::string fromMemory;
    WideTableWriter memoryWriter(fromMemory);
    const ListingStatus memoryStatus = ListingReader(whole).run(memoryWriter);
    memoryWriter.flush();

    std::FILE* file = temporaryFileWith(whole);
    ASSERT_NE(file, nullptr);
    std::string fromFile;
    WideTableWriter fileWriter(fromFile);
    ListingReader reader(file);
    EXPECT_FALSE(reader.start());
    const ListingStatus fileStatus = reader.run(fileWriter);
    fileWriter.flush();
    std::fclose(file);

    EXPECT_GT(fromMemory.size(), 1'000'000u);
    EXPECT_TRUE(fromMemory == fromFile) << "tail " << tail.size();
    EXPECT_EQ(memoryStatus.error, fileStatus.error);
    EXPECT_EQ(memoryStatus.line, fileStatus.line);
  }
}

}  // namespace
}  // namespace listing2od
