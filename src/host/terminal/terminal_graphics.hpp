#pragma once
// Mode 12h in a terminal, as well as a terminal can: the picture in Unicode
// braille cells (2 x 4 dots each, a dot lit where any pixel of its patch is
// not black), one terminal column per 8-pixel character column, scaled down
// vertically to the rows there are. Character rows (every cell blank or a
// glyph of the font, as the BIOS's texts are) are read back through the font
// and shown as text, one terminal row each, so they stay legible.
#include <cstdint>
#include <vector>

#include "platform/vga.hpp"

namespace kelvarin::host {

struct TerminalCell {
  char32_t glyph = U' ';
  uint8_t colour = 0;  // VGA colour 0..15, on black
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct TerminalPicture {
  int rows = 0;
  int columns = platform::TEXT_COLUMNS;
  std::vector<TerminalCell> cells;  // row after row
  const TerminalCell& at(int row, int column) const {
    return cells[static_cast<size_t>(row * columns + column)];
  }
};

// Whether character row `row` (0..29) of the graphics screen is shown as text.
bool isCharacterRow(const platform::Vga& vga, int row);

// The graphics screen in at most `maxRows` terminal rows (at least as many as
// there are character rows, and never more than 30 + the picture's 4-pixel
// dot rows need).
TerminalPicture renderGraphicsForTerminal(const platform::Vga& vga, int maxRows);

}  // namespace kelvarin::host
