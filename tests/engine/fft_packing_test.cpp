// The FFT kernels' packing of several patterns into one inverse transform: the
// margins it is checked against, and the ways a block takes when a check fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/fft_correlation.hpp"
#include "engine/kernel_implementations.hpp"
#include "engine/reference.hpp"

namespace kelvarin::engine::detail {
namespace {

struct FftImplementation {
  std::string name;
  const FftKernel* fft;
};

// Every implementation in the table with FFT ways that this processor can run.
std::vector<FftImplementation> fftImplementations() {
  std::vector<FftImplementation> found;
  for (const KernelImplementation& implementation : kernelImplementations()) {
    if (implementation.fft != nullptr && implementation.isSupported()) {
      found.push_back({std::string(implementation.name), implementation.fft});
    }
  }
  return found;
}

const ZeroBitTable& zeroBitTable() {
  static const ZeroBitTable table = [] {
    ZeroBitTable t{};
    buildZeroBitTable(t);
    return t;
  }();
  return table;
}

struct Counts {
  SimilarityAccumulators accumulators{};
  PeakOffsets peaks{};
};

// The direct kernel's counts for all three slots: a run for fewer slots gives the
// first of them.
Counts directCounts(SlopeBitAreas areas) {
  Counts counts;
  correlateDirect(areas, zeroBitTable(), counts.accumulators, 3, counts.peaks);
  return counts;
}

void expectCounts(const Counts& got, const Counts& expected, unsigned slotCount) {
  for (unsigned slot = 0; slot < slotCount; ++slot) {
    const SlotAccumulators& a = got.accumulators.slots[slot];
    const SlotAccumulators& b = expected.accumulators.slots[slot];
    EXPECT_EQ(a.agreementSum, b.agreementSum) << "slot " << slot + 1;
    EXPECT_EQ(a.agreementMin, b.agreementMin) << "slot " << slot + 1;
    EXPECT_EQ(a.agreementMax, b.agreementMax) << "slot " << slot + 1;
    EXPECT_EQ(got.peaks.offsets[slot], expected.peaks.offsets[slot]) << "slot " << slot + 1;
  }
}

// Runs one FFT implementation both ways, over the program's areas and over the first
// slotCount patterns prepared as one group, checks both against the direct kernel's
// counts and that both went the same way, and gives what the first did; and checks the
// counts of those patterns repeated over, as a bank of several groups.
FftOutcome expectSameAsDirect(const FftImplementation& fft, const SlopeBitAreas& input,
                              const Counts& expected, unsigned slotCount,
                              const FftMargins& margins) {
  SlopeBitAreas areas = input;
  Counts got;
  const FftOutcome outcome = fft.fft->correlateAreas(areas, zeroBitTable(), got.accumulators,
                                                     slotCount, got.peaks, margins);
  {
    SCOPED_TRACE("the program's areas");
    expectCounts(got, expected, slotCount);
    EXPECT_EQ(areas.olderBlockBits.words, input.newestBlockBits.words);
  }
  const PatternSpectra spectra = fft.fft->prepare(
      std::vector<SlopeBits>(input.patternBits.begin(), input.patternBits.begin() + slotCount));
  Counts grouped;
  const FftOutcome groupOutcome =
      fft.fft->correlateGroups(input.olderBlockBits, input.newestBlockBits, spectra,
                               std::span(grouped.accumulators.slots).first(slotCount),
                               std::span(grouped.peaks.offsets).first(slotCount), margins);
  {
    SCOPED_TRACE("prepared patterns");
    expectCounts(grouped, expected, slotCount);
    EXPECT_EQ(groupOutcome.route, outcome.route);
  }
  // The same patterns four times over: a bank of more than one group, which shares the
  // live stream's spectrum between its groups.
  std::vector<SlopeBits> repeated;
  for (int copy = 0; copy < 4; ++copy) {
    repeated.insert(repeated.end(), input.patternBits.begin(),
                    input.patternBits.begin() + slotCount);
  }
  const PatternSpectra bank = fft.fft->prepare(repeated);
  EXPECT_GT(bank.groupCount(), 1u);
  std::vector<SlotAccumulators> accumulators(repeated.size());
  std::vector<uint16_t> peaks(repeated.size());
  fft.fft->correlateGroups(input.olderBlockBits, input.newestBlockBits, bank, accumulators, peaks,
                           margins);
  for (size_t p = 0; p < repeated.size(); ++p) {
    SCOPED_TRACE("a bank of more than one group, pattern " + std::to_string(p + 1));
    Counts got;
    got.accumulators.slots[0] = accumulators[p];
    got.peaks.offsets[0] = peaks[p];
    Counts alone;
    alone.accumulators.slots[0] = expected.accumulators.slots[p % slotCount];
    alone.peaks.offsets[0] = expected.peaks.offsets[p % slotCount];
    expectCounts(got, alone, 1);
  }
  return outcome;
}

SlopeBitAreas uniformAreas(uint16_t liveWord, uint16_t patternWord) {
  SlopeBitAreas areas{};
  areas.newestBlockBits.words.fill(liveWord);
  areas.olderBlockBits.words.fill(liveWord);
  for (SlopeBits& pattern : areas.patternBits) pattern.words.fill(patternWord);
  return areas;
}

struct WorstCase {
  std::string name;
  SlopeBitAreas areas;
  Counts direct{};
};

// Inputs that make the transformed sequences as large and as lined up as they get:
// the rounding error of the packed transform grows with them.
std::vector<WorstCase> worstCases() {
  std::vector<WorstCase> cases;
  cases.push_back({"all ones", uniformAreas(0xFFFF, 0xFFFF)});
  cases.push_back({"all zeros", uniformAreas(0x0000, 0x0000)});
  cases.push_back({"ones against zeros", uniformAreas(0xFFFF, 0x0000)});
  SlopeBitAreas equal = reference::randomAreas(21);
  equal.patternBits[1] = equal.patternBits[2] = equal.patternBits[0];
  cases.push_back({"equal patterns", equal});
  SlopeBitAreas newest = reference::randomAreas(22);
  newest.patternBits.fill(newest.newestBlockBits);
  cases.push_back({"patterns equal to the newest block", newest});
  SlopeBitAreas older = reference::randomAreas(23);
  older.patternBits.fill(older.olderBlockBits);
  cases.push_back({"patterns equal to the older block", older});
  SlopeBitAreas mixed = reference::randomAreas(24);
  mixed.patternBits[0] = mixed.olderBlockBits;
  mixed.patternBits[1].words.fill(0xFFFF);
  mixed.patternBits[2] = mixed.newestBlockBits;
  cases.push_back({"older block, ones, newest block", mixed});
  cases.push_back({"random", reference::randomAreas(25)});
  for (WorstCase& c : cases) c.direct = directCounts(c.areas);
  return cases;
}

// The worst distances from an integer, packed and alone, stay far inside the
// margins on the inputs that push them furthest, and every way gives the direct
// kernel's counts.
TEST(FftPacking, WorstCasesStayFarInsideTheMargins) {
  const FftMargins margins;
  double worstPacked = 0, worstUnpacked = 0;
  const std::vector<WorstCase> cases = worstCases();
  for (const FftImplementation& fft : fftImplementations()) {
    for (const WorstCase& c : cases) {
      for (unsigned slotCount = 1; slotCount <= 3; ++slotCount) {
        SCOPED_TRACE(fft.name + ", " + c.name + ", " + std::to_string(slotCount) + " slots");
        const FftOutcome packed = expectSameAsDirect(fft, c.areas, c.direct, slotCount, margins);
        EXPECT_EQ(packed.route, slotCount == 1 ? FftRoute::Unpacked : FftRoute::Packed);
        EXPECT_LT(packed.packedDeviation, margins.packed / 4);
        worstPacked = std::max(worstPacked, packed.packedDeviation);
        // The same block one transform per slot.
        const FftOutcome alone =
            expectSameAsDirect(fft, c.areas, c.direct, slotCount, {0, margins.unpacked});
        EXPECT_EQ(alone.route, FftRoute::Unpacked);
        EXPECT_LT(alone.unpackedDeviation, 1e-6);
        worstUnpacked = std::max(worstUnpacked, alone.unpackedDeviation);
      }
    }
  }
  std::printf("worst distance from an integer: packed %.3g (margin %g), alone %.3g (margin %g)\n",
              worstPacked, margins.packed, worstUnpacked, margins.unpacked);
}

// The summary measures how far a packed value lies from its integer on either side: a
// value rounded up is as far off as one rounded down, and a value that no counts can
// give is refused outright.
TEST(FftPacking, TheSummaryMeasuresTheDistanceOnEitherSide) {
  struct Case {
    const char* name;
    double off;  // from the packed value of counts 9,216, at one lag
    double deviation;
  };
  const Case cases[] = {
      {"exact", 0, 0},
      {"0.4 above", 0.4, 0.4},
      {"0.4 below", -0.4, 0.4},
      {"below every possible value", -1e15, 1},
  };
  auto ws = std::make_unique<FftWorkspace>();
  for (const FftImplementation& fft : fftImplementations()) {
    for (unsigned fields = 1; fields <= 3; ++fields) {
      for (const Case& c : cases) {
        SCOPED_TRACE(fft.name + ", " + std::to_string(fields) + " fields, " + c.name);
        std::fill_n(ws->transRe, SPECTRUM_SIZE, 0.0);
        std::fill_n(ws->transIm, SPECTRUM_SIZE, 0.0);
        // The summary halves R and scales it by the transform's size.
        ws->transRe[spectrumAt(1000)] = c.off * 2 * static_cast<double>(FFT_COMPLEX_SIZE);
        std::array<SlotAccumulators, 3> accumulators{};
        std::array<uint16_t, 3> peaks{};
        const double deviation =
            fft.fft->steps.summary(fields, *ws, accumulators.data(), peaks.data());
        EXPECT_NEAR(deviation, c.deviation, 0.01);
      }
    }
  }
}

// A margin no value can meet sends the block one way further down, and the counts
// stay the same.
TEST(FftPacking, ForcedMarginsTakeTheFallbacks) {
  struct Case {
    const char* name;
    FftMargins margins;
    unsigned slotCount;
    FftRoute route;
  };
  const Case cases[] = {
      {"two slots, packing refused", {0, 0.25}, 2, FftRoute::Unpacked},
      {"three slots, packing refused", {0, 0.25}, 3, FftRoute::Unpacked},
      {"three slots, every transform refused", {0, 0}, 3, FftRoute::Direct},
      {"one slot, its transform refused", {0.125, 0}, 1, FftRoute::Direct},
      {"two slots, only the single transforms refused", {0.125, 0}, 2, FftRoute::Packed},
  };
  const SlopeBitAreas areas = reference::randomAreas(31);
  const Counts direct = directCounts(areas);
  for (const FftImplementation& fft : fftImplementations()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fft.name + ", " + c.name);
      const FftOutcome outcome = expectSameAsDirect(fft, areas, direct, c.slotCount, c.margins);
      EXPECT_EQ(outcome.route, c.route);
    }
  }
}

// Many groups share the block's one forward transform: a margin that refuses one way
// sends every group down, group by group, to the direct kernel where it must, and
// each pattern keeps the counts it has alone. (A group of one, done by one transform
// alone, is among the cases above.)
TEST(FftPacking, EveryGroupOfManyPatternsTakesTheFallbacks) {
  struct Case {
    const char* name;
    FftMargins margins;
    FftRoute route;
  };
  const Case cases[] = {
      {"within the margins", {}, FftRoute::Packed},
      {"packing refused", {0, 0.25}, FftRoute::Unpacked},
      {"every transform refused", {0, 0}, FftRoute::Direct},
      {"only the single transforms refused", {0.125, 0}, FftRoute::Packed},
  };
  // Three groups: two of three patterns and one of two.
  std::mt19937 random(41);
  const SlopeBitAreas live = reference::randomAreas(42);
  std::vector<SlopeBits> patterns(8);
  for (SlopeBits& pattern : patterns) reference::fillRandom(pattern, random);
  patterns[4] = live.olderBlockBits;
  std::vector<Counts> alone(patterns.size());
  for (size_t p = 0; p < patterns.size(); ++p) {
    SlopeBitAreas areas = live;
    areas.patternBits[0] = patterns[p];
    alone[p] = directCounts(areas);
  }
  for (const FftImplementation& fft : fftImplementations()) {
    const PatternSpectra spectra = fft.fft->prepare(patterns);
    ASSERT_EQ(spectra.groupCount(), 3u);
    for (const Case& c : cases) {
      SCOPED_TRACE(fft.name + ", " + c.name);
      std::vector<SlotAccumulators> accumulators(patterns.size());
      std::vector<uint16_t> peaks(patterns.size());
      const FftOutcome outcome = fft.fft->correlateGroups(live.olderBlockBits, live.newestBlockBits,
                                                          spectra, accumulators, peaks, c.margins);
      EXPECT_EQ(outcome.route, c.route);
      for (size_t p = 0; p < patterns.size(); ++p) {
        SCOPED_TRACE("pattern " + std::to_string(p + 1));
        Counts got;
        got.accumulators.slots[0] = accumulators[p];
        got.peaks.offsets[0] = peaks[p];
        expectCounts(got, alone[p], 1);
      }
    }
  }
}

}  // namespace
}  // namespace kelvarin::engine::detail
