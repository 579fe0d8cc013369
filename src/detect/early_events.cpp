/*
 * Keeps the early events that are still open and sees to it that each leaves the list once,
 * confirmed by an occurrence or withdrawn. candidate adds to open_, confirm, settle and
 * withdrawAll take from it, and replace renumbers what stays.
 */
#include "detect/early_events.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kelvarin::detect {

HeardTracker::HeardTracker(std::vector<int64_t> soundSamples, uint64_t firstId)
    : soundSamples_(std::move(soundSamples)), lastStart_(soundSamples_.size()), nextId_(firstId) {}

void HeardTracker::candidate(size_t pattern, int64_t startSample, int64_t endSample, uint16_t value,
                             int64_t knownAt, std::vector<Heard>& heard) {
  assert(pattern < soundSamples_.size());
  const std::optional<int64_t>& last = lastStart_[pattern];
  // Compared with the last event made, even if that has since left open_. With a length of 18,432
  // and a last start of 50,000, a start of 68,431 is dropped and 68,432 makes a new event.
  if (last &&
      std::max(startSample, *last) - std::min(startSample, *last) < soundSamples_[pattern]) {
    return;
  }
  lastStart_[pattern] = startSample;
  const Heard made{nextId_++, pattern, startSample, endSample, value, knownAt};
  open_.push_back(made);
  heard.push_back(made);
}

HeardIds HeardTracker::confirm(size_t pattern, int64_t firstStart, int64_t lastStart) {
  HeardIds confirmed;
  const int64_t length = soundSamples_[pattern];
  std::erase_if(open_, [&](const Heard& h) {
    const bool gathered = h.pattern == pattern && h.startSample > firstStart - length &&
                          h.startSample < lastStart + length;
    if (gathered) confirmed.push_back(h.id);
    return gathered;
  });
  return confirmed;
}

void HeardTracker::settle(size_t pattern, int64_t horizon, std::vector<Heard>& withdrawn) {
  const int64_t length = soundSamples_[pattern];
  std::erase_if(open_, [&](const Heard& h) {
    // Complements confirm's strict lower bound: with horizon 55,297 and length 18,432, a start of
    // 36,865 is withdrawn, while 36,866 can still be gathered by a candidate at the horizon.
    const bool hopeless = h.pattern == pattern && h.startSample + length <= horizon;
    if (hopeless) withdrawn.push_back(h);
    return hopeless;
  });
}

void HeardTracker::withdrawAll(std::vector<Heard>& withdrawn) {
  withdrawn.insert(withdrawn.end(), open_.begin(), open_.end());
  open_.clear();
}

void HeardTracker::replace(std::vector<int64_t> soundSamples,
                           std::span<const std::optional<size_t>> continues,
                           std::vector<Heard>& withdrawn) {
  assert(continues.size() == soundSamples.size());
  // The inverse of continues, from old index to new; an old pattern left empty here has its open
  // events withdrawn.
  std::vector<std::optional<size_t>> newIndex(soundSamples_.size());
  std::vector<std::optional<int64_t>> lastStart(soundSamples.size());
  for (size_t p = 0; p < continues.size(); ++p) {
    if (const std::optional<size_t> old = continues[p]) {
      newIndex[*old] = p;
      lastStart[p] = lastStart_[*old];
    }
  }
  std::erase_if(open_, [&](Heard& h) {
    if (const std::optional<size_t> p = newIndex[h.pattern]) {
      h.pattern = *p;
      return false;
    }
    withdrawn.push_back(h);
    return true;
  });
  soundSamples_ = std::move(soundSamples);
  lastStart_ = std::move(lastStart);
}

}  // namespace kelvarin::detect
