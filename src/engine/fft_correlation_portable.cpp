/*
 * Compiles the shared transform body for the build's ordinary instruction set, in a namespace that
 * keeps its names apart from the AVX2 copy.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"

namespace kelvarin::detail {

namespace portable {
#define KELVARIN_FFT_TARGET
// The headers above must come first: the body is expanded inside this namespace, and a standard
// header first met here would declare its names in it.
#define KELVARIN_FFT_AVX2 0
#include "engine/fft_correlation_body.inc"
#undef KELVARIN_FFT_AVX2
#undef KELVARIN_FFT_TARGET
}  // namespace portable

FftOutcome correlateFftPortable(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                                SimilarityAccumulators& accumulators, unsigned slotCount,
                                PeakOffsets& peaks, const FftMargins& margins) {
  return portable::runFftKernel(areas, zeroBitTable, accumulators, slotCount, peaks, margins);
}

void correlateFftPortable(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                          SimilarityAccumulators& accumulators, unsigned slotCount,
                          PeakOffsets& peaks) {
  correlateFftPortable(areas, zeroBitTable, accumulators, slotCount, peaks, FftMargins{});
}

}  // namespace kelvarin::detail
