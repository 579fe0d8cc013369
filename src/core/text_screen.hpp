#pragma once
// Drawing on the 80 x 25 colour text screen: fixed texts are printed through
// the console output, which leaves every cell's colour as it is, and colours
// are then painted straight into the attribute bytes of text memory.
#include <cstdint>
#include <span>

namespace kelvarin {

inline constexpr uint8_t ATTRIBUTE_LIGHT_GREY = 0x07;
inline constexpr uint8_t ATTRIBUTE_DARK_GREY = 0x08;
inline constexpr uint8_t ATTRIBUTE_LIGHT_RED = 0x0C;
inline constexpr uint8_t ATTRIBUTE_YELLOW = 0x0E;
inline constexpr uint8_t ATTRIBUTE_BRIGHT_WHITE = 0x0F;
inline constexpr uint8_t ATTRIBUTE_BLINKING_LIGHT_RED = 0x8C;
inline constexpr uint8_t ATTRIBUTE_BLINKING_BRIGHT_WHITE = 0x8F;
inline constexpr uint8_t HIGHLIGHT_XOR = 0x77;

// A place on the screen: row 0..24, column 0..79.
struct Cell {
  uint8_t row;
  uint8_t column;
};
// A fixed text at its place: the pieces a screen is laid out from.
struct PlacedText {
  Cell at;
  const char* dollarText;
};

void setCursor(uint8_t row, uint8_t column);
inline void setCursor(Cell at) {
  setCursor(at.row, at.column);
}
// Moves the cursor just below the last row, where it is not seen.
void parkCursor();
void clearScreen();
void paintCells(uint8_t row, uint8_t column, uint8_t count, uint8_t attribute);
inline void paintCells(Cell at, uint8_t count, uint8_t attribute) {
  paintCells(at.row, at.column, count, attribute);
}
void toggleHighlight();
// Prints up to the "$" terminator; CR and LF act as on a teletype.
void printText(const char* dollarText);
// setCursor, then printText: the elementary drawing step of every screen.
void printAt(uint8_t row, uint8_t column, const char* dollarText);
inline void printAt(Cell at, const char* dollarText) {
  printAt(at.row, at.column, dollarText);
}
// Each text at its place, in order.
void printPlaced(std::span<const PlacedText> texts);
// The title row that the screens share: the program's name and version,
// printed (also in graphics mode), and in text mode painted dark grey.
inline constexpr uint8_t TITLE_ROW = 0;
inline constexpr uint8_t TITLE_COLUMN = 23;
inline constexpr uint8_t VERSION_COLUMN = 76;
void printTitleTexts();
void drawTitleRow();
void printCounted(uint8_t length, const char* characters);
void printChar(uint8_t ch);
void printNumber(uint16_t value, uint8_t minimumWidth);
void printHex(uint16_t value, uint8_t minimumWidth);
// Writes the value zero-filled to the minimum width at `destination`, without
// a terminator; returns the position behind the last character written.
char* formatNumber(uint16_t value, uint8_t minimumWidth, char* destination);

}  // namespace kelvarin
