#pragma once

// Internal to the engine: the kernel implementations behind kernel_implementations.hpp.

#include <cstdint>

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::detail {

// Each serves pattern slots 0 .. slotCount - 1, gives their peak offsets, and leaves
// olderBlockBits holding the former newestBlockBits.

// How far from an integer a value of the FFT kernels may lie before the block is done
// another way (see fft_plan.hpp); tests narrow them to force the other ways.
struct FftMargins {
  double packed = 0.125;
  double unpacked = 0.25;
};

// Which way an FFT kernel run got its counts: all slots from one inverse transform
// (two or three slots), one inverse transform per slot, or the direct kernel.
enum class FftRoute : uint8_t { packed, unpacked, direct };

// What a run did, and the largest distance from an integer it met on each way it
// tried (0 for a way not tried).
struct FftOutcome {
  FftRoute route = FftRoute::packed;
  double packedDeviation = 0;
  double unpackedDeviation = 0;
};

// Agreement counts by FFT correlation, in portable code.
void correlateFftPortable(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                          SimilarityAccumulators& accumulators, unsigned slotCount,
                          PeakOffsets& peaks);
FftOutcome correlateFftPortable(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                                SimilarityAccumulators& accumulators, unsigned slotCount,
                                PeakOffsets& peaks, const FftMargins& margins);

// The same, built for AVX2 and FMA; callable only where the processor has both.
void correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                      SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks);
FftOutcome correlateFftAvx2(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                            SimilarityAccumulators& accumulators, unsigned slotCount,
                            PeakOffsets& peaks, const FftMargins& margins);
bool avx2Supported();

// Every offset counted directly: 64-bit lanes of the shifted live stream XOR the
// pattern, population counts. Slow, but shares nothing with the FFT code.
void correlateDirect(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks);

}  // namespace kelvarin::detail
