// The terminal front-end in a real terminal: the executable runs in a tmux
// pane, keys are sent to it and the pane is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/process.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::testing {
namespace {

bool tmuxAvailable() {
  return runProcess({"sh", "-c", "command -v tmux"}).status == 0;
}

// Polls for up to a generous time: the test never depends on how fast the
// machine is, only on what it shows in the end.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// A tmux server of our own (its own socket), removed with everything in it.
class TmuxPane {
 public:
  TmuxPane(const std::filesystem::path& directory, int columns, int rows)
      : socket_("kelvarin-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)),
        statusFile_(directory / "exit-status") {
    // The shell notes how the program ended: tmux's own record of a dead
    // pane's status is not always there in time.
    std::string command(1, '\'');
    command += kelvarinExecutable().string();
    command += "' --test-screen --frontend terminal; echo $? > exit-status";
    started_ = tmux({"new-session", "-d", "-s", "k", "-x", std::to_string(columns), "-y",
                     std::to_string(rows), "-c", directory.string(), command, ";", "set-option",
                     "-w", "-t", "k", "remain-on-exit", "on"})
                   .status == 0;
  }
  ~TmuxPane() { tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "k"}).out; }
  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  void send(const std::string& key) { tmux({"send-keys", "-t", "k", key}); }
  void resize(int columns, int rows) {
    tmux({"resize-window", "-t", "k", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }
  std::string format(const std::string& f) {
    return tmux({"display-message", "-p", "-t", "k", f}).out;
  }
  // The program's exit status once it has ended, else "".
  std::string exitStatus() const {
    std::ifstream in(statusFile_);
    std::string status;
    std::getline(in, status);
    return status;
  }
  bool endsWith(int status) {
    return eventually([&] { return exitStatus() == std::to_string(status); });
  }

 private:
  ProcessResult tmux(std::vector<std::string> args) {
    // -u: the pane and what capture-pane prints are UTF-8 whatever the locale.
    args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-L", socket_});
    return runProcess(args);
  }

  static inline int count_ = 0;
  std::string socket_;
  std::filesystem::path statusFile_;
  bool started_ = false;
};

class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  }
  ScratchDirectory scratch_;
};

TEST_F(TerminalInTmux, TheScreenShowsItsGlyphsKeysArriveAndCtrlBracketQuits) {
  TmuxPane pane(scratch_.path(), 100, 30);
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
  TmuxPane pane(scratch_.path(), 80, 25);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("Kelvarin machine: test screen")) << pane.screen();
  pane.send("Escape");
  EXPECT_TRUE(pane.endsWith(1)) << pane.exitStatus() << pane.screen();
}

TEST_F(TerminalInTmux, ATooSmallTerminalGetsAMessageUntilItIsEnlarged) {
  TmuxPane pane(scratch_.path(), 70, 20);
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
