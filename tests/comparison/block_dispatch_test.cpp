/*
 * Checks the choice of a kernel for a selection, then the result on the screen. The first test
 * walks blockDispatch through every selection byte, with and without MMX. The second fills the
 * shared bit areas with repeatable random words, works out each slot's value alone with
 * correlateOne, and then expects processBlock to print those values in the strips of the right
 * patterns. The bit areas are shared state that processBlock changes, so they are saved once and
 * put back before each case.
 */
#include "engine/block_dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/random_words.hpp"
#include "comparison/block_processing.hpp"
#include "comparison/comparison_screen.hpp"
#include "core/text_screen.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"
#include "support/program_fixture.hpp"
#include "support/screen_text.hpp"

namespace kelvarin {
namespace {

// Bits 0 to 2 of a selection stand for the three patterns, and a scored pair is a slot followed by
// its pattern. Selection 5 has bits 0 and 2 set, so slot 0 serves pattern 0 and slot 1 serves
// pattern 2.
struct Row {
  uint8_t selection;
  engine::BlockKernel kernel;
  std::vector<engine::ScoredSlot> scored;
};

TEST(BlockDispatch, EverySelectionRunsItsKernelAndScoresSlotsInPatternOrder) {
  const std::vector<engine::ScoredSlot> three{{0, 0}, {1, 1}, {2, 2}};
  const Row rows[] = {
      {1, engine::BlockKernel::OneMmx, {{0, 0}}},
      {2, engine::BlockKernel::OneMmx, {{0, 1}}},
      {4, engine::BlockKernel::OneMmx, {{0, 2}}},
      {3, engine::BlockKernel::Two, {{0, 0}, {1, 1}}},
      {5, engine::BlockKernel::Two, {{0, 0}, {1, 2}}},
      {6, engine::BlockKernel::Two, {{0, 1}, {1, 2}}},
      {7, engine::BlockKernel::Three, three},
  };
  // Selections without a row, 0 and 8 to 255, are expected to run the three-pattern kernel with
  // all three slots scored.
  for (int selection = 0; selection < 256; ++selection) {
    SCOPED_TRACE(selection);
    const auto* row = std::find_if(std::begin(rows), std::end(rows),
                                   [&](const Row& r) { return r.selection == selection; });
    const engine::BlockKernel kernel =
        row != std::end(rows) ? row->kernel : engine::BlockKernel::Three;
    const std::vector<engine::ScoredSlot> scored = row != std::end(rows) ? row->scored : three;

    const engine::BlockDispatch withMmx =
        engine::blockDispatch(static_cast<uint8_t>(selection), true);
    EXPECT_EQ(withMmx.kernel, kernel);
    EXPECT_EQ(
        std::vector<engine::ScoredSlot>(withMmx.scoredSlots().begin(), withMmx.scoredSlots().end()),
        scored);

    // Without MMX only a single pattern ever arrives, and gets the plain kernel.
    const engine::BlockDispatch withoutMmx =
        engine::blockDispatch(static_cast<uint8_t>(selection), false);
    EXPECT_EQ(withoutMmx.kernel,
              kernel == engine::BlockKernel::OneMmx ? engine::BlockKernel::One : kernel);
    EXPECT_EQ(withoutMmx.scoredCount, withMmx.scoredCount);
  }
}

// processBlock against the plain one-pattern kernel run for each pattern on
// its own: the values must land in the strips of the right patterns, whatever
// slot each pattern occupies and whichever kernel served them together.
class ProcessBlockTest : public testing::ProgramFixture {
 protected:
  // The copied stretches overlap: slot 0 fills words 200 to 499 of the newest block, then slot 1
  // fills 450 to 749 and so replaces the last 50 of them.
  ProcessBlockTest() {
    SharedState& s = state();
    engine::buildZeroBitTable(s.zeroBitTable);
    uint16_t seed = 0x1234;
    // One run of words starts at the newest block and covers five areas, so it depends on
    // SlopeBitAreas keeping them adjacent.
    for (uint16_t& w : std::span(&s.bitAreas.newestBlockBits.words[0], 5 * SLOPE_WORDS))
      w = nextRandomWord(seed);
    // Some agreement to find: the newest block carries part of each pattern.
    for (int slot = 0; slot < 3; ++slot)
      std::copy_n(s.bitAreas.patternBits[slot].words.begin() + 100 * slot, 300,
                  s.bitAreas.newestBlockBits.words.begin() + 200 + 250 * slot);
    s.threshold = 99;
    s.coincidenceCounts = {};
  }

  // What the plain kernel gives for slot `slot` alone.
  uint16_t expectedValue(const engine::SlopeBitAreas& before, int slot) {
    // Works on a copy with the wanted pattern moved to slot 0, because the result is read from
    // accumulator slot 0.
    engine::SlopeBitAreas areas = before;
    areas.patternBits[0] = before.patternBits[slot];
    engine::SimilarityAccumulators accumulators{};
    engine::correlateOne(areas, state().zeroBitTable, accumulators);
    return engine::similarityPercent(accumulators.slots[0]);
  }

  // The test reads two cells per value, so 7 becomes a blank and 7, and 100 is cut to 10.
  static std::string shown(uint16_t value) {
    std::string digits = std::to_string(value);
    return digits.size() < 2 ? " " + digits : digits.substr(0, 2);
  }
};

TEST_F(ProcessBlockTest, ValuesGoToTheStripsOfThePatternsTheSlotsHold) {
  struct Case {
    uint8_t selection;
    bool mmx;
    std::vector<int> patternsInSlotOrder;
  };
  const Case cases[] = {
      {6, true, {1, 2}}, {2, false, {1}}, {7, true, {0, 1, 2}},
      {5, true, {0, 2}}, {4, true, {2}},  {1, false, {0}},
  };
  const engine::SlopeBitAreas before = state().bitAreas;
  std::vector<uint16_t> expected;
  for (int slot = 0; slot < 3; ++slot) expected.push_back(expectedValue(before, slot));

  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.selection});
    SharedState& s = state();
    // The previous case has already turned its newest block into the older one; without this the
    // expected values would no longer apply.
    s.bitAreas = before;
    s.comparisonSelection = c.selection;
    s.mmxPresent = c.mmx ? 1 : 0;
    clearScreen();
    drawComparisonScreen();

    processBlock();

    for (int pattern = 0; pattern < 3; ++pattern) {
      const int row = 14 + 4 * pattern;
      const auto it =
          std::find(c.patternsInSlotOrder.begin(), c.patternsInSlotOrder.end(), pattern);
      if (it == c.patternsInSlotOrder.end()) {
        EXPECT_EQ(testing::screenText(machine(), row, 2, 75), std::string(75, ' '))
            << "pattern " << pattern + 1 << " takes no part";
        continue;
      }
      const auto slot = static_cast<int>(it - c.patternsInSlotOrder.begin());
      // Expected values are indexed by slot, not by pattern, because patternBits is too. With
      // selection 5, pattern 2 sits in slot 1, so its strip must show expected[1].
      EXPECT_EQ(testing::screenText(machine(), row, 75, 2), shown(expected[slot]))
          << "pattern " << pattern + 1 << " from slot " << slot + 1;
    }
    EXPECT_EQ(
        std::memcmp(&s.bitAreas.olderBlockBits, &before.newestBlockBits, sizeof(engine::SlopeBits)),
        0)
        << "the newest block becomes the older one";
    EXPECT_EQ(testing::screenText(machine(), 10, 39, 19), " 9:05    7 Mar 2001");
  }
}

}  // namespace
}  // namespace kelvarin
