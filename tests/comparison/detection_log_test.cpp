/*
 * Logs comparison events and compares the resulting file byte for byte. Each test calls
 * formatDateTime() before logging, and again whenever it has moved the clock, so the entries carry
 * the expected time. The failure tests cover a log that does not exist and one that cannot be
 * opened, checking both the disk and the screen.
 */
#include "comparison/detection_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comparison/date_time_text.hpp"
#include "core/shared_state.hpp"
#include "support/program_fixture.hpp"
#include "support/screen_text.hpp"

namespace kelvarin {
namespace {

class DetectionLogTest : public testing::ProgramFixture {
 protected:
  std::filesystem::path log() const { return directory() / "listing.lst"; }
  std::string logBytes() const { return testing::fileBytes(log()); }
  void advanceMinutes(int minutes) {
    // advanceTo() takes a point in time, not a duration, so the step is added to the present time.
    machine().clock().advanceTo(machine().now() + platform::unitsFromSeconds(60.0 * minutes));
  }
};

TEST_F(DetectionLogTest, EntriesAreAppendedByteForByteWithRemarksAndWithoutEmptyOnes) {
  SharedState& s = state();
  // Pattern 3 takes part with an empty remark. The Start line must then skip it without leaving
  // separator blanks, and its coincidence line must end after the date.
  s.patternRemarks[2] = countedText("");
  s.comparisonSelection = 7;
  formatDateTime();
  logComparisonStart();
  advanceMinutes(2);
  formatDateTime();
  logCoincidence(0);
  logCoincidence(2);
  logComparisonFinish();

  // Remarks go into the Start line only for taking-part patterns.
  s.comparisonSelection = 4;
  // With selection 4 only pattern 3 takes part, so the second Start line holds "Bell" and neither
  // of the other two remarks.
  s.patternRemarks[2] = countedText("Bell");
  advanceMinutes(1);
  formatDateTime();
  logComparisonStart();
  logComparisonFinish();

  // Entries begin with a line break and do not end with one, so the file stops right after the
  // last date. A Start entry adds one more break in front, which gives the blank line between
  // runs.
  EXPECT_EQ(logBytes(),
            "\r\n"
            "\r\nStart:    9:05    7 Mar 2001   Pattern-1   Pattern-2"
            "\r\n          9:07    7 Mar 2001   Pattern-1"
            "\r\n          9:07    7 Mar 2001"
            "\r\nFinish:   9:07    7 Mar 2001"
            "\r\n"
            "\r\nStart:    9:08    7 Mar 2001   Bell"
            "\r\nFinish:   9:08    7 Mar 2001");
  // No handle may stay open between entries, or repeated logging would use them up.
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

TEST_F(DetectionLogTest, PatternsOneAndThreeWithTheirDefaultRemarks) {
  state().comparisonSelection = 5;
  formatDateTime();
  logComparisonStart();
  logCoincidence(2);
  EXPECT_EQ(logBytes(),
            "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1   Pattern-3"
            "\r\n          9:05    7 Mar 2001   Pattern-3");
}

TEST_F(DetectionLogTest, OnlyTheStartEntryCreatesTheLog) {
  formatDateTime();
  // No Start entry came first, so there is no log to append to and both entries must vanish
  // without creating one.
  logCoincidence(0);
  logComparisonFinish();
  EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(DetectionLogTest, ALogThatCannotBeWrittenDropsItsEntriesAndSaysSo) {
  // Neither opened nor created: a directory stands where the file would be.
  std::filesystem::create_directory(log());
  formatDateTime();
  logComparisonStart();
  // The full row is compared: 18 blanks, 43 characters and 19 blanks make 80 columns.
  EXPECT_EQ(
      testing::screenText(machine(), 8),
      std::string(18, ' ') + "Detection log listing.lst cannot be written" + std::string(19, ' '));
  EXPECT_EQ(machine().vga().attribute(8, 18), 0x0C);
  // A coincidence after the failed start must be dropped as well, leaving the directory in place
  // and empty.
  logCoincidence(1);
  EXPECT_TRUE(std::filesystem::is_directory(log()));
  EXPECT_TRUE(std::filesystem::is_empty(log()));
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

TEST_F(DetectionLogTest, TheFinishEntryIsDroppedSilentlyOverTheClearedScreen) {
  // The log does not exist here either, but unlike a failed Start entry this one must leave row 8
  // blank.
  formatDateTime();
  logComparisonFinish();
  EXPECT_EQ(testing::screenText(machine(), 8), std::string(80, ' '))
      << "the menu is drawn next and would keep a stray note";
}

}  // namespace
}  // namespace kelvarin
