// The second stage's bounds of a candidate's score (which leave it unsearched, or
// skip a speed) change nothing that counts: every verdict is the one of a pattern
// whose coarse pieces are not prepared (no bounds, every speed tried), but for a
// candidate left unsearched, whose value is 0 either way.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "detect/spectrum/detector.hpp"
#include "detect/spectrum/first_stage.hpp"
#include "detect/spectrum/second_stage.hpp"
#include "test_sounds.hpp"

namespace kelvarin::detect::spectrum {
namespace {

constexpr uint32_t RATE = ANALYSIS_RATE_HZ;

// The checks of `sound` as a pattern on the stream below: how many are found (value
// 55 or more), how many left unsearched.
std::pair<size_t, size_t> checkBounds(const std::vector<float>& sound) {
  const std::vector<float> bell = struckNotes(DOORBELL, RATE);
  const auto prepared = preparePatternSound(sound, 1, RATE);
  PatternSound unprepared = *prepared;
  unprepared.coarsePieces.clear();
  // Noise with the bell, a look-alike (its notes in another order) and other notes.
  std::vector<float> stream = whiteNoise(20 * RATE, 0.05f, 3);
  plant(stream, bell, 2 * RATE, 0.5f);
  plant(stream, struckNotes({523.3, 784.0, 659.3}, RATE), 6 * RATE, 0.5f);
  plant(stream, struckNotes({440.0, 880.0, 1320.0}, RATE), 10 * RATE, 0.5f);
  plant(stream, bell, 14 * RATE + 77, 0.1f);
  SampleHistory history(stream.size() + 1);
  history.append(stream);
  // Candidates from the first stage, and every 40th frame besides, as hopeless ones.
  FirstStage first({&prepared->bank});
  FrameAnalyser analyser;
  std::vector<Candidate> candidates;
  for (size_t at = 0; at + FRAME_SAMPLES <= stream.size(); at += HOP_SAMPLES) {
    first.addFrame(analyser.analyse(std::span<const float>(stream).subspan(at, FRAME_SAMPLES)),
                   candidates);
  }
  first.finish(candidates);
  const int64_t lastFrame =
      static_cast<int64_t>(stream.size() - SecondStage::samplesNeededAfter(*prepared, 1)) /
      static_cast<int64_t>(HOP_SAMPLES);
  for (int64_t frame = 40; frame < lastFrame; frame += 40) {
    Candidate made;
    made.frame = frame;
    made.background = candidates.empty() ? BandPowers{} : candidates.front().background;
    candidates.push_back(made);
  }
  SecondStage second;
  size_t found = 0, leftUnsearched = 0;
  for (const uint16_t threshold : {uint16_t{0}, uint16_t{55}}) {
    const float worth = scoreOfValue(threshold, prepared->backgroundScore);
    for (const Candidate& candidate : candidates) {
      const int64_t start = candidate.frame * static_cast<int64_t>(HOP_SAMPLES);
      if (start < SEARCH_SAMPLES + 64 || candidate.frame > lastFrame) continue;
      const Verdict got = second.verify(*prepared, start, 1, history, candidate.background, worth);
      const Verdict full =
          second.verify(unprepared, start, 1, history, candidate.background, worth);
      const uint16_t value = valueOf(full.score, prepared->backgroundScore);
      EXPECT_EQ(valueOf(got.score, prepared->backgroundScore), value) << "at " << start;
      if (value >= threshold && value >= 55) ++found;
      if (got.score == full.score) {
        EXPECT_EQ(got.start, full.start) << "at " << start;
        EXPECT_EQ(got.speed, full.speed) << "at " << start;
        EXPECT_EQ(got.lengthSamples, full.lengthSamples) << "at " << start;
      } else {
        // Left unsearched: its bound is above what the search found, and the value 0.
        EXPECT_GT(threshold, 0);
        EXPECT_GT(got.score, full.score) << "at " << start;
        EXPECT_EQ(value, 0) << "at " << start;
        ++leftUnsearched;
      }
    }
  }
  return {found, leftUnsearched};
}

TEST(SpectrumSecondStage, ItsBoundsChangeNoVerdictThatCounts) {
  // The bell is found; a single note, whose background scores higher, has candidates
  // the bound leaves.
  const auto [bellFound, bellLeft] = checkBounds(struckNotes(DOORBELL, RATE));
  const auto [noteFound, noteLeft] = checkBounds(struckNotes({659.3}, RATE));
  EXPECT_GT(bellFound, 0U);
  EXPECT_GT(bellLeft + noteLeft, 0U);
}

}  // namespace
}  // namespace kelvarin::detect::spectrum
