// The first block of a stream, on digital silence: where its values come from, and
// that the tools never take them for a sound before the stream began.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/detector.hpp"
#include "detect/stream_position.hpp"
#include "detect/zero_bit_table.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"
#include "planted_sounds.hpp"

namespace kelvarin::detect {
namespace {

constexpr size_t N = PATTERN_SAMPLES;

// A struck 700 Hz tone dying away within a second, with a little noise, struck `lead`
// samples into the pattern (digital silence before): from the first sample on it is
// busy at its start, as a pattern cut at a sound's onset is; later, as a pattern cut a
// little early is.
std::vector<uint8_t> struckTone(size_t lead = 0) {
  const std::vector<uint8_t> grain = noise(N, 21);
  std::vector<uint8_t> samples(N, 128);
  for (size_t i = lead; i < N; ++i) {
    const double t = static_cast<double>(i - lead) / SAMPLE_RATE;
    const double tone = 100 * std::exp(-t / 0.4) * std::sin(2 * std::numbers::pi * 700 * t);
    samples[i] = static_cast<uint8_t>(std::lround(128 + tone + (grain[i] % 7) - 3));
  }
  return samples;
}

// Noise from `lead` samples on, digital silence before.
std::vector<uint8_t> noiseAfter(size_t lead) {
  std::vector<uint8_t> samples(N, 128);
  const std::vector<uint8_t> sound = noise(N - lead, 22);
  std::copy(sound.begin(), sound.end(), samples.begin() + static_cast<std::ptrdiff_t>(lead));
  return samples;
}

// What the program shows for its first block of `live` with this pattern: the plain
// kernel over the history a fresh program has and the block.
uint16_t programFirstValue(const engine::SlopeBits& pattern, const std::vector<uint8_t>& live) {
  auto areas = std::make_unique<engine::SlopeBitAreas>();
  areas->olderBlockBits = freshProgramHistory();
  areas->newestBlockBits = blockSlopeBits(std::span<const uint8_t, N>(live.data(), N));
  areas->patternBits[0] = pattern;
  engine::SimilarityAccumulators accumulators{};
  engine::correlateOne(*areas, zeroBitTable(), accumulators);
  return engine::similarityPercent(accumulators.slots[0]);
}

TEST(FirstBlock, SilenceScoresOnlyAgainstTheMadeUpHistoryAndIsNoSound) {
  const std::vector<uint8_t> silence(6 * N, 128);
  DetectorPattern pattern = patternOf(struckTone(), "tone");
  const ScanResult probe = scanRecording(silence, std::vector{pattern}, 1);
  ASSERT_EQ(probe.blocks.size(), 6u);

  // Every window of block 0's run but its last takes part of the history, which is
  // where its value comes from: digital silence has no rising sample, so every later
  // block compares the pattern with all-0 bits at every offset and scores 0.
  const PatternScore& first = probe.blocks[0].scores[0];
  EXPECT_EQ(first.value, programFirstValue(pattern.bits, silence));
  EXPECT_GE(first.value, 10);
  EXPECT_LT(first.startSample, 0);  // its best window starts before the stream
  for (size_t b = 1; b < probe.blocks.size(); ++b) EXPECT_EQ(probe.blocks[b].scores[0].value, 0);
  EXPECT_TRUE(valuesLeanOnHistory(0));
  EXPECT_FALSE(valuesLeanOnHistory(1));

  // At a threshold the first block reaches, it still reports no sound.
  pattern.threshold = first.value;
  const ScanResult result = scanRecording(silence, std::vector{pattern}, 1);
  EXPECT_EQ(result.blocks, probe.blocks);  // the values stay the program's
  EXPECT_TRUE(result.occurrences.empty());
}
// A pattern whose own sound begins after some silence agrees with digital silence at
// every sample of that silence, better than with the made-up history: block 0's best
// window is then its last, the stream's first 3 s exactly, and its value is in the
// teens. Block 0 scored with its own bits as the history (ownHistoryValue) scores 0
// there, so no sound is reported at 0:00 while the values stay the program's; the same
// pattern's sound at the stream's first sample is still found there.
TEST(FirstBlock, SilenceIsNoSoundAtTheStartForPatternsThatBeginWithSilence) {
  struct Case {
    const char* what;
    std::vector<uint8_t> samples;
  };
  const Case cases[] = {
      {"a tone struck 0.1 s in", struckTone(SAMPLE_RATE / 10)},
      {"a tone struck 0.25 s in", struckTone(SAMPLE_RATE / 4)},
      {"a tone struck 0.5 s in", struckTone(SAMPLE_RATE / 2)},
      {"noise from 1 s on", noiseAfter(SAMPLE_RATE)},
  };
  const std::vector<uint8_t> silence(6 * N, 128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DetectorPattern pattern = patternOf(c.samples, "late");
    const ScanResult probe = scanRecording(silence, std::vector{pattern}, 1);
    const PatternScore& first = probe.blocks[0].scores[0];
    EXPECT_EQ(first.value, programFirstValue(pattern.bits, silence));
    EXPECT_GE(first.value, 14);
    EXPECT_EQ(first.startSample, 0);
    EXPECT_EQ(first.ownHistoryValue, 0);
    EXPECT_EQ(probe.blocks[1].scores[0].value, 0);
    EXPECT_FALSE(probe.blocks[1].scores[0].ownHistoryValue);

    // At the first block's own value as the threshold: nothing, from a whole recording
    // and from a stream fed in pieces as the listener feeds it.
    pattern.threshold = first.value;
    const ScanResult result = scanRecording(silence, std::vector{pattern}, 1);
    EXPECT_EQ(result.blocks, probe.blocks);
    EXPECT_TRUE(result.occurrences.empty());
    Detector live({pattern});
    Detections heard;
    for (size_t at = 0; at < silence.size(); at += 1000) {
      const Detections piece =
          live.feed(std::span(silence).subspan(at, std::min<size_t>(1000, silence.size() - at)));
      heard.occurrences.insert(heard.occurrences.end(), piece.occurrences.begin(),
                               piece.occurrences.end());
    }
    EXPECT_TRUE(heard.occurrences.empty());
    EXPECT_TRUE(live.finish().occurrences.empty());

    // The sound itself from the stream's first sample, then silence or noise.
    for (const std::vector<uint8_t>& after : {std::vector<uint8_t>(3 * N, 128), noise(3 * N, 23)}) {
      std::vector<uint8_t> recording = c.samples;
      recording.insert(recording.end(), after.begin(), after.end());
      const ScanResult found =
          scanRecording(recording, std::vector{patternOf(c.samples, "late")}, 1);
      ASSERT_EQ(found.occurrences.size(), 1u);
      EXPECT_EQ(found.occurrences[0].startSample, 0);
      EXPECT_EQ(found.occurrences[0].block, 0u);
      EXPECT_EQ(found.occurrences[0].value, found.blocks[0].scores[0].value);
    }
  }
}
// (A sound from the stream's very first sample is found there, by block 0's last
// window, in noise too: Detection.ACopyPlantedAtAnySampleIsOneOccurrenceStartingThere.)

}  // namespace
}  // namespace kelvarin::detect
