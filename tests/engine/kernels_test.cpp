#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>

#include "engine/agreement_kernels.hpp"
#include "engine/kernel_implementations.hpp"
#include "engine/reference.hpp"

namespace kelvarin {
namespace {

using SlotResults = std::array<SlotAccumulators, 3>;
using PeakResults = std::array<uint16_t, 3>;

// What a kernel run should give: every served slot's accumulators and peak offset.
struct Expected {
  SlotResults slots;
  PeakResults peaks;
};

constexpr SlotAccumulators UNTOUCHED{0xDEADBEEF, 0x1234, 0x4321};
constexpr uint16_t UNTOUCHED_PEAK = 0xBEEF;

bool operator==(const SlotAccumulators& a, const SlotAccumulators& b) {
  return a.agreementSum == b.agreementSum && a.agreementMin == b.agreementMin &&
         a.agreementMax == b.agreementMax;
}

std::string describe(const SlotAccumulators& a) {
  return "{sum " + std::to_string(a.agreementSum) + ", min " + std::to_string(a.agreementMin) +
         ", max " + std::to_string(a.agreementMax) + "}";
}

ZeroBitTable zeroBitTable() {
  ZeroBitTable table{};
  buildZeroBitTable(table);
  return table;
}

struct KernelRun {
  std::string name;
  unsigned slotsServed;
  bool givesPeaks;  // the plain kernel of the program has no use for them
  std::function<void(SlopeBitAreas&, SimilarityAccumulators&, PeakOffsets&)> run;
};

// Every way of running a kernel that serves at most maxSlots slots: the plain kernel,
// the public fast family and each implementation (supported here) at every width.
std::vector<KernelRun> kernelRuns(unsigned maxSlots) {
  static const ZeroBitTable table = zeroBitTable();
  std::vector<KernelRun> runs;
  runs.push_back({"correlateOne", 1, false,
                  [](auto& areas, auto& acc, auto&) { correlateOne(areas, table, acc); }});
  runs.push_back({"correlateOneMmx", 1, true, [](auto& areas, auto& acc, auto& peaks) {
                    correlateOneMmx(areas, table, acc, peaks);
                  }});
  if (maxSlots >= 2) {
    runs.push_back({"correlateTwo", 2, true, [](auto& areas, auto& acc, auto& peaks) {
                      correlateTwo(areas, table, acc, peaks);
                    }});
  }
  if (maxSlots >= 3) {
    runs.push_back({"correlateThree", 3, true, [](auto& areas, auto& acc, auto& peaks) {
                      correlateThree(areas, table, acc, peaks);
                    }});
  }
  for (const KernelImplementation& implementation : kernelImplementations()) {
    if (!implementation.isSupported()) continue;
    for (unsigned slots = 1; slots <= maxSlots; ++slots) {
      runs.push_back({std::string(implementation.name) + " x" + std::to_string(slots), slots, true,
                      [&implementation, slots](auto& areas, auto& acc, auto& peaks) {
                        implementation.correlate(areas, table, acc, slots, peaks);
                      }});
    }
  }
  return runs;
}

// Runs every kernel on a copy of input and checks the served slots against expected
// (the peak offsets too, where the kernel gives them), the other slots untouched and
// olderBlockBits holding the former newest block.
void expectEveryKernelGives(const SlopeBitAreas& input, const Expected& expected,
                            unsigned slotsKnown) {
  for (const KernelRun& kernel : kernelRuns(slotsKnown)) {
    SCOPED_TRACE(kernel.name);
    SlopeBitAreas areas = input;
    SimilarityAccumulators acc{{UNTOUCHED, UNTOUCHED, UNTOUCHED}, 0x5555};
    PeakOffsets peaks{{UNTOUCHED_PEAK, UNTOUCHED_PEAK, UNTOUCHED_PEAK}};
    kernel.run(areas, acc, peaks);
    for (unsigned slot = 0; slot < 3; ++slot) {
      const bool served = slot < kernel.slotsServed;
      const SlotAccumulators& want = served ? expected.slots[slot] : UNTOUCHED;
      EXPECT_TRUE(acc.slots[slot] == want)
          << "slot " << slot + 1 << ": got " << describe(acc.slots[slot]) << ", want "
          << describe(want);
      if (kernel.givesPeaks) {
        EXPECT_EQ(peaks.offsets[slot], served ? expected.peaks[slot] : UNTOUCHED_PEAK)
            << "peak offset of slot " << slot + 1;
      }
    }
    EXPECT_EQ(areas.olderBlockBits.words, input.newestBlockBits.words);
    for (unsigned slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(areas.patternBits[slot].words, input.patternBits[slot].words);
    }
    if (kernel.name == "correlateThree") {
      EXPECT_EQ(acc.kernelCountdown, 0);
    } else {
      EXPECT_EQ(acc.kernelCountdown, 0x5555);
    }
  }
}

Expected referenceResults(const SlopeBitAreas& areas, unsigned slots) {
  Expected results{{UNTOUCHED, UNTOUCHED, UNTOUCHED}, {}};
  for (unsigned slot = 0; slot < slots; ++slot)
    results.slots[slot] = reference::accumulators(areas, slot, &results.peaks[slot]);
  return results;
}

TEST(AgreementKernels, RandomStreamsAndPatternsMatchTheReference) {
  for (uint32_t seed : {11u, 2024u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const SlopeBitAreas areas = reference::randomAreas(seed);
    expectEveryKernelGives(areas, referenceResults(areas, 3), 3);
  }
}

TEST(AgreementKernels, EqualPatternsInTwoSlotsGetEqualAccumulators) {
  SlopeBitAreas areas = reference::randomAreas(7);
  areas.patternBits[1] = areas.patternBits[0];
  Expected expected = referenceResults(areas, 1);
  expected.slots[1] = expected.slots[0];
  expected.peaks[1] = expected.peaks[0];
  expected.slots[2] = reference::accumulators(areas, 2, &expected.peaks[2]);
  expectEveryKernelGives(areas, expected, 3);
}

// The live stream repeats the pattern from position d on: A(d) = 18,432. The
// positions include both ends and the places where a lane-wise shift region would
// shrink.
TEST(AgreementKernels, PatternPlantedAtAnyOffsetIsFoundWhole) {
  for (unsigned d : {1u, 63u, 64u, 4608u, 4609u, 9217u, 9219u, 13825u, 18431u, 18432u}) {
    SCOPED_TRACE("planted at " + std::to_string(d));
    SlopeBitAreas areas = reference::randomAreas(100 + d);
    for (unsigned t = 0; t < PATTERN_SAMPLES; ++t) {
      const bool bit = reference::timeBit(areas.patternBits[0], t);
      const unsigned u = t + d;
      if (u < PATTERN_SAMPLES) {
        reference::setTimeBit(areas.olderBlockBits, u, bit);
      } else {
        reference::setTimeBit(areas.newestBlockBits, u - PATTERN_SAMPLES, bit);
      }
    }
    const Expected expected = referenceResults(areas, 1);
    ASSERT_EQ(expected.slots[0].agreementMax, PATTERN_SAMPLES);
    ASSERT_EQ(expected.peaks[0], d);
    expectEveryKernelGives(areas, expected, 1);
  }
}

TEST(AgreementKernels, OlderBlockEqualToPatternIsNotAWindow) {
  SlopeBitAreas areas = reference::randomAreas(5);
  areas.olderBlockBits = areas.patternBits[0];
  const Expected expected = referenceResults(areas, 1);
  EXPECT_LT(expected.slots[0].agreementMax, PATTERN_SAMPLES);
  expectEveryKernelGives(areas, expected, 1);
}

TEST(AgreementKernels, UniformStreamsGiveTheExtremeCounts) {
  struct Case {
    const char* name;
    uint16_t liveWord, patternWord;
    SlotAccumulators expected;
  };
  const Case cases[] = {
      {"all agree", 0x0000, 0x0000, {339'738'624, 18'432, 18'432}},
      {"none agree", 0x0000, 0xFFFF, {0, 0, 0}},
      {"ones agree", 0xFFFF, 0xFFFF, {339'738'624, 18'432, 18'432}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlopeBitAreas areas{};
    areas.newestBlockBits.words.fill(c.liveWord);
    areas.olderBlockBits.words.fill(c.liveWord);
    for (SlopeBits& pattern : areas.patternBits) pattern.words.fill(c.patternWord);
    // Every count is the same, so the first offset is the peak.
    expectEveryKernelGives(areas, {{c.expected, c.expected, c.expected}, {1, 1, 1}}, 3);
  }
}

// A pattern that repeats every 1152 bits over a live stream of the same repetition:
// the count is 18,432 at every 1152th offset and the peak is the first of them,
// whichever lane, parity or half of a transform the others fall in.
TEST(AgreementKernels, EqualPeaksGiveTheSmallestOffset) {
  constexpr unsigned PERIOD = 1152;
  std::mt19937 random(77);
  std::vector<bool> period(PERIOD);
  for (unsigned i = 0; i < PERIOD; ++i) period[i] = random() & 1;
  for (unsigned shift : {0u, 1u, 391u, 1151u}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    SlopeBitAreas areas = reference::randomAreas(3);
    for (unsigned t = 0; t < PATTERN_SAMPLES; ++t) {
      reference::setTimeBit(areas.patternBits[0], t, period[t % PERIOD]);
      // L[u] = P[u - k] for k = 1152 - shift: the first full agreement is there.
      const unsigned k = PERIOD - shift;
      reference::setTimeBit(areas.olderBlockBits, t, period[(t + PERIOD * 16 - k) % PERIOD]);
      reference::setTimeBit(areas.newestBlockBits, t,
                            period[(t + PATTERN_SAMPLES + PERIOD * 16 - k) % PERIOD]);
    }
    const Expected expected = referenceResults(areas, 1);
    ASSERT_EQ(expected.slots[0].agreementMax, PATTERN_SAMPLES);
    ASSERT_EQ(expected.peaks[0], PERIOD - shift);
    expectEveryKernelGives(areas, expected, 1);
  }
}

// The same with all three slots at once, each with its own first offset of full
// agreement, so that the packed kernels must keep the rule field by field.
TEST(AgreementKernels, EqualPeaksInEverySlotGiveEachItsSmallestOffset) {
  constexpr unsigned PERIOD = 1152;
  constexpr std::array<unsigned, 3> FIRST_FULL{1152, 761, 1};
  std::mt19937 random(78);
  std::vector<bool> period(PERIOD);
  for (unsigned i = 0; i < PERIOD; ++i) period[i] = random() & 1;
  SlopeBitAreas areas = reference::randomAreas(4);
  for (unsigned t = 0; t < PATTERN_SAMPLES; ++t) {
    reference::setTimeBit(areas.olderBlockBits, t, period[t % PERIOD]);
    reference::setTimeBit(areas.newestBlockBits, t, period[(t + PATTERN_SAMPLES) % PERIOD]);
    // P[t] = L[t + k] for every k = FIRST_FULL[slot] (mod 1152).
    for (unsigned slot = 0; slot < 3; ++slot) {
      reference::setTimeBit(areas.patternBits[slot], t, period[(t + FIRST_FULL[slot]) % PERIOD]);
    }
  }
  const Expected expected = referenceResults(areas, 3);
  for (unsigned slot = 0; slot < 3; ++slot) {
    ASSERT_EQ(expected.slots[slot].agreementMax, PATTERN_SAMPLES);
    ASSERT_EQ(expected.peaks[slot], FIRST_FULL[slot]);
  }
  expectEveryKernelGives(areas, expected, 3);
}

TEST(KernelImplementations, TheFastestSupportedIsActiveUntilAnotherIsSelected) {
  const KernelImplementation& active = activeKernelImplementation();
  EXPECT_TRUE(active.isSupported());
  for (const KernelImplementation& implementation : kernelImplementations()) {
    if (implementation.isSupported()) {
      EXPECT_EQ(active.name, implementation.name);
      break;
    }
  }
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    EXPECT_EQ(active.name, "avx2");
  }
#endif
  EXPECT_EQ(findKernelImplementation("no such kernel"), nullptr);

  EXPECT_NE(selectKernelImplementation("no such kernel").find("known: avx2, portable, direct"),
            std::string::npos);
  EXPECT_EQ(&activeKernelImplementation(), &active);
  EXPECT_EQ(selectKernelImplementation("direct"), "");
  EXPECT_EQ(activeKernelImplementation().name, "direct");
  EXPECT_EQ(selectKernelImplementation(active.name), "");
  EXPECT_EQ(&activeKernelImplementation(), &active);
}

}  // namespace
}  // namespace kelvarin
