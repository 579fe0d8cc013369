/*
 * Computes the root-of-unity tables and sets up the buffers that the FFT kernels work with. The
 * pass twiddles, the factors between columns and rows and those of the real transform all come
 * from unitRoot. The tables live in one shared plan, while an FftWorkspace holds what a run writes
 * and starts zeroed, with no spectrum marked as present.
 */
#include "engine/fft_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

namespace kelvarin::detail {

namespace {

// exp(-2 pi i num / den) with the angle reduced first, so that every twiddle is
// correct to about one unit in the last place.
void unitRoot(size_t num, size_t den, double& re, double& im) {
  const double angle =
      -2.0 * std::numbers::pi * static_cast<double>(num % den) / static_cast<double>(den);
  re = std::cos(angle);
  im = std::sin(angle);
}

// The order of appending must match twiddleBase in passesOf: the column passes add 96, 24, 6 and 1
// values, so they start at 0, 96, 120 and 126.
PassTwiddles twiddlesOf(const std::array<FftPass, 4>& passes) {
  PassTwiddles twiddles;
  for (const FftPass& pass : passes) {
    const size_t m = pass.length / pass.radix;
    for (unsigned j = 1; j < pass.radix; ++j) {
      for (size_t p = 0; p < m; ++p) {
        double re = 0, im = 0;
        unitRoot(j * p, pass.length, re, im);
        twiddles.re.push_back(re);
        twiddles.im.push_back(im);
      }
    }
  }
  return twiddles;
}

// Rounded up to whole cache lines.
size_t alignedBytes(size_t count) {
  // aligned_alloc wants a size that is a multiple of the alignment: 18,433 doubles take 147,464
  // bytes, rounded up to 147,520.
  return (count * sizeof(double) + 63) / 64 * 64;
}

}  // namespace

AlignedDoubles::AlignedDoubles(size_t count)
    : values_(static_cast<double*>(std::aligned_alloc(64, alignedBytes(count)))) {
  if (!values_) throw std::bad_alloc();
  std::fill_n(values_.get(), alignedBytes(count) / sizeof(double), 0.0);
}

void AlignedDoubles::Free::operator()(double* values) const {
  // Memory from aligned_alloc must go back through free, not delete[].
  std::free(values);
}

FftPlan::FftPlan()
    : columns(twiddlesOf(COLUMN_PASSES)),
      rows(twiddlesOf(ROW_PASSES)),
      matrixTwiddles(2 * FFT_COMPLEX_SIZE),
      realTwiddleRe(FFT_BINS),
      realTwiddleIm(FFT_BINS) {
  for (size_t k1 = 0; k1 < FFT_ROWS; ++k1) {
    for (size_t n2 = 0; n2 < FFT_COLUMNS; ++n2) {
      // For k1 = 1, n2 = 9 the real part lands at 2,065 and the imaginary part at 2,073.
      const size_t at = matrixTwiddleAt(k1, n2);
      unitRoot(k1 * n2, FFT_COMPLEX_SIZE, matrixTwiddles[at], matrixTwiddles[at + FFT_BATCH]);
    }
  }
  for (size_t f = 0; f < FFT_BINS; ++f) {
    unitRoot(f, FFT_REAL_SIZE, realTwiddleRe[f], realTwiddleIm[f]);
  }
}

const FftPlan& fftPlan() {
  // A local static is initialised once even when several threads call at the same time.
  static const FftPlan plan;
  return plan;
}

FftWorkspace::CachedPattern::CachedPattern() : re(FFT_BINS), im(FFT_BINS) {}

FftWorkspace::PackedPatterns::PackedPatterns() : re(FFT_BINS), im(FFT_BINS) {}

// A batch buffer is sized for 144 points, the longer of the two lengths, so it also holds a
// 128-point column batch.
FftWorkspace::FftWorkspace()
    : outRe(FFT_COMPLEX_SIZE),
      outIm(FFT_COMPLEX_SIZE),
      batchRe(FFT_COLUMNS * FFT_BATCH),
      batchIm(FFT_COLUMNS * FFT_BATCH),
      otherRe(FFT_COLUMNS * FFT_BATCH),
      otherIm(FFT_COLUMNS * FFT_BATCH),
      liveRe(FFT_COMPLEX_SIZE),
      liveIm(FFT_COMPLEX_SIZE) {}

}  // namespace kelvarin::detail
