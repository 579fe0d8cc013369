#pragma once

// What a detector that hears early (of either method) made known, fed in pieces, with
// the stream position at which each early event came out of feed(): the position is
// the clock.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/block_scorer.hpp"
#include "detect/early_events.hpp"

namespace kelvarin::detect {

struct HeardOut {
  Heard heard;
  int64_t outAt;
};

template <typename Detections>
struct EarlyRun {
  std::vector<BlockValues> blocks;
  decltype(Detections::occurrences) occurrences;
  std::vector<HeardIds> confirms;
  std::vector<HeardOut> heard;
  std::vector<Heard> withdrawn;

  void take(const Detections& d, int64_t at) {
    blocks.insert(blocks.end(), d.blocks.begin(), d.blocks.end());
    occurrences.insert(occurrences.end(), d.occurrences.begin(), d.occurrences.end());
    confirms.insert(confirms.end(), d.early.confirms.begin(), d.early.confirms.end());
    for (const Heard& h : d.early.heard) heard.push_back({h, at});
    withdrawn.insert(withdrawn.end(), d.early.withdrawn.begin(), d.early.withdrawn.end());
  }
};

// The recording in pieces of `piece` samples, then the end of the stream.
template <typename Detector, typename Samples>
auto feedInPieces(Detector& detector, const Samples& samples, size_t piece) {
  const std::span recording(samples);
  EarlyRun<decltype(detector.finish())> run;
  for (size_t from = 0; from < recording.size(); from += piece) {
    const size_t count = std::min(piece, recording.size() - from);
    run.take(detector.feed(recording.subspan(from, count)), static_cast<int64_t>(from + count));
  }
  run.take(detector.finish(), static_cast<int64_t>(recording.size()));
  return run;
}

}  // namespace kelvarin::detect
