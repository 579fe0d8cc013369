// The main menu on the running program: its drawing, presence of the pattern
// files, the key loop, the Yes/No toggles and EXIT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program_scenario.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

using testing::at;

constexpr uint8_t GREY = 0x07, BRIGHT = 0x0F;
// Highlighting XORs the cell's attribute with this: grey 0x07 becomes 0x70 and bright 0x0F becomes
// 0x78, so the text colour still differs under the cursor.
constexpr uint8_t HIGHLIGHT = 0x77;
constexpr uint64_t MENU_SHOWN = at(0.5);  // the start-up key comes at 0.2 s

class MenuTest : public testing::ProgramScenario {
 protected:
  MenuTest() {
    installCard({});
    keys(at(0.2), {"Space"});
  }
  // The fill is plain 0x80 bytes with no WAV header, so a file made here can count as present by
  // its size alone.
  void writePatternFileOfSize(const std::string& name, size_t size) {
    std::ofstream out(directory() / name, std::ios::binary);
    out << std::string(size, '\x80');
  }
  // The item under the cursor is highlighted, and only there.
  void expectHighlightOn(uint16_t item) {
    EXPECT_EQ(state().menuCursor, item);
    const MenuItemCells cells = MENU_ITEM_TABLE[item];
    // The mask keeps the background bits only, so an item passes whether its text is grey (0x70)
    // or bright (0x78).
    EXPECT_EQ(attribute(cells.row, cells.column) & 0x70, 0x70) << "item " << item;
    for (uint16_t other = 0; other < 16; ++other) {
      if (other == item) continue;
      const MenuItemCells o = MENU_ITEM_TABLE[other];
      EXPECT_NE(attribute(o.row, o.column) & 0x70, 0x70) << "item " << other;
    }
  }
};

TEST_F(MenuTest, DrawnWithoutPatternFiles) {
  check(MENU_SHOWN, [this] {
    // All names and remarks grey, every COMPARISON cell "No", SIGNAL SOURCE
    // highlighted.
    testing::expectStoredScreen(machine().vga(), "menu_without_patterns");
    EXPECT_EQ(state().patternPresence, 0);
    EXPECT_EQ(state().comparisonSelection, 0) << "the initial 7 pruned";
    EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{25, 0}));
  });
  run(at(1));
}

TEST_F(MenuTest, PresenceNeedsExactlyTheSizeOfAPatternFile) {
  // One exact size between two near misses, a byte short and a byte long. Only bit 0 may be set in
  // patternPresence, hence the value 1 below.
  writePatternFileOfSize("pattern1.wav", 18476);
  writePatternFileOfSize("pattern2.wav", 18475);
  writePatternFileOfSize("pattern3.wav", 18477);
  check(MENU_SHOWN, [this] {
    EXPECT_EQ(state().patternPresence, 1);
    // Pattern 1's names and its whole remark cell bright, its "Yes"; the
    // others grey with "No".
    testing::expectStoredScreen(machine().vga(), "menu_with_pattern_1");
    EXPECT_EQ(machine().files().openHandleCount(), 0);
  });
  run(at(1));
}

TEST_F(MenuTest, EnterOnComparisonWithNothingSelectedDoesNothing) {
  keysApart(at(1), {"Up", "Up", "Up"});  // EXIT, TEST PERFORMANCE, COMPARISON
  std::vector<uint8_t> before;
  // Capturing by reference works because the checks execute inside run(), while `before` is still
  // alive; the first check must fill it before the second compares.
  check(at(2), [&] {
    expectHighlightOn(10);
    before = screen();
  });
  keys(at(2), {"Enter"});
  check(at(3), [&] { EXPECT_EQ(screen(), before); });
  keys(at(3), {"Right"});
  check(at(3.5), [&] { expectHighlightOn(11); });  // the key loop goes on
  // An empty result means the program was still running at the time limit; after EXIT, run() gives
  // 1 instead.
  EXPECT_EQ(run(at(4)), std::nullopt);
}

TEST_F(MenuTest, KeysMoveTheHighlightThroughTheTable) {
  writePatternFileOfSize("pattern1.wav", 18476);
  writePatternFileOfSize("pattern3.wav", 18476);
  struct Step {
    const char* key;
    uint16_t expected;
  };
  // Each step starts from the item the previous one reached. Pattern 2 has no file, so Right from
  // 4 skips 5 and lands on 6, and a second Right wraps back to 4. Up from 0 wraps to 15, and Esc
  // jumps to 15 from anywhere tried here but does not leave the program.
  const Step steps[] = {{"Down", 1},  {"Down", 4},  {"Right", 6},  {"Right", 4}, {"Left", 6},
                        {"Down", 9},  {"Down", 13}, {"Right", 10}, {"Up", 7},    {"Up", 4},
                        {"Up", 1},    {"Up", 0},    {"Up", 15},    {"Esc", 15},  {"Down", 0},
                        {"Right", 0}, {"Esc", 15},  {"Left", 15},  {"Up", 14},   {"Left", 14}};
  uint64_t t = at(1);
  for (const Step& s : steps) {
    keys(t, {s.key});
    // The check falls halfway between two keys, so it sees the effect of this one alone. The step
    // is copied because the lambda outlives the loop iteration.
    check(t + at(0.05), [this, s] {
      SCOPED_TRACE(s.key);
      expectHighlightOn(s.expected);
    });
    t += at(0.1);
  }
  EXPECT_EQ(run(t), std::nullopt);
}

TEST_F(MenuTest, SecondArrowTypedAheadIsDiscarded) {
  // If both keys counted, the cursor would pass RECORD 1 and stop further down; item 1 shows that
  // one was taken.
  typeAhead(at(1), {"Down", "Down"});
  check(at(1.5), [this] { expectHighlightOn(1); });
  run(at(2));
}

TEST_F(MenuTest, ToggleOfAnAbsentPatternKeepsNo) {
  writePatternFileOfSize("pattern2.wav", 18476);
  // From SIGNAL SOURCE: Down to RECORD 1, Down to REMARK 1 (PLAY 1 absent),
  // Down to Yes/No 1, Right to Yes/No 2.
  keysApart(at(1), {"Down", "Down", "Down"});
  keys(at(1.5), {"Enter"});
  check(at(2), [this] {
    expectHighlightOn(11);
    EXPECT_EQ(textAt(17, 30, 3), "No ");
    EXPECT_EQ(state().comparisonSelection, 2) << "bit 0 set by the toggle, cleared by the redraw";
  });
  // Pattern 2 is present, so its bit really flips: selection 2 becomes 0 here, and the Enter at
  // 3.2 s turns it back to "Yes".
  keys(at(2.2), {"Right"});
  keys(at(2.4), {"Enter"});
  check(at(3), [this] {
    expectHighlightOn(12);
    EXPECT_EQ(textAt(17, 46, 3), "No ");
    EXPECT_TRUE(cellsHave(17, 46, 3, GREY ^ HIGHLIGHT));
    EXPECT_EQ(state().comparisonSelection, 0);
  });
  keys(at(3.2), {"Enter"});
  check(at(4), [this] {
    EXPECT_EQ(textAt(17, 46, 3), "Yes");
    EXPECT_TRUE(cellsHave(17, 46, 3, BRIGHT ^ HIGHLIGHT));
  });
  run(at(4.5));
}

TEST_F(MenuTest, ExitRestoresTheMixerAndVectorAndLeavesTheMenuOnTheScreen) {
  platform::PortRecorder recorder;
  std::array<uint8_t, MIXER_SNAPSHOT_SIZE> powerOn{};
  // Read before run(), so these are the card's own levels, untouched by the program. Registers
  // 0x04 to 0x46 make 67 entries, stored from index 0.
  for (uint8_t r = 0x04; r <= 0x46; ++r) powerOn[r - 0x04] = mixerRegister(r);
  std::array<uint8_t, MIXER_SNAPSHOT_SIZE> levelsAtStart{};
  platform::FarPointer vectorAtStart{};
  // Taken before the start-up key at 0.2 s, when the program has already saved the mixer and the
  // vector.
  check(at(0.1), [&] {
    levelsAtStart = state().mixerSnapshot;
    vectorAtStart = state().savedIrqVector;
  });
  keys(at(1), {"Esc"});
  keys(at(1.5), {"Esc"});
  std::vector<uint8_t> menu;
  check(at(1.9), [&] {
    expectHighlightOn(15);
    menu = screen();
    // Attached only now, so that mixer traffic from start-up is not counted among the writes of
    // the exit.
    machine().ports().attachRecorder(&recorder);
  });
  keys(at(2), {"Enter"});
  EXPECT_EQ(run(at(10)), 1);
  // The recorder is a local while the machine belongs to the fixture, so it is detached before it
  // goes out of scope.
  machine().ports().attachRecorder(nullptr);

  EXPECT_EQ(screen(), menu) << "the screen is not cleared";
  // The traffic of the exit: the 67 registers written back in order.
  std::vector<std::pair<uint8_t, uint8_t>> mixerWrites;
  // Port 0x224 selects a register and 0x225 carries its value, so each data write is paired with
  // the latest index; data before any index is ignored.
  std::optional<uint8_t> index;
  for (const platform::PortAccess& a : recorder.accesses()) {
    if (a.kind != platform::PortAccess::Kind::Out) continue;
    if (a.port == 0x224) index = a.value;
    if (a.port == 0x225 && index) mixerWrites.emplace_back(*index, a.value);
  }
  // Must be fatal: the loop below uses the write's position as an index into the 67-entry
  // snapshot.
  ASSERT_EQ(mixerWrites.size(), MIXER_SNAPSHOT_SIZE);
  for (size_t i = 0; i < mixerWrites.size(); ++i) {
    EXPECT_EQ(mixerWrites[i].first, 0x04 + i);
    EXPECT_EQ(mixerWrites[i].second, levelsAtStart[i]) << "register " << 0x04 + i;
  }
  EXPECT_EQ(levelsAtStart, powerOn) << "the snapshot is what the card had";
  for (uint8_t r = 0x04; r <= 0x46; ++r)
    EXPECT_EQ(mixerRegister(r), powerOn[r - 0x04]) << "register " << int(r);
  EXPECT_EQ(machine().vector(state().cardConfig.irqVector), vectorAtStart);
  EXPECT_EQ(machine().cpu().interruptFlag(), true);
}

}  // namespace
}  // namespace kelvarin
