/*
 * Reduces samples to slope bits in the same way for patterns and blocks, so that the two can be
 * compared bit by bit. Patterns also get their zero bits counted, which decides whether they are
 * accepted. A block's first bits can be had before the block is complete, and a fixed history
 * stands in for the block before the first.
 */
#include "detect/patterns.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "base/random_words.hpp"
#include "detect/zero_bit_table.hpp"

namespace kelvarin::detect {

namespace {

// Smoothing works in place, so it is done on a copy and the caller's samples stay as they are.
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

engine::SlopeBits blockPrefixSlopeBits(std::span<const uint8_t> samples, size_t bits) {
  assert(bits % 16 == 0 && bits < PATTERN_SAMPLES && samples.size() >= bits + PREFIX_LOOKAHEAD);
  // One word more than wanted, so that the last wanted bit compares with its real
  // neighbour instead of being written as the end of a block's 0.
  const size_t words = bits / 16 + 1;
  std::array<uint8_t, PATTERN_SAMPLES> buffer{};
  const size_t count = bits + PREFIX_LOOKAHEAD;
  std::copy_n(samples.begin(), count, buffer.begin());
  engine::smoothSamples(std::span(buffer).first(count), static_cast<uint16_t>(count - 2));
  engine::SlopeBits prefix{};
  // The words are filled from the array's end downwards. For 32 bits, 48 samples give three words,
  // at SLOPE_WORDS - 1, - 2 and - 3; the last is the extra one and is cleared again.
  engine::computeSlopeBits(std::span<const uint8_t>(buffer).first(count),
                           static_cast<uint16_t>(words), &prefix.words[SLOPE_WORDS - 1]);
  prefix.words[SLOPE_WORDS - words] = 0;
  return prefix;
}

const engine::SlopeBits& freshProgramHistory() {
  static const engine::SlopeBits history = [] {
    engine::SlopeBits bits{};
    // A local state that starts from the same value, so the words don't depend on other uses of
    // the generator.
    uint16_t lfsrState = INITIAL_LFSR_STATE;
    fillRandomWords(bits.words, lfsrState);
    return bits;
  }();
  return history;
}

}  // namespace kelvarin::detect
