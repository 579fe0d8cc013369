/*
 * Thins the scores of successive blocks to one occurrence per sound. OccurrenceFinder passes a
 * block's scores to one OccurrenceTracker per pattern; a tracker holds at most one open
 * occurrence, which a better candidate nearby takes over and which is given out once later blocks
 * can't change it. Blocks must come in ascending order without gaps. At the stream's end, or when
 * the patterns change, finish gives out what is still open. Finals come in pattern order within a
 * block, so sortByStart is needed for time order.
 */
#include "detect/occurrences.hpp"

#include <algorithm>
#include <cassert>
#include <tuple>

#include "base/threshold.hpp"

namespace kelvarin::detect {

namespace {

// Ties keep the candidate already there, the earlier one.
bool better(const Occurrence& candidate, const Occurrence& best) {
  // Agreement decides first: agreement 900 with value 40 beats agreement 890 with value 60.
  return std::tie(candidate.peakAgreement, candidate.value) >
         std::tie(best.peakAgreement, best.value);
}

int64_t distance(int64_t a, int64_t b) {
  return a > b ? a - b : b - a;
}

bool isCandidate(const PatternScore& score, uint16_t threshold) {
  return reachesThreshold(score.value, threshold) && score.startSample >= 0 &&
         (!score.ownHistoryValue || reachesThreshold(*score.ownHistoryValue, threshold));
}

}  // namespace

std::vector<Occurrence> OccurrenceTracker::add(uint64_t block, const PatternScore& score) {
  std::vector<Occurrence> finals;
  if (isCandidate(score, threshold_)) {
    const Occurrence candidate{
        pattern_,          score.startSample, score.value, block, score.peakAgreement,
        score.startSample, score.startSample};
    // The distance is taken from the best candidate so far, not the first, so the reach moves when
    // a better one takes over. A start exactly BLOCK_SAMPLES away is already another sound.
    if (open_ && distance(candidate.startSample, open_->startSample) < BLOCK_SAMPLES) {
      // Both ends are worked out before open_ may be replaced, because the new candidate knows
      // only its own start.
      const int64_t first = std::min(open_->firstCandidateStart, candidate.startSample);
      const int64_t last = std::max(open_->lastCandidateStart, candidate.startSample);
      if (better(candidate, *open_)) open_ = candidate;
      open_->firstCandidateStart = first;
      open_->lastCandidateStart = last;
    } else {
      if (open_) finals.push_back(*open_);
      open_ = candidate;
    }
  }
  // No later block can bring a candidate near enough to an older best one.
  if (open_ && open_->block < block) {
    // Holds only if no block was left out. An occurrence whose best candidate came from the
    // current block stays open for one more.
    assert(open_->block + 1 == block);
    finals.push_back(*open_);
    open_.reset();
  }
  return finals;
}

std::optional<Occurrence> OccurrenceTracker::finish() {
  std::optional<Occurrence> last = open_;
  open_.reset();
  return last;
}

void OccurrenceTracker::renumber(size_t pattern) {
  pattern_ = pattern;
  // The open occurrence carries its own copy of the index, which would otherwise be reported under
  // the old number.
  if (open_) open_->pattern = pattern;
}

OccurrenceFinder::OccurrenceFinder(const std::vector<uint16_t>& thresholds) {
  trackers_.reserve(thresholds.size());
  for (size_t p = 0; p < thresholds.size(); ++p) trackers_.emplace_back(p, thresholds[p]);
}

void OccurrenceFinder::add(const BlockValues& values, std::vector<Occurrence>& finals) {
  assert(values.scores.size() == trackers_.size());
  for (size_t p = 0; p < trackers_.size(); ++p) {
    for (const Occurrence& occurrence : trackers_[p].add(values.block, values.scores[p])) {
      finals.push_back(occurrence);
    }
  }
}

void OccurrenceFinder::finish(std::vector<Occurrence>& finals) {
  for (OccurrenceTracker& tracker : trackers_) {
    if (std::optional<Occurrence> last = tracker.finish()) finals.push_back(*last);
  }
}

void OccurrenceFinder::replace(const std::vector<uint16_t>& thresholds,
                               std::span<const std::optional<size_t>> continues,
                               std::vector<Occurrence>& finals) {
  assert(continues.size() == thresholds.size());
  std::vector<bool> continued(trackers_.size(), false);
  std::vector<OccurrenceTracker> trackers;
  trackers.reserve(thresholds.size());
  for (size_t p = 0; p < thresholds.size(); ++p) {
    if (const std::optional<size_t> older = continues[p]) {
      // An old pattern may be continued once at most; twice would report its open occurrence under
      // two indices.
      assert(*older < trackers_.size() && !continued[*older]);
      assert(trackers_[*older].threshold() == thresholds[p]);
      continued[*older] = true;
      // The copy takes the open occurrence along, so the old tracker must not be finished below.
      trackers.push_back(trackers_[*older]);
      trackers.back().renumber(p);
    } else {
      trackers.emplace_back(p, thresholds[p]);
    }
  }
  for (size_t p = 0; p < trackers_.size(); ++p) {
    if (continued[p]) continue;
    // These finals keep their index among the old patterns.
    if (std::optional<Occurrence> last = trackers_[p].finish()) finals.push_back(*last);
  }
  trackers_ = std::move(trackers);
}

void sortByStart(std::vector<Occurrence>& occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(), [](const auto& a, const auto& b) {
    return a.startSample != b.startSample ? a.startSample < b.startSample : a.pattern < b.pattern;
  });
}

}  // namespace kelvarin::detect
