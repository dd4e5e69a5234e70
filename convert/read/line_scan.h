#pragma once

// Defined where this build can take the SSE2 steps: on every x86-64, unless
// the build leaves them out (LISTING2OD_NO_SIMD).
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LISTING2OD_NO_SIMD)
#define LISTING2OD_SSE2 1
#endif
// Defined where the compiler can also build AVX2 steps for single functions,
// which are chosen at run time.
#if defined(LISTING2OD_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LISTING2OD_AVX2 1
#endif

namespace listing2od {

// How bytes are looked through: `widest` takes the widest steps this processor
// has (AVX2, else SSE2), `sse2` 16 bytes at a time on x86-64, `portable` 8 at
// a time in a word on every machine. All give the same answers; a way that
// the build or the processor lacks falls back to the next.
enum class LineScan { widest, sse2, portable };

// The steps a LineScan takes on this build and processor.
enum class ByteSteps { avx2, sse2, portable };

// Returns the steps that `scan` takes here: the one place where the
// processor is asked what it has.
ByteSteps byteStepsFor(LineScan scan) noexcept;

}  // namespace listing2od
