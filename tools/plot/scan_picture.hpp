#pragma once

// The picture of a scan: one panel per pattern with its values over the recording,
// its threshold as a line and a mark where each occurrence starts, over a time axis
// in h:mm:ss. Each column of pixels shows the lowest and highest value of its time,
// so a single block stands out in a day's recording.

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plot/drawing.hpp"
#include "plot/value_timeline.hpp"

namespace kelvarin::plot {

struct ScanPicturePattern {
  std::string name;
  uint16_t threshold = 0;
};

// What the timeline's series hold, for P patterns.
enum class ScanValues {
  // Series p: pattern p's value of each block, held across the block.
  blocks,
  // Series p: the value of each candidate of pattern p that the second stage checked, at
  // its start (instants); series P + p: its first-stage score, 0 .. 1 times 100, held
  // for each 10 ms frame. The values are drawn as dots over the scores' pale band.
  spectrum,
};

struct ScanPicture {
  std::string recordingName;                 // as the messages name it
  std::vector<ScanPicturePattern> patterns;  // the timeline's series, in order
  const ValueTimeline* timeline = nullptr;
  int64_t samples = 0;  // the recording's length, at 6144 Hz
  ScanValues values = ScanValues::blocks;
};

inline constexpr int SCAN_PICTURE_WIDTH = 1200;

// Where each pattern's values are drawn (the values' boxes, the time axis under the
// last one), for a picture of this many patterns.
std::vector<Box> scanPanels(size_t patternCount);
int scanPictureHeight(size_t patternCount);

// The values' scale: 0 at the box's bottom row, this at its top row (100, or more
// when a value is higher).
uint16_t scanValueTop(const ValueTimeline& timeline);

void drawScanPicture(cairo_t* cr, const ScanPicture& picture);

// Draws and writes it (picture_file.hpp).
void writeScanPicture(const std::filesystem::path& file, const ScanPicture& picture);

}  // namespace kelvarin::plot
