#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvarin {

// A file that cannot be used as sound; what() names the file and the reason.
class AudioFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t ALL_FRAMES = std::numeric_limits<size_t>::max();

// Any file the audio-file library reads, as the card would record it: unsigned
// 8-bit mono samples at 6144 Hz (channels mixed to mono, resampled, rounded and
// clipped to 0..255). A file that already is 6144 Hz unsigned 8-bit mono PCM WAV
// comes back byte for byte. At most maxFrames samples are returned (so the first
// 3 seconds can be read without decoding the rest). Memory follows the samples
// the file holds, never the length its header claims. Throws AudioFileError when
// the file cannot be read, holds no audio frames, or ends before the frames its
// header announces. SoundInput reads a recording in pieces instead.
std::vector<uint8_t> loadAudioFile(const std::filesystem::path& path,
                                   size_t maxFrames = ALL_FRAMES);

// A whole file as loadAudioFile reads it, but one that ends before the frames its
// header announces is read as far as it goes, and `endedShort` says so in one line.
struct LoadedAudio {
  std::vector<uint8_t> samples;
  std::optional<std::string> endedShort;
};
LoadedAudio loadAudioFileAsFarAsItGoes(const std::filesystem::path& path);

}  // namespace kelvarin
