#include "detect/block_scorer.hpp"

#include <utility>

#include "detect/stream_position.hpp"
#include "engine/similarity_score.hpp"

namespace kelvarin::detect {

BlockScorer::BlockScorer(std::vector<engine::SlopeBits> patterns) : bank_(std::move(patterns)) {}

BlockValues BlockScorer::score(uint64_t block, const engine::SlopeBits& older,
                               const engine::SlopeBits& newest) const {
  BlockValues values{block, std::vector<PatternScore>(bank_.size())};
  thread_local std::vector<engine::SlotAccumulators> accumulators;
  thread_local std::vector<uint16_t> peaks;
  accumulators.resize(bank_.size());
  peaks.resize(bank_.size());
  bank_.correlate(older, newest, accumulators, peaks);
  for (size_t p = 0; p < bank_.size(); ++p) {
    PatternScore& score = values.scores[p];
    score.value = engine::similarityPercent(accumulators[p]);
    score.peakOffset = peaks[p];
    score.peakAgreement = accumulators[p].agreementMax;
    score.startSample = windowStartSample(block, score.peakOffset);
  }
  return values;
}

}  // namespace kelvarin::detect
