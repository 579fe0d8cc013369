#pragma once

// Internal to the engine: the kernel implementations behind kernel_implementations.hpp.

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::detail {

// Each serves pattern slots 0 .. slotCount - 1, gives their peak offsets, and leaves
// olderBlockBits holding the former newestBlockBits.

// Agreement counts by FFT correlation, in portable code.
void correlateFftPortable(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                          SimilarityAccumulators& accumulators, unsigned slotCount,
                          PeakOffsets& peaks);

// The same, built for AVX2 and FMA; callable only where the processor has both.
void correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                      SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks);
bool avx2Supported();

// Every offset counted directly: 64-bit lanes of the shifted live stream XOR the
// pattern, population counts. Slow, but shares nothing with the FFT code.
void correlateDirect(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks);

}  // namespace kelvarin::detail
