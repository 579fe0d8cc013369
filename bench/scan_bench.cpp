// Throughput of the offline scanner's core: blocks per second for three patterns,
// on one thread and on several. Each block is 3 s of sound, so blocks per second
// x 3 is the factor by which the scanner outruns real time.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "scanner.hpp"

namespace kelvarin {
namespace {

std::vector<uint8_t> noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(count);
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random());
  return samples;
}

void BM_ScanThreePatterns(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const size_t blocks = 120 * threads;
  const std::vector<uint8_t> recording = noise(blocks * PATTERN_SAMPLES, 1);
  std::vector<SlopeBits> patterns;
  for (uint32_t seed : {2u, 3u, 4u}) {
    const std::vector<uint8_t> samples = noise(PATTERN_SAMPLES, seed);
    patterns.push_back(scan::preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(
                                                samples.data(), PATTERN_SAMPLES))
                           .bits);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan::scanRecording(recording, patterns, threads));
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
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kelvarin

BENCHMARK_MAIN();
