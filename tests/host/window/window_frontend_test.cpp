// The window front-end on a real X server (Xvfb): the executable runs with
// --frontend window and a key script on the real clock, and the server's
// framebuffer, a true screenshot, is compared with the pictures the same
// run writes of its screen (key script "picture"), enlarged by a whole
// factor. Also the terminal front-end showing the monitor in tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/window_images.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

bool available(const std::string& tool) {
  return runProcess({"sh", "-c", "command -v " + tool}).status == 0;
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// An Xvfb server of our own on a display it chooses itself, its screen in a
// file; stopped (only this process of ours) when the test is over.
class XvfbServer {
 public:
  explicit XvfbServer(const std::filesystem::path& framebufferDirectory)
      : directory_(framebufferDirectory) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-fbdir",
             directory_.c_str(), "-br", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }
  std::optional<host::ScreenImage> screenshot() const {
    return readXvfbScreen(directory_ / "Xvfb_screen0");
  }

 private:
  std::filesystem::path directory_;
  pid_t pid_ = -1;
  std::string display_;
};

class WindowFrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!available("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
    std::filesystem::create_directory(scratch_.path() / "fb");
  }

  // Waits for the picture the run writes, then for the window to show it.
  void expectWindowShows(const XvfbServer& x, const std::string& pictureName) {
    const auto file = scratch_.path() / pictureName;
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); })) << pictureName;
    std::optional<host::ScreenImage> picture;
    ASSERT_TRUE(eventually([&] { return (picture = readPng(file)).has_value(); }, 5s));
    int factor = 0;
    const bool shown = eventually(
        [&] {
          const auto screen = x.screenshot();
          return screen && showsEnlarged(*screen, *picture, &factor);
        },
        10s);
    EXPECT_TRUE(shown) << "the window does not show " << pictureName;
    EXPECT_GE(factor, 1);
  }

  ScratchDirectory scratch_;
};

TEST_F(WindowFrontendTest, ShowsTheMainMenuAndTheMonitorPixelForPixel) {
  XvfbServer x(scratch_.path() / "fb");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  std::ofstream(scratch_.path() / "keys.txt") << "wait 1.5\nkey Space\nwait 1.5\n"
                                                 "picture menu.png\nwait 4\nkey Enter\n"
                                                 "wait 1.5\npicture monitor.png\nwait 4\n";
  ProcessResult result;
  std::thread run([&] {
    result =
        runProcess({"env", "DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy",
                    kelvarinExecutable().string(), "--frontend", "window", "--keys", "keys.txt"},
                   scratch_.path());
  });
  expectWindowShows(x, "menu.png");
  expectWindowShows(x, "monitor.png");
  run.join();
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(WindowFrontendTest, NoDisplayGivesAClearMessage) {
  const ProcessResult result =
      runProcess({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11",
                  kelvarinExecutable().string(), "--frontend", "window", "--clock", "virtual"},
                 scratch_.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("cannot open a window"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kelvarin::testing
