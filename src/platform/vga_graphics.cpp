// The planar side of the VGA: mode 12h pixels in four bit planes, and the
// BIOS's character drawing and reading on them.
#include <algorithm>

#include "platform/vga.hpp"

namespace kelvarin::platform {

namespace {
constexpr int BYTES_PER_LINE = GRAPHICS_WIDTH / 8;

bool onScreen(int x, int y) {
  return x >= 0 && x < GRAPHICS_WIDTH && y >= 0 && y < GRAPHICS_HEIGHT;
}
}  // namespace

void Vga::clearPlanes() {
  for (auto& p : planes_) p.fill(0);
}

void Vga::writePixel(int x, int y, uint8_t colour) {
  if (!graphicsMode() || !onScreen(x, y)) return;
  const auto at = static_cast<size_t>(y * BYTES_PER_LINE + x / 8);
  const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
  const uint8_t mask = sequencer_[SEQUENCER_MAP_MASK];
  bool changed = false;
  for (int n = 0; n < PLANE_COUNT; ++n) {
    if (!(mask & (1 << n))) continue;
    uint8_t& b = planes_[static_cast<size_t>(n)][at];
    const uint8_t before = b;
    b = (colour & (1 << n)) ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
    changed |= b != before;
  }
  // A picture redrawn the same (the trace of a steady signal) needs no redraw.
  if (changed) touch();
}

uint8_t Vga::pixel(int x, int y) const {
  if (!graphicsMode() || !onScreen(x, y)) return 0;
  const auto at = static_cast<size_t>(y * BYTES_PER_LINE + x / 8);
  const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
  uint8_t colour = 0;
  for (int n = 0; n < PLANE_COUNT; ++n)
    if (planes_[static_cast<size_t>(n)][at] & bit) colour |= static_cast<uint8_t>(1 << n);
  return colour;
}

// Characters land on byte boundaries of the planes: one glyph row is one
// byte per plane, set where the glyph is and the colour has that bit.
void Vga::drawGlyph(int row, int column, uint8_t ch, uint8_t colour) {
  if (row < 0 || row >= GRAPHICS_TEXT_ROWS || column < 0 || column >= TEXT_COLUMNS) return;
  const Glyph& glyph = font_[ch];
  for (int r = 0; r < GLYPH_HEIGHT; ++r) {
    const auto at = static_cast<size_t>((row * GLYPH_HEIGHT + r) * BYTES_PER_LINE + column);
    for (int n = 0; n < PLANE_COUNT; ++n)
      planes_[static_cast<size_t>(n)][at] = (colour & (1 << n)) ? glyph[static_cast<size_t>(r)] : 0;
  }
}

uint8_t Vga::graphicsCharacterAt(int row, int column) const {
  if (row < 0 || row >= GRAPHICS_TEXT_ROWS || column < 0 || column >= TEXT_COLUMNS) return 0;
  Glyph cell{};
  for (int r = 0; r < GLYPH_HEIGHT; ++r) {
    const auto at = static_cast<size_t>((row * GLYPH_HEIGHT + r) * BYTES_PER_LINE + column);
    uint8_t any = 0;
    for (const auto& p : planes_) any |= p[at];
    cell[static_cast<size_t>(r)] = any;
  }
  const auto found = std::find(font_.begin(), font_.end(), cell);
  return found == font_.end() ? 0 : static_cast<uint8_t>(found - font_.begin());
}

void Vga::scrollGraphicsUp() {
  const size_t rowBytes = static_cast<size_t>(GLYPH_HEIGHT) * BYTES_PER_LINE;
  for (auto& p : planes_) {
    std::copy(p.begin() + static_cast<std::ptrdiff_t>(rowBytes), p.end(), p.begin());
    std::fill(p.end() - static_cast<std::ptrdiff_t>(rowBytes), p.end(), uint8_t{0});
  }
}

}  // namespace kelvarin::platform
