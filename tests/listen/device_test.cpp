// Capture devices behind the listener, with SDL's dummy driver (no sound hardware):
// the default device is heard, a missing one is reported and tried again.
#include <gtest/gtest.h>

#include <utility>

#include "event_lines.hpp"
#include "listen_process.hpp"
#include "planted_sounds.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

const std::vector<std::pair<std::string, std::string>> DUMMY_AUDIO{{"SDL_AUDIODRIVER", "dummy"}};

// The device delivers half a second at a time, so the pace is judged over a stretch of
// several deliveries; at the card's format for the slope method, at 16 kHz, 16-bit,
// for the spectrum method.
TEST_F(PlantedSounds, TheDefaultDeviceIsHeardAtTheRealPace) {
  for (const auto& [method, rate] : {std::pair{"slope", "6144"}, std::pair{"spectrum", "16000"}}) {
    SCOPED_TRACE(method);
    ListenProcess listener(listen({"--method", method, "--status-every", "2"}), dir.path(),
                           DUMMY_AUDIO);
    const std::optional<std::string> started = listener.lineWith("\"event\":\"started\"", 5s);
    ASSERT_TRUE(started) << listener.errors();
    EXPECT_EQ(field(*started, "sample_rate"), rate);
    listener.lineWith("\"event\":\"status\"", 5s);  // the first covers the start-up
    const std::optional<std::string> status = listener.lineWith("\"event\":\"status\"", 5s);
    ASSERT_TRUE(status);
    EXPECT_GT(std::stod(field(*status, "stream_seconds")), 1.0);
    EXPECT_NEAR(std::stod(field(*status, "realtime_factor")), 1.0, 0.5);
    EXPECT_EQ(field(*status, "input_outages"), "0");
    EXPECT_EQ(field(*status, "dropped_samples"), "0");
    EXPECT_EQ(listener.stop(SIGTERM), 0);
    EXPECT_EQ(listener.restOfOutput().find("input-lost"), std::string::npos);
  }
}

// The device is not there: input-lost says why and names the devices there are (so
// that a mistyped name shows), the listener goes on trying (the outage keeps counting
// while it is wanted: a device may be plugged in later) and stops cleanly.
TEST_F(PlantedSounds, AMissingDeviceIsReportedLostAndTriedAgain) {
  ListenProcess listener(listen({"--input", "device:no such device", "--status-every", "0.4"}),
                         dir.path(), DUMMY_AUDIO);
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s)) << listener.errors();
  const std::optional<std::string> lost = listener.nextLine(5s);
  ASSERT_TRUE(lost);
  EXPECT_EQ(kindOf(*lost), "input-lost");
  EXPECT_EQ(field(*lost, "input"), "device:no such device");
  // SDL's dummy driver has one capture device.
  EXPECT_EQ(field(*lost, "reason"),
            "no capture device of that name; there are 'System audio capture device'");
  EXPECT_EQ(field(*lost, "worked_before"), "false");
  std::optional<std::string> status = listener.lineWith("\"event\":\"status\"", 5s);
  status = listener.lineWith("\"event\":\"status\"", 5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(field(*status, "input_outages"), "1");
  EXPECT_GT(std::stod(field(*status, "seconds_without_input")), 0.4);
  EXPECT_EQ(listener.stop(SIGTERM), 0);
  const std::string rest = listener.restOfOutput();
  EXPECT_EQ(rest.find("input-lost"), std::string::npos) << "reported once";
  EXPECT_NE(rest.find("\"event\":\"stopped\""), std::string::npos);
  EXPECT_NE(listener.errors().find("there are 'System audio capture device'); trying again"),
            std::string::npos)
      << listener.errors();
}

}  // namespace
}  // namespace kelvarin::testing
