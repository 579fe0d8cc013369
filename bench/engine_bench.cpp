// Speed of the comparison engine's per-block work, each figure a ratio against a
// reference taken in turn with it in the same run (read the medians):
// - BM_ReferenceKernel, BM_PlainKernel: word-at-a-time counting, the program's kernel;
// - BM_FastKernel/NAME: each implementation over the program's areas;
// - BM_ThreePatternBlock/NAME: one block of three patterns as the tools score it
//   (detect::BlockScorer, its workspaces and its bank of spectra) against FFTW packed
//   with the same pointwise step and summary, and against the floor: the flops of one
//   forward and one packed inverse transform at the processor's peak rate for the
//   implementation's vectors, measured by running exactly that many fused
//   multiply-adds;
// - BM_BlockSteps/NAME: the same block step by step (forward, pointwise, inverse,
//   summary), the kernel's separate steps beside its whole run;
// - BM_ManyPatterns/NAME: 64 patterns against 3 per block, through the scorer.
// Every implementation in the table that this processor can run is measured.

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
// GCC 12 takes the deliberately undefined sources inside some AVX-512 intrinsics for
// uninitialised variables (its bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "bench/fftw_reference.hpp"
#include "detect/block_scorer.hpp"
#include "detect/patterns.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/fft_correlation.hpp"
#include "engine/kernel_implementations.hpp"
#include "engine/similarity_score.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin {
namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
  engine::SlopeBitAreas areas{};
  engine::ZeroBitTable table{};
  engine::SimilarityAccumulators accumulators{};
  engine::PeakOffsets peaks{};

  Fixture() {
    std::mt19937 random(1);
    auto fill = [&](engine::SlopeBits& area) {
      for (uint16_t& word : area.words) word = static_cast<uint16_t>(random());
    };
    fill(areas.newestBlockBits);
    fill(areas.olderBlockBits);
    for (engine::SlopeBits& pattern : areas.patternBits) fill(pattern);
    engine::buildZeroBitTable(table);
  }
};

std::vector<engine::SlopeBits> randomPatterns(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<engine::SlopeBits> patterns(count);
  for (engine::SlopeBits& pattern : patterns) {
    for (uint16_t& word : pattern.words) word = static_cast<uint16_t>(random());
  }
  return patterns;
}

double microseconds(Clock::duration d, int64_t iterations) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(iterations);
}

// Word-at-a-time reference: for every offset, every 64-bit window word is built from
// two live words, XORed with the pattern word and counted.
void referenceKernel(const engine::SlopeBitAreas& areas, unsigned slots,
                     engine::SimilarityAccumulators& acc) {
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
      engine::SlotAccumulators& s = acc.slots[slot];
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
    engine::correlateOne(f->areas, f->table, f->accumulators);
    benchmark::DoNotOptimize(f->accumulators);
  }
}
BENCHMARK(BM_PlainKernel)->Unit(benchmark::kMillisecond);

// range(0): slots; range(1): 1 to change every pattern before each run, so that no
// pattern spectrum can be reused.
void fastKernel(benchmark::State& state, const engine::KernelImplementation* implementation) {
  auto f = std::make_unique<Fixture>();
  const auto slots = static_cast<unsigned>(state.range(0));
  const bool freshPatterns = state.range(1) != 0;
  for (auto _ : state) {
    if (freshPatterns) {
      for (engine::SlopeBits& pattern : f->areas.patternBits) ++pattern.words[0];
    }
    implementation->correlate(f->areas, f->table, f->accumulators, slots, f->peaks);
    benchmark::DoNotOptimize(f->accumulators);
  }
}

// The flops of one forward and one packed inverse transform: 5 M log2 M for a complex
// transform of M = 18,432 points and 8 M for the real split, twice.
constexpr double FLOOR_FLOPS = 2.91e6;

// Exactly FLOOR_FLOPS of independent fused multiply-adds in vectors of `width` bits
// (256 or 512), from `seed`: what the processor needs at the least for the floor.
#if defined(__x86_64__)
// Enough chains to cover the latency of two pipes, few enough to stay in registers.
constexpr size_t FMA_CHAINS = 12;

// FMA_CHAINS chains of fused multiply-adds on vectors V of LANES doubles, FLOOR_FLOPS
// in all; inlined into a function built for V's instructions, so no vector ever
// crosses a call (which is what GCC's note on the vector ABI is about).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <typename V, size_t LANES, typename Fma>
inline __attribute__((always_inline)) double fmaChains(double seed, Fma fma) {
  constexpr size_t rounds = static_cast<size_t>(FLOOR_FLOPS / (2 * LANES * FMA_CHAINS));
  V acc[FMA_CHAINS];
  for (size_t c = 0; c < FMA_CHAINS; ++c) acc[c] = V{} + (seed + static_cast<double>(c));
  const V a = V{} + 0.999999, b = V{} + 1e-9;
  for (size_t r = 0; r < rounds; ++r) {
    for (size_t c = 0; c < FMA_CHAINS; ++c) acc[c] = fma(acc[c], a, b);
  }
  V sum = acc[0];
  for (size_t c = 1; c < FMA_CHAINS; ++c) sum += acc[c];
  double total = 0;
  for (size_t l = 0; l < LANES; ++l) total += sum[l];
  return total;
}

struct Fma512 {
  __attribute__((target("avx512f"))) __m512d operator()(__m512d x, __m512d a, __m512d b) const {
    return _mm512_fmadd_pd(x, a, b);
  }
};

struct Fma256 {
  __attribute__((target("avx2,fma"))) __m256d operator()(__m256d x, __m256d a, __m256d b) const {
    return _mm256_fmadd_pd(x, a, b);
  }
};

#pragma GCC diagnostic pop

__attribute__((target("avx512f"))) double fmaFloor512(double seed) {
  return fmaChains<__m512d, 8>(seed, Fma512{});
}

__attribute__((target("avx2,fma"))) double fmaFloor256(double seed) {
  return fmaChains<__m256d, 4>(seed, Fma256{});
}
#endif

// The floor's fused multiply-adds for an implementation's vectors; nullptr where there
// is no such floor (portable code has no fused multiply-adds to count).
double (*floorFor(const engine::KernelImplementation& implementation))(double) {
#if defined(__x86_64__)
  if (implementation.name == "avx512") return &fmaFloor512;
  if (implementation.name == "avx2") return &fmaFloor256;
#endif
  (void)implementation;
  return nullptr;
}

// One block of three patterns as the tools score it, the FFTW reference and the floor,
// taken in turn so that all three meet the same load.
void threePatternBlock(benchmark::State& state,
                       const engine::KernelImplementation* implementation) {
  if (!engine::selectKernelImplementation(implementation->name).empty()) {
    state.SkipWithError("not supported on this processor");
    return;
  }
  auto f = std::make_unique<Fixture>();
  const std::vector<engine::SlopeBits> patterns(f->areas.patternBits.begin(),
                                                f->areas.patternBits.end());
  const detect::BlockScorer scorer(patterns);
  const engine::detail::PatternSpectra spectra = implementation->fft->prepare(patterns);
  bench::FftwPackedReference fftw(implementation->fft->steps);
  const engine::SlopeBits& older = f->areas.olderBlockBits;
  const engine::SlopeBits& newest = f->areas.newestBlockBits;
  std::array<engine::SlotAccumulators, 3> reference{};
  std::array<uint16_t, 3> referencePeaks{};
  fftw.correlate(older, newest, spectra.packedRe(0), spectra.packedIm(0), 3, reference.data(),
                 referencePeaks.data());
  const detect::BlockValues values = scorer.score(1, older, newest);
  for (size_t slot = 0; slot < 3; ++slot) {
    if (values.scores[slot].value != engine::similarityPercent(reference[slot]) ||
        values.scores[slot].peakOffset != referencePeaks[slot]) {
      state.SkipWithError("the FFTW reference disagrees with the kernel");
      return;
    }
  }
  double (*floor)(double) = floorFor(*implementation);
  Clock::duration blockTime{}, fftwTime{}, floorTime{};
  double seed = 1;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(scorer.score(1, older, newest));
    const Clock::time_point middle = Clock::now();
    const Clock::duration copies =
        fftw.correlate(older, newest, spectra.packedRe(0), spectra.packedIm(0), 3, reference.data(),
                       referencePeaks.data());
    for (const engine::SlotAccumulators& slot : reference) {
      benchmark::DoNotOptimize(engine::similarityPercent(slot));
    }
    const Clock::time_point end = Clock::now();
    if (floor != nullptr) seed = floor(seed);
    benchmark::DoNotOptimize(seed);
    blockTime += middle - start;
    fftwTime += end - middle - copies;
    floorTime += Clock::now() - end;
  }
  const double block = microseconds(blockTime, state.iterations());
  const double ref = microseconds(fftwTime, state.iterations());
  state.counters["block_us"] = block;
  state.counters["fftw_us"] = ref;
  state.counters["to_fftw"] = block / ref;
  if (floor != nullptr) {
    const double floorUs = microseconds(floorTime, state.iterations());
    state.counters["floor_us"] = floorUs;
    state.counters["to_floor"] = block / floorUs;
    state.counters["peak_gflops"] = FLOOR_FLOPS / floorUs / 1e3;
  }
}

// The steps of the same block one by one, on a workspace of their own, beside the
// kernel's whole run of the group.
void blockSteps(benchmark::State& state, const engine::KernelImplementation* implementation) {
  auto f = std::make_unique<Fixture>();
  const std::vector<engine::SlopeBits> patterns(f->areas.patternBits.begin(),
                                                f->areas.patternBits.end());
  const engine::detail::FftKernel& fft = *implementation->fft;
  const engine::detail::PatternSpectra spectra = fft.prepare(patterns);
  auto ws = std::make_unique<engine::detail::FftWorkspace>();
  std::array<engine::SlotAccumulators, 3> acc{};
  std::array<uint16_t, 3> peaks{};
  std::array<Clock::duration, 5> spent{};
  for (auto _ : state) {
    std::array<Clock::time_point, 6> at;
    at[0] = Clock::now();
    fft.steps.forward(f->areas.olderBlockBits, f->areas.newestBlockBits, *ws);
    at[1] = Clock::now();
    fft.steps.pointwise(spectra.packedRe(0), spectra.packedIm(0), *ws);
    at[2] = Clock::now();
    fft.steps.inverse(*ws);
    at[3] = Clock::now();
    benchmark::DoNotOptimize(fft.steps.summary(3, *ws, acc.data(), peaks.data()));
    at[4] = Clock::now();
    fft.correlateGroups(f->areas.olderBlockBits, f->areas.newestBlockBits, spectra, acc, peaks,
                        engine::detail::FftMargins{});
    at[5] = Clock::now();
    for (size_t step = 0; step < spent.size(); ++step) spent[step] += at[step + 1] - at[step];
  }
  const char* names[] = {"forward_us", "pointwise_us", "inverse_us", "summary_us", "whole_us"};
  for (size_t step = 0; step < spent.size(); ++step) {
    state.counters[names[step]] = microseconds(spent[step], state.iterations());
  }
}

// 64 patterns against 3 in a block, through the tools' scorer, in turn.
void manyPatterns(benchmark::State& state, const engine::KernelImplementation* implementation) {
  if (!engine::selectKernelImplementation(implementation->name).empty()) {
    state.SkipWithError("not supported on this processor");
    return;
  }
  const std::vector<engine::SlopeBits> patterns = randomPatterns(64, 7);
  const detect::BlockScorer three(
      std::vector<engine::SlopeBits>(patterns.begin(), patterns.begin() + 3));
  const detect::BlockScorer all(patterns);
  const std::vector<engine::SlopeBits> live = randomPatterns(2, 8);
  Clock::duration threeTime{}, allTime{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(three.score(1, live[0], live[1]));
    const Clock::time_point middle = Clock::now();
    benchmark::DoNotOptimize(all.score(1, live[0], live[1]));
    threeTime += middle - start;
    allTime += Clock::now() - middle;
  }
  state.counters["three_us"] = microseconds(threeTime, state.iterations());
  state.counters["sixty_four_us"] = microseconds(allTime, state.iterations());
  state.counters["ratio"] =
      microseconds(allTime, state.iterations()) / microseconds(threeTime, state.iterations());
}

// The block interrupt's work: copy the completed half, smooth it, slope bits.
void BM_BlockInterruptWork(benchmark::State& state) {
  std::array<uint8_t, PATTERN_SAMPLES> half{}, capture{};
  std::mt19937 random(2);
  for (uint8_t& sample : half) sample = static_cast<uint8_t>(random());
  engine::SlopeBits bits{};
  for (auto _ : state) {
    capture = half;
    engine::smoothSamples(capture, PATTERN_SAMPLES - 2);
    engine::computeSlopeBits(capture, bits);
    benchmark::DoNotOptimize(bits);
  }
}
BENCHMARK(BM_BlockInterruptWork)->Unit(benchmark::kMicrosecond);

void BM_Smoothing(benchmark::State& state) {
  std::array<uint8_t, PATTERN_SAMPLES> capture{};
  std::mt19937 random(2);
  for (uint8_t& sample : capture) sample = static_cast<uint8_t>(random());
  for (auto _ : state) {
    engine::smoothSamples(capture, PATTERN_SAMPLES - 2);
    benchmark::DoNotOptimize(capture);
  }
}
BENCHMARK(BM_Smoothing)->Unit(benchmark::kMicrosecond);

void BM_SlopeBits(benchmark::State& state) {
  std::array<uint8_t, PATTERN_SAMPLES> capture{};
  std::mt19937 random(2);
  for (uint8_t& sample : capture) sample = static_cast<uint8_t>(random());
  engine::SlopeBits bits{};
  for (auto _ : state) {
    engine::computeSlopeBits(capture, bits);
    benchmark::DoNotOptimize(bits);
  }
}
BENCHMARK(BM_SlopeBits)->Unit(benchmark::kMicrosecond);

// The benchmarks of each implementation this processor can run, from the table.
void registerImplementations() {
  for (const engine::KernelImplementation& implementation : engine::kernelImplementations()) {
    if (!implementation.isSupported()) continue;
    const std::string name(implementation.name);
    const engine::KernelImplementation* chosen = &implementation;
    if (implementation.fft == nullptr) {
      benchmark::RegisterBenchmark(("BM_FastKernel/" + name).c_str(), fastKernel, chosen)
          ->ArgNames({"slots", "fresh"})
          ->Args({3, 0})
          ->Unit(benchmark::kMillisecond);
      continue;
    }
    benchmark::RegisterBenchmark(("BM_FastKernel/" + name).c_str(), fastKernel, chosen)
        ->ArgNames({"slots", "fresh"})
        ->ArgsProduct({{1, 2, 3}, {0, 1}})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_ThreePatternBlock/" + name).c_str(), threePatternBlock,
                                 chosen)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(10)
        ->ReportAggregatesOnly();
    benchmark::RegisterBenchmark(("BM_BlockSteps/" + name).c_str(), blockSteps, chosen)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly();
    benchmark::RegisterBenchmark(("BM_ManyPatterns/" + name).c_str(), manyPatterns, chosen)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly();
  }
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kelvarin::registerImplementations();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
