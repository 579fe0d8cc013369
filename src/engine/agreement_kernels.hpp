#pragma once

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::engine {

// Every kernel slides the pattern of each slot it serves over the live stream
// (olderBlockBits followed by newestBlockBits) at offsets 1..18,432, sets that slot's
// sum, minimum and maximum of the agreement counts, leaves the other slots'
// accumulators alone, and moves the newest block into olderBlockBits. newestBlockBits
// is left undefined. zeroBitTable must have been built by buildZeroBitTable.

// The plain kernel for processors without MMX: slot 1 only, ordinary integer code
// that shifts the whole live number one bit per offset.
void correlateOne(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                  SimilarityAccumulators& accumulators);

// The fast family, all run by the active kernel implementation
// (see kernel_implementations.hpp). The forms with peaks also give, for each slot
// served, the offset at which its agreement count peaks (see PeakOffsets); the other
// slots' entries are left alone.
void correlateOneMmx(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators);
void correlateOneMmx(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators, PeakOffsets& peaks);
void correlateTwo(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                  SimilarityAccumulators& accumulators);
void correlateTwo(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                  SimilarityAccumulators& accumulators, PeakOffsets& peaks);
// Also leaves kernelCountdown at 0, the count of offsets still to do.
void correlateThree(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators);
void correlateThree(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators, PeakOffsets& peaks);

}  // namespace kelvarin::engine
