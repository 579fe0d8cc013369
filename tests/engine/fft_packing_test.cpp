// The FFT kernels' packing of several patterns into one inverse transform: the
// margins it is checked against, and the ways a block takes when a check fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/fft_correlation.hpp"
#include "engine/reference.hpp"

namespace kelvarin::detail {
namespace {

using FftEntry = FftOutcome (*)(SlopeBitAreas&, const ZeroBitTable&, SimilarityAccumulators&,
                                unsigned, PeakOffsets&, const FftMargins&);

struct FftImplementation {
  const char* name;
  FftEntry run;
};

std::vector<FftImplementation> fftImplementations() {
  std::vector<FftImplementation> found{{"portable", &correlateFftPortable}};
  if (avx2Supported()) found.push_back({"avx2", &correlateFftAvx2});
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

// Runs one FFT implementation and checks its counts against the direct kernel's.
FftOutcome expectSameAsDirect(const FftImplementation& fft, const SlopeBitAreas& input,
                              const Counts& expected, unsigned slotCount,
                              const FftMargins& margins) {
  SlopeBitAreas areas = input;
  Counts got;
  const FftOutcome outcome =
      fft.run(areas, zeroBitTable(), got.accumulators, slotCount, got.peaks, margins);
  for (unsigned slot = 0; slot < slotCount; ++slot) {
    const SlotAccumulators& a = got.accumulators.slots[slot];
    const SlotAccumulators& b = expected.accumulators.slots[slot];
    EXPECT_EQ(a.agreementSum, b.agreementSum) << "slot " << slot + 1;
    EXPECT_EQ(a.agreementMin, b.agreementMin) << "slot " << slot + 1;
    EXPECT_EQ(a.agreementMax, b.agreementMax) << "slot " << slot + 1;
    EXPECT_EQ(got.peaks.offsets[slot], expected.peaks.offsets[slot]) << "slot " << slot + 1;
  }
  EXPECT_EQ(areas.olderBlockBits.words, input.newestBlockBits.words);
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
        SCOPED_TRACE(std::string(fft.name) + ", " + c.name + ", " + std::to_string(slotCount) +
                     " slots");
        const FftOutcome packed = expectSameAsDirect(fft, c.areas, c.direct, slotCount, margins);
        EXPECT_EQ(packed.route, slotCount == 1 ? FftRoute::unpacked : FftRoute::packed);
        EXPECT_LT(packed.packedDeviation, margins.packed / 4);
        worstPacked = std::max(worstPacked, packed.packedDeviation);
        // The same block one transform per slot.
        const FftOutcome alone =
            expectSameAsDirect(fft, c.areas, c.direct, slotCount, {0, margins.unpacked});
        EXPECT_EQ(alone.route, FftRoute::unpacked);
        EXPECT_LT(alone.unpackedDeviation, 1e-6);
        worstUnpacked = std::max(worstUnpacked, alone.unpackedDeviation);
      }
    }
  }
  std::printf("worst distance from an integer: packed %.3g (margin %g), alone %.3g (margin %g)\n",
              worstPacked, margins.packed, worstUnpacked, margins.unpacked);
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
      {"two slots, packing refused", {0, 0.25}, 2, FftRoute::unpacked},
      {"three slots, packing refused", {0, 0.25}, 3, FftRoute::unpacked},
      {"three slots, every transform refused", {0, 0}, 3, FftRoute::direct},
      {"one slot, its transform refused", {0.125, 0}, 1, FftRoute::direct},
      {"two slots, only the single transforms refused", {0.125, 0}, 2, FftRoute::packed},
  };
  const SlopeBitAreas areas = reference::randomAreas(31);
  const Counts direct = directCounts(areas);
  for (const FftImplementation& fft : fftImplementations()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fft.name) + ", " + c.name);
      const FftOutcome outcome = expectSameAsDirect(fft, areas, direct, c.slotCount, c.margins);
      EXPECT_EQ(outcome.route, c.route);
    }
  }
}

}  // namespace
}  // namespace kelvarin::detail
