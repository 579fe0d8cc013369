#pragma once

// Internal to the engine: the kernel implementations behind kernel_implementations.hpp.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/accumulators.hpp"
#include "engine/fft_plan.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::engine::detail {

// How far from an integer a value of the FFT kernels may lie before the block is done
// another way (see fft_plan.hpp); tests narrow them to force the other ways.
struct FftMargins {
  double packed = 0.125;
  double unpacked = 0.25;
};

// Which way an FFT kernel run got its counts: all slots of a group from one inverse
// transform (two or three slots), one inverse transform per slot, or the direct
// kernel. A run over several groups tells the furthest way any group took.
enum class FftRoute : uint8_t { Packed, Unpacked, Direct };

// What a run did, and the largest distance from an integer it met on each way it
// tried (0 for a way not tried).
struct FftOutcome {
  FftRoute route = FftRoute::Packed;
  double packedDeviation = 0;
  double unpackedDeviation = 0;
};

// Patterns in groups of up to three, in order, with each group's spectra packed into
// one (see fft_plan.hpp; a group of one keeps its pattern's own spectrum), made once
// for every block they are compared with. Read-only once made, so threads share it.
class PatternSpectra {
 public:
  size_t groupCount() const { return groupSizes_.size(); }
  unsigned groupSize(size_t group) const { return groupSizes_[group]; }
  const double* packedRe(size_t group) const { return arena_.array(2 * group); }
  const double* packedIm(size_t group) const { return arena_.array(2 * group + 1); }
  std::span<const SlopeBits> patterns() const { return patterns_; }

 private:
  friend struct FftKernel;
  explicit PatternSpectra(std::vector<SlopeBits> patterns);
  std::vector<SlopeBits> patterns_;
  std::vector<unsigned> groupSizes_;
  DoubleArena arena_;
};

// The steps of one group's block on their own, on a workspace of the caller's: for the
// benchmark's breakdown and its reference, which puts another library's transforms in
// place of the two transforms and keeps the rest.
struct FftSteps {
  // The live stream's transform into ws.liveRe/liveIm.
  void (*forward)(const SlopeBits& older, const SlopeBits& newest, FftWorkspace& ws);
  // The inverse transform's input from it and a spectrum, into ws.transRe/transIm
  // (see inputAt).
  void (*pointwise)(const double* re, const double* im, FftWorkspace& ws);
  // The inverse transform of that input, in place.
  void (*inverse)(FftWorkspace& ws);
  // The counts of `fields` packed patterns (1..3) in ws.transRe/transIm: their accumulators,
  // peak offsets and the worst distance from an integer.
  double (*summary)(unsigned fields, const FftWorkspace& ws, SlotAccumulators* accumulators,
                    uint16_t* peakOffsets);
};

// The FFT ways of one instruction set (see fft_correlation_body.inc).
struct FftKernel {
  // The program's layout: slots 0 .. slotCount - 1 (1..3) of areas, their accumulators
  // and peak offsets; olderBlockBits left holding the former newestBlockBits.
  FftOutcome (*correlateAreas)(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                               SimilarityAccumulators& accumulators, unsigned slotCount,
                               PeakOffsets& peaks, const FftMargins& margins);
  // The packed spectrum of one to three patterns into re and im (SPECTRUM_SIZE each).
  void (*packSpectra)(std::span<const SlopeBits> patterns, double* re, double* im);
  // Every pattern of spectra against the live stream older, newest: one forward
  // transform shared by all groups, one inverse transform per group.
  FftOutcome (*correlateGroups)(const SlopeBits& older, const SlopeBits& newest,
                                const PatternSpectra& spectra,
                                std::span<SlotAccumulators> accumulators,
                                std::span<uint16_t> peakOffsets, const FftMargins& margins);
  FftSteps steps;

  PatternSpectra prepare(std::vector<SlopeBits> patterns) const;
};

// The FFT kernel of each instruction set, and whether the processor can run it.
extern const FftKernel FFT_PORTABLE;
extern const FftKernel FFT_AVX2;
extern const FftKernel FFT_AVX512;
bool avx2Supported();
bool avx512Supported();

// Every offset counted directly: 64-bit lanes of the shifted live stream XOR the
// pattern, population counts. Slow, but shares nothing with the FFT code. Serves slots
// 0 .. slotCount - 1, gives their peak offsets, and leaves olderBlockBits holding the
// former newestBlockBits.
void correlateDirect(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks);

// The name of the implementation whose code ran last on this thread (set by each FFT
// instruction set and the direct kernel), so a test can tell which one really ran.
const char*& lastKernelRun();

}  // namespace kelvarin::engine::detail
