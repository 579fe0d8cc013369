// Patterns for the spectrum method: any rate and channels, quiet ends trimmed, and
// the sounds that cannot work refused with the reason in words.
#include "detect/spectrum/pattern_sound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "detect/spectrum/analysis.hpp"
#include "test_sounds.hpp"

namespace kelvarin::detect::spectrum {
namespace {

std::vector<float> tone(double seconds, uint32_t rateHz, float amplitude) {
  std::vector<float> sound(static_cast<size_t>(seconds * rateHz));
  for (size_t i = 0; i < sound.size(); ++i) {
    sound[i] =
        amplitude *
        static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rateHz));
  }
  return sound;
}

TEST(SpectrumPattern, TrimsTheQuietStartAndEndAndKeepsTheRest) {
  constexpr uint32_t RATE = 48000;
  const std::vector<float> sound = struckNotes(DOORBELL, RATE);
  std::vector<float> file(RATE / 2, 0.0f);                         // 0.5 s of silence
  const std::vector<float> hiss = whiteNoise(RATE / 4, 1e-5f, 3);  // far below the sound
  file.insert(file.end(), hiss.begin(), hiss.end());
  const size_t soundStart = file.size();
  file.insert(file.end(), sound.begin(), sound.end());
  file.insert(file.end(), RATE / 3, 0.0f);
  const SoundCheck check = checkSound(file, RATE);
  ASSERT_FALSE(check.refusal) << *check.refusal;
  // The first sample above the level is the sound's second: its first is 0.
  EXPECT_EQ(check.trim.first, soundStart + 1);
  // The struck notes die away: their last samples lie below the trimming level.
  EXPECT_LE(check.trim.count, sound.size());
  EXPECT_GE(check.trim.count, sound.size() * 8 / 10);
  const auto pattern = preparePatternSound(file, 1, RATE);
  EXPECT_EQ(pattern->trim.first, soundStart + 1);
  EXPECT_NEAR(static_cast<double>(pattern->waveform.size()),
              static_cast<double>(check.trim.count) * ANALYSIS_RATE_HZ / RATE, 2);
  EXPECT_NEAR(pattern->seconds(), static_cast<double>(check.trim.count) / RATE, 1e-9);
}

TEST(SpectrumPattern, RefusesWhatCannotWorkAndSaysWhy) {
  constexpr uint32_t RATE = 16000;
  std::vector<float> clipped = tone(1.0, RATE, 4.0f);
  for (float& sample : clipped) sample = std::clamp(sample, -1.0f, 1.0f);
  const std::vector<float> quiet = tone(1.0, RATE, 1e-6f);
  std::vector<float> blip(RATE, 0.0f);
  const std::vector<float> short_ = tone(0.05, RATE, 0.5f);
  std::copy(short_.begin(), short_.end(), blip.begin() + RATE / 2);
  const struct {
    std::string what;
    std::vector<float> sound;
    std::string reason;
  } cases[] = {
      {"silence", std::vector<float>(RATE, 0.0f), "is silent"},
      {"a sound 120 dB down", quiet, "is silent"},
      {"a tone clipped throughout", clipped, "is clipped throughout: "},
      {"50 ms of sound in a second of silence", blip,
       "lasts only 0.050 s once its quiet start and end are cut away; a pattern needs 0.100 s at "
       "least"},
      {"eleven seconds", tone(11.0, RATE, 0.5f),
       "lasts 11.0 s once its quiet start and end are cut away; a pattern may last 10.0 s at most"},
  };
  for (const auto& [what, sound, reason] : cases) {
    SCOPED_TRACE(what);
    const SoundCheck check = checkSound(sound, RATE);
    ASSERT_TRUE(check.refusal);
    EXPECT_EQ(check.refusal->substr(0, reason.size()), reason);
    EXPECT_THROW(preparePatternSound(sound, 1, RATE), PatternRefused);
  }
  // A tone that reaches full scale only at its peaks is no clipped one.
  EXPECT_FALSE(checkSound(tone(1.0, RATE, 1.0f), RATE).refusal);
  EXPECT_FALSE(checkSound(tone(0.11, RATE, 0.5f), RATE).refusal);
}

TEST(SpectrumPattern, MixesChannelsToOne) {
  const std::vector<float> stereo{1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 0.0f};
  EXPECT_EQ(mixedToMono(stereo, 2), (std::vector<float>{0.5f, 0.5f, -0.5f}));
}

}  // namespace
}  // namespace kelvarin::detect::spectrum
