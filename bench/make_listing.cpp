// Writes a realistic matrix listing to standard output:
//   make_listing ORIGINS DESTINATIONS [SEED [skip-zeros]]
// With skip-zeros the listing leaves out the entries that hold 0.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "listing_generator.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_listing ORIGINS DESTINATIONS [SEED [skip-zeros]]\n", stderr);
    return 2;
  }
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  listing2od::bench::ListingGenerator generator(std::atol(argv[1]), std::atol(argv[2]),
                                                argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1,
                                                argc > 4 && std::string_view(argv[4]) == "skip-zeros");
  generator.write([](const char* text, int size) { std::fwrite(text, 1, static_cast<std::size_t>(size), stdout); });
  return 0;
}
