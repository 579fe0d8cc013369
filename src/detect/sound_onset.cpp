#include "detect/sound_onset.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvarin::detect {

namespace {

constexpr size_t F = ONSET_FRAME_SAMPLES;
// The background's level is that of the frame this far up the quiet end (in percent).
constexpr size_t BACKGROUND_PERCENTILE = 10;
// A sound stands clearly above the background when the cut's loudest frame is this
// many times the background's level (12 dB) ...
constexpr double CLEARLY_ABOVE = 4;
// ... and frames count as part of it from halfway between the two in decibels (but
// at least twice the background's level) on.
constexpr double AT_LEAST_ABOVE = 2;
// The level of digital silence, which would make every frame a sound: a fraction of
// one of the card's steps.
constexpr double LEAST_BACKGROUND = 0.5;

struct FrameLevel {
  double mean = 0;
  double level = 0;  // root mean square about the mean
};

FrameLevel levelOf(std::span<const uint8_t> frame) {
  double sum = 0;
  for (const uint8_t sample : frame) sum += sample;
  const double mean = sum / static_cast<double>(frame.size());
  double squares = 0;
  for (const uint8_t sample : frame) squares += (sample - mean) * (sample - mean);
  return {mean, std::sqrt(squares / static_cast<double>(frame.size()))};
}

}  // namespace

std::optional<size_t> soundOnset(std::span<const uint8_t> recording, size_t cutStart,
                                 size_t length) {
  const size_t frames = recording.size() / F;
  if (frames == 0 || length == 0 || cutStart >= frames * F) return std::nullopt;
  std::vector<FrameLevel> levels(frames);
  for (size_t i = 0; i < frames; ++i) levels[i] = levelOf(recording.subspan(i * F, F));

  std::vector<double> sorted(frames);
  std::transform(levels.begin(), levels.end(), sorted.begin(),
                 [](const FrameLevel& frame) { return frame.level; });
  const auto quiet =
      sorted.begin() + static_cast<std::ptrdiff_t>(frames * BACKGROUND_PERCENTILE / 100);
  std::nth_element(sorted.begin(), quiet, sorted.end());
  const double background = std::max(*quiet, LEAST_BACKGROUND);

  const size_t first = cutStart / F;
  const size_t last = std::min(frames, (cutStart + length + F - 1) / F);
  double loudest = 0;
  for (size_t i = first; i < last; ++i) loudest = std::max(loudest, levels[i].level);
  if (loudest < CLEARLY_ABOVE * background) return std::nullopt;
  const double threshold = std::max(AT_LEAST_ABOVE * background, std::sqrt(background * loudest));
  const auto loud = [&](size_t i) { return levels[i].level >= threshold; };

  // The sound of the cut's first loud frame, followed back across short pauses.
  size_t loudFrame = first;
  while (loudFrame < last && !loud(loudFrame)) ++loudFrame;
  if (loudFrame == last) return std::nullopt;
  size_t onsetFrame = loudFrame;
  for (size_t i = loudFrame, quietRun = 0; i-- > 0 && quietRun < ONSET_GAP_FRAMES;) {
    if (loud(i)) {
      onsetFrame = i;
      quietRun = 0;
    } else {
      ++quietRun;
    }
  }
  if (onsetFrame == 0) return 0;
  // Within its first frame, the first sample that leaves the quiet before it by as
  // much as the frames' threshold.
  const double quietMean = levels[onsetFrame - 1].mean;
  const size_t from = onsetFrame * F;
  for (size_t s = from; s < from + F; ++s) {
    if (std::abs(recording[s] - quietMean) >= threshold) return s;
  }
  return from;
}

}  // namespace kelvarin::detect
