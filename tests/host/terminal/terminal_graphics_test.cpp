/*
 * Checks how a VGA graphics screen becomes terminal cells, first in memory and then in the running
 * program. The fixture draws text and pixels through BIOS and DOS calls; its tests hand the VGA
 * state to renderGraphicsForTerminal and look at glyphs and colours cell by cell. The last test
 * starts the executable in a tmux pane, steers it with keys and reads the screen text back.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/display/cp437.hpp"
#include "host/terminal/terminal_graphics.hpp"
#include "platform/services.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/tmux_pane.hpp"

namespace kelvarin::host {
namespace {

namespace p = platform;

// One glyph is appended per column, so a position in the string is also a column of the picture.
std::u32string rowText(const TerminalPicture& picture, int row) {
  std::u32string s;
  for (int c = 0; c < picture.columns; ++c) s += picture.at(row, c).glyph;
  return s;
}

class TerminalGraphicsTest : public testing::MachineFixture {
 protected:
  TerminalGraphicsTest() {
    p::biosSetVideoMode(p::VIDEO_MODE_640X480X16);
    p::biosSetCursor(0, 23);
    p::dosPrintString("*** Kelvarin ***$");
    p::biosSetCursor(24, 28);
    p::dosPrintString("Volume....<\x12>....28/31$");
    p::biosSetCursor(24, 39);
    // "Volume....<" has 11 characters and starts at column 28, so the arrow is at column 39.
    // Writing it again in colour 14 gives the row a second colour to check.
    p::biosTeletype(0x12, 14);
    // A horizontal line across the scope area and one dot beneath it.
    for (int x = 80; x < 560; ++x) p::biosWritePixel(10, x, 184);
    // Character rows are 16 pixels high, so y = 344 falls in row 21 and the line at y = 184 in row
    // 11.
    p::biosWritePixel(12, 300, 344);
  }
};

TEST_F(TerminalGraphicsTest, CharacterRowsComeOutAsTextInTheirColours) {
  EXPECT_TRUE(isCharacterRow(machine().vga(), 0));
  EXPECT_TRUE(isCharacterRow(machine().vga(), 24));
  EXPECT_FALSE(isCharacterRow(machine().vga(), 11)) << "the line's row is picture";
  EXPECT_FALSE(isCharacterRow(machine().vga(), 1)) << "an empty row is picture";

  const TerminalPicture picture = renderGraphicsForTerminal(machine().vga(), 25);
  EXPECT_EQ(picture.rows, 25);
  EXPECT_EQ(rowText(picture, 0).substr(23, 16), U"*** Kelvarin ***");
  // The 480 pixel lines hold 30 character rows but the picture has 25, so the text is searched for
  // instead of expected at row 24.
  int volumeRow = -1;
  for (int r = 0; r < picture.rows; ++r)
    if (rowText(picture, r).find(U"Volume") != std::u32string::npos) volumeRow = r;
  ASSERT_GE(volumeRow, 0);
  EXPECT_EQ(rowText(picture, volumeRow).substr(28, 22), U"Volume....<↕>....28/31");
  EXPECT_EQ(picture.at(volumeRow, 39).colour, 14);
  EXPECT_EQ(picture.at(volumeRow, 28).colour, 7);
}

TEST_F(TerminalGraphicsTest, ThePictureKeepsThinLinesAsBrailleDots) {
  const TerminalPicture picture = renderGraphicsForTerminal(machine().vga(), 25);
  int lineRow = -1, dotRow = -1;
  for (int r = 0; r < picture.rows; ++r) {
    const TerminalCell& c = picture.at(r, 30);
    // U+2800 is the Braille pattern without dots; starting at U+2801 demands at least one dot.
    if (c.glyph >= 0x2801 && c.glyph <= 0x28FF && c.colour == 10) lineRow = r;
    const TerminalCell& d = picture.at(r, 300 / 8);
    if (d.glyph >= 0x2801 && d.glyph <= 0x28FF && d.colour == 12) dotRow = r;
  }
  ASSERT_GE(lineRow, 0) << "the line is lost";
  ASSERT_GT(dotRow, lineRow) << "the dot is lost or above the line";
  for (int c = 10; c < 70; ++c)
    EXPECT_EQ(picture.at(lineRow, c).colour, 10) << "the line is broken at column " << c;
  EXPECT_EQ(picture.at(lineRow, 5).glyph, U' ') << "nothing left of the line";
  EXPECT_EQ(picture.at(dotRow, 30).glyph, U' ') << "the dot stays one dot";
}

TEST_F(TerminalGraphicsTest, ATallTerminalGetsMoreRowsButNoMoreThanThePixels) {
  EXPECT_GT(renderGraphicsForTerminal(machine().vga(), 60).rows, 25);
  // The two text rows take one row each. The other 28 are 16 pixels high and a Braille cell has 4
  // dots vertically, so each gives at most 4 rows: 114 in all.
  EXPECT_LE(renderGraphicsForTerminal(machine().vga(), 500).rows, 2 + 28 * 4);
}

}  // namespace
}  // namespace kelvarin::host

namespace kelvarin::testing {
namespace {

TEST(TerminalMonitorInTmux, TheMonitorsTextRowsAreReadableAndItsTraceIsDrawn) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  // Declared before the pane, so the directory outlives the program running in it.
  ScratchDirectory scratch;
  // The program on the real clock, its sound going nowhere.
  TmuxPane pane({.directory = scratch.path(),
                 .arguments = {"--frontend", "terminal"},
                 .environment = {"SDL_AUDIODRIVER=dummy"}});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("Press any key")) << pane.screen();
  pane.send("Space");
  ASSERT_TRUE(pane.shows("M A I N")) << pane.screen();
  pane.send("Enter");  // SIGNAL SOURCE
  ASSERT_TRUE(pane.shows("Signal Source..<Enter>..CD")) << pane.screen();
  const std::string screen = pane.screen();
  for (const char* row :
       {"*** Kelvarin ***", "v2.2", "Volume....<↕>....28/31", "Filter....<F>....On",
        "Red line....<R>....Off", "Return to MAIN MENU...<Esc>"})
    EXPECT_NE(screen.find(row), std::string::npos) << row << " in\n" << screen;
  EXPECT_NE(screen.find("⠉⠉⠉"), std::string::npos) << "the zero line\n" << screen;

  pane.send("Up");
  EXPECT_TRUE(pane.shows("Volume....<↕>....29/31")) << pane.screen();
  pane.send("Escape");
  EXPECT_TRUE(pane.shows("M A I N")) << pane.screen();
  EXPECT_EQ(pane.screen().find("Signal Source.."), std::string::npos) << pane.screen();
  pane.send("C-]");
}

}  // namespace
}  // namespace kelvarin::testing
