#pragma once

#include <string>
#include <vector>

#include "bench/listing_generator.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/fast_paths.h"

namespace listing2od::testing {

struct ArrayListing {
  const char* name;
  std::string listing;
};

inline const std::string kArrayHeader = "MATRIX LISTING\nh2\nh3\nh4\nh5\n";

// A block of `entries` entries, destinations 1 on, on lines of five, and its empty line.
inline std::string entryBlock(int origin, int entries, double scale = 1) {
  std::string text = "ORIGIN  " + std::to_string(origin) + "\n";
  for (int i = 1; i <= entries; ++i) {
    text += "  " + std::to_string(i) + ":  " + std::to_string(i * scale) + (i % 5 == 0 ? "\n" : " ");
  }
  return text + (entries % 5 == 0 ? "\n" : "\n\n");
}

// Listings whose blocks a cut may land in, that repeat origins within a
// piece and across pieces, leave zones out, and list the diagonal.
inline std::vector<ArrayListing> arrayListings() {
  std::string generated;
  bench::ListingGenerator(12, 12, 7).write([&](const char* text, int size) { generated.append(text, static_cast<std::size_t>(size)); });
  std::string skipping;
  bench::ListingGenerator(9, 9, 3, true).write([&](const char* text, int size) { skipping.append(text, static_cast<std::size_t>(size)); });
  return {
      {"one block", kArrayHeader + "ORIGIN  2\n 1:  3.5   2:  7   3:  1.25E+02\n\n"},
      {"blocks spanning pieces", kArrayHeader + entryBlock(7, 40) + entryBlock(3, 12) + entryBlock(40, 33)},
      {"an origin again, far on and at once",
       kArrayHeader + entryBlock(2, 30) + entryBlock(5, 30, 2) + entryBlock(2, 9, 3) + entryBlock(2, 4, 5) +
           entryBlock(30, 30) + entryBlock(5, 3, 7)},
      {"destinations left out, values of seven digits",
       kArrayHeader + "ORIGIN  4\n 9:  1.234567  1:  -2.5\n\nORIGIN  9\n 4:  8.0000001  9:  3\n\n"},
      {"generated", generated},
      {"generated, zero cells left out", skipping},
  };
}

// Calls read(jobs, pieceSize, paths, where) for each way a table's array
// format is read: on no workers and on three, in pieces of 1 and 37 bytes
// and whole, on the fast and the general paths; `where` is `what` and the way.
template <class Read>
void forEachTableReading(const std::string& what, const Read& read) {
  for (const unsigned jobs : {0u, 3u}) {
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{37}, ParallelConverter::kWhole}) {
      for (const FastPaths paths : {FastPaths{}, FastPaths::general()}) {
        read(jobs, pieceSize, paths,
             what + ", jobs " + std::to_string(jobs) + ", pieces of " + std::to_string(pieceSize) +
                 (paths == FastPaths{} ? "" : ", general paths"));
      }
    }
  }
}

}  // namespace listing2od::testing
