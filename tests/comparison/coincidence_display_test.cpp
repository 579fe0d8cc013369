/*
 * Drives showSimilarity and checks what one value causes: the strip scrolls, the value is printed,
 * and at or above the threshold it blinks, raises the count on the box's border and adds a line to
 * the log. With check files on, the capture buffer is also written out as a WAV file. The fixture
 * draws the boxes and starts the log first, since the tests read borders and log text that must
 * already be there.
 */
#include "comparison/coincidence_display.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comparison/comparison_screen.hpp"
#include "comparison/date_time_text.hpp"
#include "comparison/detection_log.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "support/program_fixture.hpp"
#include "support/screen_text.hpp"

namespace kelvarin {
namespace {

using testing::attributes;
using testing::screenText;

constexpr int STRIP_ROW[3] = {14, 18, 22};
// Each count stands one row above its strip, on the top border of the same box.
constexpr int COUNT_ROW[3] = {13, 17, 21};

// The comparison screen as it stands once a comparison runs: boxes drawn,
// the log started.
class CoincidenceDisplayTest : public testing::ProgramFixture {
 protected:
  CoincidenceDisplayTest() {
    SharedState& s = state();
    s.comparisonSelection = 7;
    s.mmxPresent = 1;
    s.threshold = 40;
    clearScreen();
    drawComparisonScreen();
    logComparisonStart();
    // Neighbouring bytes differ, running 3, 10, 17 and on modulo 256, so a check file whose
    // samples are shifted by one does not compare equal.
    for (size_t i = 0; i < PATTERN_SAMPLES; ++i)
      captureBuffer()[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  std::string log() const { return testing::fileBytes(directory() / "listing.lst"); }
  std::string strip(int pattern) { return screenText(machine(), STRIP_ROW[pattern], 2, 76); }
};

// The strips are worked out from the box's borders; these are the cells the
// display is documented to move and print at.
TEST(CoincidenceStrips, LieWhereTheDisplayIsDocumentedToHaveThem) {
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const CoincidenceStrip& s = coincidenceStrips[static_cast<size_t>(k)];
    EXPECT_EQ(s.row, STRIP_ROW[k]);
    EXPECT_EQ(s.fromColumn, 5);
    EXPECT_EQ(s.toColumn, 2);
    // Columns 5 to 76 move to 2 to 73. A value at 75 and 76 thus lands on 72 and 73, column 74
    // remains the gap, and the border at 77 is not moved.
    EXPECT_EQ(s.movedCells, 72);
    EXPECT_EQ(s.valueColumn, 75);
    EXPECT_EQ(s.countRow, COUNT_ROW[k]);
    EXPECT_EQ(s.countColumn, 39);
  }
}

TEST_F(CoincidenceDisplayTest, ValuesScrollThreeCellsAndKeepTheirColours) {
  showSimilarity(12, 1);
  showSimilarity(45, 1);  // a coincidence
  showSimilarity(7, 1);
  EXPECT_EQ(strip(1), std::string(67, ' ') + "12 45  7│");
  // Bit 7 of a text attribute is blink and the low four bits are the foreground, so 0x8F is
  // blinking bright white and 0x07 is plain grey.
  const std::vector<uint8_t> grey(2, 0x07), blinking(2, 0x8F);
  EXPECT_EQ(attributes(machine(), 18, 75, 2), grey);
  EXPECT_EQ(attributes(machine(), 18, 72, 2), blinking) << "a coincidence blinks on its way";
  EXPECT_EQ(attributes(machine(), 18, 69, 2), grey);
  EXPECT_EQ(strip(0), std::string(75, ' ') + "│") << "other strips are not touched";
  EXPECT_EQ(strip(2), std::string(75, ' ') + "│");

  // Twenty-five values fill the strip; the oldest leaves at the left.
  for (uint16_t v = 10; v < 35; ++v) showSimilarity(v, 1);
  std::string expected;
  for (uint16_t v = 10; v < 35; ++v) expected.append(" ").append(std::to_string(v));
  EXPECT_EQ(screenText(machine(), 18, 2, 75), expected);
  // The values 10 to 34 all lie below the threshold of 40, so the row is grey throughout only if
  // the blinking cells have scrolled out with their digits.
  EXPECT_EQ(attributes(machine(), 18, 2, 75), std::vector<uint8_t>(75, 0x07));
}

TEST_F(CoincidenceDisplayTest, ACoincidenceIsAValueAtOrAboveTheThreshold) {
  struct Case {
    uint8_t threshold;
    uint16_t value;
    bool coincidence;
  };
  // Covers both sides of the limit, a zero value against a zero threshold, and a value of three
  // digits. The count is carried from case to case and ends at 3.
  const Case cases[] = {{40, 39, false}, {40, 40, true}, {0, 0, true}, {99, 300, true}};
  uint16_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    state().threshold = c.threshold;
    showSimilarity(c.value, 0);
    EXPECT_EQ(machine().vga().attribute(14, 75), c.coincidence ? 0x8F : 0x07);
    if (c.coincidence) ++count;
    EXPECT_EQ(state().coincidenceCounts[0], count);
    std::string shownCount = std::to_string(count);
    shownCount.insert(0, 3 - shownCount.size(), ' ');
    EXPECT_EQ(screenText(machine(), 13, 39, 3), shownCount)
        << "the count stands on the box's top border";
  }
  EXPECT_EQ(screenText(machine(), 14, 75, 3), "300") << "a third digit lands on the border";
  showSimilarity(5, 0);
  EXPECT_EQ(screenText(machine(), 14, 72, 6), "30  50")
      << "column 77 keeps the digit, the scroll does not reach it";
}

TEST_F(CoincidenceDisplayTest, CountsAreSixteenBitAndGrowOverTheBorder) {
  SharedState& s = state();
  s.threshold = 0;
  s.coincidenceCounts[2] = 999;
  showSimilarity(50, 2);
  // A count of 1000 starts at column 39 like the shorter ones and takes one more border cell,
  // column 42.
  EXPECT_EQ(screenText(machine(), 21, 38, 6), "─1000─");
  // The next coincidence wraps the count from 65535 to 0, which is printed right-aligned in three
  // cells.
  s.coincidenceCounts[2] = 65535;
  showSimilarity(50, 2);
  EXPECT_EQ(s.coincidenceCounts[2], 0);
  EXPECT_EQ(screenText(machine(), 21, 39, 3), "  0");
}

TEST_F(CoincidenceDisplayTest, CoincidencesAreLoggedAndSavedOnlyWhenCheckFilesAreOn) {
  SharedState& s = state();
  formatDateTime();
  showSimilarity(41, 2);
  EXPECT_FALSE(std::filesystem::exists(directory() / "check3" / "03070905.wav"));

  s.checkFilesEnabled = 1;
  // The directory has to exist beforehand; the test after this one shows what happens when it does
  // not.
  std::filesystem::create_directory(directory() / "check3");
  showSimilarity(30, 2);  // below the threshold: nothing
  EXPECT_FALSE(std::filesystem::exists(directory() / "check3" / "03070905.wav"));
  showSimilarity(41, 2);
  const std::string file = testing::fileBytes(directory() / "check3" / "03070905.wav");
  // 44 header bytes and 18432 samples.
  ASSERT_EQ(file.size(), 18476u);
  EXPECT_EQ(file.substr(0, 44),
            std::string(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end()));
  EXPECT_EQ(file.substr(44), std::string(captureBuffer().begin(), captureBuffer().end()))
      << "the raw block of the capture buffer";
  EXPECT_EQ(std::string(s.checkFilePath.data()), "check3\\03070905.wav");

  // Two lines follow the start: the coincidence met while check files were off is logged too, and
  // the value 30 leaves no line.
  EXPECT_EQ(log(),
            "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1   Pattern-2   Pattern-3"
            "\r\n          9:05    7 Mar 2001   Pattern-3"
            "\r\n          9:05    7 Mar 2001   Pattern-3");
  EXPECT_EQ(s.coincidenceCounts[2], 2);
  EXPECT_EQ(screenText(machine(), 12, 0, 80), std::string(80, ' ')) << "no failure to report";
}

// The failed write must not cut the rest short: the count and the log line still come, the message
// stands in light red (0x0C), and no file handle stays open.
TEST_F(CoincidenceDisplayTest, ACheckFileThatCannotBeWrittenIsNamedAndTheCoincidenceStillCounts) {
  SharedState& s = state();
  s.checkFilesEnabled = 1;
  formatDateTime();
  showSimilarity(60, 0);  // no directory check1
  EXPECT_EQ(s.coincidenceCounts[0], 1);
  EXPECT_EQ(screenText(machine(), 12, 16, 48), "Check file check1\\03070905.wav cannot be written");
  EXPECT_EQ(machine().vga().attribute(12, 16), 0x0C);
  EXPECT_NE(log().find("\r\n          9:05    7 Mar 2001   Pattern-1"), std::string::npos);
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

}  // namespace
}  // namespace kelvarin
