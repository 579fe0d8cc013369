/*
 * Draws the emulated screen into an RGB image, choosing text cells or the four bit planes by the
 * VGA's current mode. renderScreen sets the size and storage first, because renderText and
 * renderPlanes write through plain pointers and rely on that size. The blink and cursor phase
 * comes from the caller and affects text mode only.
 */
#include "host/display/screen_image.hpp"

namespace kelvarin::host {

namespace p = platform;

namespace {
// The VGA's cursor is an underline on the last two of the cell's 16 rows.
constexpr int CURSOR_FIRST_ROW = 14;

void renderText(const p::Vga& vga, DisplayPhase phase, ScreenImage& image) {
  const p::GlyphTable& font = vga.font();
  const p::CursorPosition cursor = vga.cursor();
  // A program can move the cursor off the screen, in which case no cell matches it.
  const bool cursorShown =
      phase.cursorOn && cursor.row < p::TEXT_ROWS && cursor.column < p::TEXT_COLUMNS;
  for (int row = 0; row < p::TEXT_ROWS; ++row)
    for (int column = 0; column < p::TEXT_COLUMNS; ++column) {
      const uint8_t attribute = vga.attribute(row, column);
      const bool blinking = vga.blinkEnabled() && (attribute & 0x80);
      // With blinking enabled, bit 7 is the blink flag and only 8 backgrounds remain: attribute
      // 0x9E blinks in colour 14 on 1. With it disabled, the same attribute is steady, 14 on
      // background 9.
      const Rgb background =
          VGA_PALETTE[vga.blinkEnabled() ? (attribute >> 4) & 0x07 : attribute >> 4];
      const Rgb foreground = VGA_PALETTE[attribute & 0x0F];
      const bool hidden = blinking && !phase.blinkOn;
      const p::Glyph& glyph = font[vga.character(row, column)];
      const bool cursorHere = cursorShown && cursor.row == row && cursor.column == column;
      for (int r = 0; r < p::GLYPH_HEIGHT; ++r) {
        uint8_t bits = hidden ? 0 : glyph[static_cast<size_t>(r)];
        // Applied after hiding, so the cursor still shows on a cell whose character is in its off
        // phase, in the cell's foreground colour.
        if (cursorHere && r >= CURSOR_FIRST_ROW) bits = 0xFF;
        // The cell at row 1, column 2 starts at pixel 16 * 640 + 16 = 10256. The highest bit of a
        // glyph row is its leftmost pixel.
        Rgb* out = &image.pixels[static_cast<size_t>((row * p::GLYPH_HEIGHT + r) * image.width +
                                                     column * p::GLYPH_WIDTH)];
        for (int c = 0; c < p::GLYPH_WIDTH; ++c)
          out[c] = (bits & (0x80 >> c)) ? foreground : background;
      }
    }
}

void renderPlanes(const p::Vga& vga, ScreenImage& image) {
  const auto plane0 = vga.plane(0), plane1 = vga.plane(1), plane2 = vga.plane(2),
             plane3 = vga.plane(3);
  // One byte of each plane covers 8 neighbouring pixels, and rows follow without gaps: at 640
  // pixels, byte 80 starts row 1. PLANE_BYTES * 8 must not exceed the image's pixel count.
  for (size_t at = 0; at < static_cast<size_t>(p::PLANE_BYTES); ++at) {
    Rgb* out = &image.pixels[at * 8];
    for (int bit = 0; bit < 8; ++bit) {
      const int shift = 7 - bit;
      // Plane 0 gives the lowest bit of the colour number: bits 1, 0, 1, 0 from planes 0 to 3 make
      // colour 5.
      const int colour = ((plane0[at] >> shift) & 1) | ((plane1[at] >> shift) & 1) << 1 |
                         ((plane2[at] >> shift) & 1) << 2 | ((plane3[at] >> shift) & 1) << 3;
      out[bit] = VGA_PALETTE[static_cast<size_t>(colour)];
    }
  }
}
}  // namespace

int screenImageWidth(const p::Vga& vga) {
  return vga.graphicsMode() ? p::GRAPHICS_WIDTH : TEXT_IMAGE_WIDTH;
}
int screenImageHeight(const p::Vga& vga) {
  return vga.graphicsMode() ? p::GRAPHICS_HEIGHT : TEXT_IMAGE_HEIGHT;
}

void renderScreen(const p::Vga& vga, DisplayPhase phase, ScreenImage& image) {
  image.width = screenImageWidth(vga);
  image.height = screenImageHeight(vga);
  // Repeated calls with one image reuse its memory while the mode stays the same. Old pixels are
  // not cleared; text mode overwrites each of them.
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  if (vga.graphicsMode())
    renderPlanes(vga, image);
  else
    renderText(vga, phase, image);
}

ScreenImage renderScreen(const p::Vga& vga, DisplayPhase phase) {
  ScreenImage image;
  renderScreen(vga, phase, image);
  return image;
}

}  // namespace kelvarin::host
