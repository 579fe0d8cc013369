#include "host/audio/audio_file.hpp"

#include <algorithm>

#include "host/audio/sound_input.hpp"

namespace kelvarin {

namespace {

// Read a piece at a time, so that memory follows the samples that are there and
// never a length that a header claims.
constexpr size_t PIECE_SAMPLES = 1 << 16;

LoadedAudio loadUpTo(const std::filesystem::path& path, size_t maxFrames) {
  SoundInput input(path.string());
  LoadedAudio loaded;
  std::vector<uint8_t>& samples = loaded.samples;
  while (samples.size() < maxFrames) {
    const size_t had = samples.size();
    samples.resize(had + std::min(PIECE_SAMPLES, maxFrames - had));
    const size_t got = input.read(std::span<uint8_t>(samples).subspan(had));
    samples.resize(had + got);
    if (got == 0) break;
  }
  if (samples.empty()) throw AudioFileError(input.description() + " holds no audio frames");
  samples.shrink_to_fit();
  loaded.endedShort = input.endedShort();
  return loaded;
}

}  // namespace

std::vector<uint8_t> loadAudioFile(const std::filesystem::path& path, size_t maxFrames) {
  LoadedAudio loaded = loadUpTo(path, maxFrames);
  if (loaded.endedShort) throw AudioFileError(*loaded.endedShort);
  return std::move(loaded.samples);
}

LoadedAudio loadAudioFileAsFarAsItGoes(const std::filesystem::path& path) {
  return loadUpTo(path, ALL_FRAMES);
}

}  // namespace kelvarin
