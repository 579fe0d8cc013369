// The built executable with its sound options, on hosts without sound
// hardware: SDL's driver is one that does not exist (no sound at all) or the
// dummy one (devices that exist and are silent).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::testing {
namespace {

class KelvarinRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable()))
        << kelvarinExecutable() << " is not built (KELVARIN_BUILD_DIR names the build directory)";
    std::ofstream(scratch_.path() / "keys.txt") << "wait 0.3\n";
  }
  void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }

  // The test screen, headless, until its key script is over.
  ProcessResult run(const char* sdlDriver, std::vector<std::string> args) {
    setenv("SDL_AUDIODRIVER", sdlDriver, 1);
    std::vector<std::string> argv{kelvarinExecutable().string(),
                                  "--test-screen",
                                  "--frontend",
                                  "headless",
                                  "--keys",
                                  "keys.txt"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, scratch_.path());
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  static bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
  }

  const std::filesystem::path& directory() const { return scratch_.path(); }

 private:
  ScratchDirectory scratch_;
};

TEST_F(KelvarinRun, NoSoundHardwareGivesOneLinePerDeviceAndARunAsUsual) {
  const ProcessResult r = run("no-such-driver", {});  // real clock: the live devices by default
  EXPECT_EQ(r.status, 0) << r.err;
  const auto reported = lines(r.err);
  ASSERT_EQ(reported.size(), 2u) << r.err;
  EXPECT_TRUE(startsWith(reported[0], "kelvarin: no capture device for Line-In and Microphone"))
      << reported[0];
  EXPECT_TRUE(startsWith(reported[1], "kelvarin: no playback device")) << reported[1];
}

TEST_F(KelvarinRun, MissingNamedDeviceIsReportedAndTheOthersCount) {
  const ProcessResult r = run("dummy", {"--line-in", "device:bogus", "--audio-stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto reported = lines(r.err);
  ASSERT_EQ(reported.size(), 4u) << r.err;
  EXPECT_TRUE(startsWith(reported[0], "kelvarin: no capture device 'bogus' for Line-In (SDL: "))
      << reported[0];
  // The missing device stays bound, to be tried while it is listened to: its
  // counts say how long it was missed.
  EXPECT_TRUE(startsWith(reported[1], "kelvarin: Line-In from capture device 'bogus': "))
      << reported[1];
  EXPECT_NE(reported[1].find(", outages 1 ("), std::string::npos) << reported[1];
  EXPECT_TRUE(startsWith(reported[2], "kelvarin: Microphone from capture device default: "))
      << reported[2];
  EXPECT_TRUE(startsWith(reported[3], "kelvarin: output to playback device default: "))
      << reported[3];
}

TEST_F(KelvarinRun, VirtualClockRunsTouchNoDeviceAndWriteTheOutputFile) {
  std::ofstream(directory() / "keys.txt") << "wait 2\n";
  const ProcessResult r = run("no-such-driver", {"--clock", "virtual", "--output", "out.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  SF_INFO info{};
  SNDFILE* file = sf_open((directory() / "out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_close(file);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(info.samplerate, 6144);
  EXPECT_EQ(info.channels, 1);
  // The card's output runs on with machine time: about two seconds of it.
  EXPECT_NEAR(static_cast<double>(info.frames), 2 * 6144, 6144 / 10);
}

TEST_F(KelvarinRun, UnusableFilesStopTheRunBeforeItStarts) {
  std::ofstream(directory() / "notes.txt") << "not a sound\n";
  struct Case {
    std::vector<std::string> args;
    const char* inMessage;
  };
  const Case cases[] = {
      {{"--cd", "missing.wav"}, "no such audio file: missing.wav"},
      {{"--cd", "notes.txt"}, "kelvarin: --cd: cannot read audio file"},
      {{"--output", "no-such-dir/out.wav"}, "kelvarin: --output: cannot write output file"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run("no-such-driver", c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << c.args[1] << ": " << r.err;
  }
}

}  // namespace
}  // namespace kelvarin::testing
