// Writes a realistic matrix listing to standard output:
//   make_listing ORIGINS DESTINATIONS [SEED [WORD]...]
// The words: skip-zeros leaves out the entries that hold 0; narrow makes
// the entries "%5d: %9s" rather than "%6d: %10s"; dest=N and value=N set
// the widths of the destination and value fields; tight leaves out the
// blank after the colon; trailing puts a blank after a line's last entry;
// alternating widens the value fields of every other two lines by two;
// irregular gives every line value fields of their own width;
// values=simple|rounding|exponent|signed chooses the mix of values.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "listing_generator.h"

namespace {

// Returns the number after `name` in `word`, or -1 when the word is not name=N.
int numberAfter(std::string_view word, std::string_view name) {
  if (!word.starts_with(name)) return -1;
  const int n = std::atoi(word.substr(name.size()).data());
  return n > 0 ? n : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_listing ORIGINS DESTINATIONS [SEED [skip-zeros] [narrow] [dest=N] [value=N] [tight] [trailing]\n"
               "       [alternating] [irregular] [values=simple|rounding|exponent|signed]]\n",
               stderr);
    return 2;
  }
  using listing2od::bench::ValueMix;
  bool skipZeros = false;
  listing2od::bench::ListingShape shape;
  for (int i = 4; i < argc; ++i) {
    const std::string_view word(argv[i]);
    if (word == "skip-zeros") {
      skipZeros = true;
    } else if (word == "narrow") {
      shape.destinationWidth = 5;
      shape.valueWidth = 9;
    } else if (const int n = numberAfter(word, "dest="); n > 0) {
      shape.destinationWidth = n;
    } else if (const int v = numberAfter(word, "value="); v > 0) {
      shape.valueWidth = v;
    } else if (word == "tight") {
      shape.tightColon = true;
    } else if (word == "trailing") {
      shape.trailingBlank = true;
    } else if (word == "alternating") {
      shape.alternating = true;
    } else if (word == "irregular") {
      shape.irregular = true;
    } else if (word == "values=simple") {
      shape.mix = ValueMix::simple;
    } else if (word == "values=rounding") {
      shape.mix = ValueMix::rounding;
    } else if (word == "values=exponent") {
      shape.mix = ValueMix::exponent;
    } else if (word == "values=signed") {
      shape.mix = ValueMix::signed_;
    } else {
      std::fprintf(stderr, "make_listing: unknown word '%s'\n", argv[i]);
      return 2;
    }
  }
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  listing2od::bench::ListingGenerator generator(std::atol(argv[1]), std::atol(argv[2]),
                                                argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1, skipZeros, shape);
  generator.write([](const char* text, int size) { std::fwrite(text, 1, static_cast<std::size_t>(size), stdout); });
  return 0;
}
