#include "scanner.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cassert>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/agreement_kernels.hpp"
#include "engine/random_words.hpp"
#include "engine/similarity_score.hpp"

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

// Runs first(i) for every i in [0, count), then, once all of those are done,
// second(i) for every i, on up to `threads` threads (the caller's among them),
// each taking the next index in turn. The first exception thrown stops the work
// and is passed on after all threads have finished.
template <typename First, typename Second>
void inTwoPhases(size_t count, unsigned threads, First first, Second second) {
  const size_t workers = std::min<size_t>(std::max(threads, 1u), count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) first(i);
    for (size_t i = 0; i < count; ++i) second(i);
    return;
  }
  std::atomic<size_t> nextFirst{0}, nextSecond{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  std::barrier phaseEnd(static_cast<std::ptrdiff_t>(workers));
  auto work = [&] {
    auto guarded = [&](std::atomic<size_t>& next, auto& fn) {
      try {
        for (size_t i = next++; i < count && !failed; i = next++) fn(i);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    };
    guarded(nextFirst, first);
    phaseEnd.arrive_and_wait();
    guarded(nextSecond, second);
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w) helpers.emplace_back(work);
    work();
  }  // joins the helpers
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
  // All slope bits first, so that each comparison finds its predecessor's ready.
  std::vector<SlopeBits> blockBits(blocks);
  SlopeBits randomStart{};
  uint16_t lfsrState = INITIAL_LFSR_STATE;
  fillRandomWords(randomStart.words, lfsrState);

  std::vector<std::array<uint16_t, 3>> values(blocks);
  const size_t patternCount = patterns.size();
  auto slopeBitsOfBlock = [&](size_t b) {
    blockBits[b] = blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(
        recording.data() + b * PATTERN_SAMPLES, PATTERN_SAMPLES));
  };
  // Block b is compared with olderBlockBits holding the random words a comparison
  // starts with (b = 0) or the previous block's slope bits.
  auto compareBlock = [&](size_t b) {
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
  };
  inTwoPhases(blocks, threads, slopeBitsOfBlock, compareBlock);
  return values;
}

}  // namespace kelvarin::scan
