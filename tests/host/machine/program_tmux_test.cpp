// The real program in a real terminal: the executable runs in a tmux pane
// with its default machine (a Sound Blaster 16 at 0x220), keys are sent to it
// and the pane is read back, from the start-up screen to EXIT.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/tmux_pane.hpp"

namespace kelvarin::testing {
namespace {

TEST(ProgramInTmux, StartsShowsTheMenuAndEndsThroughExitWithStatusOne) {
  if (!tmuxInstalled()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  ScratchDirectory scratch;
  TmuxPane pane({.directory = scratch.path(), .arguments = {"--frontend", "terminal"}});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("After hearing the voise Press any key, please")) << pane.screen();
  EXPECT_NE(pane.screen().find("Base Address = 220h"), std::string::npos) << pane.screen();

  pane.send("Space");
  ASSERT_TRUE(pane.shows("M A I N      M E N U")) << pane.screen();
  EXPECT_NE(pane.screen().find("│ EXIT │"), std::string::npos) << pane.screen();
  // Keys that arrive together count once in the menu (it drops what was
  // typed ahead), so they go one at a time.
  for (const char* key : {"Down", "Right", "Escape", "Enter"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pane.send(key);
  }
  EXPECT_TRUE(pane.endsWith(1)) << "status [" << pane.exitStatus() << "]\n" << pane.screen();
}

}  // namespace
}  // namespace kelvarin::testing
