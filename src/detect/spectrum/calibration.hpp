#pragma once

// A pattern's own background: the best second-stage score it reaches on a stretch of
// made-up sound that holds none of it (notes of random pitch and length, as in music
// and speech, over pink noise, from a fixed seed). A short plain tone meets its like
// there and scores high; a long rich sound does not. Values are measured from this
// level up (valueOf), so one threshold means the same for every pattern.

#include <span>
#include <vector>

#include "detect/spectrum/pattern_sound.hpp"

namespace kelvarin::detect::spectrum {

inline constexpr double CALIBRATION_SECONDS = 30;

// The made-up sound, at the analysis rate.
const std::vector<float>& calibrationSound();

// The second stage's verdicts on every first-stage candidate of `sound` in `stream`
// (analysis rate), as a detector makes them; for the calibration and its tests.
std::vector<float> secondStageScores(const PatternSound& sound, std::span<const float> stream);

float backgroundScoreOf(const PatternSound& sound);

}  // namespace kelvarin::detect::spectrum
