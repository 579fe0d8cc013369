// The real program in a real terminal: the executable runs in a tmux pane
// with its default machine (a Sound Blaster 16 at 0x220), keys are sent to it
// and the pane is read back, from the start-up screen to EXIT.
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

bool eventuallyTrue(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

class ProgramPane {
 public:
  explicit ProgramPane(const std::filesystem::path& directory)
      : statusFile_(directory / "exit-status"), socket_("kelvarin-program-") {
    socket_ += std::to_string(getpid());
    // The shell writes the exit status to a file, which does not depend on
    // how tmux reports a dead pane.
    std::string command = "'";
    command += kelvarinExecutable().string();
    command += "' --frontend terminal; echo $? > exit-status";
    started_ =
        tmux({"new-session", "-d", "-s", "k", "-x", "80", "-y", "25", "-c", directory.string(),
              command, ";", "set-option", "-w", "-t", "k", "remain-on-exit", "on"})
            .status == 0;
  }
  ~ProgramPane() { tmux({"kill-server"}); }
  ProgramPane(const ProgramPane&) = delete;
  ProgramPane& operator=(const ProgramPane&) = delete;

  bool started() const { return started_; }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "k"}).out; }
  bool shows(const std::string& text) {
    return eventuallyTrue([&] { return screen().find(text) != std::string::npos; });
  }
  void send(const std::string& key) { tmux({"send-keys", "-t", "k", key}); }
  // The program's exit status once it has ended.
  std::string exitStatus() {
    std::ifstream in(statusFile_);
    std::string s;
    std::getline(in, s);
    return s;
  }
  bool endsWith(int status) {
    return eventuallyTrue([&] { return exitStatus() == std::to_string(status); });
  }

 private:
  ProcessResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-L", socket_});
    return runProcess(args);
  }

  std::filesystem::path statusFile_;
  std::string socket_;
  bool started_ = false;
};

TEST(ProgramInTmux, StartsShowsTheMenuAndEndsThroughExitWithStatusOne) {
  if (runProcess({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  ScratchDirectory scratch;
  ProgramPane pane(scratch.path());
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
