/*
 * Turns raw audio into a pattern ready for detection, or into a refusal in words.
 * preparePatternSound drives it: the channels are mixed to one, checkSound finds the loud part and
 * judges it at the source's rate, and that part alone is resampled and handed to the template,
 * oversampling and second-stage steps. The trim counts source samples throughout, so it pairs with
 * sourceRateHz and not with the analysis rate of the waveforms.
 */
#include "detect/spectrum/pattern_sound.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "detect/spectrum/analysis.hpp"
#include "detect/spectrum/calibration.hpp"
#include "detect/spectrum/resampling.hpp"
#include "detect/spectrum/second_stage.hpp"

namespace kelvarin::detect::spectrum {

namespace {

// Digital silence, or a sound 90 dB below full scale, is no sound.
constexpr float QUIETEST_PEAK = 3.2e-5f;
// A sound this much of whose loud part sits at its peak, near full scale, was clipped
// throughout: its shape is gone.
constexpr float CLIPPED_SHARE = 0.25f;
constexpr float NEAR_FULL_SCALE = 0.9f;

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 1 ? "%.3f s" : "%.1f s", seconds);
  return text;
}

}  // namespace

std::vector<float> mixedToMono(std::span<const float> interleaved, unsigned channels) {
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  // The division drops an incomplete last frame: 7 samples in 2 channels give 3 mono samples.
  std::vector<float> mono(interleaved.size() / channels);
  for (size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (unsigned c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
    mono[i] = sum / static_cast<float>(channels);
  }
  return mono;
}

SoundCheck checkSound(std::span<const float> mono, uint32_t rateHz) {
  SoundCheck check;
  float peak = 0;
  for (const float sample : mono) peak = std::max(peak, std::abs(sample));
  if (!(peak >= QUIETEST_PEAK)) {  // also a sound of NaNs
    check.refusal = "is silent";
    check.reason = SoundRefusal::silent;
    return check;
  }
  // 50 dB is a factor of 10^-2.5, about 0.00316: with a peak of 0.5, ends at or below 0.00158 are
  // cut.
  const float quiet = peak * static_cast<float>(std::pow(10.0, -TRIM_BELOW_PEAK_DB / 20));
  // The peak test above has turned away an empty sound, so size() - 1 cannot wrap. A finite peak
  // lies above the quiet level, so both loops stop there at the latest and need no bounds test.
  size_t first = 0, last = mono.size() - 1;
  while (std::abs(mono[first]) <= quiet) ++first;
  while (std::abs(mono[last]) <= quiet) --last;
  check.trim = {first, last - first + 1};
  const double seconds = static_cast<double>(check.trim.count) / rateHz;
  if (seconds < SHORTEST_PATTERN_SECONDS) {
    check.reason = SoundRefusal::tooShort;
    check.refusal = "lasts only " + secondsText(seconds) +
                    " once its quiet start and end are cut away; a pattern needs " +
                    secondsText(SHORTEST_PATTERN_SECONDS) + " at least";
    return check;
  }
  // Half a sample of slack absorbs rounding: at 48000 Hz, 480000 samples pass and 480001 do not.
  if (seconds > LONGEST_PATTERN_SECONDS + 0.5 / rateHz) {
    check.reason = SoundRefusal::tooLong;
    check.refusal = "lasts " + secondsText(seconds) +
                    " once its quiet start and end are cut away; a pattern may last " +
                    secondsText(LONGEST_PATTERN_SECONDS) +
                    " at most (kelvarin-pattern --at and --length cut a part)";
    return check;
  }
  if (peak >= NEAR_FULL_SCALE) {
    size_t atPeak = 0;
    // Counts the samples within 0.1 % of the peak: 1000 of 4000 are a share of 0.25, just enough
    // to refuse.
    for (size_t i = first; i <= last; ++i) atPeak += std::abs(mono[i]) >= peak * 0.999f;
    const float share = static_cast<float>(atPeak) / static_cast<float>(check.trim.count);
    if (share >= CLIPPED_SHARE) {
      check.reason = SoundRefusal::clipped;
      check.refusal = "is clipped throughout: " + std::to_string(std::lround(100 * share)) +
                      " % of its samples are at full scale, so its shape is lost";
    }
  }
  return check;
}

double PatternSound::seconds() const {
  return static_cast<double>(trim.count) / sourceRateHz;
}

std::shared_ptr<const PatternSound> preparePatternSound(std::span<const float> interleaved,
                                                        unsigned channels, uint32_t rateHz) {
  const std::vector<float> mono = mixedToMono(interleaved, channels);
  const SoundCheck check = checkSound(mono, rateHz);
  if (check.refusal) throw PatternRefused(*check.refusal);
  auto sound = std::make_shared<PatternSound>();
  sound->sourceRateHz = rateHz;
  sound->trim = check.trim;
  const std::vector<float> analysis = toAnalysisRate(
      std::span<const float>(mono).subspan(check.trim.first, check.trim.count), rateHz);
  sound->bank = makeTemplates(analysis);
  sound->waveform = analysis;
  sound->oversampledWaveform = oversampled(analysis);
  // This call and the next get the sound as filled so far, so they must follow the assignments
  // above; earlier they would find empty fields.
  sound->coarsePieces = SecondStage().coarsePiecesOf(*sound);
  sound->backgroundScore = backgroundScoreOf(*sound);
  return sound;
}

}  // namespace kelvarin::detect::spectrum
