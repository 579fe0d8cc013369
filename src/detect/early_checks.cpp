#include "detect/early_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "detect/patterns.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::detect {

namespace {

constexpr size_t PROBE_WORDS = PROBE_SAMPLES / 16;
static_assert(PROBE_SAMPLES % 16 == 0 && CHECK_GRID_SAMPLES % 16 == 0 &&
              LEAD_STEP_SAMPLES % CHECK_GRID_SAMPLES == 0);

// A window's agreement count with an unrelated stream has a spread of sqrt(N) / 2
// (68), and the largest of a block's 18,432 lies about 4.4 of them above the mean.
// 5.5 of them is passed by chance about once in three thousand blocks.
const double PROBE_NOISE_BAR = 5.5 * std::sqrt(double{PATTERN_SAMPLES}) / 2;

// A value v needs the best count v x 2 x mean / 91.67 above the least (similarityPercent
// with SCORE_SCALE = 91.67 x 18,430), and the least of unrelated windows lies about
// 300 below the mean. A sound found at its threshold agrees that much better than the
// mean over its whole length, so over the probe's share of it by that share; half of
// it is the bar, so that a sound whose beginning agrees less than its rest is seen too.
double thresholdBar(uint16_t threshold) {
  constexpr double MEAN = PATTERN_SAMPLES / 2.0;
  const double excess = threshold * 2.0 * MEAN / 91.67 - 300.0;
  return 0.5 * excess * PROBE_SAMPLES / PATTERN_SAMPLES;
}

// Probe windows before the sound are compared with this: fixed, so that probes and
// their values are the same in every run.
constexpr uint32_t PROBE_NOISE_SEED = 20240501;

// The probe's prefix ends where the window ends; the sound it sees coming ends a
// pattern's length after the prefix began. A check this much later also holds a peak
// that the whole pattern finds a few samples off the prefix's.
constexpr int64_t CHECK_SLACK_SAMPLES = 32;

}  // namespace

engine::SlopeBits probeOf(const engine::SlopeBits& pattern) {
  engine::SlopeBits probe{};
  // Time word j is stored at words[SLOPE_WORDS - 1 - j]: the pattern's first words
  // go to the probe's last ones, at the low end of the array.
  std::copy(pattern.words.end() - PROBE_WORDS, pattern.words.end(), probe.words.begin());
  std::mt19937 random(PROBE_NOISE_SEED);
  for (size_t i = PROBE_WORDS; i < SLOPE_WORDS; ++i)
    probe.words[i] = static_cast<uint16_t>(random());
  return probe;
}

namespace {

// Whether a probe's peak forecasts a sound: its excess over the block's mean.
bool forecasts(const PatternScore& probe, uint32_t sum, uint16_t threshold) {
  const double mean = static_cast<double>(sum) / OFFSETS_PER_BLOCK;
  return probe.peakAgreement - mean >= std::max(PROBE_NOISE_BAR, thresholdBar(threshold));
}

}  // namespace

bool probeRecurs(const engine::SlopeBits& pattern, uint16_t threshold) {
  // The pattern with its first LEAD_STEP_SAMPLES made noise, after noise: the probe's
  // peak over it is the best recurrence of its beginning from there on.
  std::mt19937 random(PROBE_NOISE_SEED + 1);
  engine::SlopeBits before{}, rest = pattern;
  for (uint16_t& word : before.words) word = static_cast<uint16_t>(random());
  for (size_t j = 0; j < LEAD_STEP_SAMPLES / 16; ++j) {
    rest.words[SLOPE_WORDS - 1 - j] = static_cast<uint16_t>(random());
  }
  std::array<uint32_t, 1> sum{};
  const std::vector<PatternScore> probe = BlockScorer(std::vector{probeOf(pattern)})
                                              .scoreEndingAt(2 * BLOCK_SAMPLES, before, rest, sum);
  return forecasts(probe[0], sum[0], threshold);
}

std::vector<EarlyCheck> planChecks(std::span<const PatternScore> probes,
                                   std::span<const uint32_t> sums,
                                   std::span<const uint16_t> thresholds, uint64_t leadUp,
                                   int64_t nextBlockStart) {
  std::vector<EarlyCheck> checks;
  for (size_t p = 0; p < probes.size(); ++p) {
    if (!forecasts(probes[p], sums[p], thresholds[p])) continue;
    const int64_t soundStart = probes[p].startSample + BLOCK_SAMPLES - PROBE_SAMPLES;
    const int64_t intoNext = soundStart + BLOCK_SAMPLES - nextBlockStart;
    // Ended already: the block just scored holds it.
    if (intoNext <= 0) continue;
    const auto grid = static_cast<int64_t>(CHECK_GRID_SAMPLES);
    const int64_t offset = (intoNext + CHECK_SLACK_SAMPLES + grid - 1) / grid * grid;
    // Near the block's end its own values come as soon.
    if (offset > BLOCK_SAMPLES - grid) continue;
    auto plan = [&](size_t at) {
      const auto same = std::find_if(checks.begin(), checks.end(),
                                     [at](const EarlyCheck& c) { return c.offset == at; });
      if (same != checks.end()) {
        same->patterns |= uint64_t{1} << p;
      } else {
        checks.push_back({at, uint64_t{1} << p});
      }
    };
    for (size_t lead = LEAD_STEP_SAMPLES; (leadUp >> p & 1) && lead < static_cast<size_t>(offset);
         lead += LEAD_STEP_SAMPLES) {
      plan(lead);
    }
    plan(static_cast<size_t>(offset));
  }
  std::sort(checks.begin(), checks.end(),
            [](const EarlyCheck& a, const EarlyCheck& b) { return a.offset < b.offset; });
  if (checks.size() > MOST_CHECKS_PER_BLOCK) checks.resize(MOST_CHECKS_PER_BLOCK);
  return checks;
}

void streamEndingWithin(const engine::SlopeBits& twoBefore, const engine::SlopeBits& before,
                        const engine::SlopeBits& prefix, size_t bits, engine::SlopeBits& older,
                        engine::SlopeBits& newest) {
  // Time word j of the 3 s is time word w + j of the earlier block, or j - (1152 - w)
  // of the later one; stored reversed, that is two copies each.
  const size_t w = bits / 16;
  const auto split = static_cast<std::ptrdiff_t>(SLOPE_WORDS - w);
  std::copy(twoBefore.words.begin(), twoBefore.words.begin() + split, older.words.begin() + w);
  std::copy(before.words.begin() + split, before.words.end(), older.words.begin());
  std::copy(before.words.begin(), before.words.begin() + split, newest.words.begin() + w);
  std::copy(prefix.words.begin() + split, prefix.words.end(), newest.words.begin());
}

}  // namespace kelvarin::detect
