#include "scanner.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"
#include "perftest/random_words.hpp"

namespace kelvarin::scan {

namespace {

const ZeroBitTable& zeroBitTable() {
  static const ZeroBitTable table = [] {
    ZeroBitTable t{};
    buildZeroBitTable(t);
    return t;
  }();
  return table;
}

SlopeBits smoothedSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> samples) {
  std::array<uint8_t, PATTERN_SAMPLES> buffer{};
  std::copy(samples.begin(), samples.end(), buffer.begin());
  smoothSamples(buffer, PATTERN_SAMPLES - 2);
  SlopeBits bits{};
  computeSlopeBits(buffer, bits);
  return bits;
}

// Runs fn(i) for i in [0, count) on up to `threads` threads, taking indexes in
// order; the first exception thrown is passed on after all threads have stopped.
template <typename Fn>
void forEachIndex(size_t count, unsigned threads, Fn fn) {
  const size_t workers = std::min<size_t>(std::max(threads, 1u), count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&] {
    try {
      for (size_t i = next++; i < count; i = next++) fn(i);
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (size_t w = 0; w < workers; ++w) pool.emplace_back(work);
  pool.clear();  // joins
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

PreparedPattern preparePattern(std::span<const uint8_t, PATTERN_SAMPLES> samples) {
  PreparedPattern pattern{smoothedSlopeBits(samples), 0};
  pattern.zeroBits = countZeroBits(pattern.bits, zeroBitTable());
  return pattern;
}

SlopeBits blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> block) {
  return smoothedSlopeBits(block);
}

std::vector<std::array<uint16_t, 3>> scanRecording(std::span<const uint8_t> recording,
                                                   std::span<const SlopeBits> patterns,
                                                   unsigned threads) {
  assert(!patterns.empty() && patterns.size() <= 3);
  const size_t blocks = recording.size() / PATTERN_SAMPLES;
  // olderBits[b] is what olderBlockBits holds when block b is compared: the random
  // words a comparison starts with, then each block's predecessor.
  std::vector<SlopeBits> blockBits(blocks);
  forEachIndex(blocks, threads, [&](size_t b) {
    blockBits[b] = blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(
        recording.data() + b * PATTERN_SAMPLES, PATTERN_SAMPLES));
  });
  SlopeBits randomStart{};
  uint16_t lfsrState = INITIAL_LFSR_STATE;
  fillRandomWords(randomStart.words, lfsrState);

  std::vector<std::array<uint16_t, 3>> values(blocks);
  const size_t patternCount = patterns.size();
  forEachIndex(blocks, threads, [&](size_t b) {
    SlopeBitAreas areas{};
    areas.newestBlockBits = blockBits[b];
    areas.olderBlockBits = b == 0 ? randomStart : blockBits[b - 1];
    std::copy(patterns.begin(), patterns.end(), areas.patternBits.begin());
    SimilarityAccumulators accumulators{};
    // The kernels a processor with MMX runs for one, two or three patterns.
    switch (patternCount) {
      case 1:
        correlateOneMmx(areas, zeroBitTable(), accumulators);
        break;
      case 2:
        correlateTwo(areas, zeroBitTable(), accumulators);
        break;
      default:
        correlateThree(areas, zeroBitTable(), accumulators);
        break;
    }
    for (size_t p = 0; p < patternCount; ++p) {
      values[b][p] = similarityPercent(accumulators.slots[p]);
    }
  });
  return values;
}

}  // namespace kelvarin::scan
