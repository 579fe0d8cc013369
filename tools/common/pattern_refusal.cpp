#include "common/pattern_refusal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "detect/stream_position.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::tools {

namespace {

constexpr size_t N = PATTERN_SAMPLES;
// A sound this much of whose power the conversion takes away lies above the band.
constexpr double MOSTLY_ABOVE_BAND = 0.5;
// Full scale, with a little room so that the louder sound does not clip.
constexpr double FULL_SCALE = 0.99;
// No sound is made louder than this (100 dB) to see whether it would then be accepted.
constexpr double MOST_GAIN = 1e5;
// Stretches of 64 samples (about 10 ms) quieter than 2 of the card's 128 steps (RMS,
// -36 dB of full scale) give few rising samples; when they take this share of the
// 3 s, and sound that is not as quiet takes at least SOME_SOUND, the stretch holds
// too little of the sound.
constexpr size_t QUIET_FRAME = 64;
constexpr double QUIET_POWER = (2.0 / 128) * (2.0 / 128);
constexpr double MOSTLY_QUIET = 0.4;
constexpr double SOME_SOUND = 0.05;
// Less than half the smallest step of 16-bit sound: nothing was recorded.
constexpr double NO_SOUND = 1.0 / 65536;

struct Level {
  double mean = 0;
  double power = 0;  // mean square about the mean
  double peak = 0;   // the largest distance from the mean
};

Level levelOf(std::span<const float> mono) {
  Level level;
  if (mono.empty()) return level;
  double sum = 0;
  for (const float sample : mono) sum += sample;
  level.mean = sum / static_cast<double>(mono.size());
  for (const float sample : mono) {
    const double d = sample - level.mean;
    level.power += d * d;
    level.peak = std::max(level.peak, std::abs(d));
  }
  level.power /= static_cast<double>(mono.size());
  return level;
}

// The frequency about which the sound's power is spread (the root of its spectrum's
// second moment): for a sampled tone of frequency f, the mean square of the sample to
// sample change is 4 sin^2(pi f / rate) times that of the samples.
double centreHz(const SourceSound& source, const Level& level) {
  if (source.mono.size() < 2 || level.power <= 0) return 0;
  double changes = 0;
  for (size_t i = 1; i < source.mono.size(); ++i) {
    const double d = source.mono[i] - source.mono[i - 1];
    changes += d * d;
  }
  changes /= static_cast<double>(source.mono.size() - 1);
  const double half = std::min(1.0, std::sqrt(changes / level.power) / 2);
  return source.rateHz / std::numbers::pi * std::asin(half);
}

std::vector<float> asFloats(std::span<const uint8_t> samples) {
  return sourceOfCardSamples(samples).mono;
}

bool acceptedAt(const SourceSound& source, double gain) {
  const std::vector<uint8_t> samples = cardSamplesAtGain(source, gain, N);
  return detect::preparePattern(std::span<const uint8_t, N>(samples.data(), N)).accepted();
}

// 12345 as "12,345".
std::string grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return value < 0 ? "-" + digits : digits;
}

std::string hertzText(double hz) {
  // To 10 Hz above 1 kHz, to 1 Hz below: as near as the measure is worth.
  const double step = hz >= 1000 ? 10 : 1;
  return grouped(std::llround(hz / step) * static_cast<long long>(step)) + " Hz";
}

std::string decibelText(double power) {
  return power > 0 ? std::to_string(std::lround(10 * std::log10(power))) + " dB" : "-inf dB";
}

}  // namespace

std::string_view reasonName(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::tooShort:
      return "too_short";
    case RefusalReason::silent:
      return "silent";
    case RefusalReason::aboveBand:
      return "above_band";
    case RefusalReason::mostlySilent:
      return "mostly_silent";
    case RefusalReason::tooQuiet:
      return "too_quiet";
    case RefusalReason::tooPlain:
      break;
  }
  return "too_plain";
}

std::string reasonWords(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::tooShort:
      return "shorter than 3 s";
    case RefusalReason::silent:
      return "silent";
    case RefusalReason::aboveBand:
      return "above the " + grouped(SLOPE_METHOD_BAND_HZ) + " Hz that " +
             std::to_string(SAMPLE_RATE) + " Hz samples carry";
    case RefusalReason::mostlySilent:
      return "silent for much of its 3 s";
    case RefusalReason::tooQuiet:
      return "too quiet";
    case RefusalReason::tooPlain:
      break;
  }
  return "changing too seldom";
}

Refusal explainRefusal(std::span<const uint8_t, PATTERN_SAMPLES> samples,
                       const SourceSound& source) {
  const std::vector<float> card = asFloats(samples);
  const Level sourceLevel = levelOf(source.mono);
  const bool oneValue = std::all_of(samples.begin(), samples.end(),
                                    [&](uint8_t sample) { return sample == samples[0]; });
  if (oneValue && sourceLevel.peak < NO_SOUND) {
    return {RefusalReason::silent, samples[0] == 128
                                       ? "it is silent (every sample is 128)"
                                       : "it holds one level throughout (every sample is " +
                                             std::to_string(samples[0]) + ")"};
  }
  const double centre = centreHz(source, sourceLevel);
  const double fullGain =
      std::clamp((FULL_SCALE - std::abs(sourceLevel.mean)) / sourceLevel.peak, 0.0, MOST_GAIN);

  // What the conversion keeps of the sound at full scale (where 8 bits lose nothing
  // worth counting) against what went in.
  if (source.rateHz > SAMPLE_RATE) {
    const std::vector<uint8_t> louder = cardSamplesAtGain(source, fullGain, N);
    const double kept = levelOf(asFloats(louder)).power;
    const double fed = fullGain * fullGain * sourceLevel.power;
    const double lost = std::clamp(1 - kept / fed, 0.0, 1.0);
    if (lost >= MOSTLY_ABOVE_BAND) {
      return {RefusalReason::aboveBand,
              std::to_string(std::lround(100 * lost)) + "% of its sound lies above the " +
                  grouped(SLOPE_METHOD_BAND_HZ) + " Hz that " + std::to_string(SAMPLE_RATE) +
                  " Hz samples can carry (its power is centred near " + hertzText(centre) +
                  "), and conversion to them leaves too little of it"};
    }
  }

  // Near silence for much of the 3 s, where the rest has sound: no gain mends that.
  size_t quietFrames = 0, frames = 0;
  for (size_t first = 0; first + QUIET_FRAME <= N; first += QUIET_FRAME, ++frames) {
    const Level frame = levelOf(std::span<const float>(card).subspan(first, QUIET_FRAME));
    quietFrames += frame.power < QUIET_POWER;
  }
  const double quietShare = static_cast<double>(quietFrames) / static_cast<double>(frames);
  if (quietShare >= MOSTLY_QUIET && quietShare <= 1 - SOME_SOUND) {
    return {RefusalReason::mostlySilent,
            "it is silent or nearly so (below " + decibelText(QUIET_POWER) +
                " of full scale) for " +
                detect::secondsText(static_cast<int64_t>(quietFrames * QUIET_FRAME)) +
                " s of its 3 s, and what sound it has fills too little of it: take the 3 s "
                "where the sound is (kelvarin-pattern --find proposes them)"};
  }

  const auto peakSteps = static_cast<long>(
      std::lround(128 * std::max(std::abs(*std::max_element(card.begin(), card.end())),
                                 std::abs(*std::min_element(card.begin(), card.end())))));
  const std::string level = "an RMS level of " + decibelText(sourceLevel.power) +
                            " of full scale, its loudest sample " + std::to_string(peakSteps) +
                            " of 128 steps from the middle";
  if (fullGain > 1 && acceptedAt(source, fullGain)) {
    // The least gain, to a decibel, at which it is accepted.
    double quiet = 0, loud = 20 * std::log10(fullGain);
    while (loud - quiet > 0.5) {
      const double middle = (quiet + loud) / 2;
      (acceptedAt(source, std::pow(10, middle / 20)) ? loud : quiet) = middle;
    }
    return {RefusalReason::tooQuiet,
            "it is too quiet (" + level + "); about " +
                std::to_string(std::max(1L, static_cast<long>(std::ceil(loud)))) +
                " dB louder it would be accepted"};
  }
  // Smoothed as the comparison smooths it, a sample that keeps the level of the one
  // before is no rise: a held or clipped level, or a slow hum, has few else.
  std::array<uint8_t, N> smoothed{};
  std::copy(samples.begin(), samples.end(), smoothed.begin());
  engine::smoothSamples(smoothed, N - 2);
  size_t held = 0;
  for (size_t i = 1; i < N; ++i) held += smoothed[i] == smoothed[i - 1];
  return {RefusalReason::tooPlain,
          "it changes too seldom, louder or not (" + level +
              "): " + std::to_string(std::lround(100.0 * static_cast<double>(held) / (N - 1))) +
              "% of its samples, smoothed as the comparison smooths them, keep the level of "
              "the one before, as a held or clipped level or a slow hum does"};
}

std::string refusalMessage(const std::string& what, const Refusal& refusal,
                           const detect::PreparedPattern& pattern) {
  return what + " is refused: " + refusal.cause + ": only " + std::to_string(pattern.rises()) +
         " of its " + std::to_string(PATTERN_SAMPLES) + " samples rise, " +
         std::to_string(detect::RISES_NEEDED) + " are needed";
}

}  // namespace kelvarin::tools
