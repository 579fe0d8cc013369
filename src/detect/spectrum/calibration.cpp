/*
 * Measures how high a pattern scores on sound that is not its own. The test sound is synthesised
 * once and then shared; a pattern's first stage runs over it, the second stage scores the
 * candidates found, and the best score is the pattern's background. A change to the sound or to
 * either stage shifts these scores, and with them the values that detections are given.
 */
#include "detect/spectrum/calibration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "detect/spectrum/analysis.hpp"
#include "detect/spectrum/first_stage.hpp"
#include "detect/spectrum/second_stage.hpp"

namespace kelvarin::detect::spectrum {

namespace {

// Uniform in [0, 1) from the generator's bits alone, the same on every platform.
double uniform(std::mt19937& random) {
  // Keeps 27 of the 32 bits, so the largest result stays below 1. The standard fixes what mt19937
  // yields but not what its distributions make of it.
  return static_cast<double>(random() >> 5) / static_cast<double>(1u << 27);
}

// The background scores that matter lie well above the first stage's candidates':
// those far below need no fine search.
constexpr float CALIBRATION_WORTH = 0.3f;

}  // namespace

const std::vector<float>& calibrationSound() {
  static const std::vector<float> sound = [] {
    const auto length = static_cast<size_t>(CALIBRATION_SECONDS * ANALYSIS_RATE_HZ);
    std::vector<float> made(length, 0.0f);
    std::mt19937 random(20240501);
    // Ten notes a second: 150 Hz to 3 kHz, 50 to 600 ms, up to four partials, decaying.
    const auto notes = static_cast<size_t>(10 * CALIBRATION_SECONDS);
    for (size_t n = 0; n < notes; ++n) {
      // The draws below share one generator, so adding or reordering any of them changes the rest
      // of the sound and the scores measured on it.
      const double start = uniform(random) * CALIBRATION_SECONDS;
      // Even on a logarithmic scale: a draw of 0.5 gives 150 x sqrt(20), about 671 Hz.
      const double pitch = 150 * std::pow(20.0, uniform(random));
      const double seconds = 0.05 + 0.55 * uniform(random);
      const double decay = seconds * (0.2 + 0.8 * uniform(random));
      // The draw stays below 1, so the cast gives 0 to 3 and the note 1 to 4 partials.
      const int partials = 1 + static_cast<int>(uniform(random) * 4);
      const double level = 0.05 + 0.1 * uniform(random);
      const auto first = static_cast<size_t>(start * ANALYSIS_RATE_HZ);
      for (size_t i = 0; i < static_cast<size_t>(seconds * ANALYSIS_RATE_HZ) && first + i < length;
           ++i) {
        const double t = static_cast<double>(i) / ANALYSIS_RATE_HZ;
        double value = 0;
        for (int h = 1; h <= partials; ++h) {
          // Partials near or above half the analysis rate (8000 Hz) would fold back as false lower
          // tones.
          if (pitch * h < 7500) value += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
        }
        // Ramps of 5 ms at both ends keep a note from starting or stopping with a click, which
        // would spread over the bands.
        const double edge = std::min(1.0, std::min(t, seconds - t) / 0.005);
        made[first + i] += static_cast<float>(level * value * std::exp(-t / decay) * edge);
      }
    }
    // Pink noise beneath (the sum of octave-spaced held random values), 30 dB down.
    double held[12] = {};
    for (size_t i = 0; i < length; ++i) {
      double sum = 0;
      for (size_t octave = 0; octave < 12; ++octave) {
        // Octave 0 draws anew at each sample, octave 11 every 2048 samples. At sample 0 all twelve
        // draw.
        if (i % (size_t{1} << octave) == 0) held[octave] = uniform(random) * 2 - 1;
        sum += held[octave];
      }
      made[i] += static_cast<float>(0.003 * sum);
    }
    return made;
  }();
  return sound;
}

std::vector<float> secondStageScores(const PatternSound& sound, std::span<const float> stream) {
  FirstStage first({&sound.bank});
  SecondStage second;
  // Room for the whole stream, because candidates are verified only after the last frame has been
  // added.
  SampleHistory history(stream.size() + 1);
  history.append(stream);
  FrameAnalyser analyser;
  std::vector<Candidate> candidates;
  for (size_t at = 0; at + FRAME_SAMPLES <= stream.size(); at += HOP_SAMPLES) {
    first.addFrame(analyser.analyse(stream.subspan(at, FRAME_SAMPLES)), candidates);
  }
  first.finish(candidates);
  std::vector<float> scores;
  for (const Candidate& candidate : candidates) {
    const double speed = sound.bank.templates[candidate.templ].speed;
    scores.push_back(second
                         .verify(sound, candidate.frame * static_cast<int64_t>(HOP_SAMPLES), speed,
                                 history, candidate.background, CALIBRATION_WORTH)
                         .score);
  }
  return scores;
}

float backgroundScoreOf(const PatternSound& sound) {
  const std::vector<float> scores = secondStageScores(sound, calibrationSound());
  // A pattern without candidates in the sound gets a background of 0.
  float best = 0;
  for (const float score : scores) best = std::max(best, score);
  return best;
}

}  // namespace kelvarin::detect::spectrum
