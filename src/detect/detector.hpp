#pragma once

// The streaming detector: samples in, block values and occurrences out as soon as
// they are known. kelvarin-scan, the live listener and the Python module all go
// through it (or through scanRecording, which gives the same results in parallel).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "detect/block_scorer.hpp"
#include "detect/occurrences.hpp"
#include "detect/patterns.hpp"

namespace kelvarin::detect {

inline constexpr size_t MAX_PATTERNS = 64;

// What some samples made known: the values of each block they completed, in block
// order, and the occurrences that became final, in the order they did.
struct Detections {
  std::vector<BlockValues> blocks;
  std::vector<Occurrence> occurrences;
};

class Detector {
 public:
  // Throws as checkPatterns does.
  explicit Detector(std::vector<DetectorPattern> patterns);

  // The next samples of the stream (6144 Hz unsigned 8-bit mono), in chunks of any
  // size. The stream's first block is compared with the history a freshly started
  // program has, every later one with the block before it.
  Detections feed(std::span<const uint8_t> samples);

  // The stream has ended: the open occurrences are final. Samples short of a whole
  // block are not scored. Feeding after this starts no new stream; make a new Detector.
  Detections finish();

  // Compares the stream with other patterns from the next block on; the stream goes
  // on where it is (its history, the samples of the block under way, the block count).
  // A new pattern that is one of the old (the same slope bits and threshold, whatever
  // its name) carries on that one's occurrence in progress under its new index, so
  // that the same patterns given again change nothing. The occurrences open for old
  // patterns that none carries on are final now and returned, with the indexes of the
  // patterns so far. Throws as checkPatterns does, and then changes nothing.
  Detections replacePatterns(std::vector<DetectorPattern> patterns);

  const std::vector<DetectorPattern>& patterns() const { return patterns_; }
  uint64_t blocksDone() const { return nextBlock_; }
  uint64_t samplesFed() const { return nextBlock_ * PATTERN_SAMPLES + pendingCount_; }

 private:
  std::vector<DetectorPattern> patterns_;
  BlockScorer scorer_;
  OccurrenceFinder finder_;
  std::array<uint8_t, PATTERN_SAMPLES> pending_{};
  size_t pendingCount_ = 0;
  engine::SlopeBits previous_;
  uint64_t nextBlock_ = 0;
};

// What every method's detector checks: 1..MAX_PATTERNS patterns, and a pattern's
// threshold of at most MAX_THRESHOLD. Throw std::invalid_argument saying what is wrong.
void checkPatternCount(size_t count);
void checkThreshold(const std::string& name, uint16_t threshold);

// Throws std::invalid_argument unless there are 1..MAX_PATTERNS patterns, each with a
// threshold of at most MAX_THRESHOLD.
void checkPatterns(std::span<const DetectorPattern> patterns);
// Thresholds of the patterns, in order.
std::vector<uint16_t> thresholdsOf(std::span<const DetectorPattern> patterns);
// Slope bits of the patterns, in order.
std::vector<engine::SlopeBits> bitsOf(std::span<const DetectorPattern> patterns);

}  // namespace kelvarin::detect
