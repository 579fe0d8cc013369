#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"

namespace kelvarin::detail {

namespace portable {
#define KELVARIN_FFT_TARGET
#define KELVARIN_FFT_AVX2 0
#include "engine/fft_correlation_body.inc"
#undef KELVARIN_FFT_AVX2
#undef KELVARIN_FFT_TARGET
}  // namespace portable

void correlateFftPortable(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                          SimilarityAccumulators& accumulators, unsigned slotCount,
                          PeakOffsets& peaks) {
  thread_local FftWorkspace workspace;
  if (!portable::correlateByFft(areas, accumulators, peaks, slotCount, workspace)) {
    correlateDirect(areas, zeroBitTable, accumulators, slotCount, peaks);
    return;
  }
  areas.olderBlockBits = areas.newestBlockBits;
}

}  // namespace kelvarin::detail
