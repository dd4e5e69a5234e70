#include "convert/read/line_scan.h"

namespace listing2od {

ByteSteps byteStepsFor(LineScan scan) noexcept {
#ifdef LISTING2OD_SSE2
#ifdef LISTING2OD_AVX2
  // Asked once: the answer holds for the whole run.
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (scan == LineScan::widest && hasAvx2) return ByteSteps::avx2;
#endif
  if (scan != LineScan::portable) return ByteSteps::sse2;
#endif
  (void)scan;
  return ByteSteps::portable;
}

}  // namespace listing2od
