/*
 * Checks the performance test at two levels: first the random-word generator and the percentage
 * formula alone, then the whole screen run to its end on the virtual machine. The screen tests
 * schedule their keys first, then call the blocking run, then read back text, attributes and
 * shared state. The generator's state doubles as a counter: it steps once per word, so its final
 * value tells how many areas were filled and thus which kernel runs took place.
 */
#include "perftest/performance_test.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/random_words.hpp"
#include "core/shared_state.hpp"
#include "perftest/block_timing.hpp"
#include "perftest/program_generator.hpp"
#include "platform/services.hpp"
#include "support/program_fixture.hpp"
#include "support/screen_text.hpp"
#include "support/timed_events.hpp"

namespace kelvarin {
namespace {

using testing::attributes;
using testing::screenText;

class GeneratorAndMeasureTest : public testing::ProgramFixture {};

// Each word is also the next state, shifted right one bit with a feedback bit on top: 0x0F0F gives
// 0x0787, then 0x83C3. The single call and the fill must therefore draw on the same state. The
// fill of three leaves the fourth element 0, and a fill of none must not step the generator.
TEST_F(GeneratorAndMeasureTest, OneSequenceRunsOnThroughEveryFill) {
  EXPECT_EQ(nextRandomWord(), 0x0787);
  std::array<uint16_t, 4> area{};
  fillRandomWords(area.data(), 3);
  EXPECT_EQ(area, (std::array<uint16_t, 4>{0x83C3, 0xC1E1, 0x60F0, 0}));
  EXPECT_EQ(state().lfsrState, 0x60F0);
  fillRandomWords(area.data(), 0);
  EXPECT_EQ(state().lfsrState, 0x60F0);
}

TEST_F(GeneratorAndMeasureTest, PerformanceIsFiftyFourHundredFiftyOverTheElapsedTicks) {
  struct Case {
    double ticks;
    uint16_t percent;
  };
  // Quotients are cut, not rounded: 5450 / 55 = 99.09 gives 99 and 5450 / 5451 gives 0. Both no
  // elapsed time and a quarter tick (21800) end at the cap of 9999. The 0.75 case (7266.67) shows
  // that fractions of a tick count.
  for (const Case& c : {Case{54, 100}, Case{55, 99}, Case{1, 5450}, Case{5451, 0}, Case{0, 9999},
                        Case{0.25, 9999}, Case{0.75, 7266}, Case{109, 50}}) {
    SCOPED_TRACE(c.ticks);
    noteBlockStart();
    EXPECT_EQ(state().blockStartTicks,
              static_cast<uint16_t>(machine().clock().biosTicks() & 0xFFFF));
    // The clock has 65536 units to a tick, so 0.25 is exactly 16384 units and the cast loses
    // nothing.
    machine().clock().advanceTo(machine().now() + static_cast<uint64_t>(c.ticks * 65536));
    EXPECT_EQ(performancePercent(), c.percent);
  }
}

class PerformanceScreenTest : public testing::ProgramFixture {
 protected:
  // Runs the test with a key pressed a second later; returns when it does.
  void runWithKey(bool mmx) {
    // Set before the run, since this flag decides whether the two- and three-pattern rows get
    // measured.
    state().mmxPresent = mmx ? 1 : 0;
    testing::TimedEvents events(machine());
    events.keyAt(1.0, platform::keys::SPACE);
    // Bounds the run in virtual time should the key not end it.
    events.stopAt(60.0);
    runPerformanceTest();
  }
  std::string row(int r) { return screenText(machine(), r); }
  static std::string at(int column, const std::string& text, int width = 80) {
    std::string s = std::string(static_cast<size_t>(column), ' ') + text;
    // Pads by screen cells, not bytes: the table's top border is 59 characters in 177 bytes, so at
    // column 11 it needs 10 blanks. Text running past the width would wrap the unsigned
    // subtraction.
    return s + std::string(static_cast<size_t>(width) - (s.size() - extraBytes(text)), ' ');
  }
  // UTF-8 bytes beyond one per character.
  static size_t extraBytes(const std::string& s) {
    size_t extra = 0;
    // Continuation bytes have 10 as their top bits; a box-drawing character has two of them.
    for (unsigned char c : s)
      if ((c & 0xC0) == 0x80) ++extra;
    return extra;
  }
};

TEST_F(PerformanceScreenTest, ResultScreenWithMmxShowsThreeMeasuredValues) {
  runWithKey(true);
  EXPECT_EQ(row(0), at(23, "*** Kelvarin ***" + std::string(37, ' ') + "v2.2"));
  EXPECT_EQ(attributes(machine(), 0, 0, 80), std::vector<uint8_t>(80, 0x08));
  EXPECT_EQ(row(3), at(29, "PERFORMANCE (average)"));
  EXPECT_EQ(row(6), at(11, "┌──────────────┬───────┬───────────┬──────────┬───────────┐"));
  EXPECT_EQ(row(7), at(11, "│              │Pentium│Pentium MMX│AMD K6 MMX│   This    │"));
  EXPECT_EQ(row(8), at(11, "│   Comparison │133 Mhz│  200 Mhz  │ 266 Mhz  │ Computer  │"));
  for (int r : {9, 11, 13})
    EXPECT_EQ(row(r), at(11, "├──────────────┼───────┼───────────┼──────────┼───────────┤"));
  EXPECT_EQ(row(15), at(11, "└──────────────┴───────┴───────────┴──────────┴───────────┘"));
  // 47 cells from column 11 end with the border at column 57; the measured column after it is
  // checked separately.
  EXPECT_EQ(screenText(machine(), 10, 11, 47), "│   One pattern│ 106 % │   218 %   │   272 %  │");
  EXPECT_EQ(screenText(machine(), 12, 11, 47), "│  Two patterns│ ----- │   113 %   │   160 %  │");
  EXPECT_EQ(screenText(machine(), 14, 11, 47), "│Three patterns│ ----- │    77 %   │   111 %  │");
  // The virtual clock does not move during a kernel run: no measurable time
  // gives the cap.
  for (int r : {10, 12, 14}) EXPECT_EQ(screenText(machine(), r, 58, 12), "   9999%   │");
  // Only the inside of the last column, 58 to 68, is bright; the border at 57 keeps the normal
  // attribute.
  for (int r : {7, 8, 10, 12, 14})
    EXPECT_EQ(attributes(machine(), r, 58, 11), std::vector<uint8_t>(11, 0x0F));
  EXPECT_EQ(attributes(machine(), 7, 57, 1), std::vector<uint8_t>(1, 0x07));

  EXPECT_EQ(row(17), at(11, "The test shows real computers performance in % of needed."));
  EXPECT_EQ(row(18), at(9, "Minimally acceptable performance is considered as 100%. When the"));
  EXPECT_EQ(row(19), at(9, "performance value is < 100 %  comparison results will be false."));
  EXPECT_EQ(row(20), at(11, "The productivity can considerably be reduced by any active"));
  EXPECT_EQ(row(21), at(9, "application, therefore it is so important to close applications"));
  EXPECT_EQ(row(22), at(9, "and disable screen saver before the comparison start."));
  EXPECT_EQ(row(24), at(33, "Press any key"));
  EXPECT_EQ(attributes(machine(), 24, 33, 13), std::vector<uint8_t>(13, 0x0F));
  EXPECT_EQ(row(12).find("Please"), std::string::npos) << "the table covers the wait text";
  EXPECT_TRUE(platform::dosInputStatus()) << "the key is left for the menu to flush";

  // Five areas filled, then both live areas before each of the two later runs.
  uint16_t lfsr = 0x0F0F;
  for (int i = 0; i < 9 * SLOPE_WORDS; ++i) nextRandomWord(lfsr);
  EXPECT_EQ(state().lfsrState, lfsr);
  EXPECT_EQ(state().similarityAccumulators.kernelCountdown, 0) << "the three-pattern kernel ran";
}

TEST_F(PerformanceScreenTest, WithoutMmxOnlyOnePatternIsMeasured) {
  // Marks the second slot, index 1, so that a kernel writing to it would show in the check at the
  // end.
  state().similarityAccumulators.slots[1] = {1, 2, 3};
  runWithKey(false);
  EXPECT_EQ(screenText(machine(), 10, 58, 12), "   9999%   │");
  EXPECT_EQ(screenText(machine(), 12, 58, 12), "MMX request│");
  EXPECT_EQ(screenText(machine(), 14, 58, 12), "MMX request│");
  EXPECT_EQ(attributes(machine(), 12, 58, 11), std::vector<uint8_t>(11, 0x0F));
  uint16_t lfsr = 0x0F0F;
  // Just the five initial fills: the two later runs, with two refills each, must not happen.
  for (int i = 0; i < 5 * SLOPE_WORDS; ++i) nextRandomWord(lfsr);
  EXPECT_EQ(state().lfsrState, lfsr);
  EXPECT_EQ(state().similarityAccumulators.slots[1].agreementSum, 1u)
      << "the plain kernel serves slot 1 only";
}

TEST_F(PerformanceScreenTest, WaitsForAKeyTypedAfterTheScreenIsUp) {
  // A key typed before the test is flushed and does not end it.
  machine().biosKeyboard().handleScanCode(0x39);
  state().mmxPresent = 0;
  testing::TimedEvents events(machine());
  bool ended = false;
  // Runs while the test is waiting, so reaching it with the prompt up shows that the early key was
  // discarded.
  events.at(5.0, [&](platform::Machine& m) {
    EXPECT_FALSE(ended);
    EXPECT_EQ(screenText(m, 24, 33, 13), "Press any key");
    m.pushScanCodes(platform::makeCodes(platform::keys::ENTER));
  });
  events.stopAt(60.0);
  runPerformanceTest();
  ended = true;
  // Needed because the checks inside the event would be skipped silently if the run returned
  // before five seconds.
  EXPECT_GE(machine().now(), platform::unitsFromSeconds(5.0));
}

}  // namespace
}  // namespace kelvarin
