#include "host/terminal/terminal_graphics.hpp"

#include <algorithm>

#include "host/display/cp437.hpp"

namespace kelvarin::host {

namespace p = platform;

namespace {
constexpr int CELL_ROWS = p::GRAPHICS_TEXT_ROWS;
constexpr int DOT_ROWS_PER_CELL = 4;
constexpr int DOT_COLUMNS_PER_CELL = 2;
constexpr int PIXELS_PER_DOT_COLUMN = p::GLYPH_WIDTH / DOT_COLUMNS_PER_CELL;
constexpr char32_t BRAILLE_BLANK = 0x2800;
// Braille dot bits by (column, row) of the 2 x 4 cell.
constexpr uint8_t BRAILLE_BIT[DOT_COLUMNS_PER_CELL][DOT_ROWS_PER_CELL] = {{0x01, 0x02, 0x04, 0x40},
                                                                          {0x08, 0x10, 0x20, 0x80}};

// The screen's colours, one byte a pixel, and each character cell's pattern
// (set where a pixel is not black), taken from the planes once per picture.
class Screen {
 public:
  explicit Screen(const p::Vga& vga)
      : vga_(vga), colours_(size_t{p::GRAPHICS_WIDTH} * p::GRAPHICS_HEIGHT) {
    const auto plane0 = vga.plane(0), plane1 = vga.plane(1), plane2 = vga.plane(2),
               plane3 = vga.plane(3);
    for (size_t at = 0; at < static_cast<size_t>(p::PLANE_BYTES); ++at) {
      const uint8_t b0 = plane0[at], b1 = plane1[at], b2 = plane2[at], b3 = plane3[at];
      if ((b0 | b1 | b2 | b3) == 0) continue;
      for (int bit = 0; bit < 8; ++bit) {
        const int shift = 7 - bit;
        colours_[at * 8 + static_cast<size_t>(bit)] =
            static_cast<uint8_t>(((b0 >> shift) & 1) | ((b1 >> shift) & 1) << 1 |
                                 ((b2 >> shift) & 1) << 2 | ((b3 >> shift) & 1) << 3);
      }
    }
  }

  uint8_t colour(int x, int y) const {
    return colours_[static_cast<size_t>(y) * p::GRAPHICS_WIDTH + static_cast<size_t>(x)];
  }
  bool cellBlank(int row, int column) const {
    for (int y = row * p::GLYPH_HEIGHT; y < (row + 1) * p::GLYPH_HEIGHT; ++y)
      for (int x = column * p::GLYPH_WIDTH; x < (column + 1) * p::GLYPH_WIDTH; ++x)
        if (colour(x, y) != 0) return false;
    return true;
  }
  // The character the BIOS reads in the cell: 0 for none (or a blank).
  uint8_t character(int row, int column) const {
    return cellBlank(row, column) ? 0 : vga_.graphicsCharacterAt(row, column);
  }
  // Thin lines are what a scaled picture must not lose, and the brighter
  // colours draw them (the trace over the grid, the texts' highlights): of
  // the colours in a patch the highest number wins.
  uint8_t brightestIn(int x0, int x1, int y0, int y1) const {
    uint8_t best = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) best = std::max(best, colour(x, y));
    return best;
  }

 private:
  const p::Vga& vga_;
  std::vector<uint8_t> colours_;
};

bool characterRow(const Screen& screen, int row) {
  bool anyCharacter = false;
  for (int column = 0; column < p::TEXT_COLUMNS; ++column) {
    if (screen.cellBlank(row, column)) continue;
    if (screen.character(row, column) == 0) return false;
    anyCharacter = true;
  }
  return anyCharacter;
}

struct Band {
  int firstCellRow = 0;
  int cellRows = 0;
  bool text = false;
  int terminalRows = 0;
};

std::vector<Band> bandsOf(const Screen& screen) {
  std::vector<Band> bands;
  for (int row = 0; row < CELL_ROWS; ++row) {
    const bool text = characterRow(screen, row);
    if (!text && !bands.empty() && !bands.back().text) {
      ++bands.back().cellRows;
      continue;
    }
    bands.push_back({row, 1, text, text ? 1 : 0});
  }
  return bands;
}

// Picture bands share the rows that the text rows leave, in proportion to
// their height, with at least one row each and no more than one dot row per
// pixel row.
void shareRows(std::vector<Band>& bands, int maxRows) {
  int textRows = 0, pictureCellRows = 0;
  for (const Band& b : bands) (b.text ? textRows : pictureCellRows) += b.cellRows;
  const int available = std::max(maxRows - textRows, 0);
  int given = 0, seen = 0;
  for (Band& b : bands) {
    if (b.text) continue;
    const int cap = b.cellRows * p::GLYPH_HEIGHT / DOT_ROWS_PER_CELL;
    seen += b.cellRows;
    // Rounded running share, so the shares add up to what is available.
    const int upTo =
        pictureCellRows ? (available * seen + pictureCellRows / 2) / pictureCellRows : 0;
    b.terminalRows = std::clamp(upTo - given, 1, cap);
    given += b.terminalRows;
  }
}

void drawTextRow(const Screen& screen, int cellRow, TerminalCell* out) {
  for (int column = 0; column < p::TEXT_COLUMNS; ++column) {
    const uint8_t ch = screen.character(cellRow, column);
    out[column] = {ch == 0 ? U' ' : cp437Glyph(ch),
                   screen.brightestIn(column * p::GLYPH_WIDTH, (column + 1) * p::GLYPH_WIDTH,
                                      cellRow * p::GLYPH_HEIGHT, (cellRow + 1) * p::GLYPH_HEIGHT)};
  }
}

void drawPictureBand(const Screen& screen, const Band& band, TerminalCell* out) {
  const int top = band.firstCellRow * p::GLYPH_HEIGHT;
  const int pixels = band.cellRows * p::GLYPH_HEIGHT;
  const int dotRows = band.terminalRows * DOT_ROWS_PER_CELL;
  for (int row = 0; row < band.terminalRows; ++row)
    for (int column = 0; column < p::TEXT_COLUMNS; ++column) {
      uint8_t bits = 0, colour = 0;
      for (int dy = 0; dy < DOT_ROWS_PER_CELL; ++dy) {
        const int dot = row * DOT_ROWS_PER_CELL + dy;
        const int y0 = top + dot * pixels / dotRows;
        const int y1 = top + (dot + 1) * pixels / dotRows;
        for (int dx = 0; dx < DOT_COLUMNS_PER_CELL; ++dx) {
          const int x0 = column * p::GLYPH_WIDTH + dx * PIXELS_PER_DOT_COLUMN;
          const uint8_t c = screen.brightestIn(x0, x0 + PIXELS_PER_DOT_COLUMN, y0, y1);
          if (c == 0) continue;
          bits |= BRAILLE_BIT[dx][dy];
          colour = std::max(colour, c);
        }
      }
      out[row * p::TEXT_COLUMNS + column] = {bits ? BRAILLE_BLANK + bits : U' ', colour};
    }
}
}  // namespace

bool isCharacterRow(const p::Vga& vga, int row) {
  return characterRow(Screen(vga), row);
}

TerminalPicture renderGraphicsForTerminal(const p::Vga& vga, int maxRows) {
  const Screen screen(vga);
  std::vector<Band> bands = bandsOf(screen);
  shareRows(bands, maxRows);
  TerminalPicture picture;
  for (const Band& b : bands) picture.rows += b.terminalRows;
  picture.cells.assign(static_cast<size_t>(picture.rows * picture.columns), TerminalCell{});
  int row = 0;
  for (const Band& b : bands) {
    TerminalCell* out = &picture.cells[static_cast<size_t>(row * picture.columns)];
    if (b.text)
      drawTextRow(screen, b.firstCellRow, out);
    else
      drawPictureBand(screen, b, out);
    row += b.terminalRows;
  }
  return picture;
}

}  // namespace kelvarin::host
