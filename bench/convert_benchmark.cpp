// Time per entry of the reader and the writer, on a listing held in memory.

#include <benchmark/benchmark.h>

#include <string>

#include "convert/block_sink.h"
#include "convert/read/listing_reader.h"
#include "convert/tables/wide_table_writer.h"
#include "listing_generator.h"

namespace listing2od {
namespace {

// A listing of 200 origins by 1000 destinations, as bench/run.sh converts.
const std::string& listing() {
  // Built on the first call and kept, so both benchmarks convert the same text.
  static const std::string text = [] {
    std::string s;
    // The generator's default seed is fixed and zeros are written out, so each of the 200 origins
    // has all 1000 entries, the 200,000 that kEntries counts.
    bench::ListingGenerator(200, 1000).write([&](const char* piece, int size) {
      s.append(piece, static_cast<std::size_t>(size));
    });
    return s;
  }();
  return text;
}

constexpr int kEntries = 200 * 1000;

// Discards what the reader delivers, so that reading is timed without a writer; handing over the
// value's address keeps the compiler from treating it as unused.
class NullSink final : public BlockSink {
public:
  void beginBlock(std::int32_t) override {}
  void entry(std::int64_t, std::int32_t, const ListingValue& value) override { benchmark::DoNotOptimize(&value); }
  void endBlock() override {}
};

// The argument is the LineScan: 0 widest, 2 portable.
void readListing(benchmark::State& state) {
  for (auto _ : state) {
    NullSink sink;
    ListingReader reader(listing());
    reader.scanWith(static_cast<LineScan>(state.range(0)));
    reader.run(sink);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}
BENCHMARK(readListing)->Arg(0)->Arg(2);

// Times reading and writing together; set against readListing with the same argument, the
// difference is roughly the writer's share.
void convertListing(benchmark::State& state) {
  std::string table;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later rounds need not grow it again.
    table.clear();
    WideTableWriter writer(table);
    ListingReader reader(listing());
    reader.scanWith(static_cast<LineScan>(state.range(0)));
    reader.run(writer);
    // Inside the loop, so that finishing the table is timed too.
    writer.flush();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  // Counts the listing's bytes, not the table's, to compare with readListing.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}
BENCHMARK(convertListing)->Arg(0)->Arg(2);

}  // namespace
}  // namespace listing2od
