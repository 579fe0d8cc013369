#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"

namespace kelvarin::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace avx2 {
#define KELVARIN_FFT_TARGET __attribute__((target("avx2,fma")))
#define KELVARIN_FFT_AVX2 1
#include "engine/fft_correlation_body.inc"
#undef KELVARIN_FFT_AVX2
#undef KELVARIN_FFT_TARGET
}  // namespace avx2

bool avx2Supported() {
  // May be asked before the run-time library's own constructors have run.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                      SimilarityAccumulators& accumulators, unsigned slotCount,
                      PeakOffsets& peaks) {
  thread_local FftWorkspace workspace;
  if (!avx2::correlateByFft(areas, accumulators, peaks, slotCount, workspace)) {
    correlateDirect(areas, zeroBitTable, accumulators, slotCount, peaks);
    return;
  }
  areas.olderBlockBits = areas.newestBlockBits;
}

#else

bool avx2Supported() {
  return false;
}

void correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                      SimilarityAccumulators& accumulators, unsigned slotCount,
                      PeakOffsets& peaks) {
  correlateFftPortable(areas, zeroBitTable, accumulators, slotCount, peaks);
}

#endif

}  // namespace kelvarin::detail
