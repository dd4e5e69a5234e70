// Writes a realistic matrix listing to standard output:
//   make_listing ORIGINS DESTINATIONS [SEED]
// Values are a mix of zeros, money-like decimals, small fractions and large
// numbers in E notation, as planning models print them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_listing ORIGINS DESTINATIONS [SEED]\n", stderr);
    return 2;
  }
  const long origins = std::atol(argv[1]);
  const long destinations = std::atol(argv[2]);
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  std::printf("MATRIX LISTING\nMatrix 1: generated trips\nZones: %ld x %ld\nUnits: trips\n%s\n", origins,
              destinations, "----------------------------------------");
  for (long origin = 1; origin <= origins; ++origin) {
    std::printf("Origin  %6ld\n", origin);
    for (long d = 1; d <= destinations; ++d) {
      char value[32];
      const int k = kind(random);
      if (k < 4) std::snprintf(value, sizeof value, "0");
      else if (k < 7) std::snprintf(value, sizeof value, "%.2f", unit(random) * 1000);
      else if (k < 9) std::snprintf(value, sizeof value, "%.4f", unit(random));
      else std::snprintf(value, sizeof value, "%.3E", unit(random) * 1e7);
      std::printf("%6ld: %10s%c", d, value, d % 5 == 0 || d == destinations ? '\n' : ' ');
    }
    std::printf("\n");
  }
  return 0;
}
