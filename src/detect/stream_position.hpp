#pragma once

// Positions in a stream of 6144 Hz samples, counted from its first sample. Block b
// holds samples b x 18,432 .. (b + 1) x 18,432 - 1; its kernel run tries the windows
// that start 1 .. 18,432 samples after the start of block b - 1.

#include <cstdint>
#include <string>

#include "base/constants.hpp"

namespace kelvarin::detect {

inline constexpr int64_t BLOCK_SAMPLES = PATTERN_SAMPLES;

constexpr int64_t blockStartSample(uint64_t block) {
  return static_cast<int64_t>(block) * BLOCK_SAMPLES;
}

// Where the window at offset (1..18,432) of block's run starts. For block 0 the older
// half is the history a fresh program makes up, so a start there is negative: a window
// that lies partly before the stream's first sample.
constexpr int64_t windowStartSample(uint64_t block, uint16_t offset) {
  return blockStartSample(block) - BLOCK_SAMPLES + offset;
}

// Whether a block's values lean on samples before the stream's first one. Block 0's
// run compares the stream's first block with the pseudo-random history of a freshly
// started program: all its windows but the last take part of that history, and its
// value weighs its best window against all of them. On digital silence that alone
// lifts block 0's values into the teens against patterns that every later block of
// the silence scores 0.
constexpr bool valuesLeanOnHistory(uint64_t block) {
  return block == 0;
}

// Seconds with three decimals, rounded to the nearest millisecond ("-0.250", "9.000"),
// of a sample at 6144 Hz or at another rate.
std::string secondsText(int64_t sample, uint32_t rateHz = SAMPLE_RATE);

// The same seconds as a number (for JSON): the double nearest to that text.
double secondsValue(int64_t sample, uint32_t rateHz = SAMPLE_RATE);

// The same as h:mm:ss.mmm ("0:00:09.000", "-0:00:00.250").
std::string clockText(int64_t sample, uint32_t rateHz = SAMPLE_RATE);

}  // namespace kelvarin::detect
