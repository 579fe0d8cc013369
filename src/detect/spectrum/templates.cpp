#include "detect/spectrum/templates.hpp"

#include <algorithm>
#include <cmath>

#include "detect/spectrum/resampling.hpp"

namespace kelvarin::detect::spectrum {

namespace {

// Neighbouring templates lie this many frames apart at the sound's end, at most.
constexpr double DRIFT_FRAMES = 2;

Template templateOf(std::span<const float> sound, double speed) {
  const std::vector<float> sped =
      speed == 1 ? std::vector<float>(sound.begin(), sound.end()) : played(sound, speed);
  // Frames that lie wholly inside the sound (a pattern is 0.1 s at least, 5 frames).
  std::vector<float> padded = sped;
  padded.resize(std::max(padded.size(), FRAME_SAMPLES), 0.0f);
  const std::vector<BandPowers> frames = framesOf(padded);
  Template made;
  made.speed = speed;
  made.frames = frames.size();
  float loudest = 0;
  for (const BandPowers& powers : frames) {
    for (const float power : powers) loudest = std::max(loudest, power);
  }
  const float floor = std::max(loudest * PATTERN_FLOOR, ABSOLUTE_FLOOR);
  made.centred.resize(BAND_COUNT * made.frames);
  for (size_t b = 0; b < BAND_COUNT; ++b) {
    float* band = made.centred.data() + b * made.frames;
    double sum = 0;
    for (size_t t = 0; t < made.frames; ++t) {
      band[t] = featureOf(frames[t][b], floor);
      sum += band[t];
    }
    const auto mean = static_cast<float>(sum / static_cast<double>(made.frames));
    double squares = 0;
    for (size_t t = 0; t < made.frames; ++t) {
      band[t] -= mean;
      squares += double{band[t]} * band[t];
    }
    made.bandNorms[b] = static_cast<float>(std::sqrt(squares));
    made.normSum += made.bandNorms[b];
  }
  return made;
}

}  // namespace

size_t TemplateBank::longestFrames() const {
  size_t longest = 0;
  for (const Template& t : templates) longest = std::max(longest, t.frames);
  return longest;
}

TemplateBank makeTemplates(std::span<const float> sound) {
  const double drift = MOST_SPEED_CHANGE * static_cast<double>(sound.size()) / HOP_SAMPLES;
  const auto steps = static_cast<int>(std::ceil(drift / DRIFT_FRAMES - 1e-9));
  TemplateBank bank;
  bank.speedStep = steps > 0 ? MOST_SPEED_CHANGE / steps : 0;
  for (int k = -steps; k <= steps; ++k) {
    bank.templates.push_back(templateOf(sound, 1 + k * bank.speedStep));
  }
  return bank;
}

}  // namespace kelvarin::detect::spectrum
