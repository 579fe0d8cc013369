#pragma once
// A reference for the FFT kernels' speed: FFTW's transforms (double precision,
// interleaved complex, planned with FFTW_MEASURE: its fastest form here, faster than
// its split arrays and its real transforms) in the place of the kernel's two, packed as
// the kernel packs: one complex 18,432-point transform of the live stream's even + i
// odd bits, the kernel's own pointwise step with a group's packed spectrum, one complex
// transform back and the kernel's own summary. Only the transforms differ, so the
// ratio of the two is that of the transforms and of what the kernel saves by joining
// steps. The copies between FFTW's interleaved arrays and the kernel's split ones are
// timed apart and left out. Linked into the benchmark only.

#include <fftw3.h>

#include <chrono>
#include <cstddef>

#include "engine/accumulators.hpp"
#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::bench {

class FftwPackedReference {
 public:
  explicit FftwPackedReference(const engine::detail::FftSteps& steps)
      : steps_(steps),
        in_(fftw_alloc_complex(engine::detail::FFT_COMPLEX_SIZE)),
        out_(fftw_alloc_complex(engine::detail::FFT_COMPLEX_SIZE)) {
    plan_ = fftw_plan_dft_1d(static_cast<int>(engine::detail::FFT_COMPLEX_SIZE), in_, out_,
                             FFTW_FORWARD, FFTW_MEASURE);
  }
  ~FftwPackedReference() {
    fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  FftwPackedReference(const FftwPackedReference&) = delete;
  FftwPackedReference& operator=(const FftwPackedReference&) = delete;

  // The accumulators and peak offsets of the `fields` patterns packed in (re, im)
  // against the live stream older, newest; gives the time spent on copies between the
  // two layouts, which is not the reference's.
  std::chrono::steady_clock::duration correlate(const engine::SlopeBits& older,
                                                const engine::SlopeBits& newest, const double* re,
                                                const double* im, unsigned fields,
                                                engine::SlotAccumulators* accumulators,
                                                uint16_t* peakOffsets) {
    using Clock = std::chrono::steady_clock;
    constexpr size_t M = engine::detail::FFT_COMPLEX_SIZE;
    // Bit v of the little-endian number newest (low) and older (high) as +1/2 or -1/2,
    // as the kernel's forward step takes them: point n is bits 2n + i 2n + 1, eight
    // points to a word.
    for (size_t w = 0; w < 2 * SLOPE_WORDS; ++w) {
      const unsigned word = w < SLOPE_WORDS ? newest.words[w] : older.words[w - SLOPE_WORDS];
      for (unsigned b = 0; b < 8; ++b) {
        in_[8 * w + b][0] = (word >> (2 * b)) & 1 ? 0.5 : -0.5;
        in_[8 * w + b][1] = (word >> (2 * b + 1)) & 1 ? 0.5 : -0.5;
      }
    }
    fftw_execute(plan_);
    Clock::time_point start = Clock::now();
    for (size_t f = 0; f < M; ++f) {
      ws_.liveRe[engine::detail::spectrumAt(f)] = out_[f][0];
      ws_.liveIm[engine::detail::spectrumAt(f)] = out_[f][1];
    }
    engine::detail::fillSpectrumGaps(ws_.liveRe, ws_.liveIm);
    Clock::duration copies = Clock::now() - start;
    steps_.pointwise(re, im, ws_);
    start = Clock::now();
    for (size_t f = 0; f < M; ++f) {
      in_[f][0] = ws_.transRe[engine::detail::inputAt(f)];
      in_[f][1] = ws_.transIm[engine::detail::inputAt(f)];
    }
    copies += Clock::now() - start;
    // Given conj(Z), the forward sums give M conj(z), as in the kernel.
    fftw_execute(plan_);
    start = Clock::now();
    for (size_t m = 0; m < M / 2; ++m) {
      ws_.transRe[engine::detail::spectrumAt(m)] = out_[m][0];
      ws_.transIm[engine::detail::spectrumAt(m)] = out_[m][1];
    }
    copies += Clock::now() - start;
    steps_.summary(fields, ws_, accumulators, peakOffsets);
    return copies;
  }

 private:
  const engine::detail::FftSteps& steps_;
  engine::detail::FftWorkspace ws_;
  fftw_complex* in_;
  fftw_complex* out_;
  fftw_plan plan_ = nullptr;
};

}  // namespace kelvarin::bench
