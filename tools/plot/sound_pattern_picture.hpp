#pragma once

// The picture of a pattern cut for the spectrum method: the recording's waveform and
// spectrogram at its own rate (up to the top of the bands the method compares), the
// stretch examined and in it the sound kept once its quiet start and end are cut
// away (the pattern's length), and the stretch itself, larger. A refused sound
// shows why: nothing but silence, its length against the least or the most a pattern
// may last, or the full-scale lines its samples are clipped at.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "detect/spectrum/pattern_sound.hpp"
#include "plot/drawing.hpp"

namespace kelvarin::plot {

struct SoundPatternPicture {
  std::string what;                    // the title: which stretch of which recording
  std::filesystem::path sourceFile;    // read again for its waveform and spectrogram
  uint32_t rateHz = 0;                 // the recording's
  size_t first = 0;                    // where the stretch examined begins in it
  std::span<const float> stretch;      // the stretch examined, mono
  detect::spectrum::SoundCheck check;  // of the stretch: its trim is in its samples
};

inline constexpr int SOUND_PATTERN_PICTURE_WIDTH = 1200;
int soundPatternPictureHeight();

// Where each part is drawn, for a reader of the picture.
struct SoundPatternBoxes {
  Box verdict;                   // the mark before the verdict: green taken, red refused
  Box wave, spectrum;            // the whole recording
  Box stretch, stretchSpectrum;  // the stretch examined
};
SoundPatternBoxes soundPatternBoxes();

void drawSoundPatternPicture(cairo_t* cr, const SoundPatternPicture& picture);

// Draws and writes it (picture_file.hpp).
void writeSoundPatternPicture(const std::filesystem::path& file,
                              const SoundPatternPicture& picture);

}  // namespace kelvarin::plot
