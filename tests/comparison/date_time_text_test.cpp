/*
 * Starts the machine at a given clock time and checks the date text and the check file name made
 * from it. Both results are read from character arrays in the shared state, where the formatting
 * functions fill in some positions and leave the others as they were.
 */
#include "comparison/date_time_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/shared_state.hpp"
#include "support/program_fixture.hpp"

namespace kelvarin {
namespace {

struct ClockCase {
  const char* startTime;
  const char* dateTimeText;
  const char* checkFileName;  // characters 7..14 of checkFilePath
};

class DateTimeTextTest : public testing::ProgramFixture,
                         public ::testing::WithParamInterface<ClockCase> {
 protected:
  // The clock has to be set when the base is built; googletest makes GetParam() valid before it
  // constructs the fixture.
  DateTimeTextTest() : ProgramFixture(testing::MachineSetup{GetParam().startTime}) {}
};

TEST_P(DateTimeTextTest, DateTimeTextAndCheckFileNameFollowTheClock) {
  SharedState& s = state();
  formatDateTime();
  EXPECT_EQ(std::string(s.dateTimeText.data(), 19), GetParam().dateTimeText);
  EXPECT_EQ(s.dateTimeText[19], '$') << "the terminator of the print call stays";

  // Index 5 is the digit in the folder name "check2". It is set beforehand and must survive
  // makeCheckFileName(), which supplies month, day, hour and minute behind the backslash.
  s.checkFilePath[5] = '2';
  makeCheckFileName();
  // No length is given here, so the path must end in a zero byte right after ".wav".
  EXPECT_EQ(std::string(s.checkFilePath.data()),
            std::string("check2\\") + GetParam().checkFileName + ".wav");
}

INSTANTIATE_TEST_SUITE_P(
    Clock, DateTimeTextTest,
    ::testing::Values(ClockCase{"2001-03-07 09:05:00", " 9:05    7 Mar 2001", "03070905"},
                      ClockCase{"2001-12-25 14:30:59", "14:30   25 Dec 2001", "12251430"},
                      ClockCase{"2024-01-01 00:00:00", " 0:00    1 Jan 2024", "01010000"},
                      ClockCase{"1999-10-10 10:10:00", "10:10   10 Oct 1999", "10101010"}),
    [](const ::testing::TestParamInfo<ClockCase>& info) {
      // "2001-03-07 09:05:00" is At20010307_090500.
      std::string name = "At";
      // Dashes and colons are dropped because googletest accepts only letters, digits and
      // underscores in test names.
      for (const char c : std::string(info.param.startTime)) {
        if (c == ' ') name += '_';
        if (c >= '0' && c <= '9') name += c;
      }
      return name;
    });

class DateTimeGapTest : public testing::ProgramFixture {};

TEST_F(DateTimeGapTest, TheThreeCharactersBehindTheMinuteAreNeverWritten) {
  SharedState& s = state();
  // Marks the gap between time and date, so any write to positions 5 to 7 would show.
  s.dateTimeText[5] = 'a';
  s.dateTimeText[6] = 'b';
  s.dateTimeText[7] = 'c';
  formatDateTime();
  EXPECT_EQ(std::string(s.dateTimeText.data(), 19), " 9:05abc 7 Mar 2001");
}

}  // namespace
}  // namespace kelvarin
