// The terminal front-end in a real terminal: the executable runs in a tmux
// pane, keys are sent to it and the pane is read back.
#include <gtest/gtest.h>

#include <string>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/tmux_pane.hpp"

namespace kelvarin::testing {
namespace {

// The program's test screen, which shows every glyph and the last key.
PaneSetup testScreen(const std::filesystem::path& directory, int columns, int rows) {
  return {.directory = directory,
          .arguments = {"--test-screen", "--frontend", "terminal"},
          .columns = columns,
          .rows = rows};
}

class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  }
  ScratchDirectory scratch_;
};

TEST_F(TerminalInTmux, TheScreenShowsItsGlyphsKeysArriveAndCtrlBracketQuits) {
  TmuxPane pane(testScreen(scratch_.path(), 100, 30));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("Kelvarin machine: test screen")) << pane.screen();
  const std::string screen = pane.screen();
  for (const char* glyphs : {"┌──", "──┐", "│", "└──", "░▒▓█", "═║╔╗╚╝╬┼", "☺☻♥♦♣♠"})
    EXPECT_NE(screen.find(glyphs), std::string::npos) << glyphs << " in\n" << screen;

  pane.send("a");
  EXPECT_TRUE(pane.shows("character 61h   scan code 1Eh")) << pane.screen();
  pane.send("Up");  // an escape sequence from the terminal
  EXPECT_TRUE(pane.shows("character 00h   scan code 48h")) << pane.screen();
  pane.send("F5");
  EXPECT_TRUE(pane.shows("character 00h   scan code 3Fh")) << pane.screen();

  EXPECT_EQ(pane.format("#{alternate_on}"), "1\n") << "curses has the screen";
  pane.send("C-]");
  EXPECT_TRUE(pane.endsWith(0)) << pane.exitStatus();
  // The terminal was given back, and the last screen stays on it as text.
  EXPECT_EQ(pane.format("#{alternate_on}"), "0\n");
  EXPECT_NE(pane.screen().find("Kelvarin machine: test screen"), std::string::npos)
      << pane.screen();
}

TEST_F(TerminalInTmux, ALoneEscReachesTheProgramWhichEndsWithReturnCodeOne) {
  TmuxPane pane(testScreen(scratch_.path(), 80, 25));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("Kelvarin machine: test screen")) << pane.screen();
  pane.send("Escape");
  EXPECT_TRUE(pane.endsWith(1)) << pane.exitStatus() << pane.screen();
}

TEST_F(TerminalInTmux, ATooSmallTerminalGetsAMessageUntilItIsEnlarged) {
  TmuxPane pane(testScreen(scratch_.path(), 70, 20));
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.shows("Kelvarin needs a terminal of at least 80 x 25; this one is 70 x 20"))
      << pane.screen();
  pane.resize(90, 28);
  EXPECT_TRUE(pane.shows("Kelvarin machine: test screen")) << pane.screen();
  pane.send("C-]");
  EXPECT_TRUE(pane.endsWith(0)) << pane.exitStatus();
}

}  // namespace
}  // namespace kelvarin::testing
