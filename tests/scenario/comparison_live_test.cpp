// A comparison of the CD input with patterns 1 and 3 on the running program:
// the screen, the values against the engine, a coincidence of a planted
// recurrence of pattern 1 (blinking, counted, logged, saved), and Esc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comparison_scenario.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using testing::at;
using testing::cp437;

constexpr uint8_t GREY = 0x07, BLINKING = 0x8F;

// One minute of noise on the CD input, with pattern 1 played from 10 s on.
// Pattern 3 is noise that never plays.
class LiveComparisonTest : public testing::ComparisonScenario {
 protected:
  // The pattern must be copied into the signal before setInput takes the vector by move. The copy
  // overwrites in place and does not grow the vector, so the noise has to reach past 10 s plus the
  // pattern's length.
  LiveComparisonTest()
      : pattern1_(testing::noise(111, PATTERN_SAMPLES)),
        pattern3_(testing::noise(333, PATTERN_SAMPLES)) {
    std::vector<uint8_t> cd = testing::noise(7, 60 * SAMPLE_RATE);
    std::ranges::copy(pattern1_, cd.begin() + PLANTED_AT);
    setInput(platform::CardInput::Cd, std::move(cd));
    writePattern(1, pattern1_);
    writePattern(3, pattern3_);
    startComparison(at(1));
  }
  static constexpr size_t PLANTED_AT = 10 * SAMPLE_RATE;
  // Enter follows three route keys from 1 s on, at 1.3 s, so at 2 s the comparison is on the
  // screen but its first block is still incomplete.
  static constexpr uint64_t RUNNING = at(2);
  std::vector<uint8_t> pattern1_, pattern3_;
};

TEST_F(LiveComparisonTest, ScreenValuesCoincidencesLogAndCheckFile) {
  check(RUNNING, [this] {
    // Settings and times, the three boxes with the remarks and counts of
    // patterns 1 and 3 bright, the key names yellow, no "MMX request".
    testing::expectStoredScreen(machine().vga(), "comparison_patterns_1_and_3");
    EXPECT_TRUE(machine().biosKeyboard().empty());
  });
  keys(at(2.5), {"C"});
  check(at(2.6), [this] {
    EXPECT_EQ(textAt(6, 39, 3), "Yes");
    EXPECT_EQ(state().checkFilesEnabled, 1);
  });
  keys(at(20), {"Esc"});
  check(at(20.5), [this] {
    testing::expectStoredScreen(machine().vga(), "menu_after_comparison_1_and_3");
    EXPECT_EQ(state().menuCursor, static_cast<uint16_t>(MenuItem::Comparison));
    EXPECT_FALSE(card().transfer().running && !card().transfer().halted)
        << "the capture is stopped";
  });
  run(at(21));

  // Blocks at about 4.3, 7.3, ... 19.3 s.
  const auto& blocks = watcher().blocks();
  ASSERT_EQ(blocks.size(), 6u);
  const std::vector<uint16_t> values1 = engineValues(pattern1_);
  const std::vector<uint16_t> values3 = engineValues(pattern3_);
  uint16_t count1 = 0, count3 = 0;
  std::vector<size_t> coincidences1;
  for (size_t n = 0; n < blocks.size(); ++n) {
    SCOPED_TRACE("block " + std::to_string(n + 1));
    const testing::ProcessedBlock& b = blocks[n];
    for (auto [k, value] : {std::pair{0, values1[n]}, std::pair{2, values3[n]}}) {
      const std::string expected = shown(value);
      EXPECT_EQ(b.value[k].substr(0, expected.size()), expected) << "pattern " << k + 1;
      const bool coincidence = value >= 27;
      EXPECT_EQ(b.valueAttribute[k], coincidence ? BLINKING : GREY) << "pattern " << k + 1;
      if (coincidence) (k == 0 ? count1 : count3)++;
      if (coincidence && k == 0) coincidences1.push_back(n);
      if (n > 0) {
        EXPECT_EQ(b.previousCells[k], blocks[n - 1].value[k].substr(0, 2))
            << "the older values moved three cells to the left";
      }
    }
    EXPECT_EQ(b.value[1], std::string(2, ' ') + cp437<"│">()) << "pattern 2 takes no part";
    EXPECT_EQ(b.counts[0], count1);
    EXPECT_EQ(b.counts[2], count3);
    EXPECT_EQ(b.currentTime, " 9:05    7 Mar 2001");
  }
  // The block that completes the planted pattern (10..13 s) is the fourth.
  ASSERT_FALSE(coincidences1.empty());
  EXPECT_NE(std::ranges::find(coincidences1, 3u), coincidences1.end());
  EXPECT_LT(values1[0], 27) << "noise is no coincidence";
  EXPECT_EQ(count3, 0);

  // One log line per coincidence, each with pattern 1's remark.
  std::string expectedLog = "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1   Pattern-3";
  for (uint16_t i = 0; i < count1; ++i)
    expectedLog += "\r\n          9:05    7 Mar 2001   Pattern-1";
  expectedLog += "\r\nFinish:   9:05    7 Mar 2001";
  EXPECT_EQ(log(), expectedLog);

  // The check file of the last coincidence holds its raw block.
  for (const char* d : {"check1", "check2", "check3"})
    EXPECT_TRUE(fs::is_directory(directory() / d));
  const std::string file = testing::fileText(directory() / "check1" / "03070905.wav");
  ASSERT_EQ(file.size(), 18476u);
  EXPECT_EQ(file.substr(0, 44),
            std::string(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end()));
  const std::vector<uint8_t>& raw = blocks[coincidences1.back()].raw;
  EXPECT_EQ(file.substr(44), std::string(raw.begin(), raw.end()));
  EXPECT_TRUE(fs::is_empty(directory() / "check3"));
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

}  // namespace
}  // namespace kelvarin
