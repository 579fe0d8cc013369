#pragma once
// The 16 colours of the VGA's text mode and how a terminal shows them: the
// exact RGB where the terminal lets colours be redefined, else the nearest
// of its 256, else the ANSI 16 or 8 (bright foregrounds through bold).
#include <array>
#include <cstdint>

namespace kelvarin::host {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// The default palette of the VGA's text mode (the EGA colours, with brown).
inline constexpr std::array<Rgb, 16> VGA_PALETTE{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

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
