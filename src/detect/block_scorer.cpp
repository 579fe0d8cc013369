#include "detect/block_scorer.hpp"

#include <algorithm>
#include <memory>

#include "detect/stream_position.hpp"
#include "detect/zero_bit_table.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"

namespace kelvarin::detect {

BlockScorer::BlockScorer(std::vector<SlopeBits> patterns) : patterns_(std::move(patterns)) {}

BlockValues BlockScorer::score(uint64_t block, const SlopeBits& older,
                               const SlopeBits& newest) const {
  BlockValues values{block, std::vector<PatternScore>(patterns_.size())};
  // 11.5 KB: kept off the stack of threads that may have little of it.
  thread_local std::unique_ptr<SlopeBitAreas> areas = std::make_unique<SlopeBitAreas>();
  for (size_t first = 0; first < patterns_.size(); first += 3) {
    const size_t count = std::min<size_t>(3, patterns_.size() - first);
    // Every kernel run moves the newest block into olderBlockBits, so each group
    // starts from the same two blocks.
    areas->newestBlockBits = newest;
    areas->olderBlockBits = older;
    std::copy_n(patterns_.begin() + static_cast<std::ptrdiff_t>(first), count,
                areas->patternBits.begin());
    SimilarityAccumulators accumulators{};
    PeakOffsets peaks{};
    // The kernels a processor with MMX runs for one, two or three patterns.
    switch (count) {
      case 1:
        correlateOneMmx(*areas, zeroBitTable(), accumulators, peaks);
        break;
      case 2:
        correlateTwo(*areas, zeroBitTable(), accumulators, peaks);
        break;
      default:
        correlateThree(*areas, zeroBitTable(), accumulators, peaks);
        break;
    }
    for (size_t slot = 0; slot < count; ++slot) {
      PatternScore& score = values.scores[first + slot];
      score.value = similarityPercent(accumulators.slots[slot]);
      score.peakOffset = peaks.offsets[slot];
      score.peakAgreement = accumulators.slots[slot].agreementMax;
      score.startSample = windowStartSample(block, score.peakOffset);
    }
  }
  return values;
}

}  // namespace kelvarin::detect
