#include "detect/batch_scan.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "detect/detector.hpp"

namespace kelvarin::detect {

void forEachIndex(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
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
      for (size_t i = next++; i < count && !failed; i = next++) work(i);
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w) helpers.emplace_back(worker);
    worker();
  }  // joins the helpers
  if (failure) std::rethrow_exception(failure);
}

ScanResult scanRecording(std::span<const uint8_t> recording,
                         std::span<const DetectorPattern> patterns, unsigned threads) {
  checkPatterns(patterns);
  const size_t blocks = recording.size() / PATTERN_SAMPLES;
  const BlockScorer scorer(bitsOf(patterns));
  // All slope bits first, so that each block finds its predecessor's ready.
  std::vector<SlopeBits> blockBits(blocks);
  forEachIndex(blocks, threads, [&](size_t b) {
    blockBits[b] = blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(
        recording.data() + b * PATTERN_SAMPLES, PATTERN_SAMPLES));
  });
  ScanResult result;
  result.blocks.resize(blocks);
  forEachIndex(blocks, threads, [&](size_t b) {
    result.blocks[b] =
        scorer.score(b, b == 0 ? freshProgramHistory() : blockBits[b - 1], blockBits[b]);
  });
  // Cheap next to the kernels, and in stream order as in a Detector.
  OccurrenceFinder finder(thresholdsOf(patterns));
  for (const BlockValues& values : result.blocks) finder.add(values, result.occurrences);
  finder.finish(result.occurrences);
  return result;
}

}  // namespace kelvarin::detect
