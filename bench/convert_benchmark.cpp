// Time per entry of the reader and the writer, on a listing held in memory.

#include <benchmark/benchmark.h>

#include <string>

#include "convert/block_sink.h"
#include "convert/listing_reader.h"
#include "convert/od_table_writer.h"

namespace listing2od {
namespace {

// A listing of 200 origins by 1000 destinations, with the usual value shapes.
const std::string& listing() {
  static const std::string text = [] {
    const char* values[] = {"0", "12.34", "0.1234", "1.234E+06", "0", "635.2", "0", "0.0051"};
    std::string s = "MATRIX\nh2\nh3\nh4\nh5\n";
    for (int origin = 1; origin <= 200; ++origin) {
      s += "Origin  " + std::to_string(origin) + "\n";
      for (int d = 1; d <= 1000; ++d) {
        std::string field = values[(origin * 7 + d) % 8];
        s += std::string(6 - std::to_string(d).size(), ' ') + std::to_string(d) + ": " +
             std::string(10 - field.size(), ' ') + field + (d % 5 == 0 ? "\n" : " ");
      }
      s += "\n";
    }
    return s;
  }();
  return text;
}

constexpr int kEntries = 200 * 1000;

class NullSink final : public BlockSink {
public:
  void beginBlock(std::int32_t) override {}
  void entry(std::int64_t, const ListingValue& value) override { benchmark::DoNotOptimize(&value); }
  void endBlock() override {}
};

void readListing(benchmark::State& state) {
  for (auto _ : state) {
    NullSink sink;
    ListingReader(listing()).run(sink);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}
BENCHMARK(readListing);

void convertListing(benchmark::State& state) {
  std::string table;
  for (auto _ : state) {
    table.clear();
    OdTableWriter writer(table);
    ListingReader(listing()).run(writer);
    writer.flush();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}
BENCHMARK(convertListing);

}  // namespace
}  // namespace listing2od
