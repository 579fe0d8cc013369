// A recording scanned in segments, each with the one block before it, and joined again
// gives what a scan of the whole recording gives: the same values, and each sound near a
// segment's edge once.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/detector.hpp"
#include "planted_sounds.hpp"

namespace kelvarin::detect {
namespace {

constexpr size_t N = PATTERN_SAMPLES;

// Segments of `length` blocks; the last one takes the rest, trailing samples included.
std::vector<BlockValues> inSegments(std::span<const uint8_t> recording,
                                    std::span<const DetectorPattern> patterns, size_t length) {
  std::vector<BlockValues> joined;
  const size_t blocks = recording.size() / N;
  for (size_t first = 0; first < blocks; first += length) {
    const size_t from = first == 0 ? 0 : (first - 1) * N;
    const size_t to = first + length >= blocks ? recording.size() : (first + length) * N;
    const std::vector<BlockValues> part =
        scoreBlocks(recording.subspan(from, to - from), first, patterns, 2);
    EXPECT_EQ(part.size(), std::min(length, blocks - first));
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

struct Planting {
  const char* what;
  std::vector<size_t> starts;
  uint16_t threshold;
};

// Segment edges fall on every block boundary for segments of one block, so every
// planting meets one; a low threshold makes the block after the one that finds a sound
// a candidate too (it sees the sound one bit off), so suppression works across edges.
TEST(Segments, JoinedGiveTheWholeScansValuesAndEachSoundOnce) {
  const Planting plantings[] = {
      {"at a block's start", {4 * N}, 27},
      {"a sample before and after", {4 * N - 1, 6 * N + 1}, 27},
      {"across a boundary", {3 * N + 9216}, 27},
      {"with its echo a candidate too", {4 * N, 7 * N - 1}, 8},
      {"every 2.5 s, chained", {2 * N, 2 * N + 15360, 2 * N + 30720, 2 * N + 46080}, 8},
      {"at the very start and the last whole block", {0, 8 * N}, 27},
  };
  const std::vector<uint8_t> sound = noise(N, 1);
  for (const Planting& planting : plantings) {
    SCOPED_TRACE(planting.what);
    std::vector<uint8_t> recording = noise(9 * N + 700, 2);
    for (size_t at : planting.starts) {
      std::copy(sound.begin(), sound.end(), recording.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const std::vector<DetectorPattern> patterns{patternOf(sound, "sound", planting.threshold)};
    const ScanResult whole = scanRecording(recording, patterns, 1);
    ASSERT_FALSE(whole.occurrences.empty());
    for (size_t length : {size_t{1}, size_t{2}, size_t{4}, size_t{9}}) {
      SCOPED_TRACE("segments of " + std::to_string(length) + " blocks");
      const std::vector<BlockValues> joined = inSegments(recording, patterns, length);
      EXPECT_EQ(joined, whole.blocks);
      EXPECT_EQ(findOccurrences(joined, thresholdsOf(patterns)), whole.occurrences);
    }
    // Sounds 3 s or more apart are one occurrence each, starting where planted.
    if (planting.starts.size() == 2) {
      ASSERT_EQ(whole.occurrences.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(whole.occurrences[i].startSample, static_cast<int64_t>(planting.starts[i]));
      }
    }
  }
}

TEST(Segments, ASegmentLostOrDoubledIsRefused) {
  const std::vector<uint8_t> sound = noise(N, 3);
  const std::vector<uint8_t> recording = noise(6 * N, 4);
  const std::vector<DetectorPattern> patterns{patternOf(sound, "sound")};
  const std::vector<BlockValues> first =
      scoreBlocks(std::span(recording).first(3 * N), 0, patterns, 1);
  const std::vector<BlockValues> second =
      scoreBlocks(std::span(recording).subspan(2 * N), 3, patterns, 1);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second.front().block, 3u);

  std::vector<BlockValues> doubled = first;
  doubled.insert(doubled.end(), first.begin(), first.end());
  std::vector<BlockValues> gap = first;
  gap.insert(gap.end(), second.begin() + 1, second.end());
  const std::vector<uint16_t> thresholds = thresholdsOf(patterns);
  EXPECT_THROW(findOccurrences(doubled, thresholds), std::invalid_argument);
  EXPECT_THROW(findOccurrences(gap, thresholds), std::invalid_argument);
  EXPECT_THROW(findOccurrences(first, std::vector<uint16_t>{27, 27}), std::invalid_argument);
  // A segment with no whole block after the one before it scores nothing.
  EXPECT_TRUE(scoreBlocks(std::span(recording).first(N + 5), 1, patterns, 1).empty());
  EXPECT_TRUE(scoreBlocks(std::vector<uint8_t>(N - 1, 128), 1, patterns, 1).empty());
  EXPECT_TRUE(findOccurrences({}, thresholds).empty());
}

}  // namespace
}  // namespace kelvarin::detect
