/*
 * Runs DeviceRecovery on a clock moved by hand, so retries and outages take no real time and need
 * no device. The fixture ticks it as an owner would and collects the events it reports; the tests
 * call failed() and working() for the outcome of each attempt.
 */
#include "host/audio/device_recovery.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvarin::host {
namespace {

using namespace std::chrono_literals;
using Clock = DeviceRecovery::Clock;
using Kind = DeviceEvent::Kind;

class Recovery : public ::testing::Test {
 protected:
  // Time passes with the device wanted (or not), as its owner looks at it
  // every 10 ms.
  void pass(Clock::duration time, bool wanted = true) {
    // The end is fixed once and time moves before each tick, so 250 ms gives 25 ticks, the last
    // exactly at the end.
    for (const Clock::time_point end = now_ + time; now_ < end;) {
      now_ += 10ms;
      recovery_.tick(wanted, now_);
    }
  }
  // When the next attempt is due, from now, to the next 10 ms.
  Clock::duration untilNextAttempt() {
    // Looks ahead on a copy: now_ stays where it is and no tick is given.
    Clock::time_point at = now_;
    while (!recovery_.attemptDue(at)) at += 10ms;
    return at - now_;
  }

  std::vector<DeviceEvent> events_;
  // Declared after events_, so the vector exists before the callback that fills it and outlives
  // it.
  DeviceRecovery recovery_{[this](const DeviceEvent& e) { events_.push_back(e); }};
  Clock::time_point now_{};
};

TEST_F(Recovery, AttemptsComeAtGrowingPausesAndOnlyTheFirstFailureIsReported) {
  recovery_.tick(true, now_);
  EXPECT_TRUE(recovery_.attemptDue(now_)) << "a device that has not failed is tried at once";
  // The pause doubles up to one second and stays there. Each round lets the measured pause pass,
  // so the next failure comes just when an attempt is due.
  const std::vector<Clock::duration> pauses{250ms, 500ms, 1000ms, 1000ms, 1000ms};
  for (size_t i = 0; i < pauses.size(); ++i) {
    recovery_.failed("SDL: gone", now_);
    EXPECT_EQ(untilNextAttempt(), pauses[i]) << "attempt " << i;
    pass(pauses[i]);
  }
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].kind, Kind::Lost);
  EXPECT_EQ(events_[0].reason, "SDL: gone");
  EXPECT_FALSE(events_[0].workedBefore) << "never there: it has not worked yet";
  EXPECT_EQ(recovery_.outages().count, 1u);
}

TEST_F(Recovery, OutageCountsOnlyWhileWantedAndEndsWithOneReport) {
  recovery_.tick(true, now_);
  recovery_.working();
  EXPECT_TRUE(events_.empty()) << "working from the start is nothing to report";

  recovery_.failed("the device or its sound server went away", now_);
  pass(1500ms);
  pass(10s, false);  // the input switched away: no attempts, no time counted
  pass(500ms);
  recovery_.working();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].kind, Kind::Lost);
  EXPECT_TRUE(events_[0].workedBefore);
  EXPECT_EQ(events_[1].kind, Kind::Back);
  EXPECT_TRUE(events_[1].workedBefore);
  // 1.5 s and 0.5 s wanted make 2.0 s; the 10 s between are left out. The tolerance is two ticks.
  EXPECT_NEAR(events_[1].secondsWithout, 2.0, 0.02);
  EXPECT_NEAR(recovery_.outages().seconds, 2.0, 0.02);
  EXPECT_FALSE(recovery_.inOutage());

  // A second outage: reported and counted again, from the first pause on.
  recovery_.failed("no samples for 2 s", now_);
  EXPECT_EQ(untilNextAttempt(), DeviceRecovery::FIRST_RETRY);
  pass(300ms);
  recovery_.working();
  ASSERT_EQ(events_.size(), 4u);
  // The event gives this outage alone, 0.3 s, while outages() adds up both to 2.3 s.
  EXPECT_NEAR(events_[3].secondsWithout, 0.3, 0.02);
  EXPECT_EQ(recovery_.outages().count, 2u);
  EXPECT_NEAR(recovery_.outages().seconds, 2.3, 0.03);
}

TEST_F(Recovery, DeviceWantedAgainIsTriedAtOnce) {
  recovery_.tick(true, now_);
  for (int i = 0; i < 4; ++i) recovery_.failed("SDL: gone", now_);
  EXPECT_EQ(untilNextAttempt(), DeviceRecovery::LONGEST_RETRY);
  // Only 110 ms pass in all, far less than the longest pause, so it is the change from unwanted to
  // wanted that makes the attempt due.
  pass(100ms, false);
  pass(10ms);
  EXPECT_TRUE(recovery_.attemptDue(now_));
}

}  // namespace
}  // namespace kelvarin::host
