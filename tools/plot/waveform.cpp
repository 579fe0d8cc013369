/*
 * Reduces a recording, read in blocks, to the lowest and highest sample of each picture column,
 * starting from low 1 and high -1 so that an unfilled column stays recognisable.
 */
#include "plot/waveform.hpp"

#include <algorithm>

#include "plot/spectrogram.hpp"

namespace kelvarin::plot {

Waveform fileWaveform(const std::filesystem::path& file, size_t columns) {
  tools::MonoSoundFile sound = soundForPicture(file, "its waveform");
  Waveform waveform{sound.rateHz(), sound.frames(), std::vector<float>(columns, 1.0f),
                    std::vector<float>(columns, -1.0f)};
  // Keeps a header length of 0 from becoming a divisor.
  const uint64_t frames = std::max<uint64_t>(waveform.frames, 1);
  std::vector<float> mono(1 << 14);
  uint64_t at = 0;
  while (const size_t got = sound.read(mono)) {
    for (size_t i = 0; i < got; ++i, ++at) {
      // With 1000 frames in 200 columns, sample 7 falls in column 1.
      const auto column = std::min<size_t>(columns - 1, at * columns / frames);
      waveform.low[column] = std::min(waveform.low[column], mono[i]);
      waveform.high[column] = std::max(waveform.high[column], mono[i]);
    }
  }
  return waveform;
}

}  // namespace kelvarin::plot
