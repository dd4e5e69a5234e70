// Feeds arbitrary bytes as a listing through the reader into the writer and
// checks what must hold for every input:
// - every row ends in CR LF, and no CR or LF stands anywhere else;
// - there are as many rows as beginBlock calls and as endBlock calls;
// - the fast number paths give the table that the general path gives, and
//   reading regular lines at their learned columns gives the table that
//   reading every line a field at a time gives, looked through 16 bytes or
//   a word at a time;
// - converted in pieces, on the calling thread and on several, the listing
//   gives the table and status it gives on one thread, whichever way the
//   pieces are looked through for over-long lines and on the general paths;
// - checked, it gives the same table and status too;
// - the long table and the tables that keep the diagonal are the same in
//   pieces as on one thread, and the long table has a row per entry of the
//   wide table, less the diagonal's;
// - the totals are the same in pieces as on one thread;
// - in pieces, the zones found are those found on one thread, and the rows
//   of a matrix of them are handed on in the same order with the same cells,
//   and with the same totals, also when each piece hands its rows on as it
//   is read; a conversion that stops at the first zone outside a matrix
//   finds the zone and line that one thread finds;
// - the zones collected are each origin and destination once, ascending, as
//   a plain set holds them, on one thread and in pieces; and numbers drawn
//   from the input near 0, 2^24 and 2^31, added in any order to collectors
//   that are then merged, give the set's zones too, and an index of them in
//   the order drawn finds each at its place.
// An input that begins with 0xff is made into a listing of regular entry
// lines first (see regularListing), so that the fuzzer spends its time where
// lines are read at learned columns.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/arrays/matrix_array_format.h"
#include "convert/block_sink.h"
#include "convert/check/listing_checker.h"
#include "convert/matrix/matrix_row_writer.h"
#include "convert/matrix/zone_collector.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/listing_cuts.h"
#include "convert/read/listing_reader.h"
#include "convert/tables/long_table_writer.h"
#include "convert/tables/wide_table_writer.h"
#include "convert/totals/totalling_sink.h"
#include "tests/frame_runs.h"
#include "tests/matrix_fakes.h"
#include "tests/zone_listing.h"

namespace {

using namespace listing2od;

// Counts the events on their way to the writer.
class CountingSink final : public BlockSink {
public:
  explicit CountingSink(BlockSink& next) : next_(next) {}
  void beginBlock(std::int32_t origin) override {
    if (begun_ != ended_) std::abort();  // a block began inside another
    ++begun_;
    next_.beginBlock(origin);
  }
  void entry(std::int64_t position, std::int32_t destination, const ListingValue& value) override {
    if (begun_ != ended_ + 1 || position != ++entries_) std::abort();
    next_.entry(position, destination, value);
  }
  void endBlock() override {
    ++ended_;
    entries_ = 0;
    next_.endBlock();
  }

  std::size_t begun_ = 0;
  std::size_t ended_ = 0;

private:
  BlockSink& next_;
  std::int64_t entries_ = 0;
};

// Keeps the zones of a listing in a set: the reference for ZoneCollector.
class ZoneSet final : public BlockSink {
public:
  static constexpr bool kReadsDestinations = true;

  void beginBlock(std::int32_t origin) override { zones.insert(origin); }
  void entry(std::int64_t, std::int32_t destination, const ListingValue&) override { zones.insert(destination); }
  void endBlock() override {}

  std::vector<std::int32_t> ascending() const { return {zones.begin(), zones.end()}; }
  std::set<std::int32_t> zones;
};

// Zone numbers drawn from the input, two bytes each, near the edges of the
// ways a ZoneCollector keeps them: around 0, 2^24 and 2^31 - 1, and the most negative.
std::vector<std::int32_t> edgeZones(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t kBases[] = {0, std::int64_t{1} << 24, (std::int64_t{1} << 31) - 1, -(std::int64_t{1} << 31)};
  std::vector<std::int32_t> zones;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::int64_t base = kBases[data[i] >> 6];
    const std::int64_t offset = ((data[i] & 0x3f) << 8 | data[i + 1]) - (1 << 13);
    const std::int64_t zone = base + offset;
    if (zone >= INT32_MIN && zone <= INT32_MAX) zones.push_back(static_cast<std::int32_t>(zone));
  }
  return zones;
}

bool sameStatus(const ListingStatus& a, const ListingStatus& b) {
  return a.error == b.error && a.line == b.line && a.limit == b.limit;
}

std::string convert(std::string_view listing, NumberPath path, LineScan scan, bool layouts, std::size_t& blocks,
                    ListingStatus& status) {
  std::string table;
  WideTableWriter writer(table, path);
  CountingSink counter(writer);
  ListingReader reader(listing);
  reader.scanWith(scan);
  reader.readLayouts(layouts);
  status = reader.run(counter);
  if (writer.flush()) std::abort();
  if (counter.begun_ != counter.ended_) std::abort();
  blocks = counter.begun_;
  return table;
}

std::string convertTo(std::string_view listing, TableOptions options, ListingStatus& status, MatrixTotals& totals) {
  std::string table;
  if (options.format == TableFormat::longForm) {
    LongTableWriter writer(table, NumberPath::fast, options.keepDiagonal);
    writer.writeHead();
    TotallingSink sink(writer, totals);
    status = ListingReader(listing).run(sink);
    writer.flush();
  } else {
    WideTableWriter writer(table, NumberPath::fast, options.keepDiagonal);
    TotallingSink sink(writer, totals);
    status = ListingReader(listing).run(sink);
    writer.flush();
  }
  return table;
}

bool same(const ExactSum& a, const ExactSum& b) {
  const double x = a.value();
  const double y = b.value();
  return x == y || (x != x && y != y);  // NaN, from infinities of both signs
}

bool sameTotals(const MatrixTotals& a, const MatrixTotals& b) {
  return a.blocks == b.blocks && a.entries == b.entries && a.zeros == b.zeros && same(a.values, b.values) &&
         same(a.diagonal, b.diagonal) && same(a.table, b.table);
}

std::size_t count(std::string_view text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

// Takes warnings and looks at them, so that a bad view of the line shows.
class WarningCounter final : public WarningSink {
public:
  void warning(const ListingWarning& warning) override {
    if (warning.line < 1) std::abort();
    for (char c : warning.text) bytes_ += static_cast<unsigned char>(c);
  }

private:
  std::size_t bytes_ = 0;
};

// Values at the edges of the forms read at learned columns, and just past
// them, and values that are rounded to six digits from their text: ties and
// carries at the sixth digit, 15 and 16 digits, signs, every exponent form.
constexpr const char* kEdgeValues[] = {
    "0",           "7",          "123456",       "1234567",       "1.",          ".5",           "0.5",
    "1.123456",    "1.1234567",  "999999.9",     "000123.45",     "00000",       "-1.5",         "+2",
    "1.5.5",       "4.708E+06",  "2.439E-05",    "1.5D+02",       "2.5d-01",     "1.5e+1",       "1.5E+123",
    "1E+05",       "5.E+05",     "1.5E05",       "1.5E+0x",       "1.5F+05",     "1.5E+-5",      "15E+.5",
    "9.999999E+99", "1.0000005E-99", "635.23",   "0.4746",        "9.9999950",   "999999.50",    "0.000012345650",
    "123.4565",    "1234.5678",  "49543.013",    "-1234.5678",    "+49543.013",  "123456.500000001", "1234565000000001",
    "999999499999999", "9.99999949", "4.9E+5",  "3.7e-3",        "2.5D5",       "1.5E+100",     "-0.0000000",
    "+0.5",        "-7",         "5E08",         "4.85E-7",       "-1.5D+123",   "8.00e+02",     "0.1234E+03",
    "-.5",         "1E+1000",    "0.1E-5",       "-19.999996",    "99999.9951",  "-9E-5",        "+1.0e+0"};
constexpr const char* kUsualValues[] = {"0",       "635.23",    "0.4746",   "4.708E+06", "2.439E-05", "21.02",
                                        "1.5D+02", "999999",    "1234.5678", "49543.013", "-12.5",     "4.9E+05"};
constexpr const char* kEdgeDestinations[] = {"9",       "10",       "9999",     "10000",     "123456",  "000",
                                            "0",       "1234567",  "12345678", "123456789", "1000000", "00000001"};

void appendField(std::string& line, std::string_view text, int width) {
  line.append(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ');
  line += text;
}

// Builds a listing of regular entry lines from the bytes of an input: the
// first two pick the layout (a destination field of 1 to 10 characters, a
// value field of 4 to 24, ": " or ":" between them, a blank after a line's
// last entry, before its first or neither) and the line end, each further byte an entry, until a
// byte 0xff: below 0x80 one of the usual values, else one at an edge, its
// destination most often its position; a byte 0xfe ends the block there.
// The bytes after the 0xff are pairs of a place in the listing's entry
// lines and the byte put there. The first two entry lines, of plain values,
// are those the layout is learned from.
std::string regularListing(const std::uint8_t* data, std::size_t size) {
  const int width = 1 + (size == 0 ? 5 : data[0] % 10);
  const int valueWidth = 4 + (size < 2 ? 6 : data[1] % 21);
  const bool tight = size >= 2 && data[1] & 0x80;
  const bool trailingBlank = size != 0 && data[0] & 0x40;
  const bool leadingBlank = size != 0 && data[0] & 0x20 && !trailingBlank;
  const std::string end = size != 0 && data[0] & 0x80 ? "\r\n" : "\n";
  std::string listing = "MATRIX LISTING" + end + "h2" + end + "h3" + end + "h4" + end + "h5" + end + "ORIGIN  1" + end;
  const std::size_t linesStart = listing.size();
  int origin = 1;
  int position = 0;
  const auto addEntry = [&](std::string_view value, std::string_view destination) {
    ++position;
    if (position % 5 != 1 || leadingBlank) listing += ' ';
    appendField(listing, destination.empty() ? std::to_string(position) : destination, width);
    listing += tight ? ":" : ": ";
    appendField(listing, value, valueWidth);
    if (position % 5 == 0) listing += trailingBlank ? " " + end : end;
  };
  // Two lines of plain values, the layout being learned from the second.
  for (int line = 0; line < 2; ++line) {
    for (const char* value : {"0", "635.23", "0.4746", "4.708E+06", "2.439E-05"}) addEntry(value, {});
  }
  std::size_t i = 2;
  for (; i < size && data[i] != 0xff; ++i) {
    if (data[i] == 0xfe) {
      if (position % 5 != 0) listing += end;
      listing += end + "ORIGIN  " + std::to_string(++origin) + end;
      position = 0;
      continue;
    }
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      addEntry(kUsualValues[b % std::size(kUsualValues)], {});
    } else {
      addEntry(kEdgeValues[b % std::size(kEdgeValues)], (b >> 5 & 3) == 3 ? kEdgeDestinations[b % std::size(kEdgeDestinations)] : "");
    }
  }
  if (position % 5 != 0) listing += end;
  listing += end;
  const std::size_t linesSize = listing.size() - linesStart;
  for (++i; i + 2 < size; i += 3) {
    listing[linesStart + (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % linesSize] = static_cast<char>(data[i + 2]);
  }
  return listing;
}

void checkListing(const std::uint8_t* data, std::size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != 0 && data[0] == 0xff) {
    const std::string listing = regularListing(data + 1, size - 1);
    checkListing(reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size());
  } else {
    checkListing(data, size);
  }
  return 0;
}

namespace {

void checkListing(const std::uint8_t* data, std::size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  std::size_t blocks = 0;
  ListingStatus status;
  const std::string table = convert(listing, NumberPath::fast, LineScan::widest, true, blocks, status);

  std::size_t rows = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == '\r') {
      if (i + 1 >= table.size() || table[i + 1] != '\n') std::abort();
      ++rows;
      ++i;
    } else if (table[i] == '\n') {
      std::abort();
    }
  }
  if (!table.empty() && !table.ends_with("\r\n")) std::abort();
  if (rows != blocks) std::abort();

  std::size_t generalBlocks = 0;
  ListingStatus generalStatus;
  // The reference paths of both the reading and the writing.
  if (convert(listing, NumberPath::general, LineScan::portable, false, generalBlocks, generalStatus) != table) std::abort();
  if (!sameStatus(generalStatus, status)) std::abort();
  // Every line a field at a time, looked through as fast; and at learned columns, looked through 16 bytes at a time.
  for (const auto& [scan, layouts] : {std::pair{LineScan::widest, false}, std::pair{LineScan::sse2, true}}) {
    if (convert(listing, NumberPath::fast, scan, layouts, generalBlocks, generalStatus) != table) std::abort();
    if (!sameStatus(generalStatus, status)) std::abort();
  }

  {
    std::string checked;
    WideTableWriter writer(checked);
    WarningCounter warnings;
    ListingChecker checker(warnings);
    const ListingStatus checkedStatus = ListingReader(listing).run(writer, checker);
    checker.finish();
    writer.flush();
    if (checked != table || !sameStatus(checkedStatus, status)) std::abort();
  }

  // Piece sizes from 1 to 64 bytes, chosen by the input so that the fuzzer can steer the cuts.
  const std::size_t pieceSize = size == 0 ? 1 : 1 + data[size - 1] % 64;
  // The first way takes the general paths everywhere; the pieces' readers of
  // the middle way read every line a field at a time.
  const struct {
    unsigned jobs;
    FastPaths paths;
  } ways[] = {{0, FastPaths::general()}, {2, {LineScan::sse2, false}}, {3, {}}};
  for (const auto [jobs, paths] : ways) {
    const testing::TableThroughFrame pieces = testing::tableThroughFrame(listing, jobs, pieceSize, paths);
    if (pieces.table != table || !sameStatus(pieces.status, status)) std::abort();
  }

  const TableOptions others[] = {
      {TableFormat::wide, false}, {TableFormat::wide, true}, {TableFormat::longForm, false}, {TableFormat::longForm, true}};
  for (const TableOptions& options : others) {
    ListingStatus oneStatus;
    MatrixTotals oneTotals;
    const std::string one = convertTo(listing, options, oneStatus, oneTotals);
    if (options.format == TableFormat::wide && !options.keepDiagonal && one != table) std::abort();
    if (!sameStatus(oneStatus, status)) std::abort();
    if (options.format == TableFormat::wide && count(one, ',') != count(table, ',')) std::abort();
    // A row for each entry, the diagonal's too, and the header line.
    if (options.format == TableFormat::longForm && options.keepDiagonal && count(one, '\n') != count(table, ',') + 1) {
      std::abort();
    }
    // In pieces, one shape an input, chosen by its size: threads are slow to
    // start, and the fuzzer reaches every shape as it changes sizes.
    if (&options != &others[size % std::size(others)]) continue;
    for (const auto [jobs, paths] : ways) {
      const testing::TableThroughFrame pieces =
          testing::tableThroughFrame(listing, jobs, pieceSize, paths, options, true);
      if (pieces.table != one || !sameStatus(pieces.status, status) || !sameTotals(pieces.totals, oneTotals)) std::abort();
    }
  }

  {
    ZoneCollector found;
    ListingReader(listing).run(found);
    ZoneSet reference;
    ListingReader(listing).run(reference);
    if (found.zones() != reference.ascending()) std::abort();
    const ZoneIndex zones(found.zones());
    const bool keepDiagonal = size % 2 == 1;
    const testing::RawRows encoder;
    testing::RecordedMatrix one;
    MatrixRowWriter writer(zones, encoder, keepDiagonal);
    writer.writeTo(one);
    MatrixTotals oneTotals;
    TotallingSink sink(writer, oneTotals);
    if (!sameStatus(ListingReader(listing).run(sink), status) || writer.miss().line != 0) std::abort();
    // The same cells in memory, each piece writing its rows in place.
    testing::DenseMatrix dense(zones.size());
    MatrixRowWriter denseWriter(zones, encoder, keepDiagonal);
    denseWriter.writeTo(dense);
    ListingReader(listing).run(denseWriter);
    for (const auto [jobs, paths] : ways) {
      ZoneCollector piecesFound;
      testing::zonesThroughFrame(listing, jobs, pieceSize, paths, piecesFound);
      if (piecesFound.zones() != zones.zones()) std::abort();
      testing::RecordedMatrix pieces;
      // A quarter of the inputs have each piece hand on its rows as soon as it holds two.
      const testing::MatrixThroughFrame run = testing::matrixThroughFrame(
          listing, jobs, pieceSize, paths, zones, encoder, pieces, keepDiagonal, false, size % 4 == 1 ? 1 : 0);
      if (pieces.log != one.log || !sameStatus(run.status, status) || run.miss.line != 0 ||
          !sameTotals(run.totals, oneTotals)) {
        std::abort();
      }
      std::vector<double> cells(dense.cells.size());
      MatrixArrayFormat<double> array(zones, cells.data(), keepDiagonal);
      ParallelConverter frame(listing, jobs, pieceSize, paths);
      if (!sameStatus(frame.run(array), status) || array.zoneMiss().line != 0 || !array.complete() ||
          (!cells.empty() && std::memcmp(cells.data(), dense.cells.data(), cells.size() * sizeof(double)) != 0)) {
        std::abort();
      }
    }
  }

  // Both ways of looking for over-long lines agree, on the lines that end in the input.
  const std::size_t lineEnd = listing.rfind('\n');
  if (lineEnd != std::string_view::npos) {
    const char* first = listing.data();
    const char* last = first + lineEnd + 1;
    const bool overLong = holdsOverLongLine(first, last, LineScan::portable);
    for (LineScan scan : {LineScan::widest, LineScan::sse2}) {
      if (holdsOverLongLine(first, last, scan) != overLong) std::abort();
    }
  }
  // Stopped at the first zone outside a matrix of zones 1 and 2.
  {
    const ZoneIndex few = ZoneIndex::upTo(2);
    const testing::RawRows encoder;
    testing::RecordedMatrix one;
    MatrixRowWriter writer(few, encoder, false);
    writer.writeTo(one);
    writer.stopAtMiss(true);
    const ListingStatus oneStatus = ListingReader(listing).run(writer);
    const auto [jobs, paths] = ways[size % std::size(ways)];
    testing::RecordedMatrix pieces;
    const testing::MatrixThroughFrame run = testing::matrixThroughFrame(
        listing, jobs, pieceSize, paths, few, encoder, pieces, false, true, size % 4 == 2 ? 1 : 0);
    if (run.miss.zone != writer.miss().zone || run.miss.line != writer.miss().line ||
        !sameStatus(run.status, oneStatus)) {
      std::abort();
    }
  }

  // Zones near the edges, in collectors split at a place the input chooses,
  // for a quarter of the inputs (bits up to 2^24 are slow to clear and walk
  // in this build), and for half of those in a listing of them converted in pieces.
  if (size % 4 == 3) {
    const std::vector<std::int32_t> zones = edgeZones(data, size);
    const std::set<std::int32_t> set(zones.begin(), zones.end());
    const std::vector<std::int32_t> expected(set.begin(), set.end());
    const std::size_t split = data[0] % (zones.size() + 1);
    ZoneCollector first;
    ZoneCollector second;
    for (std::size_t i = 0; i < zones.size(); ++i) (i < split ? first : second).add(zones[i]);
    first.merge(second);
    if (first.zones() != expected) std::abort();
    // The same numbers in the order drawn, each once, as an existing file's
    // lookup lists them: each is found at its place, and no other number.
    std::vector<std::int32_t> inOrder;
    std::set<std::int32_t> seen;
    for (const std::int32_t zone : zones) {
      if (seen.insert(zone).second) inOrder.push_back(zone);
    }
    const ZoneIndex lookup = ZoneIndex::inOrder(inOrder);
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
      if (lookup.find(inOrder[i]) != static_cast<std::int32_t>(i)) std::abort();
      const std::int32_t next = inOrder[i] == INT32_MAX ? INT32_MIN : inOrder[i] + 1;
      if (set.count(next) == 0 && lookup.find(next) != -1) std::abort();
    }
    if (size % 8 == 7) {
      const auto [jobs, paths] = ways[size % std::size(ways)];
      const std::string edges = testing::listingOfZones(zones);
      ZoneCollector piecesFound;
      testing::zonesThroughFrame(edges, jobs, pieceSize, paths, piecesFound);
      if (piecesFound.zones() != expected) std::abort();
    }
  }

  // Every way of looking through what was read finds the same Ctrl-Z and
  // marks any line over its limit before it.
  {
    const char* first = listing.data();
    const char* last = first + listing.size();
    const ReadScan portable = scanRead(first, last, 0, LineScan::portable);
    const char* end = portable.ctrlZ != nullptr ? portable.ctrlZ : last;
    const std::string_view before(first, static_cast<std::size_t>(end - first));
    const std::size_t endedLines = before.rfind('\n');
    const bool overLong = endedLines != std::string_view::npos && holdsOverLongLine(first, first + endedLines + 1, LineScan::portable);
    for (LineScan scan : {LineScan::widest, LineScan::sse2}) {
      const ReadScan found = scanRead(first, last, 0, scan);
      if (found.ctrlZ != portable.ctrlZ || (overLong && !found.maybeOverLong)) std::abort();
    }
  }
}

}  // namespace
