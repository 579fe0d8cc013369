#pragma once

// From block values to occurrences: one report per sound.
//
// A block whose value is at or above the pattern's threshold is a candidate: the
// sound starts where the block's best window starts. A window that starts before the
// stream's first sample (one of block 0's, which mix the made-up history a fresh
// program compares its first block with into the stream's first samples) is never a
// candidate: the sound it would report was never heard. Nor is block 0's last window,
// the one that starts at the stream's first sample, unless block 0 also reaches the
// threshold when it is scored with its own bits as the history (ownHistoryValue):
// that window holds the stream alone, but the value weighs it against the others,
// made-up history mostly, and on digital silence a pattern whose sound begins after
// some silence of its own agrees with the silence better than with that history and
// scores into the teens at 0:00. Against its own bits a silent block scores 0, while
// a sound that does begin at the first sample still stands out among the block's
// other windows. Candidates of one pattern whose
// starts lie less than one pattern length (3 s) from the occurrence's best candidate
// belong to that occurrence (non-maximum suppression); a candidate further away ends
// it and starts the next. The best candidate is the one whose window agrees best (the
// highest agreement count), then the one with the higher value, then the earlier; the
// occurrence keeps its start, value and block.
//
// Block b's windows start within block b - 1, so only block b + 1 can still hold a
// candidate less than 3 s from a candidate of block b: an occurrence whose best
// candidate came from block b is final once block b + 1 has been added. The sound's
// end lies in block b, so that is one block after the block that holds its end.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "detect/block_scorer.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::detect {

struct Occurrence {
  size_t pattern = 0;  // index in the detection's patterns
  int64_t startSample = 0;
  uint16_t value = 0;
  uint64_t block = 0;  // the block that found it
  uint16_t peakAgreement = 0;
  // The starts of the first and the last candidate it gathered (its own among them).
  int64_t firstCandidateStart = 0;
  int64_t lastCandidateStart = 0;
  // The sound's length: a block for the slope method, the pattern's own for another
  // method (whose positions are then in the recording's samples).
  int64_t lengthSamples = BLOCK_SAMPLES;
  int64_t endSample() const { return startSample + lengthSamples; }
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// The occurrences of one pattern, block by block.
class OccurrenceTracker {
 public:
  OccurrenceTracker(size_t pattern, uint16_t threshold)
      : pattern_(pattern), threshold_(threshold) {}

  // The pattern's score in the next block (blocks in ascending order, none left out);
  // returns the occurrences that became final, at most two.
  std::vector<Occurrence> add(uint64_t block, const PatternScore& score);
  // The stream has ended: the open occurrence, if any, is final.
  std::optional<Occurrence> finish();
  // The occurrence not yet final, if any.
  const std::optional<Occurrence>& open() const { return open_; }
  // The same pattern under another index: the open occurrence goes on under it.
  void renumber(size_t pattern);
  uint16_t threshold() const { return threshold_; }

 private:
  size_t pattern_;
  uint16_t threshold_;
  std::optional<Occurrence> open_;
};

// The trackers of every pattern of a detection.
class OccurrenceFinder {
 public:
  explicit OccurrenceFinder(const std::vector<uint16_t>& thresholds);

  // Appends to `finals` the occurrences that the block made final, in pattern order.
  void add(const BlockValues& values, std::vector<Occurrence>& finals);
  void finish(std::vector<Occurrence>& finals);
  const OccurrenceTracker& tracker(size_t pattern) const { return trackers_[pattern]; }
  // Other patterns from the next block on: new pattern p continues pattern continues[p]
  // of these (which has its threshold), whose open occurrence goes on under index p, or
  // none (std::nullopt) and starts afresh. The open occurrences of patterns that no new
  // one continues are final now and appended to `finals`.
  void replace(const std::vector<uint16_t>& thresholds,
               std::span<const std::optional<size_t>> continues, std::vector<Occurrence>& finals);

 private:
  std::vector<OccurrenceTracker> trackers_;
};

// Occurrences by start, then by pattern: the order in which the tools report them.
void sortByStart(std::vector<Occurrence>& occurrences);

}  // namespace kelvarin::detect
