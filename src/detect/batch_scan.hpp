#pragma once

// A whole recording at once, its blocks shared out among threads, with exactly the
// results of a Detector fed the same samples.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "detect/block_scorer.hpp"
#include "detect/occurrences.hpp"
#include "detect/patterns.hpp"

namespace kelvarin::detect {

struct ScanResult {
  std::vector<BlockValues> blocks;      // every whole block, in order
  std::vector<Occurrence> occurrences;  // in the order a Detector makes them final
};

// Samples short of a whole block at the end are not scored. Each block needs only its
// own and the previous block's slope bits, so the threads change nothing in the result.
ScanResult scanRecording(std::span<const uint8_t> recording,
                         std::span<const DetectorPattern> patterns, unsigned threads);

// Runs work(i) for every i in [0, count) on up to `threads` threads (the caller's
// among them), each taking the next index in turn. The first exception thrown stops
// the work and is passed on after all threads have finished.
void forEachIndex(size_t count, unsigned threads, const std::function<void(size_t)>& work);

}  // namespace kelvarin::detect
