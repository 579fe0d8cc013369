/*
 * Scores a recording block by block on several threads, then turns the values into occurrences on
 * the calling thread. scanRecording passes the result of scoreBlocks to findOccurrences.
 * scoreBlocks makes two passes through forEachIndex: slope bits for the blocks, then scores that
 * read a block's bits and its predecessor's. The work items write only their own vector element,
 * so the order in which threads take them does not matter.
 */
#include "detect/batch_scan.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "detect/detector.hpp"

namespace kelvarin::detect {

void forEachIndex(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
  // Zero threads counts as one, and there are never more workers than items: 8 threads for 3 items
  // gives 3 workers. A count of 0 gives 0 workers and the plain loop below does nothing.
  const size_t workers = std::min<size_t>(std::max(threads, 1u), count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto worker = [&] {
    try {
      // The atomic increment hands each index to one worker only. After a failure no new index is
      // started, but calls already running finish.
      for (size_t i = next++; i < count && !failed; i = next++) work(i);
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  {
    // Leaving this scope joins the threads, so `failure` can be read afterwards without the mutex,
    // and no helper outlives the locals it captured by reference.
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w) helpers.emplace_back(worker);
    worker();
  }  // joins the helpers
  if (failure) std::rethrow_exception(failure);
}

std::vector<BlockValues> scoreBlocks(std::span<const uint8_t> samples, uint64_t firstBlock,
                                     std::span<const DetectorPattern> patterns, unsigned threads) {
  checkPatterns(patterns);
  // With the block before the first one in front, unless the stream starts here.
  const size_t leading = firstBlock == 0 ? 0 : 1;
  const size_t whole = samples.size() / PATTERN_SAMPLES;
  // With firstBlock 5 and 4 whole blocks in `samples`, the first is block 4 and serves only as
  // history, leaving 3 values for blocks 5, 6 and 7.
  const size_t blocks = whole > leading ? whole - leading : 0;
  if (blocks == 0) return {};
  const BlockScorer scorer(bitsOf(patterns));
  // All slope bits first, so that each block finds its predecessor's ready.
  std::vector<engine::SlopeBits> blockBits(leading + blocks);
  forEachIndex(blockBits.size(), threads, [&](size_t b) {
    blockBits[b] = blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(
        samples.data() + b * PATTERN_SAMPLES, PATTERN_SAMPLES));
  });
  std::vector<BlockValues> values(blocks);
  forEachIndex(blocks, threads, [&](size_t i) {
    const size_t b = leading + i;
    // b is 0 only when the stream starts here, so b - 1 never runs below the vector.
    values[i] = scorer.score(firstBlock + i, b == 0 ? freshProgramHistory() : blockBits[b - 1],
                             blockBits[b]);
  });
  return values;
}

std::vector<Occurrence> findOccurrences(std::span<const BlockValues> blocks,
                                        std::span<const uint16_t> thresholds) {
  OccurrenceFinder finder(std::vector<uint16_t>(thresholds.begin(), thresholds.end()));
  std::vector<Occurrence> occurrences;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const BlockValues& values = blocks[i];
    // Block 0 of the span is compared with itself and passes, so the message's blocks[i - 1]
    // exists whenever this throws.
    if (values.block != blocks[0].block + i) {
      throw std::invalid_argument("block " + std::to_string(values.block) + " follows block " +
                                  std::to_string(blocks[i - 1].block) +
                                  ": blocks must come once each, in order");
    }
    if (values.scores.size() != thresholds.size()) {
      throw std::invalid_argument("block " + std::to_string(values.block) + " has " +
                                  std::to_string(values.scores.size()) + " patterns' values, not " +
                                  std::to_string(thresholds.size()));
    }
    // Cheap next to the kernels, and in stream order as in a Detector.
    finder.add(values, occurrences);
  }
  finder.finish(occurrences);
  return occurrences;
}

ScanResult scanRecording(std::span<const uint8_t> recording,
                         std::span<const DetectorPattern> patterns, unsigned threads) {
  ScanResult result;
  result.blocks = scoreBlocks(recording, 0, patterns, threads);
  result.occurrences = findOccurrences(result.blocks, thresholdsOf(patterns));
  return result;
}

}  // namespace kelvarin::detect
