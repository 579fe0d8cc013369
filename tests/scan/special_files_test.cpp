// kelvarin-scan given a FIFO or a device instead of an audio file: refused at
// once, by name, instead of waiting for data that may never come.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/scratch_directory.hpp"
#include "support/sound_files.hpp"

namespace kelvarin {
namespace {

TEST(ScanSpecialFiles, AFifoOrADeviceIsRefusedAtOnceAsPatternOrRecording) {
  const char* build = std::getenv("KELVARIN_BUILD_DIR");
  ASSERT_NE(build, nullptr) << "KELVARIN_BUILD_DIR is not set";
  const std::string tool = (std::filesystem::path(build) / "tools/scan/kelvarin-scan").string();
  testing::ScratchDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0666), 0);
  testing::writeCardWav(dir / "sound.wav", testing::noise(3 * 6144, 5));
  struct Case {
    const char* what;
    std::vector<std::string> files;  // the patterns, then the recording
    const char* message;
  };
  const Case cases[] = {
      {"FIFO as recording", {"sound.wav", "fifo.wav"}, "'fifo.wav' is a FIFO"},
      {"FIFO as pattern", {"fifo.wav", "sound.wav"}, "'fifo.wav' is a FIFO"},
      {"device as recording", {"sound.wav", "/dev/zero"}, "'/dev/zero' is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv{"timeout", "60", tool};
    argv.insert(argv.end(), c.files.begin(), c.files.end());
    const testing::ProcessResult r = testing::runProcess(argv, dir.path());
    EXPECT_NE(r.status, 124) << "it waited";
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kelvarin
