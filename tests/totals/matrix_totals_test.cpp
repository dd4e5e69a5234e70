#include "convert/totals/matrix_totals.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "convert/read/listing_reader.h"
#include "convert/table_options.h"
#include "convert/tables/long_table_writer.h"
#include "convert/tables/number_writer.h"
#include "convert/tables/wide_table_writer.h"
#include "convert/totals/totalling_sink.h"

namespace listing2od {
namespace {

TEST(MatrixTotals, ReadsWrittenValuesAsFromCharsDoes) {
  const char* texts[] = {"0",        "-0",         "1",         "0.25",      "-3",          "123456",   "999999",
                         "1e+006",   "1.5e+006",   "4e-005",    "0.0001",    "1.23457e+022", "1e+023",   "9.99999e+022",
                         "1e-022",   "1e-023",     "2.5e-308",  "4.94066e-324", "1.79769e+308", "inf",   "-inf",
                         "-1.5e-007", "0.000123457", "100000",  "-999999"};
  for (const char* text : texts) {
    const std::string s = text;
    double expected = 0;
    std::from_chars(s.data(), s.data() + s.size(), expected);
    const double got = readWrittenValue(s.data(), s.data() + s.size());
    EXPECT_EQ(got, expected) << text;
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
  }
  // And what the writer writes, over the whole range.
  std::mt19937_64 random(3);
  for (int i = 0; i < 100'000; ++i) {
    const double v = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random),
                                std::uniform_int_distribution<int>(-1070, 1023)(random));
    char text[kMaxNumberText + 8];
    char* end = writeValue(text, v);
    double expected = 0;
    std::from_chars(text, end, expected);
    ASSERT_EQ(readWrittenValue(text, end), expected) << std::string(text, static_cast<std::size_t>(end - text));
  }
}

const std::string kHeader = "MATRIX LISTING\nh2\nh3\nh4\nh5\n";

TEST(TotallingSink, AddsUpWhatWasReadAndWhatTheTableHolds) {
  // Origin 2 has the diagonal at position 2 and destination 2 at position 3.
  // The values are powers of two but one, which the table rounds: each
  // expected total below is exact, but for one rounding at its last step.
  const std::string listing =
      kHeader + "Origin  2\n 1: 0.1234567 3: 2.5 2: 4 5: 0\n 7:\n\nOrigin  1\n 1: 0.0078125\n\n";
  const struct {
    TableOptions options;
    double diagonal;
    double table;
  } cases[] = {
      {{TableFormat::wide, false}, 2.5 + 0.0078125, 4 + 0.123457},
      {{TableFormat::wide, true}, 2.5 + 0.0078125, (2.5 + 4 + 0.0078125) + 0.123457},
      {{TableFormat::longForm, false}, 4 + 0.0078125, 2.5 + 0.123457},
      {{TableFormat::longForm, true}, 4 + 0.0078125, (2.5 + 4 + 0.0078125) + 0.123457},
  };
  for (const auto& c : cases) {
    MatrixTotals totals;
    std::string table;
    if (c.options.format == TableFormat::wide) {
      WideTableWriter writer(table, NumberPath::fast, c.options.keepDiagonal);
      TotallingSink sink(writer, totals);
      ListingReader(listing).run(sink);
    } else {
      LongTableWriter writer(table, NumberPath::fast, c.options.keepDiagonal);
      TotallingSink sink(writer, totals);
      ListingReader(listing).run(sink);
    }
    EXPECT_EQ(totals.blocks, 2);
    EXPECT_EQ(totals.entries, 6);
    EXPECT_EQ(totals.zeros, 2);  // a 0, and a field without a number
    EXPECT_EQ(totals.values.value(), (2.5 + 4 + 0.0078125) + 0.1234567);
    EXPECT_EQ(totals.diagonal.value(), c.diagonal);
    EXPECT_EQ(totals.table.value(), c.table);
  }
}

// The table's total takes a value of six digits or fewer as read, and reads
// back the cell of a longer one: both give the double of the cell.
TEST(TotallingSink, TakesEachCellAsTheTableHoldsIt) {
  const char* values[] = {"999999",   "999999.5", "9999995",  "1234567",   "0.1234565", "1.000000",  "1.0000004",
                          "1e-400",   "1e400",    "-1e400",   "4.9406564584124654e-324", "2.2250738585072014e-308",
                          "12345.6789e-3", "0.0000001", "-0",    "0.30000000000000004", "1.7976931348623157e308",
                          "123456789012345678901234", "5e-324", "1D+22", "1d+23", ".5", "5.", "-000123.4500"};
  for (const char* v : values) {
    const std::string listing = kHeader + "Origin  9\n 1: " + v + "\n\n";
    MatrixTotals totals;
    std::string table;
    WideTableWriter writer(table);
    TotallingSink sink(writer, totals);
    ListingReader(listing).run(sink);
    writer.flush();
    // The table is "9,CELL\r\n".
    const std::string cell = table.substr(2, table.size() - 4);
    double expected = 0;
    std::from_chars(cell.data(), cell.data() + cell.size(), expected);
    EXPECT_EQ(totals.table.value(), expected) << v << " written " << cell;
  }
}

}  // namespace
}  // namespace listing2od
