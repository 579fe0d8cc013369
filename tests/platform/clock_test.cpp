/*
 * Checks the virtual clock by itself and then through the BIOS and DOS services that read it or
 * wait on it. Time moves only when something advances it: a test directly, or a halt, a wait or a
 * repeated poll of the tick count. Elapsed time can therefore be checked almost to the unit.
 */
#include <gtest/gtest.h>

#include "platform/services.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::platform {
namespace {

TEST(VirtualClockTest, TicksCountFromLocalMidnightAndWrapThere) {
  VirtualClock clock(parseDateTime("2001-12-31 23:59:58"));
  const uint32_t before = clock.biosTicks();
  // 23:59:58 is 86,398 seconds after midnight. The product with the timer frequency exceeds 32
  // bits, hence the ULL.
  EXPECT_EQ(before, static_cast<uint32_t>((86'398ULL * TIMER_HZ) / UNITS_PER_TICK));
  clock.advanceTo(unitsFromSeconds(3.0));
  // Three seconds on it is 00:00:01, about 18 ticks into the new day.
  EXPECT_LT(clock.biosTicks(), 40u) << "after midnight the count starts again";
  const LocalDateTime t = clock.localTime();
  EXPECT_EQ(t.year, 2002);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 1);
}

TEST(VirtualClockTest, NeverRunsBackward) {
  VirtualClock clock(parseDateTime("2001-03-07 09:05:00"));
  clock.advanceTo(1000);
  // A target in the past is ignored, so the clock stays at 1000.
  clock.advanceTo(10);
  EXPECT_EQ(clock.now(), 1000u);
}

TEST(VirtualClockTest, RejectsMalformedStartTimes) {
  // In turn: a day that February lacks, a month 13, no date at all, an hour 24 and missing
  // seconds.
  for (const char* bad : {"2001-02-30 10:00:00", "2001-13-01 10:00:00", "yesterday",
                          "2001-03-07 24:00:00", "2001-03-07 09:05"})
    EXPECT_THROW(parseDateTime(bad), std::invalid_argument) << bad;
}

class MachineClockTest : public testing::MachineFixture {};

TEST_F(MachineClockTest, HaltJumpsToTheNextEvent) {
  // Nothing but the timer's tick is pending: one halt is one tick.
  const uint32_t t0 = biosTickCount();
  const uint64_t before = machine().now();
  halt();
  EXPECT_LE(machine().now() - before, UNITS_PER_TICK);
  EXPECT_EQ(biosTickCount(), t0 + 1);
}

TEST_F(MachineClockTest, PollingTheTickCountNeverSkipsATick) {
  uint32_t last = biosTickCount();
  for (int i = 0; i < 40; ++i) {
    const uint32_t now = biosTickCount();
    EXPECT_EQ(now, last + 1) << "each poll that sees no change waits exactly for the next tick";
    last = now;
  }
}

TEST_F(MachineClockTest, BiosWaitTakesItsTime) {
  const uint64_t before = machine().now();
  biosWait(99'999);
  const uint64_t elapsed = machine().now() - before;
  EXPECT_GE(elapsed, unitsFromMicroseconds(99'999));
  // At about 18.2 ticks a second this wait is 1.8 ticks long, so rounding it to whole ticks would
  // fail here.
  EXPECT_LT(elapsed, unitsFromMicroseconds(99'999) + 10);
}

TEST_F(MachineClockTest, DateAndTimeComeFromTheClock) {
  const DosDate d = dosGetDate();
  const DosTime t = dosGetTime();
  EXPECT_EQ(d.year, 2001);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 7);
  // DOS counts weekdays from Sunday as 0.
  EXPECT_EQ(d.dayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);
}

}  // namespace
}  // namespace kelvarin::platform
