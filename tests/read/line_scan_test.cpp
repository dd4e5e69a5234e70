#include "convert/read/line_scan.h"

#include <gtest/gtest.h>

namespace listing2od {
namespace {

// Each way takes the steps it names where the build has them: SSE2's on a
// processor that also has AVX2, and the portable ones wherever asked.
TEST(LineScan, TakesTheStepsEachWayNames) {
#ifdef LISTING2OD_SSE2
  EXPECT_EQ(byteStepsFor(LineScan::sse2), ByteSteps::sse2);
  EXPECT_NE(byteStepsFor(LineScan::widest), ByteSteps::portable);
#else
  EXPECT_EQ(byteStepsFor(LineScan::sse2), ByteSteps::portable);
  EXPECT_EQ(byteStepsFor(LineScan::widest), ByteSteps::portable);
#endif
#ifndef LISTING2OD_AVX2
  EXPECT_NE(byteStepsFor(LineScan::widest), ByteSteps::avx2);
#endif
  EXPECT_EQ(byteStepsFor(LineScan::portable), ByteSteps::portable);
}

}  // namespace
}  // namespace listing2od
