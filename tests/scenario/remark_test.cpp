// The remark editor, in place in the highlighted REMARK cell.
#include <gtest/gtest.h>

#include "program_scenario.hpp"

namespace kelvarin {
namespace {

using testing::at;

// Black on grey: the grey 0x07 with the highlight bits flipped, 0x07 ^ 0x77 = 0x70.
constexpr uint8_t HIGHLIGHTED_GREY = 0x70;

class RemarkTest : public testing::ProgramScenario {
 protected:
  RemarkTest() {
    installCard({});
    keys(at(0.2), {"Space"});
    // SIGNAL SOURCE → RECORD 2 → REMARK 2 (no pattern files), then Enter.
    keysApart(at(1), {"Down", "Right", "Down", "Enter"});
  }
  // `pattern` counts from 0, so remark(1) is the text of Pattern-2. The length decides where the
  // text ends; characters behind it are not part of the remark.
  std::string remark(int pattern) const {
    const CountedText& r = state().patternRemarks[pattern];
    return std::string(r.characters.data(), r.length);
  }
  static constexpr uint64_t EDITING = at(1.5);
};

TEST_F(RemarkTest, TypingGoesBehindTheRemarkUpToFifteenCharacters) {
  type(EDITING, "ab");
  check(EDITING + at(0.1), [this] {
    EXPECT_EQ(remark(1), "Pattern-2ab");
    EXPECT_EQ(textAt(15, 41, 15), "Pattern-2ab    ");
    EXPECT_TRUE(cellsHave(15, 41, 15, HIGHLIGHTED_GREY)) << "typed in the highlight colours";
    // The cursor stands behind the last character: column 41, where the cell starts, plus 11
    // characters gives 52.
    EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{15, 52}));
  });
  type(EDITING + at(0.2), "cdefgh");  // 17 characters offered, 15 taken
  check(EDITING + at(0.4), [this] {
    EXPECT_EQ(remark(1), "Pattern-2abcdef");
    // Nine characters of "Pattern-2", then "ab" and "cdef" fill the 15; "g" and "h" are dropped.
    // The sixteenth cell read is the frame at column 56, which the typing must not overwrite.
    EXPECT_EQ(textAt(15, 41, 16), "Pattern-2abcdef" + std::string(1, static_cast<char>(0xB3)));
  });
  keys(EDITING + at(0.5), {"Backspace"});
  type(EDITING + at(0.6), "Z");
  check(EDITING + at(0.7), [this] { EXPECT_EQ(remark(1), "Pattern-2abcdeZ"); });
  keys(EDITING + at(0.8), {"Enter"});
  keys(EDITING + at(1.0), {"Right"});
  check(EDITING + at(1.2), [this] {
    EXPECT_EQ(state().menuCursor, 9) << "back in the key loop, not redrawn";
    EXPECT_EQ(textAt(15, 41, 15), "Pattern-2abcdeZ");
    EXPECT_EQ(remark(0), "Pattern-1");
    EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{25, 0}));
  });
  run(EDITING + at(1.5));
}

TEST_F(RemarkTest, DeletingEverythingLeavesAnEmptyRemarkAndBackspaceThenDoesNothing) {
  // Eleven presses for the nine characters of "Pattern-2", so the last two meet an empty remark.
  keysApart(EDITING, {"Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace",
                      "Backspace", "Backspace", "Backspace", "Backspace", "Backspace"});
  check(EDITING + at(1.2), [this] {
    EXPECT_EQ(remark(1), "");
    // Reading from column 40 takes in the frame on both sides, so a Backspace that went too far
    // left would show.
    EXPECT_EQ(textAt(15, 40, 17), std::string(1, static_cast<char>(0xB3)) + std::string(15, ' ') +
                                      std::string(1, static_cast<char>(0xB3)));
    EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{15, 41}));
  });
  keys(EDITING + at(1.3), {"Enter"});
  // An Up then goes back to RECORD 2; a redraw shows the empty cell.
  keys(EDITING + at(1.5), {"Up"});
  check(EDITING + at(1.7), [this] { EXPECT_EQ(state().menuCursor, 2); });
  run(EDITING + at(2));
}

TEST_F(RemarkTest, OnlyTheMainEnterEndsTheEditing) {
  // Esc, Tab, an arrow and a function key are ignored, and so is Ctrl+M: a
  // carriage return with the scan code of M.
  keysApart(EDITING, {"Esc", "Tab", "Left", "F1"});
  check(EDITING + at(0.45), [this] {
    // Ctrl has to be down around the M to give a carriage return, so its make codes go first and
    // its break codes last.
    std::vector<uint8_t> codes = platform::makeCodes(platform::keys::LEFT_CTRL);
    for (uint8_t c : platform::strokeCodes(*platform::keyStrokeFor('m'))) codes.push_back(c);
    for (uint8_t c : platform::breakCodes(platform::keys::LEFT_CTRL)) codes.push_back(c);
    machine().pushScanCodes(codes);
  });
  type(EDITING + at(0.5), "x");
  check(EDITING + at(0.7), [this] {
    // The x arriving in the remark shows that none of the keys before it closed the editor.
    EXPECT_EQ(remark(1), "Pattern-2x");
    EXPECT_EQ(state().menuCursor, 8);
  });
  keys(EDITING + at(0.8), {"Enter"});
  // The same key was ignored during the editing; now it moves the cursor to item 15.
  keys(EDITING + at(1.0), {"Esc"});
  check(EDITING + at(1.2), [this] { EXPECT_EQ(state().menuCursor, 15) << "menu keys act again"; });
  run(EDITING + at(1.5));
}

}  // namespace
}  // namespace kelvarin
