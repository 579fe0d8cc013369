// The running program in a run directory that others can put things into:
// links that lead out of it, a user's file under the name an older version
// used for its temporary file, FIFOs and devices under pattern names, and
// names in capitals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <map>
#include <string>

#include "comparison_scenario.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using testing::at;
using testing::treeContents;
using testing::writeText;

constexpr uint8_t GREY = 0x07, BRIGHT = 0x0F;

// The program's run directory and, elsewhere, a directory of the user's.
class SharedDirectoryTest : public testing::ComparisonScenario {
 protected:
  SharedDirectoryTest() {
    writeText(outside() / "victim.txt", "the user's own");
    writeText(outside() / "log.txt", "the user's log");
    setInput(platform::CardInput::Cd, testing::noise(9, 60 * SAMPLE_RATE));
  }
  fs::path outside() const { return outside_.path(); }
  // A link in the run directory to `target` in the user's directory.
  void linkOut(const std::string& name, const std::string& target) const {
    fs::create_symlink(fs::relative(outside() / target, directory()), directory() / name);
  }
  static constexpr uint64_t ENTER = at(1.5);
  static constexpr uint64_t RECORDED = ENTER + at(3.2);  // the bar, and the recording behind it

 private:
  testing::ScratchDirectory outside_;
};

TEST_F(SharedDirectoryTest, ARecordingTouchesNeitherAUsersFileNorWhatALinkPointsTo) {
  // The names an older version wrote its patterns into first: one a link out,
  // one a file of the user's. And a pattern's own name as a link out.
  linkOut("pattern1.tmp", "victim.txt");
  writeText(directory() / "pattern2.tmp", "the user's own temporary file");
  linkOut("pattern3.wav", "victim.txt");
  const auto outsideBefore = treeContents(outside());

  keysApart(at(1), {"Down"});  // RECORD Pattern-1
  keys(ENTER, {"Enter"});
  const uint64_t secondEnter = RECORDED + at(1);
  keys(secondEnter - at(0.5), {"Right"});  // RECORD Pattern-2
  keys(secondEnter, {"Enter"});
  const uint64_t thirdEnter = secondEnter + at(4.2);
  keys(thirdEnter - at(0.5), {"Right"});  // RECORD Pattern-3
  keys(thirdEnter, {"Enter"});
  check(thirdEnter + at(3.7),
        [this] { EXPECT_EQ(textAt(22, 29, 24), "Pattern file not written"); });
  run(thirdEnter + at(6.5));

  EXPECT_EQ(fs::file_size(directory() / "pattern1.wav"), 18476u);
  EXPECT_EQ(fs::file_size(directory() / "pattern2.wav"), 18476u);
  EXPECT_TRUE(fs::is_symlink(directory() / "pattern1.tmp"));
  EXPECT_EQ(testing::readText(directory() / "pattern2.tmp"), "the user's own temporary file");
  EXPECT_TRUE(fs::is_symlink(directory() / "pattern3.wav")) << "not replaced by a file either";
  EXPECT_EQ(treeContents(outside()), outsideBefore);
  EXPECT_EQ(state().patternPresence, 3) << "pattern 3 is not there for the program";
}

TEST_F(SharedDirectoryTest, AComparisonWritesNoLogAndNoCheckFileThroughALinkOut) {
  writePattern(1, testing::noise(1, PATTERN_SAMPLES));
  writePattern(2, testing::noise(2, PATTERN_SAMPLES));
  linkOut("listing.lst", "log.txt");
  fs::create_directory_symlink(fs::relative(outside(), directory()), directory() / "check1");
  const auto outsideBefore = treeContents(outside());

  startComparison(at(1));
  std::vector<uint8_t> thresholdToZero;
  for (int i = 0; i < 27; ++i) thresholdToZero.insert(thresholdToZero.end(), {0x51, 0xD1});
  codes(at(1.5), thresholdToZero);
  keys(at(1.7), {"C"});
  check(at(5), [this] {
    EXPECT_EQ(textAt(8, 18, 43), "Detection log listing.lst cannot be written");
    EXPECT_EQ(state().coincidenceCounts[0], 1) << "counted all the same";
  });
  keys(at(5.5), {"Esc"});
  run(at(6));

  EXPECT_EQ(treeContents(outside()), outsideBefore);
  EXPECT_TRUE(fs::is_symlink(directory() / "listing.lst"));
  EXPECT_TRUE(fs::is_symlink(directory() / "check1"));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory() / "check2"), {}), 1)
      << "pattern 2's check file, in a directory of the run";
}

TEST_F(SharedDirectoryTest, AFifoOrADeviceAsAPatternIsAbsentAndNothingWaitsOnIt) {
  ASSERT_EQ(::mkfifo((directory() / "pattern1.wav").c_str(), 0666), 0);
  const bool device =
      ::mknod((directory() / "pattern2.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  writePattern(3, testing::noise(3, PATTERN_SAMPLES));
  keysApart(at(1), {"Down"});  // RECORD Pattern-1: the menu still answers
  keys(ENTER, {"Enter"});
  check(at(0.9), [this] {
    EXPECT_EQ(state().patternPresence, 4);
    EXPECT_TRUE(cellsHave(13, 25, 25, GREY)) << "PLAY Pattern-1 and Pattern-2 grey";
    EXPECT_TRUE(cellsHave(13, 57, 9, BRIGHT));
  });
  check(RECORDED + at(0.5),
        [this] { EXPECT_EQ(textAt(22, 29, 24), "Pattern file not written") << "nor replaced"; });
  run(RECORDED + at(3));
  EXPECT_TRUE(fs::is_fifo(directory() / "pattern1.wav"));
  EXPECT_TRUE(!device || fs::is_character_file(directory() / "pattern2.wav"));
  EXPECT_EQ(state().menuCursor, 1);
}

TEST_F(SharedDirectoryTest, APatternFileNamedInCapitalsIsFoundAndReplaced) {
  const std::vector<uint8_t> samples = testing::noise(2, PATTERN_SAMPLES);
  std::string file(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end());
  file.append(samples.begin(), samples.end());
  writeText(directory() / "PATTERN2.WAV", file);
  keysApart(at(1), {"Down", "Right"});  // RECORD Pattern-2
  check(at(0.9), [this] {
    EXPECT_EQ(state().patternPresence, 2);
    EXPECT_TRUE(cellsHave(13, 41, 9, BRIGHT)) << "PLAY Pattern-2 bright";
  });
  keys(ENTER, {"Enter"});
  run(RECORDED + at(1));
  const auto contents = treeContents(directory());
  ASSERT_EQ(contents.size(), 1u) << "replaced, not joined by pattern2.wav";
  EXPECT_EQ(contents.begin()->first, "PATTERN2.WAV");
  EXPECT_EQ(contents.begin()->second.size(), 18476u);
  EXPECT_NE(contents.begin()->second, file);
}

}  // namespace
}  // namespace kelvarin
