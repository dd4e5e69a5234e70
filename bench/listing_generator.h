#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace listing2od::bench {

// Generates a realistic matrix listing, line by line: five header lines, then
// per origin an origin line, entries five to a line and an empty line. Values
// are a random mix of zeros, money-like decimals, small fractions and large
// numbers in E notation, as planning models print them. Listings that leave
// out the zero cells skip their destinations, as many models print them.
// Entries are "%6d: %10s", or with `narrow` "%5d: %9s".
class ListingGenerator {
public:
  ListingGenerator(long origins, long destinations, std::uint64_t seed = 1, bool leavesOutZeros = false, bool narrow = false)
      : origins_(origins), destinations_(destinations), leavesOutZeros_(leavesOutZeros), narrow_(narrow), random_(seed) {}

  // Calls out(text, size) with each piece of the listing, in order.
  template <class Out>
  void write(Out out) {
    char text[128];
    out(text, std::snprintf(text, sizeof text, "MATRIX LISTING\nMatrix 1: generated trips\nZones: %ld x %ld\nUnits: trips\n%s\n",
                            origins_, destinations_, "----------------------------------------"));
    for (long origin = 1; origin <= origins_; ++origin) {
      out(text, std::snprintf(text, sizeof text, "Origin  %6ld\n", origin));
      long onLine = 0;
      for (long d = 1; d <= destinations_; ++d) {
        char value[32];
        const int k = kind_(random_);
        if (k < 4 && leavesOutZeros_) {
          if (d == destinations_ && onLine != 0) out("\n", 1);
          continue;
        }
        if (k < 4) std::snprintf(value, sizeof value, "0");
        else if (k < 7) std::snprintf(value, sizeof value, "%.2f", unit_(random_) * 1000);
        else if (k < 9) std::snprintf(value, sizeof value, "%.4f", unit_(random_));
        else std::snprintf(value, sizeof value, "%.3E", unit_(random_) * 1e7);
        const char end = ++onLine == 5 || d == destinations_ ? '\n' : ' ';
        if (end == '\n') onLine = 0;
        out(text, std::snprintf(text, sizeof text, narrow_ ? "%5ld: %9s%c" : "%6ld: %10s%c", d, value, end));
      }
      out("\n", 1);
    }
  }

private:
  long origins_;
  long destinations_;
  bool leavesOutZeros_;
  bool narrow_;
  std::mt19937_64 random_;
  std::uniform_int_distribution<int> kind_{0, 9};
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
};

}  // namespace listing2od::bench
