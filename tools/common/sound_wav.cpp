/*
 * Fills one buffer, sized beforehand, with a 44-byte RIFF header and the samples after it; the
 * text and put helpers advance a shared position, so fields must be written in file order.
 */
#include "common/sound_wav.hpp"

#include <algorithm>
#include <cmath>

namespace kelvarin::tools {

std::vector<uint8_t> pcm16WavFile(std::span<const float> samples, uint32_t rateHz) {
  constexpr size_t HEADER_BYTES = 44;
  const auto dataBytes = static_cast<uint32_t>(2 * samples.size());
  std::vector<uint8_t> file(HEADER_BYTES + dataBytes);
  size_t at = 0;
  const auto text = [&](const char (&word)[5]) {
    for (size_t i = 0; i < 4; ++i) file[at++] = static_cast<uint8_t>(word[i]);
  };
  const auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at++] = static_cast<uint8_t>(value >> (8 * i));
  };
  text("RIFF");
  // The RIFF size leaves out its own tag and this field, 8 bytes of the 44.
  put(36 + dataBytes, 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rateHz, 4);
  put(2 * rateHz, 4);
  put(2, 2);
  put(16, 2);
  text("data");
  put(dataBytes, 4);
  for (const float sample : samples) {
    // Clamping first keeps the result within -32767..32767, so a sample of 1.5 becomes 32767
    // instead of wrapping.
    const auto value =
        static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    put(static_cast<uint16_t>(value), 2);
  }
  return file;
}

}  // namespace kelvarin::tools
