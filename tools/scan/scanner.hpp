#pragma once

// The offline scanner's core: a recording processed block by block exactly as a live
// comparison started on a fresh program processes its input.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/constants.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::scan {

// Where a fresh program's generator starts; the first block's older bits come from it.
inline constexpr uint16_t INITIAL_LFSR_STATE = 0x0F0F;
// A pattern needs this many rising samples (fewer than ACCEPT_LIMIT zero bits).
inline constexpr unsigned RISES_NEEDED = PATTERN_SAMPLES - ACCEPT_LIMIT + 1;

struct PreparedPattern {
  SlopeBits bits;
  uint16_t zeroBits;
  bool accepted() const { return zeroBits < ACCEPT_LIMIT; }
  unsigned rises() const { return PATTERN_SAMPLES - zeroBits; }
};

// Smoothing and slope bits as at the start of a comparison.
PreparedPattern preparePattern(std::span<const uint8_t, PATTERN_SAMPLES> samples);

// The slope bits of one block as the block interrupt computes them.
SlopeBits blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> block);

// One similarity value per pattern (in the order given) for each whole block of the
// recording; a trailing part shorter than a block is not scored. Blocks are shared
// out among `threads` threads; each block needs only its own and the previous
// block's slope bits, so the values are those of a single sequential run.
std::vector<std::array<uint16_t, 3>> scanRecording(std::span<const uint8_t> recording,
                                                   std::span<const SlopeBits> patterns,
                                                   unsigned threads);

}  // namespace kelvarin::scan
