#pragma once

// Internal to the engine: the fixed transform that the FFT kernels use.
//
// The agreement count at offset k is (18,432 + c(k)) / 2, where c(k) is the
// correlation of the pattern with the live stream in +1/-1 form (the kernels
// transform halves, +1/2 and -1/2, which does the correlation step's halvings; see
// SignedBits). With bit positions
// of the little-endian numbers as indexes, c(k) is the correlation at lag 18,432 - k
// of a 36,864-point live sequence with an 18,432-point pattern padded by zeros; no
// lag needed wraps around a 36,864-point cycle, so one real transform of that size
// per sequence is enough. A real 36,864-point transform is done as one complex
// 18,432-point transform (2^11 x 3^2) of the even and odd samples.
//
// Packing: the correlation is linear in the pattern, so the inverse transform of
// X conj(Y1 + 2^16 Y2 + 2^32 Y3) is R = c1 + 2^16 c2 + 2^32 c3, and one inverse
// transform serves two or three slots. Each c_s = 2 A_s - 18,432 is even, so
// V = R / 2 + 9,216 (1 + 2^16 + 2^32) = A1 + 2^16 A2 + 2^32 A3 exactly, and with
// 0 <= A_s <= 18,432 < 2^15 every count is a 16-bit field of V: A_s is bits
// 16 (s - 1) .. 16 s - 1, one 16-bit lane of the rounded double's bits, read as it is.
// V < 2^48, inside the 2^51 below which adding and taking away 1.5 x 2^52 rounds a
// double to the nearest integer.
//
// Exactness: the error of an FFT correlation grows like |x| |y| eps times a small
// factor of log2 N, with |x| and |y| the Euclidean lengths of the sequences (192 for
// the live stream, about 136 for one pattern and at most (1 + 2^16 + 2^32) 136 for a
// packed one) and eps = 2^-53: about 1e-12 for one pattern, and for a packed one a
// few thousandths, a unit or so in the last place of values near 2^47. The worst cases
// the tests measure (all ones, all zeros, equal patterns, patterns equal to the live
// bits) stay below 0.004 packed and 1e-11 alone, where rounding allows 0.5. The kernels still check
// every value of every block: a packed value further than FftMargins::packed (1/8) from an integer,
// or one that is no possible packed value, sends the block to one transform per slot, and a count
// there further than FftMargins::unpacked (1/4) sends it to the direct kernel. The margins sit far
// above the errors met, so they cost nothing, and well below 0.5, so that a value is only rounded
// when it is clearly near its integer.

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

// Counts are packed 16 bits apart (see above).
inline constexpr unsigned PACKED_FIELD_BITS = 16;
inline constexpr double PACKED_FIELD_SCALE = 1 << PACKED_FIELD_BITS;
// 1.5 x 2^52: x + PACKED_ROUNDER is the nearest integer to x, plus PACKED_ROUNDER,
// for |x| < 2^51, and its low 51 mantissa bits are that integer when x >= 0.
inline constexpr double PACKED_ROUNDER = 6755399441055744.0;

// 9,216 (1 + 2^16 + ...) over the packed fields: what R / 2 needs to become V.
constexpr double packedCountOffset(size_t fields) {
  double offset = 0;
  for (size_t f = 0; f < fields; ++f) offset = offset * PACKED_FIELD_SCALE + PATTERN_SAMPLES / 2;
  return offset;
}
static_assert(packedCountOffset(3) == 9216.0 * (1 + 65536.0 + 4294967296.0));

// The complex transform is split into 144 column transforms of 128 points and 128
// row transforms of 144 points over the sequence seen as a 128 x 144 matrix (index
// 144 n1 + n2), each batch small enough to stay in the first-level cache. The column
// transforms write the matrix transposed, so that the row transforms find their
// batches side by side and leave bin f = k1 + 128 k2 in row k2 at k1 (see
// spectrumAt).
inline constexpr size_t FFT_ROWS = 128;
inline constexpr size_t FFT_COLUMNS = 144;
// Columns (or rows) transformed side by side, one contiguous run of this many
// values per point.
inline constexpr size_t FFT_BATCH = 8;
static_assert(FFT_ROWS * FFT_COLUMNS == FFT_COMPLEX_SIZE);
static_assert(FFT_COLUMNS % FFT_BATCH == 0 && FFT_ROWS % FFT_BATCH == 0);
// The transposed matrix between the phases keeps its rows this many doubles apart: 17
// cache lines, so that the 144 points of a row batch fall into every set of the
// first-level cache (FFT_ROWS apart, 16 lines, they would share four sets and push
// each other out between the row phase's first and last pass).
inline constexpr size_t TRANSPOSED_STRIDE = FFT_ROWS + FFT_BATCH;

// Transforms are made in place in that matrix, and spectra kept so: bin f = k1 + 128 k2
// at TRANSPOSED_STRIDE k2 + k1, and at the start of the gap behind each row a copy of
// the next row's first bin (behind the last row: bin M, which for a complex transform
// is bin 0 again). Any FFT_BATCH bins from g that reach at most to the first bin of the
// next row so lie side by side from spectrumAt(g), as the partners M - f of a block of
// bins from f = 0 (mod FFT_BATCH) do.
inline constexpr size_t SPECTRUM_SIZE = FFT_COLUMNS * TRANSPOSED_STRIDE;
constexpr size_t spectrumAt(size_t f) {
  return f == FFT_COMPLEX_SIZE ? (FFT_COLUMNS - 1) * TRANSPOSED_STRIDE + FFT_ROWS
                               : f / FFT_ROWS * TRANSPOSED_STRIDE + f % FFT_ROWS;
}

// Where the inverse transform's input n = 144 n1 + n2 is made, in the matrix that the
// transform then works in: the column batch from c0 finds its 128 points of FFT_BATCH
// values side by side in the rows of the transposed matrix that its last column pass
// writes, so the whole inverse transform needs that matrix only.
constexpr size_t inputAt(size_t n) {
  const size_t n1 = n / FFT_COLUMNS, n2 = n % FFT_COLUMNS;
  return (n2 - n2 % FFT_BATCH) * TRANSPOSED_STRIDE + n1 * FFT_BATCH + n2 % FFT_BATCH;
}
static_assert(FFT_ROWS * FFT_BATCH <= FFT_BATCH * TRANSPOSED_STRIDE);

// The copies in the gaps of a spectrum in that layout from its rows, the rest of each
// gap cleared; the last gap gets bin 0.
void fillSpectrumGaps(double* re, double* im);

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

template <size_t COUNT>
constexpr std::array<FftPass, COUNT> passesOf(size_t length, std::array<unsigned, COUNT> radices) {
  std::array<FftPass, COUNT> passes{};
  size_t n = length, stride = 1, base = 0;
  for (size_t i = 0; i < radices.size(); ++i) {
    passes[i] = {radices[i], n, stride, base};
    base += (radices[i] - 1) * (n / radices[i]);
    stride *= radices[i];
    n /= radices[i];
  }
  return passes;
}

// The passes of the column and of the row transforms: where there are 32 vector
// registers, radix 8 and 12 (five passes in all), else radix 4, 3 and 2 (eight), whose
// butterflies fit in 16. The last column pass is radix 2 (it also transposes), and the
// last row pass has an even radix, so that its first half of outputs are bins 0 ..
// 9,215: all an inverse transform needs to give (see forwardFft).
inline constexpr std::array<FftPass, 3> WIDE_COLUMN_PASSES = passesOf<3>(FFT_ROWS, {8, 8, 2});
inline constexpr std::array<FftPass, 2> WIDE_ROW_PASSES = passesOf<2>(FFT_COLUMNS, {12, 12});
inline constexpr std::array<FftPass, 4> NARROW_COLUMN_PASSES = passesOf<4>(FFT_ROWS, {4, 4, 4, 2});
inline constexpr std::array<FftPass, 4> NARROW_ROW_PASSES = passesOf<4>(FFT_COLUMNS, {4, 3, 3, 4});

// The twiddles w_n^(j p), j = 1 .. radix - 1, p < n / radix, of every pass in turn.
struct PassTwiddles {
  std::vector<double> re, im;
};

class UnitRoots;

struct FftPlan {
  FftPlan();
  explicit FftPlan(std::unique_ptr<const UnitRoots> roots);
  PassTwiddles wideColumns;    // WIDE_COLUMN_PASSES
  PassTwiddles wideRows;       // WIDE_ROW_PASSES
  PassTwiddles narrowColumns;  // NARROW_COLUMN_PASSES
  PassTwiddles narrowRows;     // NARROW_ROW_PASSES
  DoubleArena tables;
  // Between the two, element (k1, n2) is multiplied by W_M^(k1 n2). With vectors of
  // four or eight lanes it is made for n2 = c0 + l (c0 the first column of a batch, l <
  // FFT_BATCH) as W_M^(k1 c0) W_M^(k1 l) from two small tables (48 KB; the 288 KB of
  // every product came from the second-level cache at every transform, where loads
  // were the bottleneck): for each batch and each k1, the real then the imaginary part
  // of W_M^(k1 c0) (see batchTwiddleAt); for each k1, the real parts of W_M^(k1 l) for
  // every l, then their imaginary parts (see laneTwiddleAt). With two, where the
  // multiplies are the bottleneck, each product is in matrixTwiddles: for each batch
  // of FFT_BATCH columns and each k1, the real parts of the batch's columns, then
  // their imaginary parts (see matrixTwiddleAt).
  double* batchTwiddles;
  double* laneTwiddles;
  double* matrixTwiddles;
  // exp(-2 pi i f / FFT_REAL_SIZE) for f = 0 .. FFT_COMPLEX_SIZE, for the patterns'
  // spectra; for the correlation step, made at every block, the same for f = 128 q + r
  // as exp(-2 pi i 128 q / FFT_REAL_SIZE) exp(-2 pi i r / FFT_REAL_SIZE), from 3 KB and
  // not from the 144 KB that it would otherwise bring into the cache at every group:
  // for each q, the real then the imaginary part of the first (realRowTwiddles); the
  // real parts of the second for r < FFT_ROWS, then the imaginary parts
  // (realLaneTwiddles).
  double* realTwiddleRe;
  double* realTwiddleIm;
  double* realRowTwiddles;
  double* realLaneTwiddles;
};

constexpr size_t batchTwiddleAt(size_t k1, size_t c0) {
  return ((c0 / FFT_BATCH) * FFT_ROWS + k1) * 2;
}

constexpr size_t laneTwiddleAt(size_t k1) {
  return k1 * 2 * FFT_BATCH;
}

// The imaginary part is FFT_BATCH further on.
constexpr size_t matrixTwiddleAt(size_t k1, size_t n2) {
  return ((n2 / FFT_BATCH) * FFT_ROWS + k1) * 2 * FFT_BATCH + n2 % FFT_BATCH;
}

// Built on first use, never changed afterwards.
const FftPlan& fftPlan();

// The scratch arrays of one thread's FFT kernel runs, in one arena.
struct FftWorkspace {
  FftWorkspace();

  DoubleArena arena;
  // One batch and its Stockham partner.
  double* batchRe;
  double* batchIm;
  double* otherRe;
  double* otherIm;
  // The transform Z of the live stream's even + i odd bits (SPECTRUM_SIZE each), kept
  // for every group of patterns of a block.
  double* liveRe;
  double* liveIm;
  // A transform's matrix and output (SPECTRUM_SIZE): the inverse transform's, with
  // its input (see inputAt), and a pattern's.
  double* transRe;
  double* transIm;
  // One pattern's own spectrum, for a group that is done one pattern at a time.
  double* ownRe;
  double* ownIm;
};

// What the program's kernels keep between blocks in one thread: the spectra of the
// patterns in the slots as they saw them last, and their packed sum. A comparison slides
// the same patterns over every block, so each pattern is transformed, and the packed
// spectrum made, once and not at every block. Spectra hold bins 0 .. FFT_COMPLEX_SIZE
// in the layout of spectrumAt.
struct SlotSpectra {
  SlotSpectra();

  DoubleArena arena;
  struct Slot {
    bool valid = false;
    std::array<uint16_t, SLOPE_WORDS> words{};
    double* re = nullptr;  // SPECTRUM_SIZE each
    double* im = nullptr;
  };
  std::array<Slot, 3> slots;
  // The spectra of slots 0 .. packedSlots - 1 packed into one (0: none yet).
  unsigned packedSlots = 0;
  double* packedRe;
  double* packedIm;
};

}  // namespace kelvarin::engine::detail
