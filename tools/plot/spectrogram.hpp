#pragma once

// A sound's spectrogram at its own rate, before it is converted to the card's 6144 Hz,
// so that a picture can show what the conversion leaves out (all above 3,072 Hz).
// One column of power spectra per column of the picture, each the mean of up to
// MAX_FRAMES_PER_COLUMN Hann-windowed frames within the column's time (a frame
// centred on it when the column is shorter than a frame), read as the file streams
// past: memory follows the columns, not the file's length.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/mono_sound_file.hpp"

namespace kelvarin::plot {

struct Spectrogram {
  uint32_t rateHz = 0;
  size_t frameLength = 0;  // samples per frame; frameLength / 2 + 1 bins from 0 to rateHz / 2
  size_t columns = 0;
  // columns x bins, column by column: power in dB against a full-scale sine; columns
  // beyond the sound's end hold nothing (NO_POWER).
  std::vector<float> decibels;

  static constexpr float NO_POWER = -1000;
  size_t bins() const { return frameLength / 2 + 1; }
  double binHz(size_t bin) const { return static_cast<double>(bin) * rateHz / frameLength; }
  float at(size_t column, size_t bin) const { return decibels[column * bins() + bin]; }
};

inline constexpr size_t MAX_FRAMES_PER_COLUMN = 4;

// Frames of about 32 ms: a power of two of samples.
size_t spectrogramFrameLength(uint32_t rateHz);

// Mono samples at rateHz (from -1 to 1), `columns` columns over their length.
Spectrogram spectrogramOf(std::span<const float> samples, uint32_t rateHz, size_t columns);

// The sound file read for a picture of `what` ("its spectrogram"). Throws
// std::runtime_error, naming the file and what it was read for, when it cannot be read.
tools::MonoSoundFile soundForPicture(const std::filesystem::path& file, const std::string& what);

// The sound file at its own rate, channels mixed to one, `columns` columns over the
// length its header gives. Throws std::runtime_error when the file cannot be read.
Spectrogram fileSpectrogram(const std::filesystem::path& file, size_t columns);

}  // namespace kelvarin::plot
