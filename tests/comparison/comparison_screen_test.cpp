/*
 * Sets fields of the shared state, draws a screen into the machine's text memory and reads back
 * characters and colours. The fixture clears the screen before each test, so a cell that the
 * drawing leaves alone reads as a grey blank. Text is compared through row(), which trims the
 * right end, while attributes() and the raw characters cover what the text cannot show. Tests that
 * draw several times without clearing also check that older text is overwritten.
 */
#include "comparison/comparison_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "support/program_fixture.hpp"
#include "support/screen_text.hpp"

namespace kelvarin {
namespace {

using testing::attributes;
using testing::screenText;

// Pads on the left only. When a second call is appended to a first, its column counts from the end
// of the first text: 23 blanks, 16 characters and 37 blanks put "v2.2" at column 76, in the last
// four columns.
std::string at(int column, const std::string& text) {
  return std::string(static_cast<size_t>(column), ' ') + text;
}

// Takes a string because a box character is several bytes long in UTF-8, while the std::string
// fill constructor repeats a single char. The count must not be negative, as the loop stops at
// zero.
std::string repeat(const std::string& s, int times) {
  std::string r;
  while (times--) r += s;
  return r;
}

class ComparisonScreenTest : public testing::ProgramFixture {
 protected:
  ComparisonScreenTest() { clearScreen(); }
  // The row up to its last non-blank cell.
  std::string row(int r) {
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is the
    // empty string that row 12 is compared with.
    std::string s = screenText(machine(), r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

TEST_F(ComparisonScreenTest, UpperHalfAndBoxes) {
  SharedState& s = state();
  s.mmxPresent = 1;
  // Bit k stands for pattern k + 1: 5 is binary 101, so patterns 1 and 3 take part and pattern 2
  // does not.
  s.comparisonSelection = 5;
  s.inputVolume = 5;
  drawComparisonScreen();

  EXPECT_EQ(row(2), at(24, "Signal Source: CD"));
  EXPECT_EQ(row(3), at(24, "Sampling rate: 6144 Hz"));
  EXPECT_EQ(row(4), at(30, "MMX use: Yes"));
  EXPECT_EQ(row(5), at(31, "Volume:  5/31....<↕>"));
  EXPECT_EQ(row(6), at(16, "Recording check files: No ......<C>"));
  EXPECT_EQ(row(7), at(17, "Comparison threshold: 27.......<PgUp>,<PgDn>"));
  EXPECT_EQ(row(9), at(32, "Start:  9:05    7 Mar 2001"));
  EXPECT_EQ(row(10), at(30, "Current:  9:05    7 Mar 2001"));
  EXPECT_EQ(row(11), at(26, "Performance:     %"));
  EXPECT_EQ(row(12), "");
  const char* remarks[3] = {"Pattern-1", "Pattern-2", "Pattern-3"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    // Boxes are four rows apart, with tops at 13, 17 and 21, so the third one ends on row 23 and
    // leaves row 24 to the Return line.
    const int top = 13 + 4 * k;
    // The pieces add up to the corner column: 3 + 9 + 13 + 17 + 35 = 77.
    EXPECT_EQ(row(top), std::string(" ┌─") + remarks[k] + repeat("─", 13) + "Coincidences:─  0" +
                            repeat("─", 35) + "┐");
    EXPECT_EQ(row(top + 1), " │" + std::string(75, ' ') + "│");
    EXPECT_EQ(row(top + 2), " └" + repeat("─", 75) + "┘");
  }
  EXPECT_EQ(row(24), at(31, "Return: <Esc>"));

  const auto bright = [](int n) { return std::vector<uint8_t>(static_cast<size_t>(n), 0x0F); };
  const auto yellow = [](int n) { return std::vector<uint8_t>(static_cast<size_t>(n), 0x0E); };
  // The range starts one cell early and ends one cell late. The grey cells at both ends prove that
  // the bright field is exactly ten wide, enough for "Microphone", even though "CD" fills two
  // cells of it.
  EXPECT_EQ(attributes(machine(), 2, 38, 12),
            (std::vector<uint8_t>{0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                                  0x07}));
  EXPECT_EQ(attributes(machine(), 3, 39, 4), bright(4));
  EXPECT_EQ(attributes(machine(), 4, 39, 3), bright(3));
  EXPECT_EQ(attributes(machine(), 5, 39, 2), bright(2));
  EXPECT_EQ(attributes(machine(), 5, 49, 1), yellow(1));
  EXPECT_EQ(attributes(machine(), 6, 39, 3), bright(3));
  EXPECT_EQ(attributes(machine(), 6, 49, 1), yellow(1));
  EXPECT_EQ(attributes(machine(), 7, 39, 2), bright(2));
  EXPECT_EQ(attributes(machine(), 7, 49, 4), yellow(4));
  // These three cells are the ">,<" between the two key names, which stays grey.
  EXPECT_EQ(attributes(machine(), 7, 53, 3), std::vector<uint8_t>(3, 0x07));
  EXPECT_EQ(attributes(machine(), 7, 56, 4), yellow(4));
  EXPECT_EQ(attributes(machine(), 9, 39, 25), bright(25));
  EXPECT_EQ(attributes(machine(), 10, 39, 25), bright(25));
  EXPECT_EQ(attributes(machine(), 11, 39, 3), bright(3));
  EXPECT_EQ(attributes(machine(), 11, 42, 2), std::vector<uint8_t>(2, 0x07));
  // Boxes of the taking-part patterns 1 and 3 have a bright remark and count.
  EXPECT_EQ(attributes(machine(), 13, 3, 9), bright(9));
  EXPECT_EQ(attributes(machine(), 13, 39, 3), bright(3));
  // Pattern 2 has its selection bit clear, so its remark and count keep the normal grey.
  EXPECT_EQ(attributes(machine(), 17, 3, 9), std::vector<uint8_t>(9, 0x07));
  EXPECT_EQ(attributes(machine(), 17, 39, 3), std::vector<uint8_t>(3, 0x07));
  EXPECT_EQ(attributes(machine(), 21, 3, 9), bright(9));
  EXPECT_EQ(attributes(machine(), 24, 40, 3), yellow(3));
  // The box characters are code page 437 bytes.
  EXPECT_EQ(machine().vga().character(13, 1), 0xDA);
  EXPECT_EQ(machine().vga().character(13, 2), 0xC4);
  EXPECT_EQ(machine().vga().character(13, 77), 0xBF);
  EXPECT_EQ(machine().vga().character(14, 1), 0xB3);
  EXPECT_EQ(machine().vga().character(15, 1), 0xC0);
  EXPECT_EQ(machine().vga().character(15, 77), 0xD9);
}

TEST_F(ComparisonScreenTest, SourcesMmxAndRemarks) {
  SharedState& s = state();
  s.mmxPresent = 0;
  s.signalSource = SignalSource::Microphone;
  s.checkFilesEnabled = 1;
  // Binary 010: only pattern 2 takes part.
  s.comparisonSelection = 2;
  s.patternRemarks[1] = countedText("Doorbell");
  s.patternRemarks[0] = countedText("");
  drawComparisonScreen();
  EXPECT_EQ(row(2), at(24, "Signal Source: Microphone"));
  EXPECT_EQ(row(4), at(30, "MMX use: No"));
  EXPECT_EQ(row(6), at(16, "Recording check files: Yes......<C>"));
  EXPECT_EQ(screenText(machine(), 13, 0, 6), " ┌────") << "an empty remark prints nothing";
  EXPECT_EQ(screenText(machine(), 17, 0, 14), " ┌─Doorbell───");
  // "Doorbell" has eight letters, so the ninth cell must be grey: the bright part follows the
  // length of the remark.
  EXPECT_EQ(attributes(machine(), 17, 3, 9),
            (std::vector<uint8_t>{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x07}));
  s.signalSource = SignalSource::LineIn;
  // The test does not clear the screen before this second drawing, so the row matches only if the
  // last three letters of "Microphone" are gone.
  drawComparisonScreen();
  EXPECT_EQ(row(2), at(24, "Signal Source: Line-In"));
}

TEST_F(ComparisonScreenTest, MmxRequestMarksThePatternsDroppedForWantOfMmx) {
  struct Case {
    uint8_t saved;
    uint8_t reduced;
    bool inBox2;
    bool inBox3;
  };
  // A pattern is marked when its bit is in saved but not in reduced: 7 to 1 loses bits 2 and 4, so
  // boxes 2 and 3 are marked, while 4 to 4 loses nothing.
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
    clearScreen();
    drawComparisonScreen();
    // Rows 18 and 22 are the inner rows of boxes 2 and 3, one below their tops.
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
  // savedSelection is still 4 from the last case, so pattern 3 is saved but not selected. If
  // mmxPresent were ignored, box 3 would be marked here.
  state().comparisonSelection = 1;
  clearScreen();
  drawComparisonScreen();
  EXPECT_EQ(screenText(machine(), 22, 31, 11), std::string(11, ' '));
}

TEST_F(ComparisonScreenTest, RefusalScreensNameThePattern) {
  drawPreparingScreen();
  EXPECT_EQ(row(0), at(23, "*** Kelvarin ***") + at(37, "v2.2"));
  EXPECT_EQ(attributes(machine(), 0, 0, 80), std::vector<uint8_t>(80, 0x08));
  EXPECT_EQ(row(13), at(27, "Please Wait Few Seconds..."));

  // The pattern index counts from 0, so 1 is shown as Pattern-2.
  drawRefusal(1, RefusalReason::TooLittleSignal);
  EXPECT_EQ(row(13), at(19, "Sorry, but Your Pattern-2 is not acceptable."));
  EXPECT_EQ(
      attributes(machine(), 13, 34, 11),
      (std::vector<uint8_t>{0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x07}));
  EXPECT_EQ(row(14), at(12, "So, RECORD a new pattern, please (try increase the volume)."));
  EXPECT_EQ(row(22), at(33, "Press any key"));
  EXPECT_EQ(attributes(machine(), 22, 33, 13), std::vector<uint8_t>(13, 0x0F));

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
  // 100 is the first value that is not red. 9999 spills into the blank before the percent sign,
  // which stays at column 43, and since 5 follows without a clear, that fourth digit has to be
  // blanked again.
  for (const Case& c :
       {Case{99, "Performance:  99 %", 0x8C}, Case{100, "Performance: 100 %", 0x0F},
        Case{9999, "Performance: 9999%", 0x0F}, Case{5, "Performance:   5 %", 0x8C}}) {
    SCOPED_TRACE(c.percent);
    showPerformance(c.percent);
    EXPECT_EQ(row(11), at(26, c.shown));
    // Only the last two of the three cells change colour; column 39 stays bright. 0x8C is the
    // blink bit 0x80 plus light red 0x0C.
    EXPECT_EQ(attributes(machine(), 11, 39, 3),
              (std::vector<uint8_t>{0x0F, c.attribute, c.attribute}));
    EXPECT_EQ(machine().vga().cursor().row, 25) << "the cursor is parked";
  }
}

}  // namespace
}  // namespace kelvarin
