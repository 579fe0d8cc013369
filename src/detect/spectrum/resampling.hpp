#pragma once

// Sound brought to the analysis rate (libsoxr's high-quality filter, its delay taken
// out, so a sample keeps its time), and sounds played a little faster or slower.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct soxr;

namespace kelvarin::detect::spectrum {

// Mono samples of a stream at `inputRateHz`, to ANALYSIS_RATE_HZ, in chunks of any size.
class StreamResampler {
 public:
  // Throws std::invalid_argument for a rate of 0 or one libsoxr refuses.
  explicit StreamResampler(uint32_t inputRateHz);
  ~StreamResampler();
  StreamResampler(StreamResampler&&) noexcept;
  StreamResampler& operator=(StreamResampler&&) noexcept;

  // Appends the analysis samples that `mono` completes.
  void feed(std::span<const float> mono, std::vector<float>& out);
  // The stream has ended: appends what the filter still holds.
  void finish(std::vector<float>& out);

 private:
  struct SoxrDeleter {
    void operator()(soxr* resampler) const;
  };
  void process(const float* in, size_t frames, std::vector<float>& out);
  std::unique_ptr<soxr, SoxrDeleter> resampler_;  // none when the rates are equal
  std::vector<float> chunk_;
};

// A whole sound at the analysis rate.
std::vector<float> toAnalysisRate(std::span<const float> mono, uint32_t inputRateHz);

// The sound played `factor` times as fast (1.02: 2 % faster, shorter and higher), as a
// tape or a resampler without correction plays it: sample n is the sound at n x factor,
// by windowed-sinc interpolation. For factors near 1.
std::vector<float> played(std::span<const float> sound, double factor);

// The same from a sound oversampled OVERSAMPLING times (oversampled()), by linear
// interpolation between its samples: two products a sample instead of sixteen, for
// the second stage, which plays a pattern at many speeds for each candidate.
inline constexpr size_t OVERSAMPLING = 4;
std::vector<float> oversampled(std::span<const float> sound);
void playedFromOversampled(std::span<const float> oversampledSound, size_t length, double factor,
                           std::vector<float>& out);

}  // namespace kelvarin::detect::spectrum
