/*
 * Exercises the text output routines against the machine's video memory, checking characters,
 * attributes and the cursor separately. Printing moves the cursor and leaves attributes alone,
 * while painting changes attributes and leaves characters alone. Strings given to printText end at
 * a '$', which is not printed.
 */
#include "core/text_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/services.hpp"
#include "support/program_fixture.hpp"

namespace kelvarin {
namespace {

class TextScreenTest : public testing::ProgramFixture {
 protected:
};

TEST_F(TextScreenTest, NumbersAreRightAlignedWithBlanksAndNeverCut) {
  struct Case {
    uint16_t value;
    uint8_t width;
    bool hex;
    const char* expected;
  };
  // The width is a minimum: 5 in width 2 gets one blank, while 123 in width 1 keeps all its
  // digits. Hexadecimal values get no prefix, so 0x280 in width 5 is two blanks and "280".
  const Case cases[] = {
      {5, 2, false, " 5"}, {123, 1, false, "123"},  {0, 1, false, "0"}, {65535, 3, false, "65535"},
      {7, 0, false, "7"},  {0x220, 3, true, "220"}, {1, 1, true, "1"},  {0x280, 5, true, "  280"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Setting the mode clears the screen and homes the cursor, so the column after printing equals
    // the length of the printed text.
    platform::biosSetVideoMode(3);
    c.hex ? printHex(c.value, c.width) : printNumber(c.value, c.width);
    EXPECT_EQ(screenRow(0).substr(0, machine().vga().cursor().column), c.expected);
  }
}

TEST_F(TextScreenTest, FormatNumberZeroFillsAndReturnsTheEnd) {
  struct Case {
    uint16_t value;
    uint8_t width;
    const char* expected;
  };
  for (const Case& c :
       {Case{7, 2, "07"}, Case{1998, 4, "1998"}, Case{0, 2, "00"}, Case{123, 2, "123"}}) {
    // The filler shows where writing stopped. The longest case has four digits, so the returned
    // end still points at a '#' inside the array.
    char text[8] = "#######";
    char* end = formatNumber(c.value, c.width, text);
    EXPECT_EQ(std::string(text, end), c.expected);
    EXPECT_EQ(*end, '#') << "no terminator is written";
  }
}

TEST_F(TextScreenTest, PaintCellsChangesOnlyAttributesAndRunsOnAcrossRows) {
  printText("x$");
  paintCells(0, 0, 0, 0x4F);
  EXPECT_EQ(machine().vga().attribute(0, 0), 0x07) << "a count of 0 does nothing";
  // Row 3 has just columns 78 and 79 left, so the other two cells fall on columns 0 and 1 of row
  // 4.
  paintCells(3, 78, 4, 0x0F);
  EXPECT_EQ(machine().vga().attribute(3, 77), 0x07);
  for (auto [r, c] : {std::pair{3, 78}, {3, 79}, {4, 0}, {4, 1}})
    EXPECT_EQ(machine().vga().attribute(r, c), 0x0F);
  EXPECT_EQ(machine().vga().attribute(4, 2), 0x07);
  EXPECT_EQ(machine().vga().character(0, 0), 'x');
}

TEST_F(TextScreenTest, HighlightTwiceLeavesTheScreenUnchanged) {
  state().menuCursor = MenuItem::TestPerformance;
  paintCells(19, 13, 5, 0x0F);
  // A copy is needed, as the memory itself changes with the first toggle.
  const std::vector<uint8_t> before(machine().vga().textMemory().begin(),
                                    machine().vga().textMemory().end());
  toggleHighlight();
  // Both checked values are the old attribute XOR 0x77: 0x0F becomes 0x78 and 0x07 becomes 0x70.
  // Applying that again restores the original, so the bar can be removed without remembering what
  // was under it.
  EXPECT_EQ(machine().vga().attribute(19, 13), 0x78);
  EXPECT_EQ(machine().vga().attribute(19, 20), 0x70);
  // The bar covers columns 13 to 30, and 13 + 18 = 31 is the first cell beyond it.
  EXPECT_EQ(machine().vga().attribute(19, 31), 0x07) << "18 cells wide";
  toggleHighlight();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), machine().vga().textMemory().begin()));
}

TEST_F(TextScreenTest, ClearScreenLeavesGreyBlanksAndTheCursorHome) {
  printText("some text$");
  // Coloured cells make sure that clearing resets attributes and not just characters.
  paintCells(10, 10, 30, 0x8F);
  setCursor(12, 40);
  clearScreen();
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(screenRow(r), std::string(80, ' '));
    for (int c = 0; c < 80; ++c) ASSERT_EQ(machine().vga().attribute(r, c), 0x07);
  }
  EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{0, 0}));
}

TEST_F(TextScreenTest, LineEndsMoveToTheNextRowAndKeepAttributes) {
  paintCells(1, 0, 3, 0x0E);
  setCursor(0, 5);
  // The text starts at column 5, but the line break returns to column 0, so "cd" lands on the
  // cells painted before.
  printText("ab\r\ncd$");
  EXPECT_EQ(screenRow(0).substr(5, 2), "ab");
  EXPECT_EQ(screenRow(1).substr(0, 2), "cd");
  EXPECT_EQ(machine().vga().attribute(1, 0), 0x0E);
  EXPECT_EQ(machine().vga().attribute(1, 1), 0x0E);
  EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{1, 2}));
}

TEST_F(TextScreenTest, CountedTextPrintsItsLengthOnly) {
  printCounted(3, "abcdef");
  printCounted(0, "zzz");
  // The blank in the fourth cell shows that neither the 'd' beyond the count nor anything of the
  // zero-length text was printed.
  EXPECT_EQ(screenRow(0).substr(0, 4), "abc ");
}

TEST_F(TextScreenTest, ParkedCursorIsBelowTheLastRow) {
  parkCursor();
  EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{25, 0}));
}

}  // namespace
}  // namespace kelvarin
