#include "engine/fft_plan.hpp"

#include <cmath>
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

FftPlan buildPlan() {
  FftPlan plan;
  // Radix-4 passes first: the first pass has unit stride, every later one has runs
  // of at least four that vectorise.
  constexpr std::array<unsigned, 8> radices{4, 4, 4, 4, 4, 2, 3, 3};
  size_t n = FFT_COMPLEX_SIZE;
  size_t stride = 1;
  for (unsigned radix : radices) {
    const size_t m = n / radix;
    FftPass pass{radix, stride, m, plan.twiddleRe.size()};
    for (unsigned j = 1; j < radix; ++j) {
      for (size_t p = 0; p < m; ++p) {
        double re = 0, im = 0;
        unitRoot(j * p, n, re, im);
        plan.twiddleRe.push_back(re);
        plan.twiddleIm.push_back(im);
      }
    }
    plan.passes.push_back(pass);
    n = m;
    stride *= radix;
  }
  plan.realTwiddleRe.resize(FFT_BINS);
  plan.realTwiddleIm.resize(FFT_BINS);
  for (size_t f = 0; f < FFT_BINS; ++f) {
    unitRoot(f, FFT_REAL_SIZE, plan.realTwiddleRe[f], plan.realTwiddleIm[f]);
  }
  return plan;
}

}  // namespace

const FftPlan& fftPlan() {
  static const FftPlan plan = buildPlan();
  return plan;
}

FftWorkspace::FftWorkspace()
    : aRe(FFT_COMPLEX_SIZE),
      aIm(FFT_COMPLEX_SIZE),
      bRe(FFT_COMPLEX_SIZE),
      bIm(FFT_COMPLEX_SIZE),
      liveRe(FFT_BINS),
      liveIm(FFT_BINS) {
  for (CachedPattern& pattern : patterns) {
    pattern.re.resize(FFT_BINS);
    pattern.im.resize(FFT_BINS);
  }
}

}  // namespace kelvarin::detail
