// A short live comparison in a real terminal: the executable runs in a tmux
// pane with the real clock and a WAV file on the CD input, the comparison is
// started from the menu, a value appears in the pattern's strip, the pattern's
// recurrence in the recording is counted and logged, and Esc returns to the
// menu.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/sound_files.hpp"
#include "support/tmux_pane.hpp"

namespace kelvarin::testing {
namespace {

constexpr uint32_t RATE_HZ = 6144;
constexpr uint32_t PATTERN_SAMPLES = 18432;

// The characters of a pane line, one string per terminal cell.
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cells.push_back(line.substr(i, length));
    i += length;
  }
  return cells;
}

class ComparisonInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  }
  ScratchDirectory scratch_;
};

TEST_F(ComparisonInTmux, AValueAppearsInTheStripAndEscReturnsToTheMenu) {
  const std::vector<uint8_t> cd = noise(12 * RATE_HZ, 7);
  writeCardWav(scratch_.path() / "cd.wav", cd);
  // Pattern 1 is a stretch of the CD, which plays on repeat: every 12 s it
  // comes again, and two blocks of 3 s always hold all of it.
  std::vector<uint8_t> pattern(cd.begin() + 4 * RATE_HZ,
                               cd.begin() + 4 * RATE_HZ + PATTERN_SAMPLES);
  writeCardWav(scratch_.path() / "pattern1.wav", pattern);

  // The real clock runs the comparison: three seconds a block, and a loaded
  // machine may take longer.
  TmuxPane pane({.directory = scratch_.path(),
                 .arguments = {"--frontend", "terminal", "--cd", "cd.wav"},
                 .patience = std::chrono::seconds(60)});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("Kelvarin")) << pane.screen();
  pane.type("Space");  // ends the start-up's voice clip
  ASSERT_TRUE(pane.shows("M A I N      M E N U")) << pane.screen();
  for (const char* key : {"Up", "Up", "Up", "Enter"}) pane.type(key);  // COMPARISON
  ASSERT_TRUE(pane.shows("Sampling rate: 6144 Hz")) << pane.screen();
  EXPECT_TRUE(pane.shows("Return: <Esc>"));

  // The first block ends 3 seconds after the start; its value stands in
  // columns 75..76 of pattern 1's strip, row 14.
  const bool valueShown = pane.eventually([&] {
    const auto lines = pane.lines();
    if (lines.size() <= 14) return false;
    const auto cells = cellsOf(lines[14]);
    return cells.size() > 76 && cells[76] >= "0" && cells[76] <= "9";
  });
  EXPECT_TRUE(valueShown) << pane.screen();
  EXPECT_TRUE(pane.shows("Coincidences:─  1")) << pane.screen();

  pane.type("Escape");
  EXPECT_TRUE(pane.shows("M A I N      M E N U")) << pane.screen();
  EXPECT_EQ(pane.screen().find("Return: <Esc>"), std::string::npos) << pane.screen();

  pane.type("C-]");  // quits the machine
  ASSERT_TRUE(pane.ended());
  std::ifstream log(scratch_.path() / "listing.lst", std::ios::binary);
  const std::string entries{std::istreambuf_iterator<char>(log), {}};
  EXPECT_EQ(entries.rfind("\r\n\r\nStart:   ", 0), 0u) << entries;
  EXPECT_NE(entries.find("\r\n         "), std::string::npos) << "a coincidence line\n" << entries;
  EXPECT_NE(entries.find("\r\nFinish:  "), std::string::npos) << entries;
}

}  // namespace
}  // namespace kelvarin::testing
