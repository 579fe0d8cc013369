#pragma once

// Sounds for the spectrum method's tests: a "doorbell" of struck notes, look-alikes
// of it (the same notes in another order), and noise of fixed seeds to hide them in.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "detect/spectrum/resampling.hpp"

namespace kelvarin::detect::spectrum {

// Notes (Hz) struck 0.3 s apart, each ringing 0.5 s with two partials and a short
// high strike, played `speed` times as fast (higher and shorter). The same sound at
// every rate: it is made from its formula, not resampled.
inline std::vector<float> struckNotes(const std::vector<double>& notes, uint32_t rateHz,
                                      double speed = 1) {
  const double step = 0.3 / speed, ring = 0.5 / speed;
  const auto length =
      static_cast<size_t>((step * static_cast<double>(notes.size() - 1) + ring) * rateHz);
  std::vector<float> sound(length, 0.0f);
  for (size_t n = 0; n < notes.size(); ++n) {
    const double at = step * static_cast<double>(n);
    for (size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) / rateHz - at;
      if (t < 0 || t >= ring) continue;
      const double f = notes[n] * speed, scaled = t * speed;
      const double value =
          0.5 * std::sin(2 * std::numbers::pi * f * t) +
          0.25 * std::sin(2 * std::numbers::pi * 2.76 * f * t) +
          0.3 * std::sin(2 * std::numbers::pi * 3100 * speed * t) * std::exp(-scaled / 0.01);
      sound[i] += static_cast<float>(value * std::exp(-scaled / 0.15));
    }
  }
  return sound;
}

inline const std::vector<double> DOORBELL{659.3, 523.3, 784.0};

inline std::vector<float> whiteNoise(size_t count, float rms, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, rms);
  std::vector<float> noise(count);
  for (float& sample : noise) sample = normal(random);
  return noise;
}

// `sound` added at `gain` into `recording` from sample `at`.
inline void plant(std::vector<float>& recording, std::span<const float> sound, size_t at,
                  float gain) {
  for (size_t i = 0; i < sound.size() && at + i < recording.size(); ++i)
    recording[at + i] += gain * sound[i];
}

inline float rmsOf(std::span<const float> samples) {
  double sum = 0;
  for (const float s : samples) sum += double{s} * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

}  // namespace kelvarin::detect::spectrum
