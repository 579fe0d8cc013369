// Speed of the comparison engine's per-block work. Read the kernels against
// BM_ReferenceKernel (plain word-at-a-time XOR and population count over shifted
// windows) from the same run, and the three-pattern block against an FFTW double
// reference through the ratio BM_ProcessBlockAgainstFftw reports.

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "bench/fftw_reference.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/kernel_implementations.hpp"
#include "engine/similarity_score.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin {
namespace {

struct Fixture {
  SlopeBitAreas areas{};
  ZeroBitTable table{};
  SimilarityAccumulators accumulators{};
  PeakOffsets peaks{};

  Fixture() {
    std::mt19937 random(1);
    auto fill = [&](SlopeBits& area) {
      for (uint16_t& word : area.words) word = static_cast<uint16_t>(random());
    };
    fill(areas.newestBlockBits);
    fill(areas.olderBlockBits);
    for (SlopeBits& pattern : areas.patternBits) fill(pattern);
    buildZeroBitTable(table);
  }
};

// Word-at-a-time reference: for every offset, every 64-bit window word is built from
// two live words, XORed with the pattern word and counted.
void referenceKernel(const SlopeBitAreas& areas, unsigned slots, SimilarityAccumulators& acc) {
  constexpr size_t lanes = SLOPE_WORDS / 4;
  std::array<uint64_t, 2 * lanes> live{};
  std::memcpy(live.data(), &areas.newestBlockBits, sizeof(live));
  std::array<std::array<uint64_t, lanes>, 3> patterns{};
  std::memcpy(patterns.data(), &areas.patternBits, sizeof(patterns));
  for (unsigned slot = 0; slot < slots; ++slot) acc.slots[slot] = {0, 0xFFFF, 0};
  for (unsigned k = 1; k <= OFFSETS_PER_BLOCK; ++k) {
    const unsigned laneShift = k / 64, bitShift = k % 64;
    for (unsigned slot = 0; slot < slots; ++slot) {
      unsigned differing = 0;
      for (size_t i = 0; i < lanes; ++i) {
        const size_t source = lanes + i - laneShift;
        uint64_t window = live[source] << bitShift;
        if (bitShift != 0) window |= live[source - 1] >> (64 - bitShift);
        differing += static_cast<unsigned>(std::popcount(window ^ patterns[slot][i]));
      }
      const auto agreement = static_cast<uint16_t>(PATTERN_SAMPLES - differing);
      SlotAccumulators& s = acc.slots[slot];
      if (s.agreementMin >= agreement) s.agreementMin = agreement;
      if (s.agreementMax < agreement) s.agreementMax = agreement;
      s.agreementSum += agreement;
    }
  }
}

void BM_ReferenceKernel(benchmark::State& state) {
  auto f = std::make_unique<Fixture>();
  const auto slots = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    referenceKernel(f->areas, slots, f->accumulators);
    benchmark::DoNotOptimize(f->accumulators);
  }
}
BENCHMARK(BM_ReferenceKernel)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_PlainKernel(benchmark::State& state) {
  auto f = std::make_unique<Fixture>();
  for (auto _ : state) {
    correlateOne(f->areas, f->table, f->accumulators);
    benchmark::DoNotOptimize(f->accumulators);
  }
}
BENCHMARK(BM_PlainKernel)->Unit(benchmark::kMillisecond);

// state.range(0): implementation index; range(1): slots; range(2): 1 to change
// every pattern before each run, so that no pattern spectrum can be reused.
void BM_FastKernel(benchmark::State& state) {
  const KernelImplementation& implementation =
      kernelImplementations()[static_cast<size_t>(state.range(0))];
  if (!implementation.isSupported()) {
    state.SkipWithError("not supported on this processor");
    return;
  }
  state.SetLabel(std::string(implementation.name));
  auto f = std::make_unique<Fixture>();
  const auto slots = static_cast<unsigned>(state.range(1));
  const bool freshPatterns = state.range(2) != 0;
  for (auto _ : state) {
    if (freshPatterns) {
      for (SlopeBits& pattern : f->areas.patternBits) ++pattern.words[0];
    }
    implementation.correlate(f->areas, f->table, f->accumulators, slots, f->peaks);
    benchmark::DoNotOptimize(f->accumulators);
  }
}
BENCHMARK(BM_FastKernel)
    ->ArgNames({"impl", "slots", "fresh"})
    ->ArgsProduct({{0, 1}, {1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastKernel)
    ->ArgNames({"impl", "slots", "fresh"})
    ->Args({2, 3, 0})
    ->Unit(benchmark::kMillisecond);

// What the comparison does for one block of three patterns: the kernel and the
// three scores.
void BM_ProcessBlockThreePatterns(benchmark::State& state) {
  auto f = std::make_unique<Fixture>();
  for (auto _ : state) {
    correlateThree(f->areas, f->table, f->accumulators);
    for (const SlotAccumulators& slot : f->accumulators.slots) {
      benchmark::DoNotOptimize(similarityPercent(slot));
    }
  }
  state.SetLabel(std::string(activeKernelImplementation().name));
}
BENCHMARK(BM_ProcessBlockThreePatterns)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The same block beside the FFTW reference (one inverse transform per pattern), the
// two taken in turn so that both meet the same load: the times of each and the
// ratio, whose median is the figure to read.
void BM_ProcessBlockAgainstFftw(benchmark::State& state) {
  auto f = std::make_unique<Fixture>();
  bench::FftwReference fftw(f->areas);
  SimilarityAccumulators reference{};
  fftw.correlateThree(f->areas, reference);
  correlateThree(f->areas, f->table, f->accumulators);
  for (size_t slot = 0; slot < 3; ++slot) {
    const SlotAccumulators &a = f->accumulators.slots[slot], &b = reference.slots[slot];
    if (a.agreementSum != b.agreementSum || a.agreementMin != b.agreementMin ||
        a.agreementMax != b.agreementMax) {
      state.SkipWithError("the FFTW reference disagrees with the kernel");
      return;
    }
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration kernelTime{}, fftwTime{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    correlateThree(f->areas, f->table, f->accumulators);
    for (const SlotAccumulators& slot : f->accumulators.slots) {
      benchmark::DoNotOptimize(similarityPercent(slot));
    }
    const Clock::time_point middle = Clock::now();
    fftw.correlateThree(f->areas, reference);
    for (const SlotAccumulators& slot : reference.slots) {
      benchmark::DoNotOptimize(similarityPercent(slot));
    }
    kernelTime += middle - start;
    fftwTime += Clock::now() - middle;
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["kernel_ms"] = ms(kernelTime);
  state.counters["fftw_ms"] = ms(fftwTime);
  state.counters["ratio"] = ms(kernelTime) / ms(fftwTime);
  state.SetLabel(std::string(activeKernelImplementation().name));
}
BENCHMARK(BM_ProcessBlockAgainstFftw)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly();

// The block interrupt's work: copy the completed half, smooth it, slope bits.
void BM_BlockInterruptWork(benchmark::State& state) {
  std::array<uint8_t, PATTERN_SAMPLES> half{}, capture{};
  std::mt19937 random(2);
  for (uint8_t& sample : half) sample = static_cast<uint8_t>(random());
  SlopeBits bits{};
  for (auto _ : state) {
    capture = half;
    smoothSamples(capture, PATTERN_SAMPLES - 2);
    computeSlopeBits(capture, bits);
    benchmark::DoNotOptimize(bits);
  }
}
BENCHMARK(BM_BlockInterruptWork)->Unit(benchmark::kMicrosecond);

void BM_Smoothing(benchmark::State& state) {
  std::array<uint8_t, PATTERN_SAMPLES> capture{};
  std::mt19937 random(2);
  for (uint8_t& sample : capture) sample = static_cast<uint8_t>(random());
  for (auto _ : state) {
    smoothSamples(capture, PATTERN_SAMPLES - 2);
    benchmark::DoNotOptimize(capture);
  }
}
BENCHMARK(BM_Smoothing)->Unit(benchmark::kMicrosecond);

void BM_SlopeBits(benchmark::State& state) {
  std::array<uint8_t, PATTERN_SAMPLES> capture{};
  std::mt19937 random(2);
  for (uint8_t& sample : capture) sample = static_cast<uint8_t>(random());
  SlopeBits bits{};
  for (auto _ : state) {
    computeSlopeBits(capture, bits);
    benchmark::DoNotOptimize(bits);
  }
}
BENCHMARK(BM_SlopeBits)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvarin

BENCHMARK_MAIN();
