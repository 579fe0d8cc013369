// The spectrum method's cost beside the slope method's, in the same run: a minute of
// 16 kHz sound (pink noise and a made-up tonal background, a few planted sounds)
// against 12 patterns as kelvarin-scan runs them, and against 3 as kelvarin-listen
// feeds them (chunks of 100 ms), without and with hearing early. x_real_time is seconds of sound per second on one
// core; for the listener, 100 / x_real_time is the share of a core in percent.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/spectrum/detector.hpp"
#include "detect/spectrum/resampling.hpp"

namespace kelvarin {
namespace {

namespace spectrum = detect::spectrum;

constexpr uint32_t RATE = 16000;
constexpr double SECONDS = 60;

// Struck notes, as a doorbell or a desktop sound: `notes` 0.25 s apart.
std::vector<float> notes(const std::vector<double>& pitches, double ring) {
  const auto length = static_cast<size_t>((0.25 * static_cast<double>(pitches.size() - 1) + ring) * RATE);
  std::vector<float> sound(length, 0.0f);
  for (size_t n = 0; n < pitches.size(); ++n) {
    const auto at = static_cast<size_t>(0.25 * static_cast<double>(n) * RATE);
    for (size_t i = 0; at + i < length && i < static_cast<size_t>(ring * RATE); ++i) {
      const double t = static_cast<double>(i) / RATE;
      sound[at + i] += static_cast<float>(0.4 * std::exp(-t / (ring / 3)) *
                                          (std::sin(2 * std::numbers::pi * pitches[n] * t) +
                                           0.4 * std::sin(2 * std::numbers::pi * 3.1 * pitches[n] * t)));
    }
  }
  return sound;
}

// Twelve sounds from 0.2 to 4 s, of one to six notes.
std::vector<std::vector<float>> twelveSounds() {
  std::vector<std::vector<float>> sounds;
  std::mt19937 random(7);
  for (int s = 0; s < 12; ++s) {
    std::vector<double> pitches;
    for (int n = 0; n <= s % 6; ++n) pitches.push_back(300 * std::pow(8.0, (random() % 1000) / 1000.0));
    sounds.push_back(notes(pitches, 0.2 + 0.3 * (s % 4)));
  }
  return sounds;
}

std::vector<float> recording(const std::vector<std::vector<float>>& sounds) {
  std::mt19937 random(11);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const auto length = static_cast<size_t>(SECONDS * RATE);
  std::vector<float> samples(length);
  // Pink-ish noise: white noise through a leaky integrator, plus the white.
  float low = 0;
  for (float& sample : samples) {
    const float white = normal(random);
    low = 0.98f * low + 0.1f * white;
    sample = 0.02f * (low + 0.3f * white);
  }
  // Each sound once, at +6 dB over the noise.
  for (size_t s = 0; s < sounds.size(); ++s) {
    const size_t at = (s * 4 + 2) * RATE;
    for (size_t i = 0; i < sounds[s].size() && at + i < length; ++i) samples[at + i] += 0.2f * sounds[s][i];
  }
  return samples;
}

// (Built up, not "p" + text: GCC 12 warns falsely on that.)
std::string nameOf(size_t index) {
  std::string name = "p";
  name += std::to_string(index);
  return name;
}

std::vector<spectrum::Pattern> patternsOf(const std::vector<std::vector<float>>& sounds, size_t count) {
  std::vector<spectrum::Pattern> patterns;
  for (size_t s = 0; s < count; ++s) {
    patterns.push_back({nameOf(s), spectrum::preparePatternSound(sounds[s], 1, RATE)});
  }
  return patterns;
}

void spectrumDetection(benchmark::State& state, size_t patternCount, size_t chunk,
                       detect::EarlyHearing early = detect::EarlyHearing::Off) {
  const std::vector<std::vector<float>> sounds = twelveSounds();
  const std::vector<float> samples = recording(sounds);
  const std::vector<spectrum::Pattern> patterns = patternsOf(sounds, patternCount);
  size_t found = 0;
  for (auto _ : state) {
    spectrum::Detector detector(patterns, RATE, early);
    for (size_t at = 0; at < samples.size(); at += chunk) {
      found += detector.feed(std::span<const float>(samples).subspan(at, std::min(chunk, samples.size() - at)))
                   .occurrences.size();
    }
    found += detector.finish().occurrences.size();
  }
  benchmark::DoNotOptimize(found);
  state.counters["x_real_time"] =
      benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SpectrumScanTwelvePatterns(benchmark::State& state) {
  spectrumDetection(state, 12, RATE);
}
BENCHMARK(BM_SpectrumScanTwelvePatterns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpectrumListenThreePatterns(benchmark::State& state) {
  spectrumDetection(state, 3, RATE / 10);
}
BENCHMARK(BM_SpectrumListenThreePatterns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, hearing early as kelvarin-listen does (its probes beside the first stage).
void BM_SpectrumListenThreePatternsEarly(benchmark::State& state) {
  spectrumDetection(state, 3, RATE / 10, detect::EarlyHearing::On);
}
BENCHMARK(BM_SpectrumListenThreePatternsEarly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slope method on the same minute, converted as the tools convert it (6144 Hz,
// 8 bits), its 12 patterns the same sounds' first 3 s, on one thread.
void BM_SlopeScanTwelvePatterns(benchmark::State& state) {
  const std::vector<std::vector<float>> sounds = twelveSounds();
  const std::vector<float> card = spectrum::played(recording(sounds), static_cast<double>(RATE) / SAMPLE_RATE);
  std::vector<uint8_t> samples;
  for (const float sample : card) {
    samples.push_back(static_cast<uint8_t>(std::clamp(std::lround(sample * 128.0f) + 128, 0L, 255L)));
  }
  std::vector<detect::DetectorPattern> patterns;
  for (size_t s = 0; s < sounds.size(); ++s) {
    // The pattern's 3 s from the recording where its sound lies.
    const size_t at = (s * 4 + 2) * SAMPLE_RATE;
    const auto prepared = detect::preparePattern(
        std::span<const uint8_t, PATTERN_SAMPLES>(samples.data() + at, PATTERN_SAMPLES));
    patterns.push_back({nameOf(s), prepared.bits, DEFAULT_THRESHOLD});
  }
  for (auto _ : state) benchmark::DoNotOptimize(detect::scanRecording(samples, patterns, 1));
  state.counters["x_real_time"] =
      benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SlopeScanTwelvePatterns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvarin

BENCHMARK_MAIN();
