#include "engine/fft_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <utility>

namespace kelvarin::engine::detail {

// exp(-2 pi i t / FFT_REAL_SIZE) for every t, from the cosines and sines of the first
// octant only, each of them computed from its integer t (so correct to about one unit
// in the last place), and the others by the exact symmetries of the circle: a plan
// needs some 55,000 twiddles, and a process starts faster with 4,609 sines.
class UnitRoots {
 public:
  UnitRoots() {
    for (size_t t = 0; t <= OCTANT; ++t) {
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(t) / FULL;
      cosines_[t] = std::cos(angle);
      sines_[t] = std::sin(angle);
    }
  }

  // exp(-2 pi i num / den) for den dividing FFT_REAL_SIZE.
  void of(size_t num, size_t den, double& re, double& im) const {
    const size_t t = num % den * (FFT_REAL_SIZE / den);
    double c = 0, s = 0;
    quadrant(t % QUARTER, c, s);
    switch (t / QUARTER) {  // the angle plus 0, 90, 180 or 270 degrees
      case 0:
        break;
      case 1:
        std::swap(c, s);
        c = -c;
        break;
      case 2:
        c = -c;
        s = -s;
        break;
      default:
        std::swap(c, s);
        s = -s;
        break;
    }
    re = c;
    im = -s;
  }

 private:
  static constexpr size_t QUARTER = FFT_REAL_SIZE / 4;
  static constexpr size_t OCTANT = FFT_REAL_SIZE / 8;
  static constexpr double FULL = static_cast<double>(FFT_REAL_SIZE);
  static_assert(FFT_REAL_SIZE % 8 == 0);

  // Cosine and sine of 2 pi t / FFT_REAL_SIZE for t below a quarter turn.
  void quadrant(size_t t, double& c, double& s) const {
    if (t <= OCTANT) {
      c = cosines_[t];
      s = sines_[t];
    } else {
      c = sines_[QUARTER - t];
      s = cosines_[QUARTER - t];
    }
  }

  std::array<double, OCTANT + 1> cosines_{}, sines_{};
};

namespace {

PassTwiddles twiddlesOf(const UnitRoots& roots, std::span<const FftPass> passes) {
  PassTwiddles twiddles;
  for (const FftPass& pass : passes) {
    const size_t m = pass.length / pass.radix;
    for (unsigned j = 1; j < pass.radix; ++j) {
      for (size_t p = 0; p < m; ++p) {
        double re = 0, im = 0;
        roots.of(j * p, pass.length, re, im);
        twiddles.re.push_back(re);
        twiddles.im.push_back(im);
      }
    }
  }
  return twiddles;
}

constexpr size_t LINE_BYTES = 64;
constexpr size_t PAGE_BYTES = 4096;
// Array i starts i x 17 lines into a page (mod 64 lines): an odd step, so that the
// starts of any few arrays lie far apart in the page.
constexpr size_t STAGGER_BYTES = 17 * LINE_BYTES;

}  // namespace

DoubleArena::DoubleArena(std::span<const size_t> counts) {
  std::vector<size_t> offsets;
  size_t bytes = 0;
  for (size_t count : counts) {
    const size_t page = (bytes + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
    const size_t start = page + offsets.size() * STAGGER_BYTES % PAGE_BYTES;
    offsets.push_back(start);
    bytes = start + (count * sizeof(double) + LINE_BYTES - 1) / LINE_BYTES * LINE_BYTES;
  }
  bytes = std::max<size_t>((bytes + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES, PAGE_BYTES);
  memory_.reset(static_cast<double*>(std::aligned_alloc(PAGE_BYTES, bytes)));
  if (!memory_) throw std::bad_alloc();
  for (size_t offset : offsets) arrays_.push_back(memory_.get() + offset / sizeof(double));
}

void DoubleArena::Free::operator()(double* values) const {
  std::free(values);
}

FftPlan::FftPlan() : FftPlan(std::make_unique<const UnitRoots>()) {}

FftPlan::FftPlan(std::unique_ptr<const UnitRoots> roots)
    : wideColumns(twiddlesOf(*roots, WIDE_COLUMN_PASSES)),
      wideRows(twiddlesOf(*roots, WIDE_ROW_PASSES)),
      narrowColumns(twiddlesOf(*roots, NARROW_COLUMN_PASSES)),
      narrowRows(twiddlesOf(*roots, NARROW_ROW_PASSES)),
      tables({2 * FFT_ROWS * (FFT_COLUMNS / FFT_BATCH), 2 * FFT_ROWS * FFT_BATCH,
              2 * FFT_COMPLEX_SIZE, FFT_BINS, FFT_BINS, 2 * FFT_COLUMNS, 2 * FFT_ROWS}),
      batchTwiddles(tables.array(0)),
      laneTwiddles(tables.array(1)),
      matrixTwiddles(tables.array(2)),
      realTwiddleRe(tables.array(3)),
      realTwiddleIm(tables.array(4)),
      realRowTwiddles(tables.array(5)),
      realLaneTwiddles(tables.array(6)) {
  for (size_t k1 = 0; k1 < FFT_ROWS; ++k1) {
    for (size_t c0 = 0; c0 < FFT_COLUMNS; c0 += FFT_BATCH) {
      double* w = batchTwiddles + batchTwiddleAt(k1, c0);
      roots->of(k1 * c0, FFT_COMPLEX_SIZE, w[0], w[1]);
    }
    for (size_t l = 0; l < FFT_BATCH; ++l) {
      double* w = laneTwiddles + laneTwiddleAt(k1) + l;
      roots->of(k1 * l, FFT_COMPLEX_SIZE, w[0], w[FFT_BATCH]);
    }
    for (size_t n2 = 0; n2 < FFT_COLUMNS; ++n2) {
      const size_t at = matrixTwiddleAt(k1, n2);
      roots->of(k1 * n2, FFT_COMPLEX_SIZE, matrixTwiddles[at], matrixTwiddles[at + FFT_BATCH]);
    }
  }
  for (size_t f = 0; f < FFT_BINS; ++f) {
    roots->of(f, FFT_REAL_SIZE, realTwiddleRe[f], realTwiddleIm[f]);
  }
  for (size_t q = 0; q < FFT_COLUMNS; ++q) {
    roots->of(q * FFT_ROWS, FFT_REAL_SIZE, realRowTwiddles[2 * q], realRowTwiddles[2 * q + 1]);
  }
  for (size_t r = 0; r < FFT_ROWS; ++r) {
    roots->of(r, FFT_REAL_SIZE, realLaneTwiddles[r], realLaneTwiddles[FFT_ROWS + r]);
  }
}

void fillSpectrumGaps(double* re, double* im) {
  for (double* values : {re, im}) {
    for (size_t row = 0; row < FFT_COLUMNS; ++row) {
      double* gap = values + row * TRANSPOSED_STRIDE + FFT_ROWS;
      const bool lastRow = row + 1 == FFT_COLUMNS;
      gap[0] = values[lastRow ? 0 : (row + 1) * TRANSPOSED_STRIDE];
      std::fill(gap + 1, gap + (TRANSPOSED_STRIDE - FFT_ROWS), 0.0);
    }
  }
}

const FftPlan& fftPlan() {
  // A local static is initialised once even when several threads call at the same time.
  static const FftPlan plan;
  return plan;
}

FftWorkspace::FftWorkspace()
    : arena({FFT_COLUMNS * FFT_BATCH, FFT_COLUMNS * FFT_BATCH, FFT_COLUMNS * FFT_BATCH,
             FFT_COLUMNS * FFT_BATCH, SPECTRUM_SIZE, SPECTRUM_SIZE, SPECTRUM_SIZE, SPECTRUM_SIZE,
             SPECTRUM_SIZE, SPECTRUM_SIZE}),
      batchRe(arena.array(0)),
      batchIm(arena.array(1)),
      otherRe(arena.array(2)),
      otherIm(arena.array(3)),
      liveRe(arena.array(4)),
      liveIm(arena.array(5)),
      transRe(arena.array(6)),
      transIm(arena.array(7)),
      ownRe(arena.array(8)),
      ownIm(arena.array(9)) {}

SlotSpectra::SlotSpectra()
    : arena({SPECTRUM_SIZE, SPECTRUM_SIZE, SPECTRUM_SIZE, SPECTRUM_SIZE, SPECTRUM_SIZE,
             SPECTRUM_SIZE, SPECTRUM_SIZE, SPECTRUM_SIZE}),
      packedRe(arena.array(6)),
      packedIm(arena.array(7)) {
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    slots[slot].re = arena.array(2 * slot);
    slots[slot].im = arena.array(2 * slot + 1);
  }
}

}  // namespace kelvarin::engine::detail
