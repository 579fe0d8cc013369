#include "detect/patterns.hpp"

#include <algorithm>
#include <array>

#include "base/random_words.hpp"
#include "detect/zero_bit_table.hpp"

namespace kelvarin::detect {

namespace {

SlopeBits smoothedSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> samples) {
  std::array<uint8_t, PATTERN_SAMPLES> buffer{};
  std::copy(samples.begin(), samples.end(), buffer.begin());
  smoothSamples(buffer, PATTERN_SAMPLES - 2);
  SlopeBits bits{};
  computeSlopeBits(buffer, bits);
  return bits;
}

}  // namespace

PreparedPattern preparePattern(std::span<const uint8_t, PATTERN_SAMPLES> samples) {
  PreparedPattern pattern{smoothedSlopeBits(samples), 0};
  pattern.zeroBits = countZeroBits(pattern.bits, zeroBitTable());
  return pattern;
}

SlopeBits blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> block) {
  return smoothedSlopeBits(block);
}

const SlopeBits& freshProgramHistory() {
  static const SlopeBits history = [] {
    SlopeBits bits{};
    uint16_t lfsrState = INITIAL_LFSR_STATE;
    fillRandomWords(bits.words, lfsrState);
    return bits;
  }();
  return history;
}

}  // namespace kelvarin::detect
