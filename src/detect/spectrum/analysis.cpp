/*
 * Turns samples at the analysis rate into band powers: a frame is windowed, transformed, and its
 * FFT bins are added up band by band. The band edges are worked out once and shared by all
 * analysers, while an analyser's FFT buffers are overwritten by each frame. framesOf does this for
 * a whole recording at once.
 */
#include "detect/spectrum/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvarin::detect::spectrum {

namespace {

double melOf(double hz) {
  return 2595 * std::log10(1 + hz / 700);
}

double hzOf(double mel) {
  return 700 * (std::pow(10, mel / 2595) - 1);
}

}  // namespace

const std::array<size_t, BAND_COUNT + 1>& bandBins() {
  static const std::array<size_t, BAND_COUNT + 1> bins = [] {
    std::array<size_t, BAND_COUNT + 1> edges{};
    const double low = melOf(LOWEST_BAND_HZ), high = melOf(HIGHEST_BAND_HZ);
    for (size_t b = 0; b <= BAND_COUNT; ++b) {
      const double hz = hzOf(low + (high - low) * static_cast<double>(b) / BAND_COUNT);
      // A bin is 16000 / 512 = 31.25 Hz wide, so 100 Hz falls on bin 3 (3.2 rounded) and 7600 Hz
      // on bin 243 (243.2 rounded).
      edges[b] = static_cast<size_t>(std::lround(hz * FRAME_SAMPLES / ANALYSIS_RATE_HZ));
      // The lowest bands are narrower than a bin: each gets one at least.
      if (b > 0) edges[b] = std::max(edges[b], edges[b - 1] + 1);
    }
    return edges;
  }();
  return bins;
}

FrameAnalyser::FrameAnalyser() : fft_(FRAME_SAMPLES) {
  for (size_t i = 0; i < FRAME_SAMPLES; ++i) {
    // Rises from 0 at the first sample to 1 at sample 256, so that the frame's cut edges don't
    // smear power across the bands.
    window_[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / FRAME_SAMPLES));
  }
}

BandPowers FrameAnalyser::analyse(std::span<const float> frame) {
  std::span<float> time = fft_.time();
  for (size_t i = 0; i < FRAME_SAMPLES; ++i) time[i] = frame[i] * window_[i];
  fft_.forward();
  const std::span<const std::complex<float>> spectrum = fft_.frequency();
  const auto& bins = bandBins();
  BandPowers powers{};
  for (size_t b = 0; b < BAND_COUNT; ++b) {
    float sum = 0;
    // std::norm is the squared magnitude, hence a power, with no root taken.
    for (size_t k = bins[b]; k < bins[b + 1]; ++k) sum += std::norm(spectrum[k]);
    powers[b] = sum;
  }
  return powers;
}

std::vector<BandPowers> framesOf(std::span<const float> samples) {
  std::vector<BandPowers> frames;
  if (samples.size() < FRAME_SAMPLES) return frames;
  FrameAnalyser analyser;
  // Samples after the last whole frame are left out: 1000 samples give four frames, at 0, 160, 320
  // and 480.
  for (size_t start = 0; start + FRAME_SAMPLES <= samples.size(); start += HOP_SAMPLES) {
    frames.push_back(analyser.analyse(samples.subspan(start, FRAME_SAMPLES)));
  }
  return frames;
}

}  // namespace kelvarin::detect::spectrum
