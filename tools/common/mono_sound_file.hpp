#pragma once

// A sound file read at its own rate, its channels averaged to one, in pieces: what
// the tools read where the conversion to the card's samples would hide what they
// show (a refused pattern's sound, a spectrogram).

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace kelvarin::tools {

class MonoSoundFile {
 public:
  // Throws std::runtime_error with the audio-file library's reason when the file
  // cannot be read as sound.
  explicit MonoSoundFile(const std::filesystem::path& file);

  uint32_t rateHz() const { return rateHz_; }
  // The frames its header announces (a header can lie).
  uint64_t frames() const { return frames_; }

  // Past the first `count` frames: a seek, or where the decoder cannot seek, a read.
  // False when the file ends first.
  bool skip(uint64_t count);
  // The next frames, up to mono.size(), -1..1 full scale; fewer only at the end, 0
  // when it is over.
  size_t read(std::span<float> mono);

 private:
  struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  std::unique_ptr<SNDFILE, Closer> sound_;
  uint32_t rateHz_ = 0;
  size_t channels_ = 0;
  uint64_t frames_ = 0;
  std::vector<float> interleaved_;
};

}  // namespace kelvarin::tools
