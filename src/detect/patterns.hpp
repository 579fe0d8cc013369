#pragma once

// Patterns and blocks as a comparison of the program sees them: 3 seconds of 6144 Hz
// unsigned 8-bit mono samples, smoothed and reduced to slope bits.

#include <cstdint>
#include <span>
#include <string>

#include "base/constants.hpp"
#include "base/threshold.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::detect {

// A pattern needs this many rising samples (fewer than ACCEPT_LIMIT zero bits).
inline constexpr unsigned RISES_NEEDED = PATTERN_SAMPLES - ACCEPT_LIMIT + 1;

struct PreparedPattern {
  engine::SlopeBits bits;
  uint16_t zeroBits;
  bool accepted() const { return zeroBits < ACCEPT_LIMIT; }
  unsigned rises() const { return PATTERN_SAMPLES - zeroBits; }
};

// Smoothing, slope bits and the zero-bit count as at the start of a comparison.
PreparedPattern preparePattern(std::span<const uint8_t, PATTERN_SAMPLES> samples);

// The slope bits of one block as the block interrupt computes them. They depend on
// the block's own samples only.
engine::SlopeBits blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> block);

// The smoothing looks three samples ahead and a slope bit one more: a block's first
// samples give the first slope bits of the whole block exactly once this many more
// samples are in.
inline constexpr size_t PREFIX_LOOKAHEAD = 16;

// The first `bits` slope bits (a multiple of 16, below PATTERN_SAMPLES) that the block
// beginning with `samples` will have, from at least bits + PREFIX_LOOKAHEAD of its
// samples; the later bits are 0.
engine::SlopeBits blockPrefixSlopeBits(std::span<const uint8_t> samples, size_t bits);

// What olderBlockBits holds for the first block of a comparison in a freshly started
// program: its generator's words from the initial state.
const engine::SlopeBits& freshProgramHistory();

// One pattern of a detection: a name for reports, its slope bits (of an accepted
// pattern) and its own threshold.
struct DetectorPattern {
  std::string name;
  engine::SlopeBits bits;
  uint16_t threshold = DEFAULT_THRESHOLD;
};

}  // namespace kelvarin::detect
