#include "host/audio/audio_file.hpp"

#include <algorithm>

#include "host/audio/sound_input.hpp"

namespace kelvarin {

namespace {

// Read a piece at a time, so that memory follows the samples that are there and
// never a length that a header claims.
constexpr size_t PIECE_SAMPLES = 1 << 16;

}  // namespace

std::vector<uint8_t> loadAudioFile(const std::filesystem::path& path, size_t maxFrames) {
  SoundInput input(path.string());
  std::vector<uint8_t> samples;
  while (samples.size() < maxFrames) {
    const size_t had = samples.size();
    samples.resize(had + std::min(PIECE_SAMPLES, maxFrames - had));
    const size_t got = input.read(std::span<uint8_t>(samples).subspan(had));
    samples.resize(had + got);
    if (got == 0) break;
  }
  if (samples.empty()) throw AudioFileError(input.description() + " holds no audio frames");
  samples.shrink_to_fit();
  return samples;
}

}  // namespace kelvarin
