#pragma once

// Internal to the engine: the fixed transform that the FFT kernels use.
//
// The agreement count at offset k is (18,432 + c(k)) / 2, where c(k) is the
// correlation of the pattern with the live stream in +1/-1 form. With bit positions
// of the little-endian numbers as indexes, c(k) is the correlation at lag 18,432 - k
// of a 36,864-point live sequence with an 18,432-point pattern padded by zeros; no
// lag needed wraps around a 36,864-point cycle, so one real transform of that size
// per sequence is enough. A real 36,864-point transform is done as one complex
// 18,432-point transform (2^11 x 3^2) of the even and odd samples.
//
// Exactness: in double precision the error of an FFT convolution is bounded by
// |x| |y| (c log2 N) eps with c a small constant; here |x| |y| = 192 x 136 and
// log2 N < 16, so even with c = 20 the error stays below 1e-8, while the results are
// integers (even ones, in fact). Rounding gives the exact count; the kernels still
// check every value's distance to its integer and fall back to the direct kernel if
// it were ever above 1/4.

#include <array>
#include <cstddef>
#include <vector>

#include "engine/constants.hpp"

namespace kelvarin::detail {

inline constexpr size_t FFT_REAL_SIZE = 2 * PATTERN_SAMPLES;
inline constexpr size_t FFT_COMPLEX_SIZE = PATTERN_SAMPLES;
inline constexpr size_t FFT_BINS = FFT_COMPLEX_SIZE + 1;

// The complex transform is split into 144 column transforms of 128 points and 128
// row transforms of 144 points over the sequence seen as a 128 x 144 matrix (index
// 144 n1 + n2), each batch small enough to stay in the first-level cache. A forward
// transform leaves bin f = k1 + 128 k2 at row k1, column k2 (index 144 k1 + k2);
// the inverse reads that layout and writes natural order.
inline constexpr size_t FFT_ROWS = 128;
inline constexpr size_t FFT_COLUMNS = 144;
// Columns (or rows) transformed side by side, one contiguous run of this many
// values per point.
inline constexpr size_t FFT_BATCH = 8;
static_assert(FFT_ROWS * FFT_COLUMNS == FFT_COMPLEX_SIZE);
static_assert(FFT_COLUMNS % FFT_BATCH == 0 && FFT_ROWS % FFT_BATCH == 0);

constexpr size_t binPosition(size_t f) {
  return (f % FFT_ROWS) * FFT_COLUMNS + f / FFT_ROWS;
}

struct FftPass {
  unsigned radix;
  size_t stride;       // s: length of the independent inner runs
  size_t quarter;      // m: sub-length n / radix
  size_t twiddleBase;  // index into twiddleRe/Im: (radix - 1) rows of m values
};

// A batch of FFT_BATCH transforms of one length by Stockham passes.
struct BatchedFft {
  size_t length = 0;
  std::vector<FftPass> passes;
  std::vector<double> twiddleRe, twiddleIm;
};

struct FftPlan {
  BatchedFft columns;  // FFT_ROWS points
  BatchedFft rows;     // FFT_COLUMNS points
  // Between the two: element (k1, n2) times W_M^(k1 n2), factored as
  // W_M^(k1 c0) for the batch starting at column c0 times W_M^(k1 j), j < FFT_BATCH.
  std::vector<double> batchTwiddleRe, batchTwiddleIm;  // [k1][c0 / FFT_BATCH]
  std::vector<double> laneTwiddleRe, laneTwiddleIm;    // [k1][j]
  // exp(-2 pi i f / FFT_REAL_SIZE) at binPosition(f) for f < FFT_COMPLEX_SIZE, and
  // for f = FFT_COMPLEX_SIZE at that index.
  std::vector<double> realTwiddleRe, realTwiddleIm;
};

// Built on first use, never changed afterwards.
const FftPlan& fftPlan();

// Buffers for one thread's FFT kernel runs, with the spectra of the patterns it saw
// last: a comparison slides the same patterns over every block, so each pattern is
// transformed once and not at every block. Spectra are in the transform's bin
// layout, with bin FFT_COMPLEX_SIZE at the end.
struct FftWorkspace {
  struct CachedPattern {
    bool valid = false;
    std::array<uint16_t, 1152> words{};
    std::vector<double> re, im;  // FFT_BINS each
  };

  FftWorkspace();

  std::vector<double> re, im;  // FFT_COMPLEX_SIZE each
  // One batch and its Stockham partner.
  std::vector<double> batchRe, batchIm, otherRe, otherIm;
  std::vector<double> liveRe, liveIm;  // FFT_BINS each
  std::array<CachedPattern, 3> patterns;
};

}  // namespace kelvarin::detail
