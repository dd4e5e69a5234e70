#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace listing2od::bench {

// The values a generated listing holds.
enum class ValueMix {
  simple,    // zeros, money-like decimals, small fractions, E notation: six significant digits at most
  rounding,  // zeros and "%.4f" or "%.3f" values of 7 or 8 significant digits, which tables round to six
  exponent,  // zeros and E, e or D notation with one to three exponent digits, signed or not
  signed_,   // zeros and the simple and rounding values, half of them with a sign, - or +
};

// How the entries of a generated listing are laid out.
struct ListingShape {
  int destinationWidth = 6;
  int valueWidth = 10;
  bool tightColon = false;     // "%6d:%10s" rather than "%6d: %10s"
  bool trailingBlank = false;  // a blank after the last entry of a line, as after the others
  bool alternating = false;    // every two lines, a value field two characters wider or back
  bool irregular = false;      // every line's value fields of their own width, 8 to 14
  ValueMix mix = ValueMix::simple;
};

// Generates a realistic matrix listing, line by line: five header lines, then
// per origin an origin line, entries five to a line and an empty line. Values
// are a random mix of zeros, money-like decimals, small fractions and large
// numbers in E notation, as planning models print them, or another mix of
// ListingShape. Listings that leave out the zero cells skip their
// destinations, as many models print them. Entries are "%6d: %10s", or with
// `narrow` "%5d: %9s", or as a ListingShape lays them out.
class ListingGenerator {
public:
  ListingGenerator(long origins, long destinations, std::uint64_t seed = 1, bool leavesOutZeros = false, bool narrow = false)
      : ListingGenerator(origins, destinations, seed, leavesOutZeros,
                         narrow ? ListingShape{.destinationWidth = 5, .valueWidth = 9} : ListingShape{}) {}
  ListingGenerator(long origins, long destinations, std::uint64_t seed, bool leavesOutZeros, const ListingShape& shape)
      : origins_(origins), destinations_(destinations), leavesOutZeros_(leavesOutZeros), shape_(shape), random_(seed) {}

  // Calls out(text, size) with each piece of the listing, in order.
  template <class Out>
  void write(Out out) {
    char text[128];
    out(text, std::snprintf(text, sizeof text, "MATRIX LISTING\nMatrix 1: generated trips\nZones: %ld x %ld\nUnits: trips\n%s\n",
                            origins_, destinations_, "----------------------------------------"));
    long lines = 0;
    for (long origin = 1; origin <= origins_; ++origin) {
      out(text, std::snprintf(text, sizeof text, "Origin  %6ld\n", origin));
      long onLine = 0;
      int width = lineWidth(lines);
      for (long d = 1; d <= destinations_; ++d) {
        char value[40];
        if (!writeValue(value, sizeof value) && leavesOutZeros_) {
          if (d == destinations_ && onLine != 0) out("\n", 1);
          continue;
        }
        const bool ends = ++onLine == 5 || d == destinations_;
        const char* after = ends ? (shape_.trailingBlank ? " \n" : "\n") : " ";
        out(text, std::snprintf(text, sizeof text, "%*ld:%s%*s%s", shape_.destinationWidth, d,
                                shape_.tightColon ? "" : " ", width, value, after));
        if (ends) {
          onLine = 0;
          width = lineWidth(++lines);
        }
      }
      out("\n", 1);
    }
  }

private:
  int lineWidth(long line) {
    if (shape_.irregular) return std::uniform_int_distribution<int>(8, 14)(random_);
    if (shape_.alternating && line / 2 % 2 == 1) return shape_.valueWidth + 2;
    return shape_.valueWidth;
  }

  // Writes a value's text; returns false for a zero.
  bool writeValue(char* value, std::size_t size) {
    const int k = kind_(random_);
    if (k < 3 || (k < 4 && shape_.mix == ValueMix::simple)) {
      std::snprintf(value, size, "0");
      return false;
    }
    const double u = unit_(random_);
    switch (shape_.mix) {
      case ValueMix::simple:
        writeSimple(value, size, k, u);
        break;
      case ValueMix::rounding:
        writeRounding(value, size, k, u);
        break;
      case ValueMix::exponent: {
        static constexpr const char* kForms[] = {"%.1E", "%.3E", "%.2e", "%.3e", "%.0E", "%.2E", "%.1E"};
        std::snprintf(value, size, kForms[k - 3], (u + 0.01) * std::pow(10.0, (k * 7 + static_cast<int>(u * 97)) % 24 - 12));
        char* e = std::strpbrk(value, "eE");
        if (k == 6) *e = 'D';
        if (k == 7 && e[1] == '+') std::memmove(e + 1, e + 2, std::strlen(e + 1));  // no sign
        if (k == 8 && e[2] == '0') std::memmove(e + 2, e + 3, std::strlen(e + 2));  // one digit
        break;
      }
      case ValueMix::signed_: {
        char* p = value;
        if (k % 2 == 0) *p++ = k % 4 == 0 ? '-' : '+';
        if (k < 6) writeSimple(p, size - 1, k + 3, u);
        else writeRounding(p, size - 1, k, u);
        break;
      }
    }
    return true;
  }
  static void writeSimple(char* value, std::size_t size, int k, double u) {
    if (k < 7) std::snprintf(value, size, "%.2f", u * 1000);
    else if (k < 9) std::snprintf(value, size, "%.4f", u);
    else std::snprintf(value, size, "%.3E", u * 1e7);
  }
  static void writeRounding(char* value, std::size_t size, int k, double u) {
    // Up to 99999.999: nine characters.
    std::snprintf(value, size, k % 2 == 0 ? "%.4f" : "%.3f", (u * 9 + 1) * std::pow(10.0, 2 + k % 2 + k / 2 % 2));
  }

  long origins_;
  long destinations_;
  bool leavesOutZeros_;
  ListingShape shape_;
  std::mt19937_64 random_;
  std::uniform_int_distribution<int> kind_{0, 9};
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
};

}  // namespace listing2od::bench
