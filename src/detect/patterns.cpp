#include "detect/patterns.hpp"

#include <algorithm>
#include <array>

#include "base/random_words.hpp"
#include "detect/zero_bit_table.hpp"

namespace kelvarin::detect {

namespace {

engine::SlopeBits smoothedSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> samples) {
  std::array<uint8_t, PATTERN_SAMPLES> buffer{};
  std::copy(samples.begin(), samples.end(), buffer.begin());
  engine::smoothSamples(buffer, PATTERN_SAMPLES - 2);
  engine::SlopeBits bits{};
  engine::computeSlopeBits(buffer, bits);
  return bits;
}

}  // namespace

PreparedPattern preparePattern(std::span<const uint8_t, PATTERN_SAMPLES> samples) {
  PreparedPattern pattern{smoothedSlopeBits(samples), 0};
  pattern.zeroBits = engine::countZeroBits(pattern.bits, zeroBitTable());
  return pattern;
}

engine::SlopeBits blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> block) {
  return smoothedSlopeBits(block);
}

const engine::SlopeBits& freshProgramHistory() {
  static const engine::SlopeBits history = [] {
    engine::SlopeBits bits{};
    uint16_t lfsrState = INITIAL_LFSR_STATE;
    fillRandomWords(bits.words, lfsrState);
    return bits;
  }();
  return history;
}

}  // namespace kelvarin::detect
