#pragma once
// The 8 x 16 character glyphs that the BIOS draws in graphics mode and
// matches when it reads a character back. Row 0 is the top; bit 7 of a row
// is the leftmost pixel. Index = code-page-437 character code.
#include <array>
#include <cstdint>

namespace kelvarin::platform {

inline constexpr int GLYPH_WIDTH = 8;
inline constexpr int GLYPH_HEIGHT = 16;

using Glyph = std::array<uint8_t, GLYPH_HEIGHT>;
using GlyphTable = std::array<Glyph, 256>;

// A stand-in for when no real font has been handed to the machine (tests on
// a system without the console fonts): a box around the character code's
// bits, so every printable code has a glyph of its own and reads back as
// itself. Codes 0x00, 0x20 and 0xFF are blank, as in a real font.
GlyphTable fallbackGlyphs();

}  // namespace kelvarin::platform
