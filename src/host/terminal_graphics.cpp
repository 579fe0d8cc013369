/*
 * Turns the VGA's graphics screen into terminal cells: rows of recognised characters stay text,
 * and what lies between them becomes Braille dots. The screen is first cut into bands, then the
 * terminal's rows are shared among them, and only then are cells allocated and drawn, because the
 * picture's height is the sum of the bands' rows.
 */
#include "host/terminal_graphics.hpp"

#include <algorithm>

#include "host/cp437.hpp"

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

bool cellBlank(const p::Vga& vga, int row, int column) {
  for (int y = row * p::GLYPH_HEIGHT; y < (row + 1) * p::GLYPH_HEIGHT; ++y)
    for (int x = column * p::GLYPH_WIDTH; x < (column + 1) * p::GLYPH_WIDTH; ++x)
      if (vga.pixel(x, y) != 0) return false;
  return true;
}

// Thin lines are what a scaled picture must not lose, and the brighter
// colours draw them (the trace over the grid, the texts' highlights): of the
// colours in a patch the highest number wins.
uint8_t brightestIn(const p::Vga& vga, int x0, int x1, int y0, int y1) {
  uint8_t best = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) best = std::max(best, vga.pixel(x, y));
  return best;
}

// A run of character rows drawn in one way. bandsOf leaves a picture's terminalRows at 0 until
// shareRows sets it.
struct Band {
  int firstCellRow = 0;
  int cellRows = 0;
  bool text = false;
  int terminalRows = 0;
};

std::vector<Band> bandsOf(const p::Vga& vga) {
  std::vector<Band> bands;
  for (int row = 0; row < CELL_ROWS; ++row) {
    const bool text = isCharacterRow(vga, row);
    // Neighbouring picture rows merge so that they scale as one piece, while each text row keeps a
    // band of its own at exactly one terminal row.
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
    // With 10 rows for pictures of 10 and 5 cell rows, upTo is 107 / 15 = 7 and then 157 / 15 =
    // 10, so they get 7 and 3. The minimum of 1 outranks maxRows: when text takes all the rows,
    // each picture band still gets one and the total passes the limit.
    b.terminalRows = std::clamp(upTo - given, 1, cap);
    given += b.terminalRows;
  }
}

void drawTextRow(const p::Vga& vga, int cellRow, TerminalCell* out) {
  for (int column = 0; column < p::TEXT_COLUMNS; ++column) {
    const uint8_t ch = vga.graphicsCharacterAt(cellRow, column);
    // A 0 here means a blank cell, as isCharacterRow refuses a row with pixels outside its
    // characters.
    out[column] = {ch == 0 ? U' ' : cp437Glyph(ch),
                   brightestIn(vga, column * p::GLYPH_WIDTH, (column + 1) * p::GLYPH_WIDTH,
                               cellRow * p::GLYPH_HEIGHT, (cellRow + 1) * p::GLYPH_HEIGHT)};
  }
}

void drawPictureBand(const p::Vga& vga, const Band& band, TerminalCell* out) {
  const int top = band.firstCellRow * p::GLYPH_HEIGHT;
  const int pixels = band.cellRows * p::GLYPH_HEIGHT;
  const int dotRows = band.terminalRows * DOT_ROWS_PER_CELL;
  for (int row = 0; row < band.terminalRows; ++row)
    for (int column = 0; column < p::TEXT_COLUMNS; ++column) {
      uint8_t bits = 0, colour = 0;
      for (int dy = 0; dy < DOT_ROWS_PER_CELL; ++dy) {
        const int dot = row * DOT_ROWS_PER_CELL + dy;
        // The cap in shareRows keeps dotRows at or below pixels, so no dot covers an empty range,
        // and each range starts where the last one ended. For 32 pixel rows on 12 dot rows they
        // run 0..2, 2..5, 5..8, ends excluded.
        const int y0 = top + dot * pixels / dotRows;
        const int y1 = top + (dot + 1) * pixels / dotRows;
        for (int dx = 0; dx < DOT_COLUMNS_PER_CELL; ++dx) {
          const int x0 = column * p::GLYPH_WIDTH + dx * PIXELS_PER_DOT_COLUMN;
          const uint8_t c = brightestIn(vga, x0, x0 + PIXELS_PER_DOT_COLUMN, y0, y1);
          if (c == 0) continue;
          bits |= BRAILLE_BIT[dx][dy];
          colour = std::max(colour, c);
        }
      }
      out[row * p::TEXT_COLUMNS + column] = {bits ? BRAILLE_BLANK + bits : U' ', colour};
    }
}
}  // namespace

// One cell with pixels but no character makes the whole row a picture. A wholly blank row is not
// text either, so it can join a picture band next to it.
bool isCharacterRow(const p::Vga& vga, int row) {
  bool anyCharacter = false;
  for (int column = 0; column < p::TEXT_COLUMNS; ++column) {
    if (vga.graphicsCharacterAt(row, column) != 0)
      anyCharacter = true;
    else if (!cellBlank(vga, row, column))
      return false;
  }
  return anyCharacter;
}

TerminalPicture renderGraphicsForTerminal(const p::Vga& vga, int maxRows) {
  std::vector<Band> bands = bandsOf(vga);
  shareRows(bands, maxRows);
  TerminalPicture picture;
  for (const Band& b : bands) picture.rows += b.terminalRows;
  // drawPictureBand steps by TEXT_COLUMNS from row to row, so picture.columns has to be the same
  // width.
  picture.cells.assign(static_cast<size_t>(picture.rows * picture.columns), TerminalCell{});
  int row = 0;
  for (const Band& b : bands) {
    TerminalCell* out = &picture.cells[static_cast<size_t>(row * picture.columns)];
    if (b.text)
      drawTextRow(vga, b.firstCellRow, out);
    else
      drawPictureBand(vga, b, out);
    row += b.terminalRows;
  }
  return picture;
}

}  // namespace kelvarin::host
