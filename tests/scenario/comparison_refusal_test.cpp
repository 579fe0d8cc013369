// Patterns that cannot take part: one that carries too little signal (here
// silence, recorded through the menu), and one whose file has gone or lost
// its size since the menu was drawn. The comparison then never starts: no
// directory, no log entry, no recording, no key handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comparison_scenario.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using testing::at;

class RefusalTest : public testing::ComparisonScenario {
 protected:
  RefusalTest() {
    std::ofstream(directory() / "listing.lst", std::ios::binary) << "\r\nearlier entries";
  }
  // Everything a started comparison would have left, checked as absent.
  void expectNothingStarted() {
    for (const char* d : {"check1", "check2", "check3"}) EXPECT_FALSE(fs::exists(directory() / d));
    EXPECT_EQ(log(), "\r\nearlier entries");
    EXPECT_FALSE(card().transfer().running);
    EXPECT_FALSE(comparisonRunning()) << "the keyboard vector is the BIOS's";
  }
  // A marker in slot 3, where pattern 3 would go.
  void markSlotThree(uint64_t when) {
    check(when, [this] { state().bitAreas.patternBits[2].words.fill(0xA5A5); });
  }
  bool slotThreeUntouched() {
    for (uint16_t w : state().bitAreas.patternBits[2].words)
      if (w != 0xA5A5) return false;
    return true;
  }
  bool hasPatternTwo_ = false;
  uint8_t selectionBefore_ = 0;
};

TEST_F(RefusalTest, SilenceRecordedAsPatternTwoIsRefusedByName) {
  writePattern(1, testing::noise(1, PATTERN_SAMPLES));
  writePattern(3, testing::noise(3, PATTERN_SAMPLES));
  // RECORD Pattern-2 with nothing on the CD input, then to COMPARISON.
  keysApart(at(1), {"Down", "Right", "Enter"});
  markSlotThree(at(5.5));
  check(at(5.5), [this] {
    hasPatternTwo_ = fs::file_size(directory() / "pattern2.wav") == 18476;
    selectionBefore_ = state().comparisonSelection;
  });
  startComparison(at(5.6), {"Up", "Up", "Up",
                            "Up"});  // from RECORD Pattern-2, where the recording left the cursor
  check(at(7), [this] {
    // Over the preparing screen, whose title row stays: "Pattern-2" and
    // "Press any key" bright.
    testing::expectStoredScreen(machine().vga(), "refusal_too_little_signal");
    EXPECT_TRUE(slotThreeUntouched()) << "the patterns after the refused one are not read";
    expectNothingStarted();
  });
  keys(at(8), {"Space"});
  check(at(8.5), [this] {
    EXPECT_EQ(textAt(4, 29, 20), "M A I N      M E N U");
    EXPECT_TRUE(machine().biosKeyboard().empty()) << "the key was flushed by the menu";
  });
  run(at(9));
  EXPECT_TRUE(hasPatternTwo_);
  EXPECT_EQ(state().comparisonSelection, selectionBefore_) << "the selection stays as it was";
  EXPECT_EQ(state().comparisonSelection, 7);
  expectNothingStarted();
}

// The menu was drawn with all files present; pattern 2's file goes, or
// changes its size, before Enter. It is refused with its own reason and never
// built from what sample buffer A held; the redrawn menu shows it absent.
struct Damage {
  const char* name;
  void (*apply)(const fs::path&);
  friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
};

class VanishedPatternTest : public RefusalTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(VanishedPatternTest, IsRefusedAndTheMenuThenFindsItAbsent) {
  writePattern(1, testing::noise(1, PATTERN_SAMPLES));
  writePattern(2, testing::noise(2, PATTERN_SAMPLES));
  writePattern(3, testing::noise(3, PATTERN_SAMPLES));
  markSlotThree(at(0.9));
  check(at(0.9), [this] {
    EXPECT_EQ(textAt(17, 46, 3), "Yes");
    GetParam().apply(directory() / "pattern2.wav");
  });
  startComparison(at(1));
  check(at(2), [this] {
    testing::expectStoredScreen(machine().vga(), "refusal_file_unreadable");
    EXPECT_TRUE(slotThreeUntouched());
    expectNothingStarted();
  });
  keys(at(3), {"Space"});
  check(at(3.5), [this] {
    EXPECT_EQ(textAt(17, 30, 3), "Yes");
    EXPECT_EQ(textAt(17, 46, 3), "No ") << "the menu's own rule now finds it absent";
    EXPECT_EQ(textAt(17, 62, 3), "Yes");
  });
  run(at(4));
  expectNothingStarted();
}

INSTANTIATE_TEST_SUITE_P(
    Damage, VanishedPatternTest,
    ::testing::Values(Damage{"removed", [](const fs::path& p) { fs::remove(p); }},
                      Damage{"cut short", [](const fs::path& p) { fs::resize_file(p, 18000); }},
                      Damage{"grown", [](const fs::path& p) { fs::resize_file(p, 18477); }}),
    [](const ::testing::TestParamInfo<Damage>& info) {
      std::string name = info.param.name;
      std::erase(name, ' ');
      return name;
    });

}  // namespace
}  // namespace kelvarin
