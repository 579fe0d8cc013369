/*
 * Characters and colours take separate paths: text goes to the DOS output services at the current
 * cursor, while attributes are written to text memory by cell address without using the cursor.
 * The printing functions share that one cursor, so those that take no position continue where the
 * previous output stopped. Numbers are first split into digits, then printed or stored in reverse.
 */
#include "core/text_screen.hpp"

#include <array>

#include "core/shared_state.hpp"
#include "platform/services.hpp"
#include "platform/vga.hpp"

namespace kelvarin {

namespace {

using namespace platform;

// Digits least significant first; returns how many. Five at most for 16 bits.
int digitsOf(uint16_t value, uint16_t base, std::array<char, 16>& digits) {
  int count = 0;
  // The test comes last so that 0 still yields one digit.
  do {
    // The digit is "0" + remainder in every base: the hexadecimal values the
    // program prints (base ports, DMA channels) never have a digit above 9.
    digits[static_cast<size_t>(count++)] = static_cast<char>('0' + value % base);
    value = static_cast<uint16_t>(value / base);
  } while (value != 0);
  return count;
}

void printInBase(uint16_t value, uint8_t minimumWidth, uint16_t base) {
  std::array<char, 16> digits{};
  const int count = digitsOf(value, base, digits);
  // Pads on the left: 42 with a minimum width of 5 prints three spaces, then 42. A longer number
  // is printed whole, never cut.
  for (int i = count; i < minimumWidth; ++i) printChar(' ');
  for (int i = count - 1; i >= 0; --i)
    printChar(static_cast<uint8_t>(digits[static_cast<size_t>(i)]));
}

}  // namespace

void setCursor(uint8_t row, uint8_t column) {
  biosSetCursor(row, column);
}

void parkCursor() {
  setCursor(TEXT_ROWS, 0);
}

void clearScreen() {
  // The BIOS writes from the cursor onwards, so the cursor has to be home first for the count to
  // cover the whole screen.
  setCursor(0, 0);
  biosWriteCharacterAndAttribute(' ', ATTRIBUTE_LIGHT_GREY, TEXT_CELLS);
}

void paintCells(uint8_t row, uint8_t column, uint8_t count, uint8_t attribute) {
  Memory& memory = machine().memory();
  // A cell is two bytes, character then attribute, hence the final + 1: row 1, column 2 gives 2 *
  // (80 + 2) + 1 = 165. Nothing stops at the row's end, so a count that passes column 79 colours
  // the start of the next row.
  uint32_t position = 2 * (uint32_t{row} * TEXT_COLUMNS + column) + 1;
  for (uint8_t i = 0; i < count; ++i, position += 2)
    memory.write8(TEXT_MEMORY + position, attribute);
}

void toggleHighlight() {
  const MenuItemCells& item = state().menuItemTable[menuItemIndex(state().menuCursor)];
  Memory& memory = machine().memory();
  uint32_t position = 2 * (uint32_t{item.row} * TEXT_COLUMNS + item.column) + 1;
  // XOR is its own inverse: 0x07 becomes 0x70, and a second call brings 0x07 back. The item comes
  // from the current menuCursor, so a highlight must be removed before the cursor moves on.
  for (uint8_t i = 0; i < item.width; ++i, position += 2)
    memory.write8(TEXT_MEMORY + position, memory.read8(TEXT_MEMORY + position) ^ HIGHLIGHT_XOR);
}

void printText(const char* dollarText) {
  dosPrintString(dollarText);
}

void printAt(uint8_t row, uint8_t column, const char* dollarText) {
  setCursor(row, column);
  printText(dollarText);
}

void printTitleTexts() {
  printAt(TITLE_ROW, TITLE_COLUMN, "*** Kelvarin ***$");
  printAt(TITLE_ROW, VERSION_COLUMN, "v2.2$");
}

void printPlaced(std::span<const PlacedText> texts) {
  for (const PlacedText& t : texts) printAt(t.at, t.dollarText);
}

void drawTitleRow() {
  printTitleTexts();
  paintCells(TITLE_ROW, 0, TEXT_COLUMNS, ATTRIBUTE_DARK_GREY);
}

// The length alone ends the text, so a "$" in it is printed like any other character.
void printCounted(uint8_t length, const char* characters) {
  for (uint8_t i = 0; i < length; ++i) printChar(static_cast<uint8_t>(characters[i]));
}

void printChar(uint8_t ch) {
  dosCharacterOutput(ch);
}

void printNumber(uint16_t value, uint8_t minimumWidth) {
  printInBase(value, minimumWidth, 10);
}

void printHex(uint16_t value, uint8_t minimumWidth) {
  printInBase(value, minimumWidth, 16);
}

char* formatNumber(uint16_t value, uint8_t minimumWidth, char* destination) {
  std::array<char, 16> digits{};
  const int count = digitsOf(value, 10, digits);
  // Fills with zeros where printNumber uses spaces: 7 at width 2 is stored as "07". The
  // destination needs room for the larger of minimumWidth and the number's own digits, up to five.
  for (int i = count; i < minimumWidth; ++i) *destination++ = '0';
  for (int i = count - 1; i >= 0; --i) *destination++ = digits[static_cast<size_t>(i)];
  return destination;
}

}  // namespace kelvarin
