#pragma once

// A sound's waveform for a picture: the lowest and highest sample in each column of
// time, read from a file at its own rate as it streams past, so that an hour costs
// what a second does.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kelvarin::plot {

struct Waveform {
  uint32_t rateHz = 0;
  uint64_t frames = 0;  // as the header gives them
  // Per column, -1 .. 1 full scale; low > high in a column that holds no sample.
  std::vector<float> low, high;
};

// The file at its own rate, channels mixed to one, `columns` columns over the length
// its header gives (samples past it count in the last). Throws std::runtime_error
// when the file cannot be read.
Waveform fileWaveform(const std::filesystem::path& file, size_t columns);

}  // namespace kelvarin::plot
