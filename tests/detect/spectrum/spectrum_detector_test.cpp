// The spectrum method on sound: copies planted at known samples in noise, at other
// rates, levels and speeds, a look-alike beside them, and the stream in chunks.
#include "detect/spectrum/detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "test_sounds.hpp"

namespace kelvarin::detect::spectrum {
namespace {

constexpr uint32_t PATTERN_RATE = 44100;

Pattern doorbellPattern() {
  // A stereo file at its own rate, its right channel a little quieter.
  const std::vector<float> mono = struckNotes(DOORBELL, PATTERN_RATE);
  std::vector<float> stereo;
  for (const float sample : mono) stereo.insert(stereo.end(), {0.6f * sample, 0.5f * sample});
  return {"doorbell", preparePatternSound(stereo, 2, PATTERN_RATE)};
}

// The stream in chunks. Each occurrence is also held against the detector's promise
// of how late one can come (occurrenceLagSamples): never earlier than that before the
// end of the last block of an earlier feed.
std::vector<Occurrence> detectAll(Detector& detector, std::span<const float> recording,
                                  size_t chunk, std::vector<BlockValues>* blocks = nullptr) {
  std::vector<Occurrence> found;
  const int64_t lag = occurrenceLagSamples(detector.patterns(), detector.rateHz());
  int64_t settled = INT64_MIN;
  const auto keep = [&](Detections detections) {
    for (const Occurrence& occurrence : detections.occurrences) {
      EXPECT_GE(occurrence.startSample, settled) << "an occurrence came later than promised";
    }
    if (!detections.blocks.empty()) {
      settled = static_cast<int64_t>(detections.blocks.back().block + 1) * BLOCK_SECONDS *
                    detector.rateHz() -
                lag;
    }
    found.insert(found.end(), detections.occurrences.begin(), detections.occurrences.end());
    if (blocks != nullptr)
      blocks->insert(blocks->end(), detections.blocks.begin(), detections.blocks.end());
  };
  for (size_t at = 0; at < recording.size(); at += chunk) {
    keep(detector.feed(recording.subspan(at, std::min(chunk, recording.size() - at))));
  }
  keep(detector.finish());
  return found;
}

struct Planting {
  uint32_t rateHz;
  float gain;  // of the copies against the pattern; below 0, turned over
};

class PlantedCopies : public testing::TestWithParam<Planting> {};

TEST_P(PlantedCopies, AreFoundEachOnceWithTheirStartToTheSample) {
  const auto [rate, gain] = GetParam();
  const std::vector<float> sound = struckNotes(DOORBELL, rate);
  std::vector<float> recording = whiteNoise(20 * rate, 0.3f * std::abs(gain) * rmsOf(sound), 7);
  // Noise 10 dB under the sound; at the stream's start, mid-way, near its end.
  const std::vector<size_t> starts{0, 3 * rate + 17, 9 * rate + 5001, 14 * rate + 1,
                                   20 * rate - sound.size() - 3};
  for (const size_t start : starts) plant(recording, sound, start, gain);
  Detector detector({doorbellPattern()}, rate);
  const std::vector<Occurrence> found = detectAll(detector, recording, 4096);
  ASSERT_EQ(found.size(), starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE("planted at " + std::to_string(starts[i]));
    EXPECT_NEAR(found[i].startSample, static_cast<int64_t>(starts[i]), 1);
    EXPECT_NEAR(static_cast<double>(found[i].endSample - found[i].startSample),
                static_cast<double>(sound.size()), rate * 0.001);
    EXPECT_GE(found[i].value, DEFAULT_THRESHOLD);
    EXPECT_NEAR(found[i].speed, 1.0, 0.002);
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndLevels, PlantedCopies,
                         testing::Values(Planting{16000, 1.0f}, Planting{22050, 0.1f},
                                         Planting{48000, 3.0f}, Planting{16000, -1.0f}),
                         [](const auto& info) {
                           const float gain = info.param.gain;
                           const long db = std::lround(20 * std::log10(std::abs(gain)));
                           return std::to_string(info.param.rateHz) + "HzAt" +
                                  (db < 0 ? "Minus" : "Plus") + std::to_string(std::abs(db)) +
                                  "dB" + (gain < 0 ? "TurnedOver" : "");
                         });

TEST(SpectrumDetector, FindsASoundTwoPercentFasterOrSlowerAndSaysHowMuch) {
  constexpr uint32_t RATE = 16000;
  for (const double speed : {0.98, 1.02}) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    const std::vector<float> sound = struckNotes(DOORBELL, RATE, speed);
    std::vector<float> recording = whiteNoise(12 * RATE, 0.3f * rmsOf(sound), 11);
    plant(recording, sound, 2 * RATE + 123, 1.0f);
    plant(recording, sound, 7 * RATE + 4567, 1.0f);
    Detector detector({doorbellPattern()}, RATE);
    const std::vector<Occurrence> found = detectAll(detector, recording, 1000);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0].startSample, 2 * RATE + 123, 2);
    EXPECT_NEAR(found[1].startSample, 7 * RATE + 4567, 2);
    for (const Occurrence& occurrence : found) EXPECT_NEAR(occurrence.speed, speed, 0.002);
  }
}

TEST(SpectrumDetector, FindsAQuietSoundUnderAHumByFlatteningTheHum) {
  // A mains hum (50 Hz and its harmonics up to 2 kHz, the low ones strongest) over a
  // little white noise, 6 dB louder than the doorbell: compared as they came, the
  // hum's harmonics under the notes drown them; once the hum's bands are flattened,
  // the notes stand out.
  constexpr uint32_t RATE = 16000;
  const std::vector<float> sound = struckNotes(DOORBELL, RATE);
  std::vector<float> recording = whiteNoise(14 * RATE, 0.05f * rmsOf(sound), 17);
  std::vector<float> hum(recording.size(), 0.0f);
  for (int harmonic = 1; harmonic <= 40; ++harmonic) {
    for (size_t i = 0; i < hum.size(); ++i) {
      hum[i] += static_cast<float>(
          std::sin(2 * std::numbers::pi * 50 * harmonic * static_cast<double>(i) / RATE +
                   harmonic) /
          harmonic);
    }
  }
  const float humGain = 2 * rmsOf(sound) / rmsOf(hum);
  for (size_t i = 0; i < hum.size(); ++i) recording[i] += humGain * hum[i];
  const std::vector<size_t> starts{3 * RATE + 321, 9 * RATE + 77};
  for (const size_t start : starts) plant(recording, sound, start, 1.0f);
  Detector detector({doorbellPattern()}, RATE);
  const std::vector<Occurrence> found = detectAll(detector, recording, 4096);
  ASSERT_EQ(found.size(), starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_NEAR(found[i].startSample, static_cast<int64_t>(starts[i]), 1);
  }
}

TEST(SpectrumDetector, PassesOverALookAlikeBesideTheSound) {
  constexpr uint32_t RATE = 16000;
  const std::vector<float> sound = struckNotes(DOORBELL, RATE);
  std::vector<float> recording = whiteNoise(16 * RATE, 0.1f * rmsOf(sound), 13);
  // The same three notes, the first two the other way round; and the doorbell's first
  // two notes alone, as a two-tone chime.
  plant(recording, struckNotes({523.3, 659.3, 784.0}, RATE), 1 * RATE, 1.0f);
  plant(recording, struckNotes({659.3, 523.3}, RATE), 5 * RATE, 1.0f);
  plant(recording, sound, 9 * RATE, 1.0f);
  plant(recording, struckNotes({523.3, 784.0, 659.3}, RATE), 13 * RATE, 1.0f);
  Detector detector({doorbellPattern()}, RATE);
  const std::vector<Occurrence> found = detectAll(detector, recording, 4096);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].startSample, 9 * RATE, 1);
}

TEST(SpectrumDetector, GivesTheSameOccurrencesAndBlocksInChunksOfAnySize) {
  constexpr uint32_t RATE = 22050;
  const std::vector<float> sound = struckNotes(DOORBELL, RATE);
  std::vector<float> recording = whiteNoise(25 * RATE, 0.5f * rmsOf(sound), 17);
  for (const size_t at :
       {size_t{RATE}, size_t{6 * RATE + 333}, size_t{13 * RATE + 7}, size_t{21 * RATE}}) {
    plant(recording, sound, at, 0.7f);
  }
  // And a long tune (4.1 s), whose occurrences are final only well after blocks that
  // end after their start.
  const std::vector<double> tune{392.0, 440.0, 493.9, 523.3,  587.3,  659.3,  698.5,
                                 784.0, 880.0, 987.8, 1046.5, 1174.7, 1318.5, 1396.9};
  const std::vector<float> long_ = struckNotes(tune, RATE);
  plant(recording, long_, 16 * RATE + 99, 0.7f);
  const std::vector<Pattern> patterns{
      doorbellPattern(),
      {"chime", preparePatternSound(struckNotes({523.3, 659.3}, RATE), 1, RATE), 30},
      {"tune", preparePatternSound(long_, 1, RATE)}};
  std::vector<BlockValues> wholeBlocks;
  Detector whole(patterns, RATE);
  const std::vector<Occurrence> expected =
      detectAll(whole, recording, recording.size(), &wholeBlocks);
  ASSERT_EQ(expected.size(), 5u);
  // Whole blocks of 3 s only, each with a value per pattern.
  ASSERT_EQ(wholeBlocks.size(), 8u);
  for (const size_t chunk : {size_t{1}, size_t{97}, size_t{4096}, size_t{65536}}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    std::vector<BlockValues> blocks;
    Detector streamed(patterns, RATE);
    EXPECT_EQ(detectAll(streamed, recording, chunk, &blocks), expected);
    EXPECT_EQ(blocks, wholeBlocks);
  }

  // Observed, it reports the same; what it tells is what its reports come from: each
  // frame's score in order, 10 ms apart, and the checked candidates, among them each
  // occurrence, and the best of those starting in a block is the block's value.
  struct Told final : ScoreObserver {
    std::vector<std::vector<int64_t>> frames = std::vector<std::vector<int64_t>>(3);
    std::vector<Occurrence> candidates;
    void firstStageScore(size_t pattern, int64_t startSample, float score) override {
      frames.at(pattern).push_back(startSample);
      EXPECT_TRUE(score >= -1.0f && score <= 1.0f) << score;
    }
    void candidateValue(size_t pattern, int64_t startSample, uint16_t value) override {
      candidates.push_back({.pattern = pattern, .startSample = startSample, .value = value});
    }
  } told;
  std::vector<BlockValues> observedBlocks;
  Detector observed(patterns, RATE);
  observed.observeScores(&told);
  EXPECT_EQ(detectAll(observed, recording, 4096, &observedBlocks), expected);
  EXPECT_EQ(observedBlocks, wholeBlocks);
  for (const std::vector<int64_t>& frames : told.frames) {
    ASSERT_GT(frames.size(), 2000u);
    for (size_t i = 1; i < frames.size(); ++i) {
      ASSERT_NEAR(frames[i] - frames[i - 1], RATE / 100, 1) << "frame " << i;
    }
  }
  for (const Occurrence& occurrence : expected) {
    EXPECT_TRUE(std::any_of(told.candidates.begin(), told.candidates.end(),
                            [&](const auto& c) {
                              return c.pattern == occurrence.pattern &&
                                     c.startSample == occurrence.startSample &&
                                     c.value == occurrence.value;
                            }))
        << "no candidate for the occurrence at " << occurrence.startSample;
  }
  for (const BlockValues& block : wholeBlocks) {
    for (size_t p = 0; p < patterns.size(); ++p) {
      uint16_t best = 0;
      for (const Occurrence& c : told.candidates) {
        if (c.pattern == p && c.startSample >= 0 &&
            static_cast<uint64_t>(c.startSample) / (BLOCK_SECONDS * RATE) == block.block) {
          best = std::max(best, c.value);
        }
      }
      EXPECT_EQ(block.scores[p].value, best) << "block " << block.block << ", pattern " << p;
    }
  }
}

TEST(SpectrumDetector, RefusesWhatItCannotRun) {
  const Pattern pattern = doorbellPattern();
  EXPECT_THROW(Detector({}, 16000), std::invalid_argument);
  EXPECT_THROW(Detector({pattern}, 0), std::invalid_argument);
  EXPECT_THROW(Detector({{"loud", pattern.sound, MAX_THRESHOLD + 1}}, 16000),
               std::invalid_argument);
  EXPECT_THROW(Detector({{"none", nullptr}}, 16000), std::invalid_argument);
}

}  // namespace
}  // namespace kelvarin::detect::spectrum
