#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.hpp"
#include "platform/vga_timing.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::platform {
namespace {

class VgaGraphicsTest : public testing::MachineFixture {
 protected:
  VgaGraphicsTest() { biosSetVideoMode(VIDEO_MODE_640X480X16); }

  static void setMapMask(uint8_t mask) {
    out8(0x3C4, SEQUENCER_MAP_MASK);
    out8(0x3C5, mask);
  }
  Vga& vga() { return machine().vga(); }

  // Every pixel of a character cell is either `colour` (where the glyph is)
  // or black.
  ::testing::AssertionResult cellShows(int row, int column, uint8_t ch, uint8_t colour) {
    const Glyph& glyph = vga().font()[ch];
    for (int r = 0; r < GLYPH_HEIGHT; ++r)
      for (int c = 0; c < GLYPH_WIDTH; ++c) {
        const bool on = glyph[static_cast<size_t>(r)] & (0x80 >> c);
        const uint8_t got = vga().pixel(8 * column + c, 16 * row + r);
        if (got != (on ? colour : 0))
          return ::testing::AssertionFailure() << "pixel (" << c << ", " << r << ") of cell ("
                                               << row << ", " << column << ") is " << int{got};
      }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(VgaGraphicsTest, ModeSetClearsThePlanesAndOpensAllFourForWriting) {
  biosWritePixel(15, 10, 10);
  biosSetVideoMode(VIDEO_MODE_640X480X16);
  EXPECT_TRUE(vga().graphicsMode());
  EXPECT_EQ(biosReadPixel(10, 10), 0);
  out8(0x3C4, SEQUENCER_MAP_MASK);
  EXPECT_EQ(in8(0x3C5), 0x0F);
  EXPECT_EQ(vga().cursor(), (CursorPosition{0, 0}));

  biosSetVideoMode(VIDEO_MODE_TEXT);
  EXPECT_FALSE(vga().graphicsMode());
  EXPECT_EQ(vga().character(0, 0), ' ');
}

// The monitor's trace goes through mask 0x0A and its red line through 0x0C,
// over black and over the light-blue dots of its grid.
TEST_F(VgaGraphicsTest, PixelWritesChangeOnlyThePlanesOfTheMapMask) {
  struct Case {
    uint8_t before;
    uint8_t mask;
    uint8_t colour;
    uint8_t after;
  };
  const Case cases[] = {
      {9, 0x0A, 10, 11},  // trace point on a grid dot
      {11, 0x0A, 9, 9},   // ... removed: the dot is back
      {0, 0x0A, 10, 10},  // trace point on black
      {10, 0x0A, 0, 0},   // ... removed
      {9, 0x0A, 0, 1},    // blue stays where the mask keeps plane 0
      {0, 0x0C, 12, 12},  // slope dot
      {9, 0x0C, 12, 13},  // slope dot over a grid dot
      {15, 0x0C, 0, 3},   // dark slope dot over white
      {5, 0x0F, 10, 10},  // all planes
      {5, 0x00, 10, 5},   // no plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "before " << int{c.before} << " mask " << int{c.mask}
                                      << " colour " << int{c.colour});
    setMapMask(0x0F);
    biosWritePixel(c.before, 79, 184);
    setMapMask(c.mask);
    biosWritePixel(c.colour, 79, 184);
    EXPECT_EQ(biosReadPixel(79, 184), c.after);
    EXPECT_EQ(biosReadPixel(78, 184), 0) << "a neighbour changed";
    EXPECT_EQ(biosReadPixel(80, 184), 0) << "a neighbour changed";
  }
}

TEST_F(VgaGraphicsTest, PixelReadGivesAllFourPlanesWhateverTheReadMap) {
  out8(0x3CE, GRAPHICS_MODE);
  out8(0x3CF, 0);
  out8(0x3CE, GRAPHICS_READ_MAP_SELECT);
  out8(0x3CF, 1);
  for (uint8_t colour = 0; colour < 16; ++colour) {
    biosWritePixel(colour, 100 + colour, 300);
    EXPECT_EQ(biosReadPixel(100 + colour, 300), colour);
  }
  EXPECT_EQ(vga().graphicsRegister(GRAPHICS_READ_MAP_SELECT), 1);
  // Plane n holds bit n: colour 11 = planes 0, 1 and 3.
  const size_t at = 300 * 80 + 111 / 8;
  const auto bit = static_cast<uint8_t>(0x80 >> (111 % 8));
  EXPECT_NE(vga().plane(0)[at] & bit, 0);
  EXPECT_NE(vga().plane(1)[at] & bit, 0);
  EXPECT_EQ(vga().plane(2)[at] & bit, 0);
  EXPECT_NE(vga().plane(3)[at] & bit, 0);
  EXPECT_EQ(biosReadPixel(640, 0), 0) << "outside the screen";
}

TEST_F(VgaGraphicsTest, TeletypeDrawsTheGlyphInItsColourOverWhateverWasThere) {
  biosSetCursor(23, 21);
  dosPrintString("Signal$");
  EXPECT_TRUE(cellShows(23, 21, 'S', CONSOLE_COLOUR)) << "DOS output is light grey";
  biosWritePixel(9, 8 * 37 + 3, 16 * 23 + 7);
  biosSetCursor(23, 37);
  biosTeletype('E', 14);
  EXPECT_TRUE(cellShows(23, 37, 'E', 14));
  EXPECT_EQ(vga().cursor(), (CursorPosition{23, 38}));

  // Character output ignores the map mask: all four planes are drawn.
  setMapMask(0x0A);
  biosSetCursor(23, 21);
  biosTeletype('S', 15);
  EXPECT_TRUE(cellShows(23, 21, 'S', 15));
}

TEST_F(VgaGraphicsTest, ReadCharacterMatchesTheCellAgainstTheFont) {
  biosSetCursor(27, 15);
  dosPrintString("Return to MAIN MENU...<Esc>$");
  biosSetCursor(27, 38);
  for (int i = 0; i < 3; ++i) biosTeletype(biosReadCharacter().character, 14);
  const std::string expected = "Return to MAIN MENU...<Esc>";
  std::string read;
  for (int k = 0; k < static_cast<int>(expected.size()); ++k) {
    biosSetCursor(27, static_cast<uint8_t>(15 + k));
    // A blank reads as 0, the first blank glyph of the font.
    const uint8_t ch = biosReadCharacter().character;
    read += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  EXPECT_EQ(read, expected);
  EXPECT_TRUE(cellShows(27, 38, 'E', 14));
  EXPECT_TRUE(cellShows(27, 37, '<', CONSOLE_COLOUR));

  // A cell with a stray dot matches no glyph and reads as 0 too.
  biosSetCursor(5, 5);
  EXPECT_EQ(biosReadCharacter().character, 0);
  biosWritePixel(9, 8 * 6, 16 * 5);
  biosSetCursor(5, 6);
  EXPECT_EQ(biosReadCharacter().character, 0);
}

TEST_F(VgaGraphicsTest, LineFeedOnTheLastCellRowScrollsThePicture) {
  biosSetCursor(29, 0);
  dosPrintString("x\r\ny$");
  EXPECT_EQ(vga().graphicsCharacterAt(28, 0), 'x');
  EXPECT_EQ(vga().graphicsCharacterAt(29, 0), 'y');
  EXPECT_EQ(vga().cursor(), (CursorPosition{29, 1}));
}

// The retrace comes once a frame and lasts two lines; a loop that polls the
// port sees it change because every access lets about a microsecond pass.
TEST_F(VgaGraphicsTest, RetraceBitRisesOncePerFrameForAShortWhile) {
  const auto waitFor = [](bool high) {
    for (int i = 0; i < 100'000; ++i)
      if (((in8(0x3DA) & STATUS_VERTICAL_RETRACE) != 0) == high) return true;
    return false;
  };
  ASSERT_TRUE(waitFor(false));
  ASSERT_TRUE(waitFor(true));
  const uint64_t firstRise = machine().now();
  ASSERT_TRUE(waitFor(false));
  const uint64_t firstFall = machine().now();
  ASSERT_TRUE(waitFor(true));
  const uint64_t secondRise = machine().now();

  // 800 x 525 dots at 25.175 MHz: 16.68 ms, about 19,907 timer units.
  const double frameUnits = 1.0 * VgaRaster::DOTS_PER_FRAME * TIMER_HZ / VgaRaster::DOT_CLOCK_HZ;
  EXPECT_NEAR(static_cast<double>(secondRise - firstRise), frameUnits, 2.0);
  const double retraceUnits = frameUnits * VgaRaster::RETRACE_LINES / VgaRaster::LINES_PER_FRAME;
  EXPECT_NEAR(static_cast<double>(firstFall - firstRise), retraceUnits, 2.0);
}

TEST(VgaRasterTest, NextRetraceStartIsWhereTheBitRises) {
  for (uint64_t t : {0ull, 1ull, 12'345ull, 19'000ull, 1'000'000ull, 987'654'321ull}) {
    const uint64_t rise = nextRetraceStart(t);
    EXPECT_GE(rise, t);
    EXPECT_LT(rise - t, 19'910u) << "within one frame";
    EXPECT_NE(inputStatusAt(rise) & STATUS_VERTICAL_RETRACE, 0) << t;
    if (rise > t) {
      EXPECT_EQ(inputStatusAt(rise - 1) & STATUS_VERTICAL_RETRACE, 0) << t;
    }
  }
}

// With the real clock the machine sleeps while a poll waits for the retrace;
// here the wait is only recorded, and the read reports the status as it was.
TEST_F(VgaGraphicsTest, APollFarFromTheRetraceIdlesUntilJustBeforeIt) {
  std::vector<uint64_t> waits;
  vga().setIdleWait([&](uint64_t until) { waits.push_back(until); });
  const uint64_t frameStart = nextRetraceStart(machine().now()) + 20;  // in a retrace
  machine().clock().advanceTo(frameStart);
  EXPECT_NE(in8(0x3DA) & STATUS_VERTICAL_RETRACE, 0) << "in the retrace: no wait";
  EXPECT_TRUE(waits.empty());
  machine().clock().advanceTo(frameStart + 2000);
  const uint64_t readAt = machine().now() + 1;
  EXPECT_EQ(in8(0x3DA) & STATUS_VERTICAL_RETRACE, 0);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_GT(waits[0], readAt);
  EXPECT_LT(waits[0], nextRetraceStart(readAt));
  EXPECT_GT(waits[0] + 2 * TIMER_HZ / 1000, nextRetraceStart(readAt)) << "ends close before it";
  vga().setIdleWait({});
}

}  // namespace
}  // namespace kelvarin::platform
