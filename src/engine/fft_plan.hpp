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
// Packing: the correlation is linear in the pattern, so the inverse transform of
// X conj(Y1 + 2^15 Y2 + 2^30 Y3) is R = c1 + 2^15 c2 + 2^30 c3, and one inverse
// transform serves two or three slots. Each c_s = 2 A_s - 18,432 is even, so
// V = R / 2 + 9,216 (1 + 2^15 + 2^30) = A1 + 2^15 A2 + 2^30 A3 exactly, and with
// 0 <= A_s <= 18,432 < 2^15 every count is a 15-bit field of V: A_s is bits
// 15 (s - 1) .. 15 s - 1. V < 2^45, far inside the 2^51 below which adding and taking
// away 1.5 x 2^52 rounds a double to the nearest integer.
//
// Exactness: the error of an FFT correlation grows like |x| |y| eps times a small
// factor of log2 N, with |x| and |y| the Euclidean lengths of the sequences (192 for
// the live stream, about 136 for one pattern and at most (1 + 2^15 + 2^30) 136 for a
// packed one) and eps = 2^-53: about 1e-12 for one pattern, and for a packed one a
// few thousandths, the size of one unit in the last place of values near 2^44. The
// worst cases the tests measure (all ones, all zeros, equal patterns, patterns equal
// to the live bits) stay below 0.004 packed and 1e-11 alone, where rounding allows
// 0.5. The kernels still check every value of every block: a packed value further
// than FftMargins::packed (1/8) from an integer, or one that is no possible packed
// value, sends the block to one transform per slot, and a count there further than
// FftMargins::unpacked (1/4) sends it to the direct kernel. The margins sit far above
// the errors met, so they cost nothing, and well below 0.5, so that a value is only
// rounded when it is clearly near its integer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "base/constants.hpp"

namespace kelvarin::engine::detail {

inline constexpr size_t FFT_REAL_SIZE = 2 * PATTERN_SAMPLES;
inline constexpr size_t FFT_COMPLEX_SIZE = PATTERN_SAMPLES;
inline constexpr size_t FFT_BINS = FFT_COMPLEX_SIZE + 1;

// Counts are packed 15 bits apart (see above).
inline constexpr unsigned PACKED_FIELD_BITS = 15;
inline constexpr double PACKED_FIELD_SCALE = 1 << PACKED_FIELD_BITS;
// 1.5 x 2^52: x + PACKED_ROUNDER is the nearest integer to x, plus PACKED_ROUNDER,
// for |x| < 2^51, and its low 51 mantissa bits are that integer when x >= 0.
inline constexpr double PACKED_ROUNDER = 6755399441055744.0;

// 9,216 (1 + 2^15 + ...) over the packed fields: what R / 2 needs to become V.
constexpr double packedCountOffset(size_t fields) {
  double offset = 0;
  for (size_t f = 0; f < fields; ++f) offset = offset * PACKED_FIELD_SCALE + PATTERN_SAMPLES / 2;
  return offset;
}
static_assert(packedCountOffset(3) == 9216.0 * (1 + 32768.0 + 1073741824.0));

// The complex transform is split into 144 column transforms of 128 points and 128
// row transforms of 144 points over the sequence seen as a 128 x 144 matrix (index
// 144 n1 + n2), each batch small enough to stay in the first-level cache. The column
// transforms write the matrix transposed, so that the row transforms find their
// batches side by side and leave bin f = k1 + 128 k2 at index 128 k2 + k1 = f: input
// and output are both in natural order.
inline constexpr size_t FFT_ROWS = 128;
inline constexpr size_t FFT_COLUMNS = 144;
// Columns (or rows) transformed side by side, one contiguous run of this many
// values per point.
inline constexpr size_t FFT_BATCH = 8;
static_assert(FFT_ROWS * FFT_COLUMNS == FFT_COMPLEX_SIZE);
static_assert(FFT_COLUMNS % FFT_BATCH == 0 && FFT_ROWS % FFT_BATCH == 0);

// Arrays of doubles in one allocation, each on a 64-byte boundary (no vector load
// straddles a cache line) and each starting a different number of cache lines into a
// page. Separate large allocations all begin at the same offset in a page, so the
// arrays that a pass reads and writes side by side, at the same index, compete for the
// same first-level cache sets and the processor takes their loads for dependent on
// the stores before them (4 KiB aliasing): the forward transform ran two thirds
// slower so. Not cleared: every array is written before it is read, and pages never
// written (a fallback's arrays) cost no memory.
class DoubleArena {
 public:
  // One array per count, in order.
  explicit DoubleArena(std::span<const size_t> counts);
  explicit DoubleArena(std::initializer_list<size_t> counts)
      : DoubleArena(std::span<const size_t>(counts.begin(), counts.size())) {}
  double* array(size_t index) const { return arrays_[index]; }

 private:
  struct Free {
    void operator()(double* values) const;
  };
  std::unique_ptr<double[], Free> memory_;
  std::vector<double*> arrays_;
};

// One Stockham pass of a batched transform: radix-point DFTs over sub-length `length`
// with `stride` points in each independent inner run.
struct FftPass {
  unsigned radix;
  size_t length;       // n
  size_t stride;       // s
  size_t twiddleBase;  // its (radix - 1) rows of n / radix twiddles in the length's table
};

constexpr std::array<FftPass, 4> passesOf(size_t length, std::array<unsigned, 4> radices) {
  std::array<FftPass, 4> passes{};
  size_t n = length, stride = 1, base = 0;
  for (size_t i = 0; i < radices.size(); ++i) {
    passes[i] = {radices[i], n, stride, base};
    base += (radices[i] - 1) * (n / radices[i]);
    stride *= radices[i];
    n /= radices[i];
  }
  return passes;
}

inline constexpr std::array<FftPass, 4> COLUMN_PASSES = passesOf(FFT_ROWS, {4, 4, 4, 2});
// The last row pass is radix 4, so its outputs j = 0 and 1 are bins 0 .. 9,215: all
// an inverse transform needs to give (see forwardFft).
inline constexpr std::array<FftPass, 4> ROW_PASSES = passesOf(FFT_COLUMNS, {4, 3, 3, 4});

// The twiddles w_n^(j p), j = 1 .. radix - 1, p < n / radix, of every pass in turn.
struct PassTwiddles {
  std::vector<double> re, im;
};

class UnitRoots;

struct FftPlan {
  FftPlan();
  explicit FftPlan(std::unique_ptr<const UnitRoots> roots);
  PassTwiddles columns;  // COLUMN_PASSES
  PassTwiddles rows;     // ROW_PASSES
  DoubleArena tables;
  // Between the two: element (k1, n2) times W_M^(k1 n2), in the order the column
  // batches use them: for each batch of FFT_BATCH columns and each k1, the real parts
  // of the batch's columns, then their imaginary parts (see matrixTwiddleAt).
  double* matrixTwiddles;
  // exp(-2 pi i f / FFT_REAL_SIZE) for f = 0 .. FFT_COMPLEX_SIZE.
  double* realTwiddleRe;
  double* realTwiddleIm;
};

// Where the real part of W_M^(k1 n2) is in FftPlan::matrixTwiddles; the imaginary
// part is FFT_BATCH further on.
constexpr size_t matrixTwiddleAt(size_t k1, size_t n2) {
  return ((n2 / FFT_BATCH) * FFT_ROWS + k1) * 2 * FFT_BATCH + n2 % FFT_BATCH;
}

// Built on first use, never changed afterwards.
const FftPlan& fftPlan();

// The scratch arrays of one thread's FFT kernel runs, in one arena.
struct FftWorkspace {
  FftWorkspace();

  DoubleArena arena;
  // A transform's output, FFT_COMPLEX_SIZE each.
  double* outRe;
  double* outIm;
  // One batch and its Stockham partner.
  double* batchRe;
  double* batchIm;
  double* otherRe;
  double* otherIm;
  // The transform Z of the live stream's even + i odd bits, kept for every group of
  // patterns of a block: FFT_COMPLEX_SIZE values and bin 0 again behind them (Z is
  // periodic), so that bin f and its partner M - f are both in range for every f.
  double* liveRe;
  double* liveIm;
  // The inverse transform's input made from it.
  double* inRe;
  double* inIm;
  // One pattern's own spectrum, FFT_BINS, for a group that is done one pattern at a time.
  double* ownRe;
  double* ownIm;
};

// What the program's kernels keep between blocks in one thread: the spectra of the
// patterns in the slots as they saw them last, and their packed sum. A comparison slides
// the same patterns over every block, so each pattern is transformed, and the packed
// spectrum made, once and not at every block. Spectra hold bins 0 .. FFT_COMPLEX_SIZE
// in natural order.
struct SlotSpectra {
  SlotSpectra();

  DoubleArena arena;
  struct Slot {
    bool valid = false;
    std::array<uint16_t, SLOPE_WORDS> words{};
    double* re = nullptr;  // FFT_BINS each
    double* im = nullptr;
  };
  std::array<Slot, 3> slots;
  // The spectra of slots 0 .. packedSlots - 1 packed into one (0: none yet).
  unsigned packedSlots = 0;
  double* packedRe;
  double* packedIm;
};

}  // namespace kelvarin::engine::detail
