/*
 * Decodes a sound file through libsndfile and mixes its channels down as it goes. The constructor
 * fixes the rate and channel count on which skip and read rely; both share one decode buffer and
 * the file's position.
 */
#include "common/mono_sound_file.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace kelvarin::tools {

MonoSoundFile::MonoSoundFile(const std::filesystem::path& file) {
  SF_INFO info{};
  sound_.reset(sf_open(file.c_str(), SFM_READ, &info));
  if (!sound_ || info.channels <= 0 || info.samplerate <= 0) {
    // After a failed open the handle is null, and libsndfile then gives the reason for that
    // failure.
    throw std::runtime_error(sf_strerror(sound_.get()));
  }
  rateHz_ = static_cast<uint32_t>(info.samplerate);
  channels_ = static_cast<size_t>(info.channels);
  frames_ = static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0));
}

bool MonoSoundFile::skip(uint64_t count) {
  const auto frames = static_cast<sf_count_t>(count);
  // The seek counts from the file's start but the reading below from the current position, so they
  // agree only before anything was read.
  if (frames == 0 || sf_seek(sound_.get(), frames, SEEK_SET) == frames) return true;
  constexpr sf_count_t PIECE = 1 << 16;
  interleaved_.resize(static_cast<size_t>(std::min(frames, PIECE)) * channels_);
  for (sf_count_t left = frames; left > 0;) {
    const sf_count_t got = sf_readf_float(sound_.get(), interleaved_.data(), std::min(left, PIECE));
    if (got <= 0) return false;
    left -= got;
  }
  return true;
}

size_t MonoSoundFile::read(std::span<float> mono) {
  interleaved_.resize(mono.size() * channels_);
  const sf_count_t got =
      sf_readf_float(sound_.get(), interleaved_.data(), static_cast<sf_count_t>(mono.size()));
  if (got <= 0) return 0;
  const auto channels = static_cast<std::ptrdiff_t>(channels_);
  for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
    const auto frame = interleaved_.begin() + static_cast<std::ptrdiff_t>(i) * channels;
    // A stereo frame of 0.5 and 0.1 becomes 0.3.
    mono[i] = std::accumulate(frame, frame + channels, 0.0f) / static_cast<float>(channels_);
  }
  return static_cast<size_t>(got);
}

}  // namespace kelvarin::tools
