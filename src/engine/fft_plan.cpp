#include "engine/fft_plan.hpp"

#include <cmath>
#include <initializer_list>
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

BatchedFft buildBatched(size_t length, std::initializer_list<unsigned> radices) {
  BatchedFft fft;
  fft.length = length;
  size_t n = length;
  size_t stride = FFT_BATCH;
  for (unsigned radix : radices) {
    const size_t m = n / radix;
    fft.passes.push_back({radix, stride, m, fft.twiddleRe.size()});
    for (unsigned j = 1; j < radix; ++j) {
      for (size_t p = 0; p < m; ++p) {
        double re = 0, im = 0;
        unitRoot(j * p, n, re, im);
        fft.twiddleRe.push_back(re);
        fft.twiddleIm.push_back(im);
      }
    }
    n = m;
    stride *= radix;
  }
  return fft;
}

FftPlan buildPlan() {
  FftPlan plan;
  plan.columns = buildBatched(FFT_ROWS, {4, 4, 4, 2});
  plan.rows = buildBatched(FFT_COLUMNS, {4, 4, 3, 3});
  constexpr size_t batches = FFT_COLUMNS / FFT_BATCH;
  plan.batchTwiddleRe.resize(FFT_ROWS * batches);
  plan.batchTwiddleIm.resize(FFT_ROWS * batches);
  plan.laneTwiddleRe.resize(FFT_ROWS * FFT_BATCH);
  plan.laneTwiddleIm.resize(FFT_ROWS * FFT_BATCH);
  for (size_t k1 = 0; k1 < FFT_ROWS; ++k1) {
    for (size_t b = 0; b < batches; ++b) {
      unitRoot(k1 * b * FFT_BATCH, FFT_COMPLEX_SIZE, plan.batchTwiddleRe[k1 * batches + b],
               plan.batchTwiddleIm[k1 * batches + b]);
    }
    for (size_t j = 0; j < FFT_BATCH; ++j) {
      unitRoot(k1 * j, FFT_COMPLEX_SIZE, plan.laneTwiddleRe[k1 * FFT_BATCH + j],
               plan.laneTwiddleIm[k1 * FFT_BATCH + j]);
    }
  }
  plan.realTwiddleRe.resize(FFT_BINS);
  plan.realTwiddleIm.resize(FFT_BINS);
  for (size_t f = 0; f < FFT_BINS; ++f) {
    const size_t at = f < FFT_COMPLEX_SIZE ? binPosition(f) : f;
    unitRoot(f, FFT_REAL_SIZE, plan.realTwiddleRe[at], plan.realTwiddleIm[at]);
  }
  return plan;
}

}  // namespace

const FftPlan& fftPlan() {
  static const FftPlan plan = buildPlan();
  return plan;
}

FftWorkspace::FftWorkspace()
    : re(FFT_COMPLEX_SIZE),
      im(FFT_COMPLEX_SIZE),
      batchRe(FFT_COLUMNS * FFT_BATCH),
      batchIm(FFT_COLUMNS * FFT_BATCH),
      otherRe(FFT_COLUMNS * FFT_BATCH),
      otherIm(FFT_COLUMNS * FFT_BATCH),
      liveRe(FFT_BINS),
      liveIm(FFT_BINS) {
  for (CachedPattern& pattern : patterns) {
    pattern.re.resize(FFT_BINS);
    pattern.im.resize(FFT_BINS);
  }
  packed.re.resize(FFT_BINS);
  packed.im.resize(FFT_BINS);
}

}  // namespace kelvarin::detail
