// A processor without MMX: only the lowest selected pattern takes part, in
// slot 1 with the plain kernel; the dropped ones say "MMX request" in their
// strips, and the menu afterwards shows the reduced selection.
#include <gtest/gtest.h>

#include <string>

#include "comparison_scenario.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

using testing::at;

constexpr uint8_t BRIGHT = 0x0F;

// The screen is sampled by scheduled checks while the program runs and kept in members, because by
// the time the tests assert, the menu has replaced the comparison.
class NoMmxComparisonTest : public testing::ComparisonScenario {
 protected:
  NoMmxComparisonTest()
      : ComparisonScenario(
            testing::MachineSetup{"2001-03-07 09:05:00", platform::ProcessorModel::Host, true}) {
    setInput(platform::CardInput::Cd, testing::noise(5, 30 * SAMPLE_RATE));
  }
  // The seed is the pattern number, so a test can call this again for the same samples that were
  // written to the file and pass them to engineValues.
  std::vector<uint8_t> pattern(int k) {
    return testing::noise(static_cast<uint32_t>(k), PATTERN_SAMPLES);
  }
  // Two blocks with these pattern files present, then Esc; keeps the strips
  // and boxes as they stood just before the Esc, and the menu after it.
  void runTwoBlocks(std::initializer_list<int> present) {
    // The files present decide the selection: a pattern left out here is not selected in the menu.
    for (int k : present) writePattern(k, pattern(k));
    startComparison(at(1));
    // With Enter at 1.3 s, blocks complete near 4.3 and 7.3 s. The check at 9.5 s sees both, and
    // Esc at 10 s comes before a third.
    check(at(9.5), [this] {
      // Column 2 is the first cell inside the left border and 75 cells fill the strip, so screen
      // column 31 is index 29 in these strings.
      for (int k = 0; k < 3; ++k) strips_[k] = textAt(testing::STRIP_ROWS[k], 2, 75);
      boxBright_ = {cellsHave(13, 3, 9, BRIGHT), cellsHave(17, 3, 9, BRIGHT),
                    cellsHave(21, 3, 9, BRIGHT)};
      mmxUse_ = textAt(4, 30, 12);
    });
    keys(at(10), {"Esc"});
    check(at(10.5), [this] {
      menuSelection_ = {textAt(17, 30, 3), textAt(17, 46, 3), textAt(17, 62, 3)};
    });
    run(at(11));
  }
  std::array<std::string, 3> strips_, menuSelection_;
  std::array<bool, 3> boxBright_{};
  std::string mmxUse_;
};

TEST_F(NoMmxComparisonTest, PatternsOneAndThreeCompareOnlyPatternOne) {
  check(at(2), [this] {
    // "MMX request" in dark grey in box 3, which takes no part; nothing in
    // box 2, whose pattern was not selected.
    testing::expectStoredScreen(machine().vga(), "comparison_without_mmx_patterns_1_and_3");
  });
  runTwoBlocks({1, 3});
  EXPECT_EQ(mmxUse_, "MMX use: No ");
  EXPECT_EQ(boxBright_, (std::array<bool, 3>{true, false, false}));
  ASSERT_EQ(watcher().blocks().size(), 2u);
  const std::vector<uint16_t> values = engineValues(pattern(1));
  EXPECT_EQ(watcher().blocks()[1].value[0].substr(0, 2), shown(values[1]).substr(0, 2));
  EXPECT_EQ(strips_[2], std::string(29, ' ') + "MMX request" + std::string(35, ' '))
      << "a dropped pattern's strip never scrolls";
  EXPECT_EQ(strips_[1], std::string(75, ' '));
  EXPECT_EQ(menuSelection_, (std::array<std::string, 3>{"Yes", "No ", "No "}))
      << "the reduction stays";
  EXPECT_EQ(state().comparisonSelection, 1);
  EXPECT_EQ(state().savedSelection, 5);
  EXPECT_EQ(log(),
            "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1"
            "\r\nFinish:   9:05    7 Mar 2001")
      << "noise is no coincidence; only the taking-part remark is logged";
}

// The engine values are computed with the pattern in the first slot, yet the results must appear
// in pattern 2's own strip, index 1.
TEST_F(NoMmxComparisonTest, PatternsTwoAndThreeComparePatternTwoInSlotOne) {
  runTwoBlocks({2, 3});
  EXPECT_EQ(boxBright_, (std::array<bool, 3>{false, true, false}));
  ASSERT_EQ(watcher().blocks().size(), 2u);
  const std::vector<uint16_t> values = engineValues(pattern(2));
  for (size_t n = 0; n < 2; ++n)
    EXPECT_EQ(watcher().blocks()[n].value[1].substr(0, 2), shown(values[n]).substr(0, 2));
  EXPECT_EQ(strips_[0], std::string(75, ' ')) << "pattern 1 takes no part";
  EXPECT_EQ(strips_[2], std::string(29, ' ') + "MMX request" + std::string(35, ' '));
  // This strip holds scrolling values, so it is searched for the text instead of being compared
  // whole.
  EXPECT_EQ(strips_[1].find("MMX request"), std::string::npos);
  EXPECT_EQ(menuSelection_, (std::array<std::string, 3>{"No ", "Yes", "No "}));
}

// A single selected pattern is also the lowest one, so nothing is dropped and no strip may show
// the request.
TEST_F(NoMmxComparisonTest, PatternThreeAloneAsksForNothing) {
  runTwoBlocks({3});
  EXPECT_EQ(boxBright_, (std::array<bool, 3>{false, false, true}));
  for (const std::string& strip : strips_) EXPECT_EQ(strip.find("MMX request"), std::string::npos);
  EXPECT_EQ(menuSelection_, (std::array<std::string, 3>{"No ", "No ", "Yes"}));
}

}  // namespace
}  // namespace kelvarin
