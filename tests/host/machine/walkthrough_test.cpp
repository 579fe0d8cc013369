// The README's walkthrough as the key script docs/walkthrough.keys, run as the
// README says on the built executable with the demo recording: three patterns
// recorded from the demo, the third renamed, a comparison of a minute that
// finds every sound again, and EXIT. As run.sh runs it: the program's files
// in a folder of their own (--dos-directory), the script's screens where the
// command runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::testing {
namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(Walkthrough, TheKeyScriptRecordsThreeSoundsAndFindsEachAgain) {
  const std::filesystem::path keys =
      std::filesystem::path(KELVARIN_SOURCE_DIR) / "docs" / "walkthrough.keys";
  ScratchDirectory dir;
  std::filesystem::create_directory(dir / "run");
  const ProcessResult run =
      runProcess({kelvarinExecutable().string(), "--frontend", "headless", "--clock", "virtual",
                  "--cd", "demo", "--start-time", "2001-03-07 09:05:00", "--dos-directory", "run",
                  "--keys", keys.string()},
                 dir.path());
  EXPECT_EQ(run.status, 1) << "EXIT ends the program with its return code\n" << run.err;
  EXPECT_EQ(run.err, "");

  for (const char* pattern : {"pattern1.wav", "pattern2.wav", "pattern3.wav"}) {
    EXPECT_EQ(std::filesystem::file_size(dir / "run" / pattern), 18476u) << pattern;
  }
  EXPECT_NE(fileText(dir / "menu.txt").find("│ REMARK:│   Pattern-1      │Pattern-2      │buzzer"),
            std::string::npos)
      << fileText(dir / "menu.txt");

  EXPECT_FALSE(std::filesystem::exists(dir / "listing.lst"));
  EXPECT_FALSE(std::filesystem::exists(dir / "run/menu.txt"));

  // One comparison: its Start entry with the three remarks, a coincidence of
  // each pattern, its Finish entry.
  const std::vector<std::string> lines = logLines(fileText(dir / "run/listing.lst"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Start:    9:05    7 Mar 2001   Pattern-1   Pattern-2   buzzer");
  EXPECT_EQ(lines.back().rfind("Finish:   9:06    7 Mar 2001", 0), 0u) << lines.back();
  for (const char* remark : {"Pattern-1", "Pattern-2", "buzzer"}) {
    const std::string coincidence = std::string("    7 Mar 2001   ") + remark;
    bool found = false;
    for (size_t i = 3; i + 1 < lines.size(); ++i) {
      found = found || lines[i].ends_with(coincidence);
    }
    EXPECT_TRUE(found) << remark << " has no coincidence:\n" << fileText(dir / "run/listing.lst");
  }
}

}  // namespace
}  // namespace kelvarin::testing
