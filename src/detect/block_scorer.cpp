/*
 * Scores one block against every pattern in the bank, using the slope bits of the block and of the
 * one before it. Both the normal score and the second look at an early block go through
 * scoreEndingAt, which differs only in the history it is given.
 */
#include "detect/block_scorer.hpp"

#include <utility>

#include "detect/stream_position.hpp"
#include "engine/similarity_score.hpp"

namespace kelvarin::detect {

BlockScorer::BlockScorer(std::vector<engine::SlopeBits> patterns) : bank_(std::move(patterns)) {}

BlockValues BlockScorer::score(uint64_t block, const engine::SlopeBits& older,
                               const engine::SlopeBits& newest) const {
  BlockValues values{block, scoreEndingAt(blockStartSample(block + 1), older, newest)};
  lookAgainAtFirstBlock(values, newest);
  return values;
}

// The first block's run leans on a history the recording never had: a second look
// with its own bits as the history tells a sound from that history's noise.
void BlockScorer::lookAgainAtFirstBlock(BlockValues& values,
                                        const engine::SlopeBits& newest) const {
  if (!valuesLeanOnHistory(values.block)) return;
  // The block's own bits stand in as the older block. Only ownHistoryValue is taken from this run;
  // the value and peak of the first run stay.
  const std::vector<PatternScore> own =
      scoreEndingAt(blockStartSample(values.block + 1), newest, newest);
  for (size_t p = 0; p < values.scores.size(); ++p) {
    values.scores[p].ownHistoryValue = own[p].value;
  }
}

std::vector<PatternScore> BlockScorer::scoreEndingAt(int64_t endSample,
                                                     const engine::SlopeBits& older,
                                                     const engine::SlopeBits& newest,
                                                     std::span<uint32_t> agreementSums) const {
  std::vector<PatternScore> scores(bank_.size());
  // Scratch space is kept per thread, so concurrent calls on one scorer do not share it and
  // repeated calls can reuse its capacity.
  thread_local std::vector<engine::SlotAccumulators> accumulators;
  thread_local std::vector<uint16_t> peaks;
  accumulators.resize(bank_.size());
  peaks.resize(bank_.size());
  bank_.correlate(older, newest, accumulators, peaks);
  for (size_t p = 0; p < bank_.size(); ++p) {
    PatternScore& score = scores[p];
    score.value = engine::similarityPercent(accumulators[p]);
    score.peakOffset = peaks[p];
    score.peakAgreement = accumulators[p].agreementMax;
    if (!agreementSums.empty()) agreementSums[p] = accumulators[p].agreementSum;
    // peakOffset counts from the start of the older block, two blocks before endSample. For an
    // endSample one block into the stream, offset 100 gives 100 - BLOCK_SAMPLES, which is negative
    // when the match begins in the history before the stream.
    score.startSample = endSample - 2 * BLOCK_SAMPLES + score.peakOffset;
  }
  return scores;
}

}  // namespace kelvarin::detect
