#pragma once
// Drawing on the 80 x 25 colour text screen: fixed texts are printed through
// the console output, which leaves every cell's colour as it is, and colours
// are then painted straight into the attribute bytes of text memory.
#include <cstdint>

namespace kelvarin {

inline constexpr uint8_t ATTRIBUTE_LIGHT_GREY = 0x07;
inline constexpr uint8_t ATTRIBUTE_DARK_GREY = 0x08;
inline constexpr uint8_t ATTRIBUTE_YELLOW = 0x0E;
inline constexpr uint8_t ATTRIBUTE_BRIGHT_WHITE = 0x0F;
inline constexpr uint8_t ATTRIBUTE_BLINKING_LIGHT_RED = 0x8C;
inline constexpr uint8_t ATTRIBUTE_BLINKING_BRIGHT_WHITE = 0x8F;
inline constexpr uint8_t HIGHLIGHT_XOR = 0x77;

void setCursor(uint8_t row, uint8_t column);
// Moves the cursor just below the last row, where it is not seen.
void parkCursor();
void clearScreen();
void paintCells(uint8_t row, uint8_t column, uint8_t count, uint8_t attribute);
void toggleHighlight();
// Prints up to the "$" terminator; CR and LF act as on a teletype.
void printText(const char* dollarText);
// setCursor, then printText: the elementary drawing step of every screen.
void printAt(uint8_t row, uint8_t column, const char* dollarText);
// The dark grey title row that the text screens share.
void drawTitleRow();
void printCounted(uint8_t length, const char* characters);
void printChar(uint8_t ch);
void printNumber(uint16_t value, uint8_t minimumWidth);
void printHex(uint16_t value, uint8_t minimumWidth);
// Writes the value zero-filled to the minimum width at `destination`, without
// a terminator; returns the position behind the last character written.
char* formatNumber(uint16_t value, uint8_t minimumWidth, char* destination);

}  // namespace kelvarin
