/*
 * Checks that a listing cut into pieces and converted on several threads gives what a single
 * reading from start to end gives: the same tables, totals, matrix rows, zones and status. The
 * reference side lets a ListingReader drive a writer directly, and the other side goes through
 * ParallelConverter with a format, often by way of the frame helpers. Further tests bound the rows
 * held in memory, stop at the first zone outside the matrix, plug in a format defined here, and
 * use sources that fail and count reads to see where reading ends.
 */
#include "convert/parallel/parallel_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/types.h>  // ssize_t, for fopencookie: the tests run on glibc

#include "convert/matrix/matrix_row_writer.h"
#include "convert/matrix/zone_collector.h"
#include "convert/read/listing_reader.h"
#include "convert/tables/long_table_writer.h"
#include "convert/tables/wide_table_writer.h"
#include "convert/totals/totalling_sink.h"
#include "bench/listing_generator.h"
#include "tests/frame_runs.h"
#include "tests/matrix_fakes.h"

namespace listing2od {
namespace {

const std::string kHeader = "MATRIX LISTING\nh2\nh3\nh4\nh5\n";

// The order of the fields matters: inPieces fills them by position, and later tests unpack them as
// table, then status.
struct Conversion {
  std::string table;
  ListingStatus status;
};

// Gives the reference result. The head is written before the reading because it must stand above
// the rows, and the flush comes last so that the table is complete when it is compared.
Conversion onOneThread(const std::string& listing, TableOptions options = {}) {
  Conversion result;
  if (options.format == TableFormat::longForm) {
    LongTableWriter writer(result.table, NumberPath::fast, options.keepDiagonal);
    writer.writeHead();
    result.status = ListingReader(listing).run(writer);
    writer.flush();
  } else {
    WideTableWriter writer(result.table, NumberPath::fast, options.keepDiagonal);
    result.status = ListingReader(listing).run(writer);
    writer.flush();
  }
  return result;
}

// The counterpart of onOneThread, with the same listing and options but through the frame. Totals
// are left off here, so the format gets a null pointer for them.
Conversion inPieces(const std::string& listing, unsigned jobs, std::size_t pieceSize, TableOptions options = {},
                    FastPaths paths = {}) {
  const testing::TableThroughFrame run = testing::tableThroughFrame(listing, jobs, pieceSize, paths, options);
  return {run.table, run.status};
}

// A block of many entries on many lines, with its diagonal cell far from its origin line.
std::string longBlock(int origin, int entries) {
  std::string text = "ORIGIN  " + std::to_string(origin) + "\n";
  // Cell i holds i.5, so a value found in a table tells which destination it came from. The line
  // ends after every fifth entry. With 20 entries the final line end below is therefore an empty
  // line, while with 12 it ends the line that holds entries 11 and 12.
  for (int i = 1; i <= entries; ++i) {
    text += "  " + std::to_string(i) + ":  " + std::to_string(i) + ".5" + (i % 5 == 0 ? "\n" : " ");
  }
  return text + "\n";
}

struct Case {
  const char* name;
  std::string listing;
};

// Listings whose structure a cut may land in the middle of.
const Case kCases[] = {
    {"empty", ""},
    {"header shorter than five lines", "h1\nh2\n"},
    {"header shorter than five lines, without a line end", "h1\nh2\nh3"},
    {"header only", kHeader},
    {"worked example",
     kHeader + " ORIGIN  2\n    1:  3.5       2:  0.0       3:  1.0       4:  2.5E+06   5:  4E-5\n    6:  0.25\n\n"},
    {"blocks spanning many pieces", kHeader + longBlock(37, 60) + longBlock(3, 12) + longBlock(58, 61)},
    {"diagonal in the first and the last line of a block", kHeader + longBlock(1, 30) + longBlock(30, 30)},
    {"one empty line between blocks", kHeader + "ORIGIN  1\n 1: 1 2: 2\n\nORIGIN  2\n 1: 3 2: 4\n\n"},
    {"two empty lines", kHeader + "ORIGIN  1\n 1: 1 2: 2\n\n\n 1: 3 2: 4\n\n"},
    {"three empty lines", kHeader + "ORIGIN  1\n 1: 1 2: 2\n\n\n\nORIGIN  3\n 1: 3 2: 4\n\n"},
    {"four empty lines", kHeader + "ORIGIN  1\n 1: 1 2: 2\n\n\n\n\n 1: 3 2: 4\n 2: 5\n\n\n"},
    {"empty lines right after the header", kHeader + "\n\n\n 1: 5\n\n"},
    {"CR LF and LF mixed", "h1\r\nh2\nh3\r\nh4\nh5\r\nORIGIN  2\r\n 1: 1 2: 2\n 3: 3\r\n\r\n\r\n 1: 4\r\n\n\r\n\r\n"},
    {"lone CR before a line end", kHeader + "ORIGIN  1\n 1: 1\r\r\n\r\n\r\n\rORIGIN  2\n\n"},
    {"over-long entry line late in the listing",
     kHeader + longBlock(4, 20) + "ORIGIN  2\n 1: 1 2: 2" + std::string(250, ' ') + "\n 3: 3\n\nORIGIN  5\n\n"},
    {"value cut by an over-long line, at the diagonal",
     kHeader + "ORIGIN  11\n 1: 1 2: 2 3: 3 4: 4 5: 5\n 6: 6 7: 7 8: 8 9: 9 10: 10\n" + std::string(190, ' ') +
         "11:  12345\n 12: 12\n\nORIGIN  2\n 1: 1\n\n"},
    {"over-long line that never ends", kHeader + longBlock(4, 20) + "ORIGIN  2\n 1: 7" + std::string(900, '7')},
    {"over-long header line", "h1\nh2\n" + std::string(60, 'h') + "\nh4\nh5\nORIGIN  1\n\n"},
    {"header lines far over the limit", std::string(5000, 'h') + "\n" + kHeader + longBlock(2, 5)},
    {"Ctrl-Z in a late piece", kHeader + longBlock(4, 20) + longBlock(5, 20) + " 7: 7\x1a\n\nORIGIN  9\n\n"},
    {"Ctrl-Z in the header", "h1\nh2\x1a\nh3\nh4\nh5\nORIGIN  2\n\n"},
    {"last block cut off by the end", kHeader + longBlock(4, 20) + "ORIGIN  3\n 1: 1 2: 2 3: 3"},
    {"last origin line without a line end", kHeader + longBlock(4, 20) + "ORIGIN  3"},
    {"last block without its empty line", kHeader + "ORIGIN  3\n 1: 1 2: 2 3: 3\n"},
    {"extra empty line at the end", kHeader + "ORIGIN  3\n 1: 1 2: 2 3: 3\n\n\n"},
    {"origins 0 and negative", kHeader + "ORIGIN  0\n 1: 1\n\nORIGIN  -3\n 1: 1 2: 2 3: 3\n\n"},
    {"destinations skipped and out of order, the origin's among them",
     kHeader + "ORIGIN  7\n 3: 1 7: 2 12: 3\n 2: 4 +7: 5\n 9: 6\n\nORIGIN  12\n 12: 1 4: 2\n 12: 3\n\n"},
    {"an empty origin line after an origin line without a number",
     kHeader + "ORIGIN\n 1: 1\n\n\n 1: 2 3: 4\n\r\n\r\n 2: 5\n\n"},
};

// Both forms of the table, each without and with the diagonal. The values are given by position:
// the format, then keepDiagonal.
const TableOptions kEveryTable[] = {
    {TableFormat::wide, false}, {TableFormat::wide, true}, {TableFormat::longForm, false}, {TableFormat::longForm, true}};

std::string describe(TableOptions options) {
  return std::string(options.format == TableFormat::wide ? "wide" : "long") + (options.keepDiagonal ? " with diagonal" : "");
}

TEST(ParallelConverter, GivesTheOneThreadTableAndStatusForAnyPieceSize) {
  for (const Case& c : kCases) {
    for (const TableOptions options : kEveryTable) {
      // The reference depends on neither the jobs nor the piece size, so it is made once and
      // compared with all the runs below it.
      const Conversion expected = onOneThread(c.listing, options);
      for (unsigned jobs : {0u, 1u, 3u}) {
        // The sizes are 1 to 40 one by one, then 77, 114 and so on up to 299, which makes 47. The
        // small ones put a cut at every place in a short line, and the large ones let a piece hold
        // several lines.
        for (std::size_t pieceSize = 1; pieceSize <= 300; pieceSize += pieceSize < 40 ? 1 : 37) {
          const Conversion got = inPieces(c.listing, jobs, pieceSize, options);
          const std::string where = std::string(c.name) + ", " + describe(options) + ", jobs " + std::to_string(jobs) +
                                    ", pieces of " + std::to_string(pieceSize);
          // A mismatch ends the test at once; each listing is compared 564 times (4 tables, 3 job
          // counts, 47 sizes), and one mistake would otherwise be reported again and again.
          ASSERT_EQ(got.table, expected.table) << where;
          ASSERT_EQ(got.status.error, expected.status.error) << where;
          ASSERT_EQ(got.status.line, expected.status.line) << where;
          ASSERT_EQ(got.status.limit, expected.status.limit) << where;
        }
      }
    }
  }
}

// The TotallingSink stands between the reader and the writer, so the totals are added up from the
// very calls that build the table. The table itself is dropped, which is why there is no head and
// no flush here, unlike in onOneThread.
MatrixTotals totalsOnOneThread(const std::string& listing, TableOptions options) {
  MatrixTotals totals;
  std::string table;
  if (options.format == TableFormat::longForm) {
    LongTableWriter writer(table, NumberPath::fast, options.keepDiagonal);
    TotallingSink sink(writer, totals);
    ListingReader(listing).run(sink);
  } else {
    WideTableWriter writer(table, NumberPath::fast, options.keepDiagonal);
    TotallingSink sink(writer, totals);
    ListingReader(listing).run(sink);
  }
  return totals;
}

// The sums are compared for equality, not within a tolerance, so a sum put together from pieces
// must not depend on where the cuts fell or on the order of the additions.
void expectSameTotals(const MatrixTotals& got, const MatrixTotals& expected, const std::string& where) {
  EXPECT_EQ(got.blocks, expected.blocks) << where;
  EXPECT_EQ(got.entries, expected.entries) << where;
  EXPECT_EQ(got.zeros, expected.zeros) << where;
  EXPECT_EQ(got.values.value(), expected.values.value()) << where;
  EXPECT_EQ(got.diagonal.value(), expected.diagonal.value()) << where;
  EXPECT_EQ(got.table.value(), expected.table.value()) << where;
}

TEST(ParallelConverter, AddsUpTheOneThreadTotalsForAnyPieceSize) {
  for (const Case& c : kCases) {
    for (const TableOptions options : kEveryTable) {
      const MatrixTotals expected = totalsOnOneThread(c.listing, options);
      // The table is compared as well, made here without totals, to show that adding up totals
      // changes nothing in what is written.
      const Conversion table = onOneThread(c.listing, options);
      for (unsigned jobs : {0u, 3u}) {
        for (std::size_t pieceSize = 1; pieceSize <= 300; pieceSize += pieceSize < 40 ? 1 : 37) {
          const std::string where = std::string(c.name) + ", " + describe(options) + ", jobs " + std::to_string(jobs) +
                                    ", pieces of " + std::to_string(pieceSize);
          const testing::TableThroughFrame got =
              testing::tableThroughFrame(c.listing, jobs, pieceSize, {}, options, true);
          ASSERT_EQ(got.table, table.table) << where;
          expectSameTotals(got.totals, expected, where);
        }
      }
    }
  }
}

// A matrix's rows as a thread places them, in the order it hands them on.
struct Matrix {
  // The log of a RecordedMatrix: one line for each row with its number and cells, so comparing two
  // of these strings compares the order of the rows as well as their contents.
  std::string rows;
  ZoneMiss miss;
  ListingStatus status;
  MatrixTotals totals;
};

// The reference for matrices. Cells pass through RawRows unchanged and are logged as text by the
// RecordedMatrix. The writer is told where its rows go before the reading starts, and its miss is
// read after the reading has ended.
Matrix matrixOnOneThread(const std::string& listing, const ZoneIndex& zones, bool keepDiagonal) {
  Matrix result;
  const testing::RawRows encoder;
  testing::RecordedMatrix output;
  MatrixRowWriter writer(zones, encoder, keepDiagonal);
  writer.writeTo(output);
  TotallingSink sink(writer, result.totals);
  result.status = ListingReader(listing).run(sink);
  result.rows = output.log;
  result.miss = writer.miss();
  return result;
}

Matrix matrixInPieces(const std::string& listing, const ZoneIndex& zones, bool keepDiagonal, unsigned jobs,
                      std::size_t pieceSize, LineScan scan = LineScan::widest, std::size_t heldBytes = 0) {
  Matrix result;
  const testing::RawRows encoder;
  testing::RecordedMatrix output;
  // Only the scan is named in the braces, so the other fast paths keep their defaults. The false
  // after keepDiagonal means that the run goes on after a zone outside the matrix.
  const testing::MatrixThroughFrame run = testing::matrixThroughFrame(listing, jobs, pieceSize, {scan}, zones, encoder,
                                                                      output, keepDiagonal, false, heldBytes);
  result.status = run.status;
  result.rows = output.log;
  result.miss = run.miss;
  result.totals = run.totals;
  // RawRows returns true for every row, so a false here would come from the frame and not from the
  // encoder.
  EXPECT_TRUE(run.encoded);
  return result;
}

// The collector is itself the sink that the reader drives, so no writer is needed.
std::vector<std::int32_t> zonesOnOneThread(const std::string& listing) {
  ZoneCollector zones;
  ListingReader(listing).run(zones);
  return zones.zones();
}

// The rows are handed on in the same order with the same cells, so that
// the file is the same bytes; the first zone outside the matrix is the same too.
TEST(ParallelConverter, PlacesTheOneThreadMatrixRowsForAnyPieceSize) {
  for (const Case& c : kCases) {
    const ZoneIndex zones(zonesOnOneThread(c.listing));
    // The first index holds every zone that the listing names, while this one holds zones 1 and 2
    // only, so that listings with other zones have a miss to report.
    const ZoneIndex few = ZoneIndex::upTo(2);
    for (const ZoneIndex* index : {&zones, &few}) {
      for (const bool keepDiagonal : {false, true}) {
        const Matrix expected = matrixOnOneThread(c.listing, *index, keepDiagonal);
        for (unsigned jobs : {0u, 1u, 3u}) {
          for (std::size_t pieceSize = 1; pieceSize <= 300; pieceSize += pieceSize < 40 ? 1 : 37) {
            // Every other size of piece hands its rows on as soon as it holds two.
            const std::size_t heldBytes = pieceSize % 2;
            // An odd size passes a limit of one byte, which a row with a single cell of 8 bytes
            // already exceeds. An even size passes 0 and leaves the limit to the writer.
            const Matrix got = matrixInPieces(c.listing, *index, keepDiagonal, jobs, pieceSize, LineScan::widest, heldBytes);
            const std::string where = std::string(c.name) + (index == &few ? ", zones 1 and 2" : "") +
                                      (keepDiagonal ? ", with diagonal" : "") + ", jobs " + std::to_string(jobs) +
                                      ", pieces of " + std::to_string(pieceSize) + (heldBytes != 0 ? ", rows handed on" : "");
            // After a zone outside the matrix, which is not kept, rows may be left out.
            if (expected.miss.line == 0) {
              // A line of 0 means that no zone was missed, since lines count from 1. Only then
              // must the rows agree; the miss, the status and the totals are compared in either
              // case.
              ASSERT_EQ(got.rows, expected.rows) << where;
            }
            ASSERT_EQ(got.miss.zone, expected.miss.zone) << where;
            ASSERT_EQ(got.miss.line, expected.miss.line) << where;
            ASSERT_EQ(got.status.error, expected.status.error) << where;
            ASSERT_EQ(got.status.line, expected.status.line) << where;
            expectSameTotals(got.totals, expected.totals, where);
          }
        }
      }
    }
  }
}

// Rows of a fixed size, each a copy of its cells and then zeros, counted as
// they are made and as they are written, so that a test sees how many are
// held at most on their way.
class CountedRows final : public RowEncoder, public MatrixOutput {
public:
  // A fixed size turns a limit in bytes into a number of rows, which the test below relies on. The
  // cells must fit into it, so a matrix may have at most 8192 zones.
  static constexpr std::size_t kRowBytes = 64 * 1024;

  bool encode(const double* cells, std::size_t count, std::string&, std::string& out) const noexcept override {
    // The count goes up before the row is made, so a row still being encoded is held too.
    const std::int64_t held = ++encoded_ - written_;
    // Raises the maximum without a lock. When another thread changes it first, the failed exchange
    // loads the new maximum into `most`, and the loop ends as soon as that is no smaller than
    // `held`.
    for (std::int64_t most = mostHeld_; held > most && !mostHeld_.compare_exchange_weak(most, held);) {}
    out.append(reinterpret_cast<const char*>(cells), count * sizeof(double));
    // The padding is reckoned from the current end, because `out` may already hold earlier rows. A
    // row of 3000 zones has 24,000 bytes of cells and gets 41,536 zeros after them.
    out.resize(out.size() + kRowBytes - count * sizeof(double));
    return true;
  }
  // The counter is atomic, but `rows` is a plain vector, so this relies on the rows being written
  // one at a time.
  bool writeRow(std::int32_t row, const char*, std::size_t) noexcept override {
    ++written_;
    rows.push_back(row);
    return true;
  }

  std::int64_t mostHeld() const noexcept { return mostHeld_; }
  std::vector<std::int32_t> rows;

private:
  // encode is const and may run on several threads at once, so the counters it changes have to be
  // mutable and atomic.
  mutable std::atomic<std::int64_t> encoded_ = 0;
  mutable std::atomic<std::int64_t> mostHeld_ = 0;
  std::atomic<std::int64_t> written_ = 0;
};

// However many rows a piece's blocks make, it holds a few of them at a time.
TEST(ParallelConverter, HoldsAFewRowsOfAPieceOfManySmallBlocks) {
  std::string listing = kHeader;
  for (int origin = 1; origin <= 3000; ++origin) {
    // Each block has one entry, from origin 1 to 3000 down to origin 3000 to 1. The two are never
    // equal, so no entry falls on the diagonal, and each block makes a full row from at most 26
    // bytes of text.
    listing += "Origin  " + std::to_string(origin) + "\n " + std::to_string(3001 - origin) + ":  1.5\n\n";
  }
  const ZoneIndex zones = ZoneIndex::upTo(3000);
  // The number of whole rows within the limit of a piece, and one more for the row that carries it
  // past the limit.
  const std::int64_t perPiece =
      static_cast<std::int64_t>(MatrixRowWriter::heldBytesFor(zones.size()) / CountedRows::kRowBytes + 1);
  for (unsigned jobs : {0u, 4u}) {
    // A piece of 8192 bytes takes in more than 300 blocks, and one of 1 MiB takes in the whole
    // listing of less than 80,000 bytes. Holding all 3000 rows at once would take about 187 MiB.
    for (std::size_t pieceSize : {std::size_t{8192}, std::size_t{1} << 20}) {
      CountedRows matrix;
      // One object is both the encoder and the output, so it sees a row when it is made and again
      // when it is written.
      MatrixFormat format(zones, matrix, matrix, false);
      ParallelConverter converter(std::string_view(listing), jobs, pieceSize);
      ASSERT_FALSE(converter.start());
      EXPECT_TRUE(converter.run(format));
      ASSERT_EQ(matrix.rows.size(), 3000u);
      // Origin 1 is row 0, and the origins ascend, so rows written in listing order are numbered
      // as they are counted.
      for (std::size_t i = 0; i < matrix.rows.size(); ++i) ASSERT_EQ(matrix.rows[i], static_cast<std::int32_t>(i));
      // Each piece of the pool, and a row in each worker's hands.
      const std::int64_t pieces = 2 * std::int64_t{jobs} + 2;
      // With 4 jobs this allows ten pieces and four more rows; with 0 jobs it allows two pieces
      // and nothing more.
      EXPECT_LE(matrix.mostHeld(), pieces * perPiece + jobs) << "jobs " << jobs << ", pieces of " << pieceSize;
    }
  }
}

// Asked to, a conversion ends at the first zone outside the matrix, with
// the miss that a whole reading finds, and reads little past it.
TEST(ParallelConverter, EndsAtTheFirstZoneOutsideTheMatrixWhenAsked) {
  std::string listing = kHeader + "Origin  1\n 2:  1.5\n\nOrigin  2\n 1:  2.5  77:  3.5\n\n";
  while (listing.size() < 200'000) listing += "Origin  1\n 2:  1.5   1: 4.5\n\n";
  const ZoneIndex zones = ZoneIndex::upTo(2);
  const testing::RawRows encoder;
  for (const bool stops : {false, true}) {
    testing::RecordedMatrix one;
    MatrixRowWriter writer(zones, encoder, false);
    writer.writeTo(one);
    writer.stopAtMiss(stops);
    const PieceSummary read = ListingReader(listing).readPiece(writer, PieceStart::header);
    EXPECT_EQ(writer.miss().zone, 77);
    EXPECT_EQ(writer.miss().line, 10);
    // A reading that stops counts the line of the miss and none after it; one that goes on counts
    // every line end of the listing.
    EXPECT_EQ(read.lines, stops ? 10 : std::count(listing.begin(), listing.end(), '\n'));
    for (unsigned jobs : {0u, 1u, 4u}) {
      for (std::size_t pieceSize : {std::size_t{16}, std::size_t{4096}}) {
        testing::RecordedMatrix pieces;
        ConversionProgress progress;
        MatrixFormat format(zones, encoder, pieces, false, stops);
        ParallelConverter converter(std::string_view(listing), jobs, pieceSize);
        converter.reportTo(&progress);
        ASSERT_FALSE(converter.start());
        // A zone outside the matrix is reported as a miss and not as an error, so the status is
        // good even when the run stops early.
        EXPECT_TRUE(converter.run(format));
        const std::string where = std::string(stops ? "stops" : "goes on") + ", jobs " + std::to_string(jobs) +
                                  ", pieces of " + std::to_string(pieceSize);
        EXPECT_EQ(format.zoneMiss().zone, 77) << where;
        EXPECT_EQ(format.zoneMiss().line, 10) << where;
        if (stops) {
          // The bound is half of the listing and not the exact place, because pieces after the
          // miss may have been read before it is found.
          EXPECT_LT(progress.bytesRead.load(), 100'000) << where;
        } else {
          EXPECT_EQ(progress.bytesRead.load(), static_cast<std::int64_t>(listing.size())) << where;
        }
      }
    }
  }
}

TEST(ParallelConverter, CollectsTheOneThreadZonesForAnyPieceSize) {
  for (const Case& c : kCases) {
    const std::vector<std::int32_t> expected = zonesOnOneThread(c.listing);
    for (unsigned jobs : {0u, 3u}) {
      for (std::size_t pieceSize = 1; pieceSize <= 300; pieceSize += pieceSize < 40 ? 1 : 37) {
        ZoneCollector zones;
        // The status is not looked at here. Listings that end in an error are among the cases, and
        // the zones met before that error must still agree.
        testing::zonesThroughFrame(c.listing, jobs, pieceSize, {}, zones);
        ASSERT_EQ(zones.zones(), expected) << c.name << ", jobs " << jobs << ", pieces of " << pieceSize;
      }
    }
  }
}

// Rows that span pieces are put together by the calling thread, found by
// each way of looking back; rows within a piece are cut where they begin.
TEST(ParallelConverter, PlacesRowsOfBlocksLargerAndSmallerThanAPiece) {
  std::string listing = kHeader + longBlock(12345, 20000) + longBlock(7, 3);
  // Since 3 and 301 share no factor, the origins 1 to 300 each come once, out of order: 3, 6, up
  // to 300, then 2, 5 and so on. The blocks take roughly 470 to 1070 bytes, so they span pieces of
  // 512 while several fit into one of 4096.
  for (int origin = 1; origin <= 300; ++origin) listing += longBlock(origin * 3 % 301, 40 + origin % 50);
  const ZoneIndex zones(zonesOnOneThread(listing));
  const Matrix expected = matrixOnOneThread(listing, zones, false);
  for (LineScan scan : {LineScan::widest, LineScan::sse2, LineScan::portable}) {
    for (std::size_t pieceSize : {512u, 4096u}) {
      const Matrix got = matrixInPieces(listing, zones, false, 4, pieceSize, scan);
      // The comparison is made inside EXPECT_TRUE, so that a failure does not print logs of this
      // size.
      EXPECT_TRUE(got.rows == expected.rows) << pieceSize;
      EXPECT_TRUE(got.status);
    }
  }
}

TEST(ParallelConverter, ConvertsABlockFarLargerThanAPiece) {
  const std::string listing = kHeader + longBlock(12345, 20000) + longBlock(7, 3);
  const Conversion expected = onOneThread(listing);
  // Checks the reference first: the place where 12344.5 first stands must also be where an empty
  // field follows it. That field is destination 12345, the diagonal of this block, which is left
  // out.
  ASSERT_EQ(expected.table.find(",12344.5,,12346.5,"), expected.table.find(",12344.5,"));
  for (unsigned jobs : {1u, 4u}) {
    const Conversion got = inPieces(listing, jobs, 512);
    EXPECT_TRUE(got.table == expected.table) << "jobs " << jobs;
    EXPECT_TRUE(got.status);
  }
  // Every row of the long table names the block's origin, found by each way of looking back.
  const TableOptions longForm{TableFormat::longForm, false};
  const Conversion expectedLong = onOneThread(listing, longForm);
  for (LineScan scan : {LineScan::widest, LineScan::sse2, LineScan::portable}) {
    const Conversion got = inPieces(listing, 4, 512, longForm, {scan});
    EXPECT_TRUE(got.status);
    EXPECT_TRUE(got.table == expectedLong.table);
  }
}

TEST(ParallelConverter, ReadsFilesAsItReadsMemory) {
  // Long enough for the pieces to grow to twice their size.
  std::string listing = kHeader;
  for (int origin = 1; listing.size() < 3'000'000; ++origin) listing += longBlock(origin % 50, origin % 70);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(listing.data(), 1, listing.size(), file);
  std::rewind(file);
  const std::string expected = onOneThread(listing).table;
  for (const std::size_t pieceSize : {std::size_t{16 * 1024}, ParallelConverter::kWhole}) {
    // The conversion before has read the file to its end, so each one starts again from the
    // beginning.
    std::rewind(file);
    std::string table;
    TableOutput output(table);
    WideTableFormat format(output, false);
    ParallelConverter converter(file, 4, pieceSize);
    EXPECT_FALSE(converter.start());
    EXPECT_TRUE(converter.run(format));
    EXPECT_TRUE(table == expected) << "pieces of " << pieceSize;
  }
  std::fclose(file);
}

// A format in a few lines, as a new one begins: a sink that notes each
// entry of a piece, and a step that places the notes of each piece, in
// listing order, in an in-memory matrix of zones 1 to n.
class DenseMatrixFormat final : public PieceFormat {
public:
  struct Cell {
    std::int32_t origin;
    std::int32_t destination;
    double value;
  };
  // What one piece yields. Converter fills it, and put later reads it back through the base class
  // with a static_cast, which holds because newResult creates nothing but this type.
  struct Result final : PieceResult {
    std::vector<Cell> cells;
    FastPaths paths;  // as the piece was read
  };

  class Sink final : public BlockSink {
  public:
    static constexpr bool kReadsDestinations = true;
    // A piece may begin in the middle of a block, and then entries arrive before any beginBlock.
    // The origin handed in covers them until the next block begins.
    Sink(std::vector<Cell>& cells, std::int32_t origin) : cells_(cells), origin_(origin) {}
    void beginBlock(std::int32_t origin) override { origin_ = origin; }
    void entry(std::int64_t, std::int32_t destination, const ListingValue& value) override {
      cells_.push_back({origin_, destination, value.number()});
    }
    void endBlock() override {}

  private:
    std::vector<Cell>& cells_;
    std::int32_t origin_;
  };

  class Converter {
  public:
    explicit Converter(DenseMatrixFormat&) {}
    template <class Read>
    PieceSummary convert(const PiecePlace& place, Result& result, PieceHandOver&, Read read) {
      // The result is emptied first, so that one which has served an earlier piece brings none of
      // its cells along.
      result.cells.clear();
      result.paths = place.paths;
      Sink sink(result.cells, place.continuedOrigin);
      return read(sink);
    }
  };

  explicit DenseMatrixFormat(std::int32_t zones) : zones_(zones), values(static_cast<std::size_t>(zones * zones)) {}

  PieceCutting cutting() const noexcept override { return {true, false, true}; }
  std::unique_ptr<PieceResult> newResult() const override { return std::make_unique<Result>(); }
  bool put(PieceResult& result, const PiecePlace&, std::int64_t) noexcept override {
    // A cell met again overwrites the earlier value, so the matrix is right only if the pieces are
    // put in listing order.
    for (const Cell& cell : static_cast<Result&>(result).cells) place(cell);
    paths.push_back(static_cast<Result&>(result).paths);
    return true;
  }
  void place(const Cell& cell) {
    // Zones outside 1 to zones_ are dropped, which also keeps the index below within the vector.
    // With 40 zones, origin 3 and destination 31 give 2 * 40 + 30 = 110.
    if (cell.origin < 1 || cell.origin > zones_ || cell.destination < 1 || cell.destination > zones_) return;
    values[static_cast<std::size_t>((cell.origin - 1) * zones_ + cell.destination - 1)] = cell.value;
  }

private:
  std::int32_t zones_;

public:
  std::vector<double> values;
  std::vector<FastPaths> paths;  // of each piece put
};

TEST(ParallelConverter, FillsAFormatOfItsCallersOwnInListingOrder) {
  const std::string listing = kHeader + longBlock(3, 40) + longBlock(1, 7) + "ORIGIN  2\n 2: 9 40: 8\n\n" + longBlock(3, 20);
  DenseMatrixFormat expected(40);
  std::vector<DenseMatrixFormat::Cell> cells;
  // The same sink serves without the frame to build the expected matrix. It starts at origin 0,
  // which place would drop, until the first origin line sets a real one.
  DenseMatrixFormat::Sink sink(cells, 0);
  ListingReader(listing).run(sink);
  for (const auto& cell : cells) expected.place(cell);
  ASSERT_EQ(expected.values[2 * 40 + 30], 31.5);  // the first block of origin 3, which the second does not reach
  for (unsigned jobs : {0u, 3u}) {
    for (std::size_t pieceSize : {std::size_t{1}, std::size_t{37}, std::size_t{300}, ParallelConverter::kWhole}) {
      // One size runs on the general paths and the others on the defaults, so that paths handed on
      // wrongly would show in what the format recorded.
      const FastPaths paths = pieceSize == 37 ? FastPaths::general() : FastPaths{};
      DenseMatrixFormat format(40);
      ParallelConverter converter(std::string_view(listing), jobs, pieceSize, paths);
      EXPECT_TRUE(converter.run(format));
      EXPECT_EQ(format.values, expected.values) << "jobs " << jobs << ", pieces of " << pieceSize;
      // Each piece is read, and converted, on the paths the frame was given.
      EXPECT_FALSE(format.paths.empty());
      for (const FastPaths& seen : format.paths) EXPECT_TRUE(seen == paths);
    }
  }
}

// Each shortcut is taken only where it is asked for, in pieces and whole,
// and every path gives the same tables.
TEST(ParallelConverter, ReadsAtLearnedColumnsOnlyOnTheFastPaths) {
  std::string listing;
  bench::ListingGenerator(30, 200).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  // For each choice of paths, `learns` says whether lines are to be read at learned columns, and
  // `copiesValues` whether their values are to go on as text. General numbers allow the first but
  // not the second.
  const struct {
    const char* name;
    FastPaths paths;
    bool learns;
    bool copiesValues;
  } cases[] = {{"fast", {}, true, true},
               {"SSE2 steps", {LineScan::sse2}, true, true},
               {"general numbers", {LineScan::widest, true, NumberPath::general}, true, false},
               {"no layouts", {LineScan::widest, false}, false, false},
               {"portable steps", {LineScan::portable}, false, false},
               {"general", FastPaths::general(), false, false}};
  const std::string expected = onOneThread(listing).table;
  // Learned columns need the SSE2 steps, which a build may leave out.
  const bool hasSse2 = byteStepsFor(LineScan::sse2) != ByteSteps::portable;
  for (const auto& c : cases) {
    const bool learns = c.learns && hasSse2;
    const bool copiesValues = c.copiesValues && hasSse2;
    for (const TableOptions options : kEveryTable) {
      for (std::size_t pieceSize : {std::size_t{4096}, ParallelConverter::kWhole}) {
        const testing::TableThroughFrame run = testing::tableThroughFrame(listing, 2, pieceSize, c.paths, options);
        const std::string where = std::string(c.name) + ", " + describe(options) + ", pieces of " + std::to_string(pieceSize);
        if (options.format == TableFormat::wide && !options.keepDiagonal) {
          EXPECT_TRUE(run.table == expected) << where;
        }
        EXPECT_TRUE(run.table == onOneThread(listing, options).table) << where;
        // Values go on as text only where numbers take the fast path.
        EXPECT_EQ(run.layoutUse.lines > 1000, learns) << where;
        // The thresholds only tell much use from little. Where a shortcut is not expected, the
        // checks below ask for exactly 0, so that 50 lines would fail there although they pass
        // here.
        EXPECT_EQ(run.layoutUse.verbatimLines > 100, copiesValues) << where;
        if (!learns) {
          EXPECT_EQ(run.layoutUse.lines, 0) << where;
        }
        if (!copiesValues) {
          EXPECT_EQ(run.layoutUse.verbatimLines, 0) << where;
        }
      }
    }
  }
}

// A stream that yields `readable` bytes of a text, then fails every read
// with EIO, and counts those reads: a read that one thread does not make shows.
struct FailingSource {
  // `readable` must not be larger than the text. Where it equals the length of the text, reading
  // past the last byte fails instead of finding the end of the file.
  std::string text;
  std::size_t readable;
  std::size_t at = 0;
  int failedReads = 0;

  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto& source = *static_cast<FailingSource*>(cookie);
    if (source.at == source.readable) {
      ++source.failedReads;
      errno = EIO;
      return -1;
    }
    // Gives at most what is left before the failing point, so the bytes before it all arrive and
    // only the next read fails.
    const std::size_t count = std::min(size, source.readable - source.at);
    source.text.copy(buffer, count, source.at);
    source.at += count;
    return static_cast<ssize_t>(count);
  }

  // The stream keeps a pointer to this object, which must therefore outlive it. There is no close
  // function, so the counts can still be read after fclose.
  std::FILE* open() { return fopencookie(this, "r", {&FailingSource::read, nullptr, nullptr, nullptr}); }
};

// Converts on one thread, through the file path that --jobs 1 takes.
Conversion onOneThread(std::FILE* file) {
  Conversion result;
  WideTableWriter writer(result.table);
  ListingReader reader(file);
  EXPECT_FALSE(reader.start());
  result.status = reader.run(writer);
  writer.flush();
  return result;
}

TEST(ParallelConverter, ReportsALateReadErrorAfterTheRowsBeforeIt) {
  std::string listing = kHeader;
  for (int origin = 1; listing.size() < 3'000'000; ++origin) listing += longBlock(origin % 50, 40);
  // The source fails after two of its three million bytes, far enough in for many rows to come
  // before the error.
  FailingSource oneThreadSource{listing, 2'000'000};
  std::FILE* oneThreadFile = oneThreadSource.open();
  const auto [expected, expectedStatus] = onOneThread(oneThreadFile);
  std::fclose(oneThreadFile);
  ASSERT_EQ(expectedStatus.error, ListingStatus::Error::readFailed);
  EXPECT_EQ(expectedStatus.readError, std::error_code(EIO, std::generic_category()));

  // However they split their reads, both get every byte before the error.
  FailingSource piecesSource{listing, 2'000'000};
  std::FILE* piecesFile = piecesSource.open();
  std::string table;
  TableOutput output(table);
  WideTableFormat format(output, false);
  ParallelConverter converter(piecesFile, 4);
  EXPECT_FALSE(converter.start());
  const ListingStatus status = converter.run(format);
  std::fclose(piecesFile);
  EXPECT_EQ(status.error, ListingStatus::Error::readFailed);
  EXPECT_EQ(status.readError, expectedStatus.readError);
  // Without this check, two tables that both lost their rows would count as equal.
  EXPECT_GT(table.size(), 100'000u);
  EXPECT_TRUE(table == expected);
}

// Where the conversion on one thread stops reading, the parallel one stops
// too: it reads nothing more, so a source that would then block or fail
// changes neither how long it takes nor its status.
TEST(ParallelConverter, ReadsNothingPastWhereOneThreadStops) {
  // Each listing runs on a little past the first read of 256 KiB, which the
  // one-thread reading stops in; any further read fails.
  const auto upTo = [](std::string text, std::size_t size, char fill) {
    // The resize pads a short text with `fill` and cuts a long one. The over-long entry case comes
    // to 323,343 bytes and is cut to 270,000.
    text.resize(size, fill);
    return text;
  };
  const auto entryLines = [](int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "     1:     1.0000\n";
    return lines;
  };
  const struct {
    const char* name;
    std::string listing;
  } cases[] = {
      {"Ctrl-Z in the unfinished line of a read",
       upTo(kHeader + "Origin       1\n" + entryLines(13790) + "Z\x1a", 262242, 'y')},
      {"Ctrl-Z early in a read", upTo(kHeader + "Origin       1\n 1: 1\n\x1a", 262242, 'y')},
      {"over-long line in a read",
       upTo(kHeader + "Origin       1\n" + entryLines(12000) + std::string(300, ' ') + "\n" + entryLines(5000), 270000,
            ' ')},
      {"over-long header line", upTo("h1\n" + std::string(60, 'h') + "\n", 270000, 'h')},
  };
  for (const auto& c : cases) {
    FailingSource oneThreadSource{c.listing, c.listing.size()};
    std::FILE* oneThreadFile = oneThreadSource.open();
    const auto [expected, expectedStatus] = onOneThread(oneThreadFile);
    std::fclose(oneThreadFile);
    // Makes sure of the premise: if the one-thread reading ran into the failing read itself, the
    // comparison below would show nothing.
    ASSERT_EQ(oneThreadSource.failedReads, 0) << c.name;

    for (unsigned jobs : {0u, 2u, 8u}) {
      for (LineScan scan : {LineScan::widest, LineScan::sse2, LineScan::portable}) {
        FailingSource source{c.listing, c.listing.size()};
        std::FILE* file = source.open();
        std::string table;
        TableOutput output(table);
        WideTableFormat format(output, false);
        // The piece size is the default, named only because the paths come after it in the
        // argument list.
        ParallelConverter converter(file, jobs, ParallelConverter::kDefaultPieceSize, {scan});
        EXPECT_FALSE(converter.start());
        const ListingStatus status = converter.run(format);
        std::fclose(file);
        const std::string where = std::string(c.name) + ", jobs " + std::to_string(jobs);
        // Threads that read ahead would show here, even if the table and the status came out
        // right.
        EXPECT_EQ(source.failedReads, 0) << where;
        EXPECT_EQ(status.error, expectedStatus.error) << where;
        EXPECT_EQ(status.line, expectedStatus.line) << where;
        EXPECT_TRUE(table == expected) << where;
      }
    }
  }
}

}  // namespace
}  // namespace listing2od
