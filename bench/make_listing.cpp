// Writes a realistic matrix listing to standard output:
//   make_listing ORIGINS DESTINATIONS [SEED [skip-zeros] [narrow]]
// With skip-zeros the listing leaves out the entries that hold 0; with
// narrow its entries are "%5d: %9s" rather than "%6d: %10s".

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "listing_generator.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_listing ORIGINS DESTINATIONS [SEED [skip-zeros] [narrow]]\n", stderr);
    return 2;
  }
  bool skipZeros = false;
  bool narrow = false;
  for (int i = 4; i < argc; ++i) {
    const std::string_view word(argv[i]);
    if (word == "skip-zeros") {
      skipZeros = true;
    } else if (word == "narrow") {
      narrow = true;
    } else {
      std::fprintf(stderr, "make_listing: unknown word '%s'\n", argv[i]);
      return 2;
    }
  }
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  listing2od::bench::ListingGenerator generator(std::atol(argv[1]), std::atol(argv[2]),
                                                argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1,
                                                skipZeros, narrow);
  generator.write([](const char* text, int size) { std::fwrite(text, 1, static_cast<std::size_t>(size), stdout); });
  return 0;
}
