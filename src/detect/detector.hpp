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
#include "detect/early_checks.hpp"
#include "detect/early_events.hpp"
#include "detect/occurrences.hpp"
#include "detect/patterns.hpp"

namespace kelvarin::detect {

inline constexpr size_t MAX_PATTERNS = 64;

// What some samples made known: the values of each block they completed, in block
// order, the occurrences that became final, in the order they did, and, from a
// detector that hears early, the early events (with one `confirms` entry per
// occurrence). An early event comes before the occurrence that confirms it, in the
// same Detections or an earlier one.
struct Detections {
  std::vector<BlockValues> blocks;
  std::vector<Occurrence> occurrences;
  EarlyEvents early;
};

// Whether a Detector also hears sounds early (early_checks.hpp): within a third of a
// second of a sound's end instead of up to 6 s, for one more kernel run per block for
// every three patterns and, rarely, a check. Its blocks and occurrences are the same.
enum class EarlyHearing { Off, On };

class Detector {
 public:
  // Throws as checkPatterns does. Early events are numbered from firstHeardId on.
  explicit Detector(std::vector<DetectorPattern> patterns, EarlyHearing early = EarlyHearing::Off,
                    uint64_t firstHeardId = 1);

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
  // its name) carries on that one's occurrence in progress and its early events under
  // its new index, so that the same patterns given again change nothing. The
  // occurrences open for old patterns that none carries on are final now and
  // returned, and their early events still open withdrawn, with the indexes of the
  // patterns so far. Throws as checkPatterns does, and then changes nothing.
  Detections replacePatterns(std::vector<DetectorPattern> patterns);

  const std::vector<DetectorPattern>& patterns() const { return patterns_; }
  bool hearsEarly() const { return early_ == EarlyHearing::On; }
  uint64_t blocksDone() const { return nextBlock_; }
  uint64_t samplesFed() const { return nextBlock_ * PATTERN_SAMPLES + pendingCount_; }
  // Until the stream has this many samples, feeding makes nothing known: the next
  // block's end, or an early check's before it.
  uint64_t samplesUntilNews() const;
  uint64_t nextHeardId() const { return heard_.nextId(); }

 private:
  void completeBlock(Detections& detections);
  void check(Detections& detections);
  void hearBlock(uint64_t block, const std::vector<PatternScore>& scores,
                 std::span<const uint32_t> sums, size_t firstNewOccurrence, Detections& detections);
  // The early events that the occurrences from firstNewOccurrence on confirm.
  void confirmFinals(size_t firstNewOccurrence, Detections& detections);

  std::vector<DetectorPattern> patterns_;
  std::vector<uint16_t> thresholds_;
  EarlyHearing early_;
  BlockScorer scorer_;  // the patterns, then, when hearing early, their probes
  OccurrenceFinder finder_;
  HeardTracker heard_;
  std::array<uint8_t, PATTERN_SAMPLES> pending_{};
  size_t pendingCount_ = 0;
  engine::SlopeBits previous_;   // the last block's slope bits
  engine::SlopeBits twoBefore_;  // and the block's before it, for the early checks
  uint64_t nextBlock_ = 0;
  uint64_t leadUp_ = 0;             // the patterns whose probes recur (probeRecurs)
  std::vector<EarlyCheck> checks_;  // in the block under way, by offset
  // The banks of the last few checks, by their patterns, least recently used first: a
  // sound's checks (every LEAD_STEP_SAMPLES and at its end) ask for the same patterns,
  // and a bank costs its patterns' spectra and their memory to make.
  struct CheckBank {
    uint64_t patterns = 0;
    BlockScorer scorer;
  };
  std::vector<CheckBank> checkBanks_;
  const BlockScorer& checkBank(uint64_t patterns);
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
