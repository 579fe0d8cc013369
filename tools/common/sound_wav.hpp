#pragma once

// A sound as a WAV file of 16-bit PCM mono at its own rate: the spectrum method's
// patterns as kelvarin-pattern cuts them, and the matches kelvarin-listen saves.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvarin::tools {

// Samples of -1..1 (clipped beyond), rounded to 16 bits.
std::vector<uint8_t> pcm16WavFile(std::span<const float> samples, uint32_t rateHz);

}  // namespace kelvarin::tools
