#pragma once
// A reference for the FFT kernels' speed, built on FFTW in double precision: one
// real forward transform of the live stream, then for each pattern the product with
// its spectrum (made once), a real inverse transform and the counts: the way of one
// inverse transform per pattern, done by a well-tuned library. Linked into the
// benchmark only.

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::bench {

class FftwReference {
 public:
  // Plans with FFTW_MEASURE and transforms the patterns of areas.
  explicit FftwReference(const SlopeBitAreas& areas)
      : real_(allocate<double>(REAL_SIZE)), live_(allocate<fftw_complex>(BINS)) {
    forward_ = fftw_plan_dft_r2c_1d(REAL_SIZE, real_.get(), live_.get(), FFTW_MEASURE);
    inverse_ = fftw_plan_dft_c2r_1d(REAL_SIZE, live_.get(), real_.get(), FFTW_MEASURE);
    for (size_t slot = 0; slot < 3; ++slot) {
      patterns_[slot] = allocate<fftw_complex>(BINS);
      signedBits(areas.patternBits[slot], real_.get());
      std::fill(real_.get() + PATTERN_SAMPLES, real_.get() + REAL_SIZE, 0.0);
      fftw_execute_dft_r2c(forward_, real_.get(), patterns_[slot].get());
    }
    spectrum_ = allocate<fftw_complex>(BINS);
  }
  ~FftwReference() {
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(inverse_);
  }
  FftwReference(const FftwReference&) = delete;
  FftwReference& operator=(const FftwReference&) = delete;

  // The accumulators of the three slots for the live areas.
  void correlateThree(const SlopeBitAreas& areas, SimilarityAccumulators& accumulators) {
    signedBits(areas.newestBlockBits, real_.get());
    signedBits(areas.olderBlockBits, real_.get() + PATTERN_SAMPLES);
    fftw_execute_dft_r2c(forward_, real_.get(), live_.get());
    for (size_t slot = 0; slot < 3; ++slot) {
      const fftw_complex* x = live_.get();
      const fftw_complex* y = patterns_[slot].get();
      fftw_complex* c = spectrum_.get();
      for (size_t f = 0; f < BINS; ++f) {
        c[f][0] = x[f][0] * y[f][0] + x[f][1] * y[f][1];
        c[f][1] = x[f][1] * y[f][0] - x[f][0] * y[f][1];
      }
      fftw_execute_dft_c2r(inverse_, c, real_.get());
      // Lag j = 18,432 - k holds 2 REAL_SIZE A(k) - REAL_SIZE 18,432; adding and
      // taking away 1.5 x 2^52 rounds to the integer.
      constexpr double rounder = 6755399441055744.0;
      double sum = 0, least = PATTERN_SAMPLES, most = 0;
      for (size_t j = 0; j < PATTERN_SAMPLES; ++j) {
        const double count =
            (real_[j] * (0.5 / REAL_SIZE) + (PATTERN_SAMPLES / 2 + rounder)) - rounder;
        sum += count;
        least = std::min(least, count);
        most = std::max(most, count);
      }
      accumulators.slots[slot] = {static_cast<uint32_t>(sum), static_cast<uint16_t>(least),
                                  static_cast<uint16_t>(most)};
    }
  }

 private:
  static constexpr int REAL_SIZE = 2 * PATTERN_SAMPLES;
  static constexpr size_t BINS = REAL_SIZE / 2 + 1;

  struct Free {
    void operator()(void* memory) const { fftw_free(memory); }
  };
  template <typename T>
  using Buffer = std::unique_ptr<T[], Free>;

  template <typename T>
  static Buffer<T> allocate(size_t count) {
    return Buffer<T>(static_cast<T*>(fftw_malloc(count * sizeof(T))));
  }

  // Bit v of the area's little-endian number as +1 or -1 at out[v].
  static void signedBits(const SlopeBits& area, double* out) {
    for (size_t w = 0; w < SLOPE_WORDS; ++w) {
      const unsigned word = area.words[w];
      for (unsigned b = 0; b < 16; ++b) {
        out[16 * w + b] = static_cast<double>(static_cast<int>((word >> b) & 1) * 2 - 1);
      }
    }
  }

  Buffer<double> real_;
  Buffer<fftw_complex> live_, spectrum_;
  std::array<Buffer<fftw_complex>, 3> patterns_;
  fftw_plan forward_ = nullptr, inverse_ = nullptr;
};

}  // namespace kelvarin::bench
