// A report about a sound device that comes while the terminal front-end owns
// the terminal is not written into its screen: it waits until the terminal is
// given back, and the log has it at once.
#include <gtest/gtest.h>

#include <string>

#include "support/file_contents.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/tmux_pane.hpp"

namespace kelvarin::testing {
namespace {

TEST(AudioReportsInTmux, DeviceThatFailsDuringTheRunIsReportedAfterTheTerminalIsBack) {
  if (!tmuxInstalled()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  ScratchDirectory scratch;
  // SDL's disk driver lists its capture device, whose file is missing: the
  // device fails when the CD input is first heard, once the run is under way.
  const std::string report = "kelvarin: no capture device for CD (SDL: ";
  TmuxPane pane({.directory = scratch.path(),
                 .arguments = {"--frontend", "terminal", "--cd", "default", "--line-in", "silence",
                               "--mic", "silence", "--output", "none", "--audio-log", "audio.log"},
                 .environment = {"SDL_AUDIODRIVER=disk",
                                 "SDL_DISKAUDIOFILEIN=" + (scratch / "missing.raw").string()}});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("After hearing the voise Press any key, please")) << pane.screen();
  ASSERT_TRUE(pane.eventually([&] {
    return fileText(scratch / "audio.log").find(report) != std::string::npos;
  })) << fileText(scratch / "audio.log");
  EXPECT_EQ(pane.screen().find(report), std::string::npos) << pane.screen();

  pane.send("C-]");  // quits the machine
  ASSERT_TRUE(pane.ended());
  EXPECT_TRUE(pane.shows(report)) << pane.screen();
}

}  // namespace
}  // namespace kelvarin::testing
