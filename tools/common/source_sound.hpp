#pragma once

// A pattern's sound as it was before conversion to the card's samples, for saying
// why a comparison refuses it: what the conversion to 6144 Hz took away, and what
// the same sound louder would give.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/constants.hpp"

namespace kelvarin::tools {

// Mono sound at its own rate, -1..1 full scale.
struct SourceSound {
  uint32_t rateHz = SAMPLE_RATE;
  std::vector<float> mono;
};

// Card samples (unsigned 8-bit, 128 the middle) as a source of the card's own rate.
SourceSound sourceOfCardSamples(std::span<const uint8_t> samples);

// The stretch of a sound file that conversion makes into card samples firstSample ..
// firstSample + count - 1, its channels averaged, at the file's own rate. Nothing for
// standard input or anything the audio-file library cannot read again (the caller has
// its card samples and can go on with those).
std::optional<SourceSound> readSourceStretch(const std::filesystem::path& file,
                                             uint64_t firstSample, size_t count);

// The sound converted as the scanner converts it, after multiplying it by `gain` about
// its mean: exactly `count` card samples (the last ones 128 where the resampler gives
// fewer).
std::vector<uint8_t> cardSamplesAtGain(const SourceSound& source, double gain, size_t count);

}  // namespace kelvarin::tools
