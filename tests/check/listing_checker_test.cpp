/*
 * Tests the warnings given for listings that stray from the expected pattern, and that checking
 * leaves the conversion as it was. One reader run feeds a table writer and the checker together;
 * the checker passes its findings to a sink that gathers them into one string. The first test
 * compares that string, and the table with one made without a checker. The second reads single
 * entry lines whose numbers slip out of step, and compares the warnings, the wide table and the
 * long rows under two line scans. The checker's finish() and the writer's flush() come before any
 * result is compared.
 */
#include "convert/check/listing_checker.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "convert/read/listing_reader.h"
#include "convert/tables/long_table_writer.h"
#include "convert/tables/wide_table_writer.h"

namespace listing2od {
namespace {

const std::string kHeader = "MATRIX LISTING\nh2\nh3\nh4\nh5\n";

// Records warnings as "line: text" lines.
class RecordingWarnings final : public WarningSink {
public:
  // The text is copied into the string here, so nothing recorded depends on the warning object
  // after the call.
  void warning(const ListingWarning& warning) override {
    lines += std::to_string(warning.line) + ": " + std::string(warning.text) + "\n";
  }
  // One string for the whole run, so a comparison also catches a missing, repeated or reordered
  // warning.
  std::string lines;
};

// Converts a listing with no checker attached, which gives the reference table for the checked
// runs.
std::string tableOf(const std::string& listing) {
  std::string table;
  WideTableWriter writer(table);
  ListingReader(listing).run(writer);
  writer.flush();
  return table;
}

// The `warnings` text is the complete expected output, in order; an empty one means the listing
// must raise no warning at all.
struct Case {
  const char* name;
  std::string listing;
  const char* warnings;
};

TEST(ListingChecker, ReportsEachPlaceThatDoesNotFitThePattern) {
  const Case cases[] = {
      {"clean listing",
       kHeader + "ORIGIN  1\n    1:  1.5    2:  0    3:  2.5E+06    4:  1D-3    5:  -7\n    6:  8\n\n"
                 "ORIGIN  2\n    1:  1    2:  2    3:  3    4:  4    5:  5\n    6:  6\t\n\n",
       ""},
      {"overflow mark", kHeader + "ORIGIN  1\n    1:  1.5\n    2:  *******\n\n",
       "8: value field holds no number; read as 0 (\" *******\")\n"},
      {"overflow mark before more entries", kHeader + "ORIGIN  1\n    1:  *******    2:  3\n\n",
       "7: value field holds no number; read as 0 (\" *******\")\n"
       "7: entries stop after that field; the rest of the line is ignored (\"    2:  3\")\n"},
      {"empty value field at the line end", kHeader + "ORIGIN  1\n    1:  1.5    2:\n\n",
       "7: value field holds no number; read as 0 (\"\")\n"},
      {"NaN", kHeader + "ORIGIN  1\n    1:  NaN\n\n", "7: value field holds no number; read as 0 (\" NaN\")\n"},
      {"text after a value", kHeader + "ORIGIN  1\n    1:  12.5x\n\n",
       "7: text after the value is ignored (\" 12.5x\")\n"},
      {"value beyond a double", kHeader + "ORIGIN  1\n    1:  1.5E+999\n\n",
       "7: value beyond the range of a double; written inf (\" 1.5E+999\")\n"},
      {"page heading inside a block", kHeader + "ORIGIN  1\n    1:  1\n  PAGE 2\n    2:  2\n\n",
       "8: line holds no entries; ignored (\"  PAGE 2\")\n"},
      {"form feed inside a block", kHeader + "ORIGIN  1\n    1:  1\n\f\n    2:  2\n\n",
       "8: line holds no entries; ignored (\"\\x0c\")\n"},
      {"destination 0 with more text", kHeader + "ORIGIN  1\n    1:  1    0:  2    3:  3\n\n",
       "7: entries end at a destination that is not a positive number; the rest of the line is ignored (\"   0:  2 "
       "   3:  3\")\n"},
      {"sixth entry", kHeader + "ORIGIN  1\n 1: 1 2: 2 3: 3 4: 4 5: 5 6: 6\n\n",
       "7: more than five entries on a line; the rest are dropped (\"6: 6\")\n"},
      {"skipped destination", kHeader + "ORIGIN  1\n    1:  1    3:  3    5:  5\n\nORIGIN  2\n    1:  1    2:  2    3:  3\n\n",
       "7: destination 3 is entry 2 of its block; the wide table places values by position, --format long by destination\n"},
      {"origin line without a number", kHeader + "ORIGIN\n\n", "6: origin line holds no origin number; read as 0 (\"ORIGIN\")\n"},
      {"two empty lines", kHeader + "ORIGIN  1\n\n\n\n",
       "8: two empty lines in a row; an origin-0 block follows\n"},
      {"last origin line without a line end", kHeader + "ORIGIN  1\n\nORIGIN  2",
       "8: last line has no line end and is not converted (\"ORIGIN  2\")\n"},
      {"rows of different lengths", kHeader + "ORIGIN  1\n 1: 1 2: 2\n\nORIGIN  2\n 1: 1 2: 2\n\nORIGIN  3\n 1: 1\n\nORIGIN  4\n\n",
       "12: row of origin 3 has 1 cells, the first row 2\n"},
      {"an origin twice", kHeader + "ORIGIN  1\n\nORIGIN  2\n\nORIGIN  1\n\nORIGIN  2\n\n",
       "10: origin 1 appears again (first at line 6)\n"},
      {"origin and destination at the 32-bit bounds",
       kHeader + "ORIGIN  2147483647\n 2147483647: 1\n\nORIGIN  -2147483648\n 1: 1\n\n",
       "7: destination 2147483647 is entry 1 of its block; the wide table places values by position, --format long by destination\n"},
      {"origins beyond 32 bits, one zone", kHeader + "ORIGIN  2147483648\n 1: 1\n\nORIGIN  +3000000000\n 1: 1\n\n",
       "6: origin number beyond 2147483647; read as 2147483647 (\"2147483648\")\n"
       "9: origin number beyond 2147483647; read as 2147483647 (\"+3000000000\")\n"
       "9: origin 2147483647 appears again (first at line 6)\n"},
      {"origin below 32 bits", kHeader + "ORIGIN  -2147483649\n 1: 1\n\n",
       "6: origin number below -2147483648; read as -2147483648 (\"-2147483649\")\n"},
      {"origin of many digits", kHeader + "ORIGIN  " + std::string(50, '9') + "\n 1: 1\n\n",
       "6: origin number beyond 2147483647; read as 2147483647 (\"9999999999999999999999999999999999999999...\")\n"},
      {"origin of many leading zeros", kHeader + "ORIGIN  000000000000002147483647\n 1: 1\n\n", ""},
      {"destination beyond 32 bits", kHeader + "ORIGIN  1\n    1:  1    3000000000:  2\n    2147483648:  3\n\n",
       "7: destination number beyond 2147483647; read as 2147483647 (\"3000000000\")\n"
       "7: destination 2147483647 is entry 2 of its block; the wide table places values by position, --format long by destination\n"
       "8: destination number beyond 2147483647; read as 2147483647 (\"2147483648\")\n"},
      {"long quotes are cut, quotes escaped", kHeader + "ORIGIN  1\n  \"" + std::string(50, 'x') + "\n\n",
       "7: line holds no entries; ignored (\"  \\\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\")\n"},
  };
  for (const Case& c : cases) {
    std::string table;
    WideTableWriter writer(table);
    RecordingWarnings warnings;
    // Each case needs a new checker, since it remembers earlier origins and the first row's length
    // from block to block.
    ListingChecker checker(warnings);
    ListingReader(c.listing).run(writer, checker);
    checker.finish();
    writer.flush();
    EXPECT_EQ(warnings.lines, c.warnings) << c.name;
    // Holds for the faulty listings too: the checker may report a reading but must not change a
    // cell of it.
    EXPECT_EQ(table, tableOf(c.listing)) << c.name;
  }
}

// A block of origin 9 whose first entry line is `line`, read with `scan`;
// returns the warnings, the wide table and the long table's rows.
struct Checked {
  std::string warnings;
  std::string wide;
  std::string longRows;
};

Checked checkedLine(const std::string& line, LineScan scan) {
  const std::string listing = kHeader + "Origin       9\n" + line + "\n\n";
  Checked checked;
  WideTableWriter wide(checked.wide);
  RecordingWarnings warnings;
  ListingChecker checker(warnings);
  ListingReader wideReader(listing);
  // The scan is chosen before the run, and again for the second reader, so that both tables come
  // from the same kind of scan.
  wideReader.scanWith(scan);
  wideReader.run(wide, checker);
  checker.finish();
  wide.flush();
  checked.warnings = warnings.lines;
  // The writer is used directly and gives rows alone, so the expected text starts with the first
  // entry and not with a heading line.
  LongTableWriter longTable(checked.longRows);
  ListingReader longReader(listing);
  longReader.scanWith(scan);
  longReader.run(longTable);
  longTable.flush();
  return checked;
}

// An entry line read out of step: a decimal comma or other text glued to a
// value, which the reader takes for the next entry, and a blank value field,
// whose next destination it takes for the value. The cells are the reading's
// as it has always been; the warning says what happened to them.
TEST(ListingChecker, SaysWhenALinesEntriesAreReadOutOfStep) {
  const char* kPosition = "; the wide table places values by position, --format long by destination\n";
  // In "decimal comma", 1 is read as the value of destination 1 and the comma is stepped over.
  // Then 5 is taken as a destination with the following 2 as its value, and 2.0000 splits into
  // destination 2 and value 0. Destination 3 is in step again, which gives cells 1, 2, 0, 3. In
  // "blank value field", the 4 of "4:" becomes destination 3's value; later "-05" is no positive
  // destination, so the entries end there and destination 5 is lost.
  const struct {
    const char* name;
    const char* line;
    std::string warnings;
    const char* wide;
    const char* longRows;
  } cases[] = {
      {"decimal comma", "      1:        1,5       2:     2.0000       3:     3.0000",
       "7: text after the value was read as another entry, destination 5 (\"       1,5\"); the line's later entries "
       "are shifted\n7: destination 5 is entry 2 of its block" + std::string(kPosition),
       "9,1,2,0,3\r\n", "9,1,1\r\n9,5,2\r\n9,2,0\r\n9,3,3\r\n"},
      {"two points", "      1:      1.2.3       2:     2.0000       3:     3.0000",
       "7: text after the value was read as another entry, destination 3 (\"     1.2.3\"); the line's later entries "
       "are shifted\n7: destination 3 is entry 2 of its block" + std::string(kPosition),
       "9,1.2,2,0,3\r\n", "9,1,1.2\r\n9,3,2\r\n9,2,0\r\n9,3,3\r\n"},
      {"hexadecimal", "      1:       0x10       2:     2.0000       3:     3.0000",
       "7: text after the value was read as another entry, destination 10 (\"      0x10\"); the line's later entries "
       "are shifted\n7: destination 10 is entry 2 of its block" + std::string(kPosition),
       "9,0,2,0,3\r\n", "9,1,0\r\n9,10,2\r\n9,2,0\r\n9,3,3\r\n"},
      {"blank value field",
       "      1:    88.2500       2:     0.0000       3:                  4:    4.5E-05       5:  1000000.0",
       "7: value field is blank; the number after it was read as the value (\"                 4:\")\n"
       "7: entries end at a destination that is not a positive number; the rest of the line is ignored "
       "(\"-05       5:  1000000.0\")\n",
       "9,88.25,0,4,0\r\n", "9,1,88.25\r\n9,2,0\r\n9,3,4\r\n9,4,0\r\n"},
      // Text that ends at the one character the reader steps over is ignored,
      // and so is text after the fifth entry, which no entry follows.
      {"one letter after the value", "      1:      12.5x       2:     2.0000",
       "7: text after the value is ignored (\"     12.5x\")\n", "9,12.5,2\r\n", "9,1,12.5\r\n9,2,2\r\n"},
      {"decimal comma in the fifth entry",
       "      1:          1       2:          2       3:          3       4:          4       5:        5,5",
       "7: text after the value is ignored (\"       5,5\")\n", "9,1,2,3,4,5\r\n",
       "9,1,1\r\n9,2,2\r\n9,3,3\r\n9,4,4\r\n9,5,5\r\n"},
      {"blank value field at the line end", "      1:     1.0000       2:          ",
       "7: value field holds no number; read as 0 (\"         \")\n", "9,1,0\r\n", "9,1,1\r\n9,2,0\r\n"},
  };
  for (const auto& c : cases) {
    // Both scans must give identical warnings and cells, so how a line is scanned can't change how
    // a malformed one is read.
    for (const LineScan scan : {LineScan::widest, LineScan::portable}) {
      const Checked checked = checkedLine(c.line, scan);
      EXPECT_EQ(checked.warnings, c.warnings) << c.name;
      EXPECT_EQ(checked.wide, c.wide) << c.name;
      EXPECT_EQ(checked.longRows, c.longRows) << c.name;
    }
  }
}

}  // namespace
}  // namespace listing2od
