#pragma once

#include <cstdint>

namespace kelvarin {

// One block and one pattern are both 3 seconds of 8-bit mono sound.
inline constexpr uint16_t SAMPLE_RATE = 6144;
inline constexpr uint16_t PATTERN_SAMPLES = 18432;
// One slope bit per sample, sixteen to a word.
inline constexpr uint16_t SLOPE_WORDS = PATTERN_SAMPLES / 16;
// A kernel run tries every start offset of the live stream once per block.
inline constexpr uint16_t OFFSETS_PER_BLOCK = PATTERN_SAMPLES;
// A pattern with this many 0 slope bits (or more) carries too little signal.
inline constexpr uint16_t ACCEPT_LIMIT = 13600;
// About 91.67 x 18,430: hi and lo of the score come out near 92 for a mean count.
inline constexpr uint32_t SCORE_SCALE = 1689400;

static_assert(SLOPE_WORDS == 1152);

}  // namespace kelvarin
