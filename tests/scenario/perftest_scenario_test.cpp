// TEST PERFORMANCE from the main menu, with and without MMX, and back.
#include <gtest/gtest.h>

#include <string>

#include "program_scenario.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

using testing::at;
using testing::cp437;

constexpr uint8_t BRIGHT = 0x0F;

// The parameter says whether the processor has MMX. The constructor queues the way to the result
// screen, two Ups from SIGNAL SOURCE and Enter at 1.2 s, so the test only has to check the screen
// and leave it.
class PerformanceTestScenario : public testing::ProgramScenario,
                                public ::testing::WithParamInterface<bool> {
 protected:
  // The last setup field switches MMX off, hence the negated parameter.
  PerformanceTestScenario()
      : ProgramScenario(testing::MachineSetup{"2001-03-07 09:05:00", platform::ProcessorModel::Host,
                                              !GetParam()}) {
    installCard({});
    keys(at(0.2), {"Space"});
    keysApart(at(1), {"Up", "Up", "Enter"});  // EXIT, TEST PERFORMANCE
  }
  // The measured cell of a row: the value (at most the cap) and "%", or the request.
  std::string measured(int row) { return textAt(row, 58, 11); }
};

TEST_P(PerformanceTestScenario, ResultScreenThenTheMenuAgain) {
  const bool mmx = GetParam();
  check(at(1.5), [this, mmx] {
    EXPECT_EQ(textAt(3, 29, 21), "PERFORMANCE (average)");
    EXPECT_EQ(textAt(6, 11, 59),
              cp437<"┌──────────────┬───────┬───────────┬──────────┬───────────┐">());
    EXPECT_EQ(textAt(10, 11, 47), cp437<"│   One pattern│ 106 % │   218 %   │   272 %  │">());
    EXPECT_EQ(textAt(15, 11, 59),
              cp437<"└──────────────┴───────┴───────────┴──────────┴───────────┘">());
    // Each value is one kernel run timed on the machine clock, at most 9999.
    const std::string one = measured(10);
    EXPECT_EQ(one.substr(7), "%   ");
    const int value = std::stoi(one.substr(0, 7));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 9999);
    for (int row : {12, 14}) {
      if (mmx) {
        EXPECT_EQ(measured(row).substr(7), "%   ") << row;
        EXPECT_LE(std::stoi(measured(row).substr(0, 7)), 9999);
      } else {
        EXPECT_EQ(measured(row), "MMX request") << row;
      }
      EXPECT_TRUE(cellsHave(row, 58, 11, BRIGHT));
    }
    EXPECT_EQ(textAt(24, 33, 13), "Press any key");
    EXPECT_EQ(state().mmxPresent, mmx ? 1 : 0);
  });
  keys(at(3), {"Space"});
  check(at(3.5), [this] {
    EXPECT_EQ(state().menuCursor, static_cast<uint16_t>(MenuItem::TestPerformance));
    // The screen cleared first, TEST PERFORMANCE highlighted again.
    testing::expectStoredScreen(machine().vga(), "menu_on_test_performance");
  });
  run(at(4));
}

INSTANTIATE_TEST_SUITE_P(Mmx, PerformanceTestScenario, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WithMmx") : std::string("WithoutMmx");
                         });

}  // namespace
}  // namespace kelvarin
