#pragma once

// The values of one block for every pattern of a detection, with where each pattern
// agrees best. A block needs only its own slope bits and those of the block before
// it, so blocks can be scored in any order and on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/pattern_bank.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::detect {

// One pattern in one block.
struct PatternScore {
  uint16_t value = 0;          // the similarity value the program shows
  uint16_t peakOffset = 0;     // 1..18,432: the window of the run that agrees best
  uint16_t peakAgreement = 0;  // its agreement count, 0..18,432
  int64_t startSample = 0;     // where that window starts in the stream (windowStartSample)
  // Block 0 only: its value when it is scored a second time with its own bits as the
  // history, so that every window holds the stream's samples alone. The value above,
  // the program's, weighs block 0's best window against windows that mostly hold a
  // fresh program's made-up history, which alone can lift it into the teens
  // (occurrences.hpp says what it decides).
  std::optional<uint16_t> ownHistoryValue = std::nullopt;
  friend bool operator==(const PatternScore&, const PatternScore&) = default;
};

struct BlockValues {
  uint64_t block = 0;
  std::vector<PatternScore> scores;  // one per pattern, in the detection's order
  friend bool operator==(const BlockValues&, const BlockValues&) = default;
};

class BlockScorer {
 public:
  // Slope bits of accepted patterns, any number; they are run in groups of up to
  // three over the same live bits (see PatternBank), with the kernel implementation
  // active now, and each pattern's value is the one it gets alone.
  explicit BlockScorer(std::vector<engine::SlopeBits> patterns);

  size_t patternCount() const { return bank_.size(); }

  // Block `block` with the slope bits of the block before it (for block 0 of a stream,
  // freshProgramHistory(); block 0 is then also scored with `newest` as its history,
  // for ownHistoryValue). Safe to call from several threads at once.
  BlockValues score(uint64_t block, const engine::SlopeBits& older,
                    const engine::SlopeBits& newest) const;
  // For block 0 of a stream (values scored some other way, `newest` its slope bits):
  // ownHistoryValue, the values with its own bits as the history. Other blocks: nothing.
  void lookAgainAtFirstBlock(BlockValues& values, const engine::SlopeBits& newest) const;
  // The same for the 3 seconds of the stream that end at endSample, wherever that is:
  // the windows tried start 1 .. 18,432 samples after endSample - 2 x 18,432. With
  // agreementSums (patternCount() entries), also each pattern's sum of all its counts.
  std::vector<PatternScore> scoreEndingAt(int64_t endSample, const engine::SlopeBits& older,
                                          const engine::SlopeBits& newest,
                                          std::span<uint32_t> agreementSums = {}) const;

 private:
  engine::PatternBank bank_;
};

}  // namespace kelvarin::detect
