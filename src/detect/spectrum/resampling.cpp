/*
 * Changes the rate of sounds in two ways. StreamResampler runs a stream through soxr, and
 * toAnalysisRate uses it for a whole sound, one feed and then finish. played() shifts speed with a
 * kernel table that is built on first use and shared by later calls; oversampled() uses it once to
 * make a denser copy, from which playedFromOversampled() then reads cheaply at many speeds.
 */
#include "detect/spectrum/resampling.hpp"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "detect/spectrum/analysis.hpp"

namespace kelvarin::detect::spectrum {

namespace {

constexpr size_t CHUNK = 8192;

}  // namespace

void StreamResampler::SoxrDeleter::operator()(soxr* resampler) const {
  soxr_delete(resampler);
}

StreamResampler::StreamResampler(uint32_t inputRateHz) : chunk_(CHUNK) {
  if (inputRateHz == 0) throw std::invalid_argument("a sample rate of 0 Hz");
  // At equal rates resampler_ stays null, which feed() takes as copy the input and finish() as
  // nothing held back.
  if (inputRateHz == ANALYSIS_RATE_HZ) return;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  resampler_.reset(
      soxr_create(inputRateHz, ANALYSIS_RATE_HZ, 1, &error, nullptr, &quality, nullptr));
  if (error != nullptr || !resampler_) {
    throw std::invalid_argument("cannot resample from " + std::to_string(inputRateHz) +
                                " Hz: " + (error != nullptr ? error : "no resampler"));
  }
}

StreamResampler::~StreamResampler() = default;
StreamResampler::StreamResampler(StreamResampler&&) noexcept = default;
StreamResampler& StreamResampler::operator=(StreamResampler&&) noexcept = default;

void StreamResampler::feed(std::span<const float> mono, std::vector<float>& out) {
  if (!resampler_) {
    out.insert(out.end(), mono.begin(), mono.end());
    return;
  }
  process(mono.data(), mono.size(), out);
}

// Draining tells soxr that the input has ended, so no feed() may follow.
void StreamResampler::finish(std::vector<float>& out) {
  if (resampler_) process(nullptr, 0, out);
}

// With `in` null the resampler is drained.
void StreamResampler::process(const float* in, size_t frames, std::vector<float>& out) {
  for (;;) {
    size_t used = 0, made = 0;
    const soxr_error_t error =
        soxr_process(resampler_.get(), in, frames, &used, chunk_.data(), chunk_.size(), &made);
    if (error != nullptr) throw std::runtime_error(std::string("resampling failed: ") + error);
    out.insert(out.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(made));
    if (in != nullptr) {
      in += used;
      frames -= used;
    }
    // A full chunk may mean that more output is waiting, so the loop goes on even when the input
    // is used up. Draining goes on until a call makes nothing.
    if (made < chunk_.size() && (in == nullptr ? made == 0 : frames == 0)) return;
  }
}

std::vector<float> toAnalysisRate(std::span<const float> mono, uint32_t inputRateHz) {
  // Throws for a rate of 0, so it must come before the division below.
  StreamResampler resampler(inputRateHz);
  std::vector<float> out;
  out.reserve(
      static_cast<size_t>(static_cast<double>(mono.size()) * ANALYSIS_RATE_HZ / inputRateHz) + 16);
  resampler.feed(mono, out);
  resampler.finish(out);
  return out;
}

namespace {

// Lanczos kernel of 8 lobes each side, flat to well above the bands the method uses,
// tabled at 1/1024 of a sample: played() then costs 16 products a sample.
constexpr int LOBES = 8;
constexpr size_t PHASES = 1024;
using KernelTable = std::array<std::array<float, 2 * LOBES>, PHASES>;

const KernelTable& kernelTable() {
  static const KernelTable table = [] {
    KernelTable t{};
    for (size_t phase = 0; phase < PHASES; ++phase) {
      const double fraction = static_cast<double>(phase) / PHASES;
      for (int tap = 0; tap < 2 * LOBES; ++tap) {
        // Tap 0 is the sample LOBES - 1 before the one at or before the point.
        const double x = fraction + (LOBES - 1 - tap);
        // At phase 0, tap 7 has x = 0 and weight 1 while the others are practically 0, so a point
        // on a sample returns that sample. The formula itself would give 0/0 there.
        const double px = std::numbers::pi * x;
        t[phase][static_cast<size_t>(tap)] =
            x == 0 ? 1.0f
                   : static_cast<float>(LOBES * std::sin(px) * std::sin(px / LOBES) / (px * px));
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

std::vector<float> played(std::span<const float> sound, double factor) {
  if (sound.empty()) return {};
  // The last point read may not pass the last sample: 101 samples at factor 1.25 give floor(100 /
  // 1.25) + 1 = 81, and sample 80 lies at 100.
  const size_t length =
      static_cast<size_t>(std::floor(static_cast<double>(sound.size() - 1) / factor)) + 1;
  std::vector<float> out(length);
  const KernelTable& table = kernelTable();
  const auto size = static_cast<std::ptrdiff_t>(sound.size());
  for (size_t n = 0; n < length; ++n) {
    const double at = static_cast<double>(n) * factor;
    const auto base = static_cast<std::ptrdiff_t>(std::floor(at));
    // Rounds to the nearest tabled phase. A fraction of 0.9996 would round to 1024, one past the
    // table, hence the limit.
    const auto phase =
        std::min(PHASES - 1, static_cast<size_t>((at - static_cast<double>(base)) * PHASES + 0.5));
    const auto& taps = table[phase];
    const std::ptrdiff_t first = base - LOBES + 1;
    float sum = 0;
    if (first >= 0 && first + 2 * LOBES <= size) {
      for (int tap = 0; tap < 2 * LOBES; ++tap)
        sum += sound[static_cast<size_t>(first + tap)] * taps[static_cast<size_t>(tap)];
    } else {
      // Near the ends, taps outside the sound count as silence.
      for (int tap = 0; tap < 2 * LOBES; ++tap) {
        const std::ptrdiff_t k = first + tap;
        if (k >= 0 && k < size)
          sum += sound[static_cast<size_t>(k)] * taps[static_cast<size_t>(tap)];
      }
    }
    out[n] = sum;
  }
  return out;
}

std::vector<float> oversampled(std::span<const float> sound) {
  // A factor of 1/4 puts four points in each sample step: 5 samples become 17.
  return played(sound, 1.0 / OVERSAMPLING);
}

void playedFromOversampled(std::span<const float> oversampledSound, size_t length, double factor,
                           std::vector<float>& out) {
  // `length` counts the samples before oversampling, so the result is as long as that of played()
  // at the same factor.
  const size_t count =
      length == 0 ? 0
                  : static_cast<size_t>(std::floor(static_cast<double>(length - 1) / factor)) + 1;
  out.resize(count);
  const double step = factor * OVERSAMPLING;
  const size_t last = oversampledSound.size() - 1;
  for (size_t n = 0; n < count; ++n) {
    const double at = static_cast<double>(n) * step;
    const auto base = static_cast<size_t>(at);
    const auto t = static_cast<float>(at - static_cast<double>(base));
    // The last sample has no right neighbour to interpolate with. With length 5 and factor 1 the
    // points are 0, 4, 8, 12 and 16, and 16 is the last of 17.
    out[n] = base >= last ? oversampledSound[last]
                          : oversampledSound[base] +
                                t * (oversampledSound[base + 1] - oversampledSound[base]);
  }
}

}  // namespace kelvarin::detect::spectrum
