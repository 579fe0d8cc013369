#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "engine/agreement_kernels.hpp"
#include "engine/fft_correlation.hpp"
#include "engine/kernel_implementations.hpp"
#include "engine/pattern_bank.hpp"
#include "engine/reference.hpp"

namespace kelvarin::engine {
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
  bool movesNewest = true;  // the program's kernels leave olderBlockBits = newestBlockBits
};

// The patterns of the first `slots` slots as a PatternBank of the implementation, run
// over the live areas, its values put where a kernel run over the areas puts them.
void correlateInBank(const KernelImplementation& implementation, unsigned slots,
                     SlopeBitAreas& areas, SimilarityAccumulators& acc, PeakOffsets& peaks) {
  const PatternBank bank(
      std::vector<SlopeBits>(areas.patternBits.begin(), areas.patternBits.begin() + slots),
      implementation);
  bank.correlate(areas.olderBlockBits, areas.newestBlockBits, std::span(acc.slots).first(slots),
                 std::span(peaks.offsets).first(slots));
}

// Every way of running a kernel that serves at most maxSlots slots: the plain kernel,
// the public fast family and each implementation (supported here) at every width, over
// the program's areas and as a bank of patterns.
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
      runs.push_back({std::string(implementation.name) + " bank of " + std::to_string(slots), slots,
                      true,
                      [&implementation, slots](auto& areas, auto& acc, auto& peaks) {
                        correlateInBank(implementation, slots, areas, acc, peaks);
                      },
                      false});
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
    EXPECT_EQ(areas.olderBlockBits.words,
              (kernel.movesNewest ? input.newestBlockBits : input.olderBlockBits).words);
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

// Many patterns in one bank: each gets the values it gets alone in the program's first
// slot, whichever group of three it falls in, for every implementation.
TEST(AgreementKernels, ABankOfManyPatternsGivesEachItsOwnValues) {
  std::mt19937 random(91);
  const SlopeBitAreas live = reference::randomAreas(90);
  std::vector<SlopeBits> patterns(8);
  for (SlopeBits& pattern : patterns) reference::fillRandom(pattern, random);
  patterns[2] = patterns[6];
  patterns[5] = live.newestBlockBits;
  std::vector<Expected> alone;
  for (const SlopeBits& pattern : patterns) {
    SlopeBitAreas areas = live;
    areas.patternBits[0] = pattern;
    alone.push_back(referenceResults(areas, 1));
  }
  for (const KernelImplementation& implementation : kernelImplementations()) {
    if (!implementation.isSupported()) continue;
    SCOPED_TRACE(implementation.name);
    const PatternBank bank(patterns, implementation);
    std::vector<SlotAccumulators> acc(patterns.size());
    std::vector<uint16_t> peaks(patterns.size());
    bank.correlate(live.olderBlockBits, live.newestBlockBits, acc, peaks);
    for (size_t p = 0; p < patterns.size(); ++p) {
      EXPECT_TRUE(acc[p] == alone[p].slots[0])
          << "pattern " << p + 1 << ": got " << describe(acc[p]) << ", want "
          << describe(alone[p].slots[0]);
      EXPECT_EQ(peaks[p], alone[p].peaks[0]) << "pattern " << p + 1;
    }
  }
}

// The implementation this processor should run, worked out from its features here and
// not from the table: KELVARIN_EXPECT_KERNEL names it where a machine is known.
std::string expectedFastest() {
  if (const char* named = std::getenv("KELVARIN_EXPECT_KERNEL")) return named;
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("bmi2")) {
    return "avx512";
  }
  if (avx2) return "avx2";
#endif
  return "portable";
}

// KELVARIN_KERNEL forces one (tests/engine/CMakeLists.txt runs this test so too).
TEST(KernelImplementations, TheFastestSupportedIsActiveUntilAnotherIsSelected) {
  const KernelImplementation& active = activeKernelImplementation();
  EXPECT_TRUE(active.isSupported());
  EXPECT_EQ(active.name, expectedFastest());
  for (const KernelImplementation& implementation : kernelImplementations()) {
    if (implementation.isSupported() && std::getenv("KELVARIN_KERNEL") == nullptr) {
      EXPECT_EQ(active.name, implementation.name);
      break;
    }
  }
  EXPECT_EQ(findKernelImplementation("no such kernel"), nullptr);

  const std::string refusal = selectKernelImplementation("no such kernel");
  for (const KernelImplementation& implementation : kernelImplementations()) {
    EXPECT_NE(refusal.find(implementation.name), std::string::npos) << refusal;
  }
  EXPECT_EQ(&activeKernelImplementation(), &active);
  EXPECT_EQ(selectKernelImplementation("direct"), "");
  EXPECT_EQ(activeKernelImplementation().name, "direct");
  EXPECT_EQ(selectKernelImplementation(active.name), "");
  EXPECT_EQ(&activeKernelImplementation(), &active);
}

// What runs is what was chosen: each supported implementation, once selected, is the
// code that the program's kernels and a bank made afterwards run, and one that this
// processor cannot run is refused.
TEST(KernelImplementations, TheSelectedImplementationIsTheOneThatRuns) {
  const std::string active(activeKernelImplementation().name);
  const SlopeBitAreas input = reference::randomAreas(12);
  const ZeroBitTable table = zeroBitTable();
  for (const KernelImplementation& implementation : kernelImplementations()) {
    SCOPED_TRACE(implementation.name);
    if (!implementation.isSupported()) {
      EXPECT_NE(selectKernelImplementation(implementation.name), "");
      continue;
    }
    ASSERT_EQ(selectKernelImplementation(implementation.name), "");
    SlopeBitAreas areas = input;
    SimilarityAccumulators acc{};
    detail::lastKernelRun() = "";
    correlateThree(areas, table, acc);
    EXPECT_EQ(std::string(detail::lastKernelRun()), implementation.name);
    detail::lastKernelRun() = "";
    PeakOffsets peaks{};
    correlateInBank(activeKernelImplementation(), 3, areas, acc, peaks);
    EXPECT_EQ(std::string(detail::lastKernelRun()), implementation.name);
    const PatternBank bank({input.patternBits[0]});
    EXPECT_EQ(&bank.implementation(), &implementation);
  }
  EXPECT_EQ(selectKernelImplementation(active), "");
}

}  // namespace
}  // namespace kelvarin::engine
