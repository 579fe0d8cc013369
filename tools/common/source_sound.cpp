/*
 * Keeps a pattern's sound as floats at its source's rate, from card samples or from a stretch of
 * its file read again, and turns it back into card samples at a chosen gain.
 */
#include "common/source_sound.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "common/mono_sound_file.hpp"
#include "host/audio/card_conversion.hpp"
#include "host/audio/sound_input.hpp"

namespace kelvarin::tools {

namespace {

// Frames of a file at rateHz that hold the span of `samples` card samples.
uint64_t framesFor(uint64_t samples, uint32_t rateHz) {
  // Rounded up, so a partly covered frame is included: 100 card samples at 16000 Hz span 260.4
  // frames and give 261.
  return (samples * rateHz + SAMPLE_RATE - 1) / SAMPLE_RATE;
}

}  // namespace

SourceSound sourceOfCardSamples(std::span<const uint8_t> samples) {
  SourceSound source;
  source.mono.reserve(samples.size());
  for (const uint8_t sample : samples) source.mono.push_back((sample - 128.0f) / 128.0f);
  return source;
}

std::optional<SourceSound> readSourceStretch(const std::filesystem::path& file,
                                             uint64_t firstSample, size_t count) {
  std::error_code error;
  if (file == STANDARD_INPUT || !std::filesystem::is_regular_file(file, error)) {
    return std::nullopt;
  }
  std::optional<MonoSoundFile> sound;
  try {
    sound.emplace(file);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  const uint32_t rateHz = sound->rateHz();
  // The start rounds down, so the stretch never begins late: card sample 100 at 16000 Hz is frame
  // 260.
  if (!sound->skip(firstSample * rateHz / SAMPLE_RATE)) return std::nullopt;
  SourceSound source{rateHz, std::vector<float>(framesFor(count, rateHz))};
  const size_t got = sound->read(source.mono);
  if (got == 0) return std::nullopt;
  // A file that ends within the stretch gives a shorter sound, not one padded with silence.
  source.mono.resize(got);
  return source;
}

std::vector<uint8_t> cardSamplesAtGain(const SourceSound& source, double gain, size_t count) {
  // Scaling about the mean leaves a constant offset as it is: with mean 0.1 and gain 3, a sample
  // of 0.2 becomes 0.4, not 0.6.
  const double mean = source.mono.empty()
                          ? 0.0
                          : std::accumulate(source.mono.begin(), source.mono.end(), 0.0) /
                                static_cast<double>(source.mono.size());
  std::vector<float> louder(source.mono.size());
  std::transform(source.mono.begin(), source.mono.end(), louder.begin(),
                 [&](float sample) { return static_cast<float>(mean + (sample - mean) * gain); });
  CardConverter converter(source.rateHz, 1, "the pattern's sound");
  std::vector<uint8_t> samples;
  converter.convert(louder, samples);
  converter.finish(samples);
  samples.resize(count, 128);
  return samples;
}

}  // namespace kelvarin::tools
