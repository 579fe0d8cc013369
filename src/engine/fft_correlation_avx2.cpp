/*
 * Compiles the shared transform body for AVX2 and FMA in a namespace of its own and reports
 * whether the processor has both. On other targets or compilers the same functions exist, but the
 * report is no and a run goes to the portable kernel. The overload without margins passes on to
 * the one with them.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"

namespace kelvarin::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace avx2 {
// The attribute raises the instruction set only for functions that carry it, so the file needs no
// special compiler flags.
#define KELVARIN_FFT_TARGET __attribute__((target("avx2,fma")))
#define KELVARIN_FFT_AVX2 1
#include "engine/fft_correlation_body.inc"
#undef KELVARIN_FFT_AVX2
#undef KELVARIN_FFT_TARGET
}  // namespace avx2

bool avx2Supported() {
  // May be asked before the run-time library's own constructors have run.
  __builtin_cpu_init();
  // One without the other is not enough, since the body is built for the pair.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

FftOutcome correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                            SimilarityAccumulators& accumulators, unsigned slotCount,
                            PeakOffsets& peaks, const FftMargins& margins) {
  return avx2::runFftKernel(areas, zeroBitTable, accumulators, slotCount, peaks, margins);
}

#else

bool avx2Supported() {
  return false;
}

FftOutcome correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                            SimilarityAccumulators& accumulators, unsigned slotCount,
                            PeakOffsets& peaks, const FftMargins& margins) {
  return correlateFftPortable(areas, zeroBitTable, accumulators, slotCount, peaks, margins);
}

#endif

void correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                      SimilarityAccumulators& accumulators, unsigned slotCount,
                      PeakOffsets& peaks) {
  correlateFftAvx2(areas, zeroBitTable, accumulators, slotCount, peaks, FftMargins{});
}

}  // namespace kelvarin::detail
