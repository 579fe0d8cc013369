#include "plot/waveform.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/mono_sound_file.hpp"

namespace kelvarin::plot {

Waveform fileWaveform(const std::filesystem::path& file, size_t columns) {
  std::optional<tools::MonoSoundFile> sound;
  try {
    sound.emplace(file);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot read '" + file.string() +
                             "' for its waveform: " + error.what());
  }
  Waveform waveform{sound->rateHz(), sound->frames(), std::vector<float>(columns, 1.0f),
                    std::vector<float>(columns, -1.0f)};
  const uint64_t frames = std::max<uint64_t>(waveform.frames, 1);
  std::vector<float> mono(1 << 14);
  uint64_t at = 0;
  while (const size_t got = sound->read(mono)) {
    for (size_t i = 0; i < got; ++i, ++at) {
      const auto column = std::min<size_t>(columns - 1, at * columns / frames);
      waveform.low[column] = std::min(waveform.low[column], mono[i]);
      waveform.high[column] = std::max(waveform.high[column], mono[i]);
    }
  }
  return waveform;
}

}  // namespace kelvarin::plot
