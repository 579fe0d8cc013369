#pragma once

// A whole recording at once, its blocks shared out among threads, with exactly the
// results of a Detector fed the same samples; or a recording in segments, scored
// apart (on other threads, processes or machines) and put back together.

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

// The values of the whole blocks firstBlock, firstBlock + 1, ... of a stream. `samples`
// begins at the start of block firstBlock - 1, the block the first of them is compared
// with (at the stream's start when firstBlock is 0, where block 0 is compared with a
// fresh program's history). So a segment of a recording taken with one block before it
// gives its blocks exactly the values that a scan of the whole recording gives them.
// Samples short of a whole block at the end are not scored.
std::vector<BlockValues> scoreBlocks(std::span<const uint8_t> samples, uint64_t firstBlock,
                                     std::span<const DetectorPattern> patterns, unsigned threads);

// The occurrences of consecutive blocks of one stream, for example the segments of a
// recording scored apart and joined in order, as a Detector makes them final, with no
// occurrence open before the first block. Throws std::invalid_argument when a block is
// missing or comes twice (a segment lost or doubled) or a block's pattern count is not
// the thresholds'.
std::vector<Occurrence> findOccurrences(std::span<const BlockValues> blocks,
                                        std::span<const uint16_t> thresholds);

// Runs work(i) for every i in [0, count) on up to `threads` threads (the caller's
// among them), each taking the next index in turn. The first exception thrown stops
// the work and is passed on after all threads have finished.
void forEachIndex(size_t count, unsigned threads, const std::function<void(size_t)>& work);

}  // namespace kelvarin::detect
