#pragma once
// How a terminal shows the 16 colours of the VGA's text mode: the
// exact RGB where the terminal lets colours be redefined, else the nearest
// of its 256, else the ANSI 16 or 8 (bright foregrounds through bold).
#include <array>
#include <cstdint>

#include "host/display/vga_palette.hpp"

namespace kelvarin::host {

// The ANSI colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5
// magenta, 6 cyan, 7 white) of VGA colours 0..7, which count blue first.
inline constexpr std::array<int, 8> ANSI_FROM_VGA{0, 4, 2, 6, 1, 5, 3, 7};

// The nearest colour of the xterm 256-colour palette among its fixed part
// (the 6 x 6 x 6 cube and the 24 greys, 16..255); colours 0..15 follow the
// user's theme, so they are not trusted to be anything.
int nearestOf256(Rgb colour);

enum class ColourDepth { Exact, Palette256, Ansi16, Ansi8, None };

struct TerminalColour {
  int colour = 0;     // the terminal's colour number
  bool bold = false;  // an 8-colour terminal shows bright foregrounds in bold
};

// How VGA colour `vga` (0..15) is shown as a foreground. With Exact, colours
// FIRST_REDEFINED_COLOUR.. hold the VGA palette.
inline constexpr int FIRST_REDEFINED_COLOUR = 16;
TerminalColour foregroundColour(ColourDepth depth, int vga);
// Backgrounds are VGA colours 0..7 only (attribute bit 7 is blink).
int backgroundColour(ColourDepth depth, int vga);

}  // namespace kelvarin::host
