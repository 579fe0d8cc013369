/*
 * Checks the text and colours of the comparison screen, the preparing and refusal screens and the
 * performance line. Large layouts are compared with stored screens, single rows and attributes
 * with cells read back from the machine. What drawComparisonScreen shows depends on the shared
 * state, so the tests set the selection, MMX flag, source and remarks before they draw.
 */
#include "comparison/comparison_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "support/program_fixture.hpp"
#include "support/screen_text.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

using testing::attributes;
using testing::screenText;

std::string at(int column, const std::string& text) {
  return std::string(static_cast<size_t>(column), ' ') + text;
}

class ComparisonScreenTest : public testing::ProgramFixture {
 protected:
  ComparisonScreenTest() { clearScreen(); }
  // The row up to its last non-blank cell.
  std::string row(int r) {
    std::string s = screenText(machine(), r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

TEST_F(ComparisonScreenTest, UpperHalfAndBoxes) {
  SharedState& s = state();
  s.mmxPresent = 1;
  s.comparisonSelection = 5;
  s.inputVolume = 5;
  drawComparisonScreen();

  // The labels with their values in one column, the key names yellow, the
  // three boxes in code page 437's lines with the remarks and counts of the
  // taking-part patterns 1 and 3 bright.
  testing::expectStoredScreen(machine().vga(), "comparison_screen_upper_half_and_boxes");
}

TEST_F(ComparisonScreenTest, SourcesMmxAndRemarks) {
  SharedState& s = state();
  s.mmxPresent = 0;
  s.signalSource = SignalSource::Microphone;
  s.checkFilesEnabled = 1;
  s.comparisonSelection = 2;
  // Remarks are indexed from 0, so index 1 belongs to box 2; selection 2 has just that pattern's
  // bit set.
  s.patternRemarks[1] = countedText("Doorbell");
  s.patternRemarks[0] = countedText("");
  drawComparisonScreen();
  // "Microphone", "No" and "Yes"; box 1 without a remark, box 2's bright
  // "Doorbell" as long as it is.
  testing::expectStoredScreen(machine().vga(), "comparison_screen_microphone_doorbell");
  s.signalSource = SignalSource::LineIn;
  drawComparisonScreen();
  EXPECT_EQ(row(2), at(24, "Signal Source: Line-In"));
}

TEST_F(ComparisonScreenTest, MmxRequestMarksThePatternsDroppedForWantOfMmx) {
  // A box is marked when its pattern's bit is in the saved selection but not in the reduced one.
  // From 5 to 1 bit 2 is lost, which marks box 3; from 7 to 1 both boxes are marked; 4 kept as 4
  // marks none.
  struct Case {
    uint8_t saved;
    uint8_t reduced;
    bool inBox2;
    bool inBox3;
  };
  const Case cases[] = {
      {5, 1, false, true}, {6, 2, false, true},  {7, 1, true, true},
      {3, 1, true, false}, {4, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.saved});
    SharedState& s = state();
    s.mmxPresent = 0;
    s.savedSelection = c.saved;
    s.comparisonSelection = c.reduced;
    // Cleared so that a mark left by the case before cannot be taken for one of this case.
    clearScreen();
    drawComparisonScreen();
    for (auto [stripRow, marked] : {std::pair{18, c.inBox2}, std::pair{22, c.inBox3}}) {
      EXPECT_EQ(screenText(machine(), stripRow, 31, 11),
                marked ? "MMX request" : std::string(11, ' '));
      EXPECT_EQ(attributes(machine(), stripRow, 31, 11),
                std::vector<uint8_t>(11, marked ? 0x08 : 0x07));
    }
    EXPECT_EQ(screenText(machine(), 14, 31, 11), std::string(11, ' '));
  }
  // With MMX nothing is dropped, whatever savedSelection holds from before.
  state().mmxPresent = 1;
  // savedSelection is still 4 from the last case, a bit that selection 1 lacks, so without MMX box
  // 3 would be marked here.
  state().comparisonSelection = 1;
  clearScreen();
  drawComparisonScreen();
  EXPECT_EQ(screenText(machine(), 22, 31, 11), std::string(11, ' '));
}

TEST_F(ComparisonScreenTest, RefusalScreensNameThePattern) {
  drawPreparingScreen();
  // The second padding counts from the end of the title: 23 + 16 + 37 puts the version at columns
  // 76 to 79, the end of the row.
  EXPECT_EQ(row(0), at(23, "*** Kelvarin ***") + at(37, "v2.2"));
  EXPECT_EQ(attributes(machine(), 0, 0, 80), std::vector<uint8_t>(80, 0x08));
  EXPECT_EQ(row(13), at(27, "Please Wait Few Seconds..."));

  // Patterns are passed counting from 0 and shown counting from 1.
  drawRefusal(1, RefusalReason::TooLittleSignal);
  // "Pattern-2" and "Press any key" bright.
  testing::expectStoredScreen(machine().vga(), "comparison_screen_refusal_of_pattern_2");

  drawPreparingScreen();
  drawRefusal(2, RefusalReason::FileUnreadable);
  EXPECT_EQ(row(13), at(19, "Sorry, but Your Pattern-3 is not acceptable."));
  EXPECT_EQ(row(14), at(12, "So, RECORD a new pattern, please (its file cannot be read)."));
}

TEST_F(ComparisonScreenTest, PerformanceBelowOneHundredBlinksRed) {
  drawComparisonScreen();
  struct Case {
    uint16_t percent;
    const char* shown;
    uint8_t attribute;
  };
  // The cases overwrite one another on the same screen, so 5 after 9999 also shows that no old
  // digits stay behind.
  for (const Case& c :
       {Case{99, "Performance:  99 %", 0x8C}, Case{100, "Performance: 100 %", 0x0F},
        Case{9999, "Performance: 9999%", 0x0F}, Case{5, "Performance:   5 %", 0x8C}}) {
    SCOPED_TRACE(c.percent);
    showPerformance(c.percent);
    EXPECT_EQ(row(11), at(26, c.shown));
    // The number starts at column 39. Below 100 that cell is blank and keeps 0x0F, while the two
    // digit cells after it take 0x8C, blinking light red.
    EXPECT_EQ(attributes(machine(), 11, 39, 3),
              (std::vector<uint8_t>{0x0F, c.attribute, c.attribute}));
    // Rows run from 0 to 24, so row 25 puts the cursor out of sight.
    EXPECT_EQ(machine().vga().cursor().row, 25) << "the cursor is parked";
  }
}

}  // namespace
}  // namespace kelvarin
