#pragma once

// What the spectrum method looks at: sound at 16 kHz, in frames of 32 ms every 10 ms,
// each reduced to the power in 32 bands spaced as the ear spaces pitch (mel), from
// 100 Hz to 7.6 kHz.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/spectrum/fft.hpp"

namespace kelvarin::detect::spectrum {

inline constexpr uint32_t ANALYSIS_RATE_HZ = 16000;
inline constexpr size_t FRAME_SAMPLES = 512;
inline constexpr size_t HOP_SAMPLES = 160;
inline constexpr size_t BAND_COUNT = 32;
// The bands' lowest and highest edges.
inline constexpr double LOWEST_BAND_HZ = 100;
inline constexpr double HIGHEST_BAND_HZ = 7600;

using BandPowers = std::array<float, BAND_COUNT>;

// The FFT bins each band adds up: band b takes bins firstBin[b] .. firstBin[b + 1] - 1.
const std::array<size_t, BAND_COUNT + 1>& bandBins();

// Band powers of frames, one FrameAnalyser per thread.
class FrameAnalyser {
 public:
  FrameAnalyser();
  // The frame that starts at frame[0]: FRAME_SAMPLES samples, Hann-windowed.
  BandPowers analyse(std::span<const float> frame);

 private:
  RealFft fft_;
  std::array<float, FRAME_SAMPLES> window_{};
};

// The band powers of every whole frame of `samples` (frame i starts at i x HOP_SAMPLES).
std::vector<BandPowers> framesOf(std::span<const float> samples);

}  // namespace kelvarin::detect::spectrum
