// The detection log and the check files over whole comparisons: listing.lst
// byte for byte across two comparisons, the check files of one minute, and
// an Esc that comes right as a coincidence block completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comparison_scenario.hpp"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using testing::at;

const std::vector<uint8_t> THRESHOLD_TO_ZERO = [] {
  std::vector<uint8_t> v;
  for (int i = 0; i < 27; ++i) v.insert(v.end(), {0x51, 0xD1});
  return v;
}();

class ComparisonLogTest : public testing::ComparisonScenario {
 protected:
  explicit ComparisonLogTest(testing::MachineSetup setup = {})
      : ComparisonScenario(std::move(setup)) {
    setInput(platform::CardInput::Cd, testing::noise(9, 60 * SAMPLE_RATE));
    writePattern(1, testing::noise(1, PATTERN_SAMPLES));
    writePattern(3, testing::noise(3, PATTERN_SAMPLES));
  }
  // At every wait: a check file is there whole or not at all, and no
  // temporary file is left over.
  void watchCheckFiles() {
    watcher().onWait([this] {
      for (const char* d : {"check1", "check2", "check3"}) {
        if (!fs::exists(directory() / d)) continue;
        for (const auto& f : fs::directory_iterator(directory() / d)) {
          EXPECT_EQ(f.path().extension(), ".wav") << f.path();
          EXPECT_EQ(fs::file_size(f.path()), 18476u) << f.path();
          ++checkFilesSeen_;
        }
      }
    });
  }
  std::string checkFile(const char* d, const char* name) {
    return testing::fileText(directory() / d / name);
  }
  static std::string wavOf(const std::vector<uint8_t>& raw) {
    return std::string(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end()) +
           std::string(raw.begin(), raw.end());
  }
  int checkFilesSeen_ = 0;
};

class TwoComparisonsTest : public ComparisonLogTest {
 protected:
  TwoComparisonsTest() : ComparisonLogTest(testing::MachineSetup{"2001-03-07 09:05:50"}) {}
};

TEST_F(TwoComparisonsTest, ListingGrowsByteForByteWithRemarksCoincidencesAndAnEmptyLineBetween) {
  // Pattern 3's remark deleted in the remark editor (REMARK 3, nine
  // Backspaces, Enter), then from REMARK 3 to COMPARISON.
  keysApart(at(1), {"Down", "Right", "Right", "Down", "Down", "Enter"});
  keysApart(at(1.8), {"Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace",
                      "Backspace", "Backspace", "Backspace"});
  keys(at(2.8), {"Enter"});
  startComparison(at(3), {"Down", "Right"});  // Enter at 3.2 s, 09:05:53
  codes(at(3.5), THRESHOLD_TO_ZERO);          // every value is a coincidence
  check(at(4), [this] {
    EXPECT_FALSE(fs::exists(directory() / "listing.lst.tmp"));
    EXPECT_EQ(log(), "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1")
        << "a new log begins with an empty line";
  });
  keys(at(13), {"Esc"});  // after the blocks of 09:05:56, 09:05:59 and 09:06:02
  keys(at(14), {"Enter"});
  keys(at(14.5), {"Esc"});
  run(at(15));

  ASSERT_EQ(watcher().blocks().size(), 3u);
  const std::string line1 = "\r\n          9:0X    7 Mar 2001   Pattern-1";
  const std::string line3 = "\r\n          9:0X    7 Mar 2001";
  std::string expected = "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1";
  for (const char* minute : {"5", "5", "6"}) {
    for (std::string line : {line1, line3}) {
      line[15] = *minute;
      expected += line;
    }
  }
  expected += "\r\nFinish:   9:06    7 Mar 2001";
  expected += "\r\n\r\nStart:    9:06    7 Mar 2001   Pattern-1";
  expected += "\r\nFinish:   9:06    7 Mar 2001";
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(state().coincidenceCounts[0], 0) << "the second comparison started from 0";
}

TEST_F(ComparisonLogTest, CheckFilesOfOneMinuteShareTheirNameAndAreNeverSeenHalfWritten) {
  watchCheckFiles();
  startComparison(at(1));
  codes(at(1.5), THRESHOLD_TO_ZERO);
  keys(at(1.7), {"C"});
  std::vector<std::string> afterBlock;
  check(at(4.5), [&] { afterBlock.push_back(checkFile("check1", "03070905.wav")); });
  check(at(7.5), [&] { afterBlock.push_back(checkFile("check1", "03070905.wav")); });
  keys(at(8), {"Esc"});
  run(at(8.5));

  const auto& blocks = watcher().blocks();
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(afterBlock.size(), 2u);
  EXPECT_EQ(afterBlock[0], wavOf(blocks[0].raw));
  EXPECT_EQ(afterBlock[1], wavOf(blocks[1].raw)) << "the second replaces the first";
  EXPECT_NE(blocks[0].raw, blocks[1].raw);
  EXPECT_EQ(checkFile("check3", "03070905.wav"), wavOf(blocks[1].raw))
      << "the same block for pattern 3, in its own directory";
  EXPECT_TRUE(fs::is_empty(directory() / "check2"));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory() / "check1"), {}), 1);
  EXPECT_GT(checkFilesSeen_, 0);
}

// Esc pressed and released just as a coincidence block completes. Keys and
// blocks are served only where the program waits, so either the block is
// processed whole first (the release comes a moment after it), or the stop
// comes first and the block is not processed at all; never half an entry.
struct EscTiming {
  const char* name;
  std::vector<uint8_t> codes;
  size_t blocksProcessed;
  friend void PrintTo(const EscTiming& t, std::ostream* os) { *os << t.name; }
};

class EscAtABlockTest : public ComparisonLogTest,
                        public ::testing::WithParamInterface<EscTiming> {};

TEST_P(EscAtABlockTest, LeavesWholeEntriesAndAWholeCheckFile) {
  watchCheckFiles();
  startComparison(at(1));
  codes(at(1.5), THRESHOLD_TO_ZERO);
  keys(at(1.7), {"C"});
  bool pushed = false;
  watcher().onWait([&, this] {
    // The second block is due now: the card raises its line as soon as it
    // has caught up, and the keyboard gets the Esc codes at the same moment.
    machine().catchUp();
    if (!pushed && state().blockToggle == 1 && card().interruptPending()) {
      pushed = true;
      machine().pushScanCodes(GetParam().codes);
    }
  });
  run(at(9));
  ASSERT_TRUE(pushed);
  EXPECT_FALSE(comparisonRunning());

  const auto& blocks = watcher().blocks();
  ASSERT_EQ(blocks.size(), GetParam().blocksProcessed);
  std::string expected = "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1   Pattern-3";
  for (size_t n = 0; n < blocks.size(); ++n)
    expected +=
        "\r\n          9:05    7 Mar 2001   Pattern-1"
        "\r\n          9:05    7 Mar 2001   Pattern-3";
  expected += "\r\nFinish:   9:05    7 Mar 2001";
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(checkFile("check1", "03070905.wav"), wavOf(blocks.back().raw));
  EXPECT_EQ(checkFile("check3", "03070905.wav"), wavOf(blocks.back().raw));
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Timing, EscAtABlockTest,
    ::testing::Values(EscTiming{"PressWithTheBlockReleaseAfter", {0x01, 0x81}, 2},
                      EscTiming{"ReleaseWithTheBlock", {0x81}, 1}),
    [](const ::testing::TestParamInfo<EscTiming>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvarin
