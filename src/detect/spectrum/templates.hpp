#pragma once

// The first stage's view of a pattern: its band features, as the sound played at a few
// speeds around its own (a small bank of warped templates), so a sound that comes 2 %
// faster or slower, and so 2 % higher or lower, still lines up frame for frame.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "detect/spectrum/analysis.hpp"

namespace kelvarin::detect::spectrum {

inline constexpr double MOST_SPEED_CHANGE = 0.02;
// Band power below the loudest of a pattern by this factor (50 dB) counts as its floor.
inline constexpr float PATTERN_FLOOR = 1e-5f;
// The least power a band is taken to have (digital silence).
inline constexpr float ABSOLUTE_FLOOR = 1e-10f;

struct Template {
  double speed = 1;   // the pattern played this many times as fast
  size_t frames = 0;  // its length in frames
  // Features per band, band after band (frames each), less each band's mean over the
  // template: a band's level, and so the sound's, drops out of the comparison.
  std::vector<float> centred;
  // How much each band varies (a_b, the norm of its centred features), and the share
  // of each in their sum: the bands a pattern has nothing in count for nothing.
  std::array<float, BAND_COUNT> bandNorms{};
  float normSum = 0;
};

struct TemplateBank {
  std::vector<Template> templates;  // by speed, slowest first
  double speedStep = 0;             // between neighbours; 0 for a bank of one
  size_t longestFrames() const;
};

// The bank for a sound at the analysis rate (not pre-emphasised). Neighbouring speeds
// drift apart by at most 2 frames over the sound, so a long sound has more templates.
TemplateBank makeTemplates(std::span<const float> sound);

// The logarithm of a band power with a floor beneath it.
inline float featureOf(float power, float floor) {
  return std::log(power > floor ? power : floor);
}

}  // namespace kelvarin::detect::spectrum
