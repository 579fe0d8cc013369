#pragma once

// The values of one block for every pattern of a detection, with where each pattern
// agrees best. A block needs only its own slope bits and those of the block before
// it, so blocks can be scored in any order and on any thread.

#include <cstdint>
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
  // freshProgramHistory()). Safe to call from several threads at once.
  BlockValues score(uint64_t block, const engine::SlopeBits& older,
                    const engine::SlopeBits& newest) const;

 private:
  engine::PatternBank bank_;
};

}  // namespace kelvarin::detect
