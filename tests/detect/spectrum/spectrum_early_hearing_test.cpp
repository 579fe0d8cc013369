// The spectrum method heard early: sounds fed in device periods are heard within half
// a second of their end, each occurrence (the same as without early hearing) confirms
// its early event, and new patterns withdraw what no occurrence has confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "detect/early_runs.hpp"
#include "detect/spectrum/detector.hpp"
#include "test_sounds.hpp"

namespace kelvarin::detect::spectrum {
namespace {

constexpr uint32_t RATE = 22050;

using Made = EarlyRun<Detections>;

const std::vector<double> TUNE{392.0, 440.0, 493.9, 523.3,  587.3,  659.3,  698.5,
                               784.0, 880.0, 987.8, 1046.5, 1174.7, 1318.5, 1396.9};

// Doorbells ending early, mid-way and late in the first stage's blocks of 1.28 s, one
// 2 % faster, and a long tune (4.1 s) between them; a chime of the doorbell's first
// two notes as a third pattern, which none of them is.
class SpectrumEarly : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<float> doorbell = struckNotes(DOORBELL, RATE);
    patterns = {{"doorbell", preparePatternSound(doorbell, 1, RATE)},
                {"chime", preparePatternSound(struckNotes({523.3, 659.3}, RATE), 1, RATE), 30},
                {"tune", preparePatternSound(struckNotes(TUNE, RATE), 1, RATE)}};
    recording = whiteNoise(30 * RATE, 0.4f * rmsOf(doorbell), 23);
    plant(recording, doorbell, RATE + 777, 0.7f);
    plant(recording, doorbell, 6 * RATE + 5000, 0.7f);
    plant(recording, struckNotes(TUNE, RATE), 10 * RATE + 99, 0.7f);
    plant(recording, struckNotes(DOORBELL, RATE, 1.02), 17 * RATE + 12345, 0.7f);
    plant(recording, doorbell, 22 * RATE + 20000, 0.7f);
    plant(recording, doorbell, 26 * RATE + 3, 0.7f);
  }

  std::vector<Pattern> patterns;
  std::vector<float> recording;
};

// As the listener feeds it: whenever the stream has reached the sample the detector
// asks for (samplesUntilNews), the device periods of 512 samples captured by then.
Made feedAsTheListener(Detector& detector, std::span<const float> recording) {
  constexpr size_t PERIOD = 512;
  Made run;
  size_t fed = 0;
  while (fed < recording.size()) {
    const uint64_t wanted = std::max<uint64_t>(detector.samplesUntilNews(), fed + 1);
    const size_t to = std::min(recording.size(), (wanted + PERIOD - 1) / PERIOD * PERIOD);
    run.take(detector.feed(recording.subspan(fed, to - fed)), static_cast<int64_t>(to));
    fed = to;
  }
  run.take(detector.finish(), static_cast<int64_t>(recording.size()));
  return run;
}

TEST_F(SpectrumEarly, EverySoundIsHeardWithinHalfASecondOfItsEndAndConfirmed) {
  Detector batch(patterns, RATE);
  const Made expected = feedInPieces(batch, recording, recording.size());
  ASSERT_EQ(expected.occurrences.size(), 6u);
  EXPECT_TRUE(expected.heard.empty() && expected.confirms.empty());
  // Pieces of a device period, of 100 ms, and as the listener asks: each heard event
  // comes out with the piece that completes what it needs.
  for (const size_t piece : {size_t{512}, size_t{2205}, size_t{0}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Detector detector(patterns, RATE, EarlyHearing::On);
    const Made run = piece == 0 ? feedAsTheListener(detector, recording)
                                : feedInPieces(detector, recording, piece);
    const int64_t slack = piece == 0 ? 511 : static_cast<int64_t>(piece) - 1;
    EXPECT_EQ(run.occurrences, expected.occurrences);
    EXPECT_EQ(run.blocks, expected.blocks);
    EXPECT_TRUE(run.withdrawn.empty());
    ASSERT_EQ(run.heard.size(), run.occurrences.size());
    ASSERT_EQ(run.confirms.size(), run.occurrences.size());
    std::map<uint64_t, HeardOut> byId;
    for (const HeardOut& h : run.heard) byId.emplace(h.heard.id, h);
    for (size_t i = 0; i < run.occurrences.size(); ++i) {
      const Occurrence& found = run.occurrences[i];
      SCOPED_TRACE("occurrence at " + std::to_string(found.startSample));
      ASSERT_EQ(run.confirms[i].size(), 1u);
      const HeardOut& h = byId.at(run.confirms[i][0]);
      EXPECT_EQ(h.heard.pattern, found.pattern);
      EXPECT_EQ(h.heard.startSample, found.startSample);
      EXPECT_EQ(h.heard.value, found.value);
      EXPECT_GE(h.heard.knownAtSample, found.endSample);
      EXPECT_LE(h.outAt - found.endSample, int64_t{RATE} / 2 + slack);
    }
  }
}

// Other patterns before its occurrence is final: the sound heard early, which the new
// patterns cannot confirm, is withdrawn; the ids go on.
TEST_F(SpectrumEarly, NewPatternsWithdrawWhatNoOccurrenceConfirmed) {
  Detector detector(patterns, RATE, EarlyHearing::On, 7);
  Made run;
  size_t at = 0;
  for (; at < recording.size() && run.heard.empty(); at += 512) {
    run.take(detector.feed(std::span(recording).subspan(at, 512)), static_cast<int64_t>(at + 512));
  }
  ASSERT_EQ(run.heard.size(), 1u);
  EXPECT_EQ(run.heard[0].heard.id, 7u);
  EXPECT_TRUE(run.occurrences.empty());
  run.take(detector.replacePatterns({patterns[0]}), static_cast<int64_t>(at));
  EXPECT_TRUE(run.occurrences.empty());
  EXPECT_EQ(run.withdrawn, std::vector<Heard>{run.heard[0].heard});
  EXPECT_EQ(detector.nextHeardId(), 8u);
  const Made rest = feedInPieces(detector, std::span(recording).subspan(at), 512);
  ASSERT_FALSE(rest.heard.empty());
  EXPECT_EQ(rest.heard[0].heard.id, 8u);
}

}  // namespace
}  // namespace kelvarin::detect::spectrum
