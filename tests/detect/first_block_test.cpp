// The first block of a stream, on digital silence: where its values come from, and
// that the tools never take them for a sound before the stream began.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/stream_position.hpp"
#include "detect/zero_bit_table.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"
#include "planted_sounds.hpp"

namespace kelvarin::detect {
namespace {

constexpr size_t N = PATTERN_SAMPLES;

// A struck 700 Hz tone from its first sample on, dying away within the first second, with a
// little noise: busy at its start, as a pattern cut at a sound's onset is.
std::vector<uint8_t> struckTone() {
  const std::vector<uint8_t> grain = noise(N, 21);
  std::vector<uint8_t> samples(N);
  for (size_t i = 0; i < N; ++i) {
    const double t = static_cast<double>(i) / SAMPLE_RATE;
    const double tone = 100 * std::exp(-t / 0.4) * std::sin(2 * std::numbers::pi * 700 * t);
    samples[i] = static_cast<uint8_t>(std::lround(128 + tone + (grain[i] % 7) - 3));
  }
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
// (A sound from the stream's very first sample is still found there, by block 0's last
// window: Detection.ACopyPlantedAtAnySampleIsOneOccurrenceStartingThere.)

}  // namespace
}  // namespace kelvarin::detect
