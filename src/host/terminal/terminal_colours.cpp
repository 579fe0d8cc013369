/*
 * Maps a VGA colour to the number a terminal takes, by offset, table or nearest-colour search
 * depending on depth; backgrounds go through the foreground mapping.
 */
#include "host/terminal/terminal_colours.hpp"

#include <cstddef>
#include <limits>

namespace kelvarin::host {

namespace {
constexpr std::array<int, 6> CUBE_LEVELS{0, 95, 135, 175, 215, 255};

// Squared distance: the root is left out because only the order matters.
int distance(Rgb a, int r, int g, int b) {
  const int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}
}  // namespace

int nearestOf256(Rgb colour) {
  int best = 16;
  int bestDistance = std::numeric_limits<int>::max();
  for (int i = 16; i < 256; ++i) {
    int r, g, b;
    if (i < 232) {
      // Undoes 36r + 6g + b: 196 gives c = 180, levels 5, 0, 0, so (255, 0, 0).
      const int c = i - 16;
      r = CUBE_LEVELS[static_cast<std::size_t>(c / 36)];
      g = CUBE_LEVELS[static_cast<std::size_t>(c / 6 % 6)];
      b = CUBE_LEVELS[static_cast<std::size_t>(c % 6)];
    } else {
      r = g = b = 8 + 10 * (i - 232);
    }
    const int d = distance(colour, r, g, b);
    // Strictly less, so on a tie the lower number stays and the cube beats an equal grey.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

TerminalColour foregroundColour(ColourDepth depth, int vga) {
  vga &= 0x0F;
  switch (depth) {
    case ColourDepth::Exact:
      return {FIRST_REDEFINED_COLOUR + vga, false};
    case ColourDepth::Palette256:
      return {nearestOf256(VGA_PALETTE[static_cast<std::size_t>(vga)]), false};
    case ColourDepth::Ansi16:
      // VGA 12 becomes 1 + 8 = 9, bright red.
      return {ANSI_FROM_VGA[static_cast<std::size_t>(vga & 7)] + (vga & 8), false};
    case ColourDepth::Ansi8:
      return {ANSI_FROM_VGA[static_cast<std::size_t>(vga & 7)], (vga & 8) != 0};
    case ColourDepth::None:
      return {0, (vga & 8) != 0};
  }
  return {};
}

int backgroundColour(ColourDepth depth, int vga) {
  // Masking off bit 3 keeps bold false, so dropping it loses nothing.
  return foregroundColour(depth == ColourDepth::Ansi8 ? ColourDepth::Ansi16 : depth, vga & 7)
      .colour;
}

}  // namespace kelvarin::host
