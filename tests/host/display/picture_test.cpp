/*
 * Draws the emulated VGA screen into an image and compares chosen pixels with the palette, then
 * does the same through a PNG written to disk. The tests set the screen up through the BIOS
 * services, which act on the fixture's machine, and hand that machine's VGA to the renderer or the
 * file writer. The last test makes the write fail and checks that the existing file survives.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host/display/picture.hpp"
#include "host/display/screen_image.hpp"
#include "platform/services.hpp"
#include "support/machine_fixture.hpp"
#include "support/window_images.hpp"

namespace kelvarin::host {
namespace {

namespace p = platform;

Rgb at(const ScreenImage& image, int x, int y) {
  return testing::pixelAt(image, x, y);
}
bool equal(Rgb a, Rgb b) {
  return testing::sameColour(a, b);
}

class PictureTest : public testing::MachineFixture {};

TEST_F(PictureTest, TextModeIsDrawnWithTheFontInItsColoursAndBlinks) {
  p::biosSetCursor(0, 0);
  // The attribute's low four bits are the foreground and the next three the background: 0x1E is 14
  // on 1. In 0x8C the top bit means blinking, leaving 12 on 0.
  p::biosWriteCharacterAndAttribute(0xDB, 0x1E, 1);  // full block, yellow on blue
  p::biosSetCursor(0, 1);
  p::biosWriteCharacterAndAttribute(0xDB, 0x8C, 1);  // blinking light red
  p::biosSetCursor(25, 0);                           // parked: no cursor drawn
  const ScreenImage on = renderScreen(machine().vga(), {true, true});
  ASSERT_EQ(on.width, 640);
  ASSERT_EQ(on.height, 400);
  const auto& glyph = machine().vga().font()[0xDB];
  for (int r = 0; r < 16; ++r) {
    // Bit 7 is a row's leftmost pixel, so it decides x = 0 in the first cell and x = 8 in the
    // second. Asking the font itself keeps the test valid for a block glyph with gaps.
    const bool set = glyph[static_cast<size_t>(r)] & 0x80;
    EXPECT_TRUE(equal(at(on, 0, r), set ? VGA_PALETTE[14] : VGA_PALETTE[1])) << r;
    EXPECT_TRUE(equal(at(on, 8, r), set ? VGA_PALETTE[12] : VGA_PALETTE[0])) << r;
  }
  // The first flag is the blink phase: when it is off, the blinking cell shows its background
  // alone.
  const ScreenImage off = renderScreen(machine().vga(), {false, true});
  for (int r = 0; r < 16; ++r) EXPECT_TRUE(equal(at(off, 8, r), VGA_PALETTE[0])) << r;
}

TEST_F(PictureTest, TheCursorIsAnUnderlineInTheCellsColour) {
  p::biosSetCursor(2, 3);
  const ScreenImage image = renderScreen(machine().vga(), {true, true});
  // Row 2, column 3 covers x 24 to 31 and y 32 to 47, so this is (28, 47), on the cell's bottom
  // line. The next check, at y 45, must still be background.
  EXPECT_TRUE(equal(at(image, 3 * 8 + 4, 2 * 16 + 15), VGA_PALETTE[7]));
  EXPECT_TRUE(equal(at(image, 3 * 8 + 4, 2 * 16 + 13), VGA_PALETTE[0]));
  const ScreenImage hidden = renderScreen(machine().vga(), {true, false});
  EXPECT_TRUE(equal(at(hidden, 3 * 8 + 4, 2 * 16 + 15), VGA_PALETTE[0]));
}

TEST_F(PictureTest, APngHoldsTheGraphicsScreenPixelForPixel) {
  p::biosSetVideoMode(p::VIDEO_MODE_640X480X16);
  // Draws a diagonal that starts again at the top from x = 480, in colours that repeat every 16
  // pixels; (9, 9) therefore has colour 9.
  for (int x = 0; x < 640; ++x) p::biosWritePixel(static_cast<uint8_t>(x % 16), x, x % 480);
  const auto file = directory() / "screen.png";
  writePicture(machine().vga(), file);
  const auto read = testing::readPng(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 640);
  EXPECT_EQ(read->height, 480);
  EXPECT_TRUE(testing::samePixels(*read, renderScreen(machine().vga())));
  EXPECT_TRUE(equal(at(*read, 9, 9), VGA_PALETTE[9]));
  EXPECT_FALSE(std::filesystem::exists(directory() / "screen.png.part"));
}

TEST_F(PictureTest, AFailedWriteSaysWhereAndLeavesTheOldFile) {
  const auto file = directory() / "kept.png";
  std::ofstream(file) << "old";
  // A directory can't be opened as a file for writing, whatever the user's permissions, so this
  // fails even for root.
  std::filesystem::create_directory(directory() / "kept.png.part");  // blocks the temporary
  try {
    writePicture(machine().vga(), file);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("kept.png"), std::string::npos) << e.what();
  }
  std::ifstream in(file);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");
  EXPECT_THROW(writePicture(machine().vga(), directory() / "no-such-dir" / "x.png"),
               std::runtime_error);
}

}  // namespace
}  // namespace kelvarin::host
