/*
 * Draws a fixed page of glyphs and colours, then shows each key read until Esc ends the program
 * with return code 1. It works as a program on the emulated PC would: BIOS and DOS services set
 * the mode, place the cursor, print text and read keys, while colours and raw glyphs are written
 * straight into text memory. Text and colour are separate steps, so the positions and lengths
 * given to the painting calls have to match the printed strings.
 */
#include "host/machine/test_screen.hpp"

#include <cstdint>
#include <string>

#include "platform/machine.hpp"
#include "platform/services.hpp"

namespace kelvarin::host {

namespace {

using namespace platform;

constexpr uint8_t LIGHT_CYAN = 0x0B, YELLOW = 0x0E, WHITE = 0x0F;
// In an attribute byte the low four bits are the foreground, bits 4 to 6 the background and bit 7
// blinking: 0xCF is blinking, background 4 (red), foreground 15 (white).
constexpr uint8_t BLINKING_WHITE_ON_RED = 0xCF;
constexpr uint8_t ESC_CHARACTER = 0x1B;

// A cell takes two bytes, the character first and its attribute after it. With 80 columns, row 1,
// column 2 lies 2 * 82 = 164 bytes into text memory.
uint32_t cellAddress(int row, int column) {
  return TEXT_MEMORY + 2 * static_cast<uint32_t>(row * TEXT_COLUMNS + column);
}

// Text through the DOS console, which leaves the cells' colours alone.
void printAt(int row, int column, std::string_view text) {
  // The cursor is set once, since the console moves it on after each character.
  biosSetCursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
  for (char c : text) dosCharacterOutput(static_cast<uint8_t>(c));
}

// Colours straight into the attribute bytes of text memory.
void paint(int row, int column, int count, uint8_t attribute) {
  for (int i = 0; i < count; ++i)
    machine().memory().write8(cellAddress(row, column + i) + 1, attribute);
}

// Bytes straight into the character cells: the console would act on the
// control bytes instead of showing their glyphs.
void putGlyphs(int row, int column, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    machine().memory().write8(cellAddress(row, column + static_cast<int>(i)),
                              static_cast<uint8_t>(bytes[i]));
}

std::string hex2(uint8_t value) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  return {DIGITS[value >> 4], DIGITS[value & 0x0F]};
}

void drawBox() {
  // ┌─…─┐ │ … │ └─…─┘ in code page 437
  const std::string rule(74, '\xC4');
  // Corner, 74 line characters and corner make 76 cells, columns 2 to 77; the side bars at 77 and
  // the painted width of 76 depend on this.
  putGlyphs(1, 2, "\xDA" + rule + "\xBF");
  putGlyphs(2, 2, "\xB3");
  putGlyphs(2, 77, "\xB3");
  putGlyphs(3, 2, "\xB3");
  putGlyphs(3, 77, "\xB3");
  putGlyphs(4, 2, "\xC0" + rule + "\xD9");
  paint(1, 2, 76, LIGHT_CYAN);
  paint(2, 2, 1, LIGHT_CYAN);
  paint(2, 77, 1, LIGHT_CYAN);
  paint(3, 2, 1, LIGHT_CYAN);
  paint(3, 77, 1, LIGHT_CYAN);
  paint(4, 2, 76, LIGHT_CYAN);
  printAt(2, 4, "Kelvarin machine: test screen");
  // 29 is the length of the title above.
  paint(2, 4, 29, WHITE);
  printAt(3, 4, "Glyphs, colours and keys, to check the host's screen and keyboard.");
}

void drawSamples() {
  printAt(6, 4, "Shades");
  putGlyphs(6, 16, "\xB0\xB1\xB2\xDB");  // ░▒▓█
  printAt(6, 24, "Lines");
  putGlyphs(6, 31, "\xCD\xBA\xC9\xBB\xC8\xBC\xCE\xC5");  // ═║╔╗╚╝╬┼
  printAt(6, 43, "Symbols");
  putGlyphs(6, 52, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0D\x0E\x7F\xE0\xE3\xF1\xFB\xFE"));

  printAt(8, 4, "Colours");
  for (int colour = 0; colour < 16; ++colour) {
    // Two solid blocks and a gap make a step of 3, so colour 15 starts at column 61. Solid blocks
    // show the foreground colour alone.
    putGlyphs(8, 16 + 3 * colour, "\xDB\xDB");
    paint(8, 16 + 3 * colour, 2, static_cast<uint8_t>(colour));
  }
  printAt(9, 4, "Backgrounds");
  for (int colour = 0; colour < 8; ++colour) {
    const char label[] = {' ', static_cast<char>('0' + colour), ' ', '\0'};
    printAt(9, 16 + 4 * colour, label);
    // The colour moves into the background bits with white text on it: 4 gives 0x4F. The loop
    // stops at 7 because an eighth would set the blink bit.
    paint(9, 16 + 4 * colour, 3, static_cast<uint8_t>(colour << 4 | 0x0F));
  }
  printAt(10, 4, "Blinking");
  printAt(10, 16, " blink ");
  paint(10, 16, 7, BLINKING_WHITE_ON_RED);

  printAt(13, 4, "Press keys: each one shows its character and scan code.");
  printAt(14, 4, "Esc ends the test screen (return code 1).");
  paint(14, 4, 3, YELLOW);
  printAt(15, 4, "In a terminal, Ctrl+] quits the machine at once.");
  // "Ctrl+]" begins 15 characters into the text, at column 4 + 15 = 19.
  paint(15, 19, 6, YELLOW);
}

void showKey(BiosKey key, unsigned count) {
  constexpr int COLUMN = 4;
  constexpr std::string_view PREFIX = "Last key:  ";
  std::string line = std::string(PREFIX) + "    character " + hex2(key.character) +
                     "h   scan code " + hex2(key.scanCode) +
                     "h   keys read: " + std::to_string(count);
  // Padding wipes what a longer earlier line left behind. The fixed part takes 58 characters and a
  // 32-bit count at most 10, so nothing is cut off.
  line.resize(70, ' ');
  printAt(17, COLUMN, line);
  // The character itself, as the font shows it (control characters too).
  const int glyphColumn = COLUMN + static_cast<int>(PREFIX.size());
  // Lands on the first of the four blanks after the prefix, column 4 + 11 = 15, which is also
  // where runTestScreen first puts the cursor.
  putGlyphs(17, glyphColumn, std::string(1, static_cast<char>(key.character)));
  paint(17, glyphColumn, 1, WHITE);
  // Both labels are 10 characters long with their final blank, so adding 10 reaches the two hex
  // digits.
  paint(17, COLUMN + static_cast<int>(line.find("character ")) + 10, 2, WHITE);
  paint(17, COLUMN + static_cast<int>(line.find("scan code ")) + 10, 2, WHITE);
  biosSetCursor(17, static_cast<uint8_t>(glyphColumn));
}

}  // namespace

void runTestScreen() {
  biosSetVideoMode(VIDEO_MODE_TEXT);
  drawBox();
  drawSamples();
  printAt(17, 4, "Last key:  (none yet)");
  biosSetCursor(17, 15);
  for (unsigned count = 1;; ++count) {
    const BiosKey key = biosReadKey();
    showKey(key, count);
    // Both halves are needed: Ctrl+[ yields the same character with another scan code and should
    // only be shown. The loop has no other way out.
    if (key.character == ESC_CHARACTER && key.scanCode == 0x01) dosTerminate(1);
  }
}

}  // namespace kelvarin::host
