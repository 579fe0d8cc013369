#include "common/source_sound.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>

#include "host/audio/card_conversion.hpp"
#include "host/audio/sound_input.hpp"

namespace kelvarin::tools {

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

// Frames of a file at rateHz that hold the span of `samples` card samples.
sf_count_t framesFor(uint64_t samples, uint32_t rateHz) {
  return static_cast<sf_count_t>((samples * rateHz + SAMPLE_RATE - 1) / SAMPLE_RATE);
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
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, SndfileCloser> sound(sf_open(file.c_str(), SFM_READ, &info));
  if (!sound || info.channels <= 0 || info.samplerate <= 0) return std::nullopt;
  const auto rateHz = static_cast<uint32_t>(info.samplerate);
  const auto channels = static_cast<size_t>(info.channels);
  const auto skip = static_cast<sf_count_t>(firstSample * rateHz / SAMPLE_RATE);
  std::vector<float> frames;
  if (skip > 0 && sf_seek(sound.get(), skip, SEEK_SET) != skip) {
    // A decoder that cannot seek: read up to the stretch instead.
    frames.resize(static_cast<size_t>(std::min<sf_count_t>(skip, 1 << 16)) * channels);
    for (sf_count_t left = skip; left > 0;) {
      const sf_count_t got =
          sf_readf_float(sound.get(), frames.data(), std::min<sf_count_t>(left, 1 << 16));
      if (got <= 0) return std::nullopt;
      left -= got;
    }
  }
  const sf_count_t wanted = framesFor(count, rateHz);
  frames.assign(static_cast<size_t>(wanted) * channels, 0.0f);
  const sf_count_t got = sf_readf_float(sound.get(), frames.data(), wanted);
  if (got <= 0) return std::nullopt;
  SourceSound source{rateHz, std::vector<float>(static_cast<size_t>(got))};
  for (size_t i = 0; i < source.mono.size(); ++i) {
    const auto frame = frames.begin() + static_cast<std::ptrdiff_t>(i * channels);
    source.mono[i] = std::accumulate(frame, frame + static_cast<std::ptrdiff_t>(channels), 0.0f) /
                     static_cast<float>(channels);
  }
  return source;
}

std::vector<uint8_t> cardSamplesAtGain(const SourceSound& source, double gain, size_t count) {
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
