// Throughput of the offline scanner's core: blocks per second for three patterns,
// on one thread and on several, values and occurrences. Each block is 3 s of sound,
// so blocks per second x 3 is the factor by which the scanner outruns real time.

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/occurrences.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"

namespace kelvarin {
namespace {

std::vector<uint8_t> noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(count);
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random());
  return samples;
}

std::vector<detect::DetectorPattern> threePatterns() {
  std::vector<detect::DetectorPattern> patterns;
  for (uint32_t seed : {2u, 3u, 4u}) {
    const std::vector<uint8_t> samples = noise(PATTERN_SAMPLES, seed);
    std::string name = "p";
    name += std::to_string(seed);
    patterns.push_back({name,
                        detect::preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(
                                                   samples.data(), PATTERN_SAMPLES))
                            .bits,
                        DEFAULT_THRESHOLD});
  }
  return patterns;
}

void BM_ScanThreePatterns(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const size_t blocks = 120 * threads;
  const std::vector<uint8_t> recording = noise(blocks * PATTERN_SAMPLES, 1);
  const std::vector<detect::DetectorPattern> patterns = threePatterns();
  for (auto _ : state) {
    benchmark::DoNotOptimize(detect::scanRecording(recording, patterns, threads));
  }
  state.counters["blocks_per_s"] = benchmark::Counter(
      static_cast<double>(blocks), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_real_time"] = benchmark::Counter(3.0 * static_cast<double>(blocks),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanThreePatterns)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The scanner as it was before occurrences, in the same binary so that the kernels'
// code is laid out alike: slope bits of every block, then one three-pattern kernel
// run and the scores per block, nothing else kept. BM_ScanThreePatterns over this is
// what the best offsets, the block records and the occurrences cost.
void BM_ScanValuesOnly(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const size_t blocks = 120 * threads;
  const std::vector<uint8_t> recording = noise(blocks * PATTERN_SAMPLES, 1);
  const std::vector<detect::DetectorPattern> patterns = threePatterns();
  engine::ZeroBitTable table{};
  engine::buildZeroBitTable(table);
  for (auto _ : state) {
    std::vector<engine::SlopeBits> bits(blocks);
    detect::forEachIndex(blocks, threads, [&](size_t b) {
      bits[b] = detect::blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(
          recording.data() + b * PATTERN_SAMPLES, PATTERN_SAMPLES));
    });
    std::vector<std::array<uint16_t, 3>> values(blocks);
    detect::forEachIndex(blocks, threads, [&](size_t b) {
      engine::SlopeBitAreas areas{};
      areas.newestBlockBits = bits[b];
      areas.olderBlockBits = b == 0 ? detect::freshProgramHistory() : bits[b - 1];
      for (size_t p = 0; p < 3; ++p) areas.patternBits[p] = patterns[p].bits;
      engine::SimilarityAccumulators accumulators{};
      engine::correlateThree(areas, table, accumulators);
      for (size_t p = 0; p < 3; ++p)
        values[b][p] = engine::similarityPercent(accumulators.slots[p]);
    });
    benchmark::DoNotOptimize(values);
  }
  state.counters["blocks_per_s"] = benchmark::Counter(
      static_cast<double>(blocks), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanValuesOnly)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The occurrence step alone, over the values of 1,000 blocks of three patterns in
// which every fifth block of each pattern is a coincidence: what the occurrences add
// to a scan beyond the kernels.
void BM_FindOccurrences(benchmark::State& state) {
  std::mt19937 random(5);
  std::vector<detect::BlockValues> blocks(1000);
  for (size_t b = 0; b < blocks.size(); ++b) {
    blocks[b].block = b;
    for (int p = 0; p < 3; ++p) {
      const auto offset = static_cast<uint16_t>(1 + random() % PATTERN_SAMPLES);
      const auto value =
          static_cast<uint16_t>(random() % 5 == 0 ? 30 + random() % 40 : random() % 10);
      blocks[b].scores.push_back({value, offset, static_cast<uint16_t>(9000 + random() % 9000),
                                  detect::windowStartSample(b, offset)});
    }
  }
  for (auto _ : state) {
    detect::OccurrenceFinder finder({27, 27, 27});
    std::vector<detect::Occurrence> occurrences;
    for (const detect::BlockValues& values : blocks) finder.add(values, occurrences);
    finder.finish(occurrences);
    benchmark::DoNotOptimize(occurrences);
  }
  state.counters["blocks_per_s"] = benchmark::Counter(
      static_cast<double>(blocks.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindOccurrences)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvarin

BENCHMARK_MAIN();
