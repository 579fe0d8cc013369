#pragma once

// The picture of a pattern cut from a recording: the recording's waveform as the
// card records it, its spectrogram at its own rate (with the 3,072 Hz that 6144 Hz
// keeps), the rising samples that 3 s from each start hold against the count the
// comparison needs, and the 3 s taken with their rising samples. The cut window is
// marked in each. A refused pattern shows why: its count under the line, or its
// sound above 3,072 Hz.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "plot/drawing.hpp"

namespace kelvarin::plot {

struct PatternPicture {
  std::string what;                    // the title: which 3 s of which recording
  std::filesystem::path sourceFile;    // read again at its own rate for the spectrogram
  std::span<const uint8_t> recording;  // the source as the card records it (6144 Hz)
  std::optional<size_t> windowStart;   // the 3 s taken or proposed; none for a short source
};

inline constexpr int PATTERN_PICTURE_WIDTH = 1200;
int patternPictureHeight();
// Where the rises from each start are drawn: 0 at the box's bottom row, 18,432 at its top.
Box patternRisesBox();

// Draws and writes it (picture_file.hpp).
void writePatternPicture(const std::filesystem::path& file, const PatternPicture& picture);

}  // namespace kelvarin::plot
