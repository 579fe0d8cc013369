// The listener on a real sound server: a private PulseAudio whose null sink's monitor
// is the capture device. It starts after the listener and dies once meanwhile; the
// listener reports each outage, finds the device again by itself, and hears a planted
// sound live.
#include <gtest/gtest.h>

#include "event_lines.hpp"
#include "host/sound_server/pulse_server.hpp"
#include "listen_process.hpp"
#include "planted_sounds.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(PlantedSounds, ADeviceThatComesAndGoesIsFoundAgainAndHeardLive) {
  PulseServer server(false);
  if (!server.failure().empty()) GTEST_SKIP() << "no private sound server: " << server.failure();
  // One second of noise, pattern a, then noise: a ends 4 s into what is played.
  std::vector<uint8_t> played = noise(10 * 6144, 50);
  std::copy(patternA.begin(), patternA.end(), played.begin() + 6144);
  writeCardWav(dir / "played.wav", played);

  ListenProcess listener(
      {listenTool(), path("a.wav"), "--input", std::string("device:") + NULL_SINK_MONITOR},
      dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s)) << listener.errors();
  const std::optional<std::string> missing = listener.lineWith("\"event\":\"input-lost\"", 5s);
  ASSERT_TRUE(missing);
  EXPECT_EQ(field(*missing, "worked_before"), "false");

  if (!server.start()) GTEST_SKIP() << "no private sound server: " << server.failure();
  const std::optional<std::string> there = listener.lineWith("\"event\":\"input-back\"", 10s);
  ASSERT_TRUE(there) << listener.errors();

  server.kill();
  const std::optional<std::string> lost = listener.lineWith("\"event\":\"input-lost\"", 10s);
  ASSERT_TRUE(lost) << listener.errors();
  EXPECT_EQ(field(*lost, "worked_before"), "true");
  ASSERT_TRUE(server.start()) << server.failure();
  ASSERT_TRUE(listener.lineWith("\"event\":\"input-back\"", 10s)) << listener.errors();

  const pid_t player = startProcess({"paplay", "--device=kelvarin_null", "played.wav"}, dir.path());
  const std::optional<std::string> heard = listener.lineWith("\"event\":\"occurrence\"", 20s);
  kill(player, SIGTERM);
  waitForProcess(player);
  ASSERT_TRUE(heard) << listener.errors();
  EXPECT_EQ(field(*heard, "name"), "a");
  EXPECT_GE(std::stoi(field(*heard, "value")), 40);
  EXPECT_EQ(listener.stop(SIGTERM), 0);
  const std::vector<std::string> rest = ofKind({listener.restOfOutput()}, "stopped");
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(field(rest[0], "input_outages"), "2");
}

}  // namespace
}  // namespace kelvarin::testing
