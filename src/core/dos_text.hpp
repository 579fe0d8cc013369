#pragma once
// The program's screen texts are code page 437 bytes ending in "$", as DOS
// prints them. They are written in the source as readable UTF-8 and turned
// into those bytes at compile time; a character that code page 437 does not
// have, or that the table below does not know, stops the build.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/text_screen.hpp"

namespace kelvarin {

// The code page 437 byte of a Unicode code point that the program's screens use.
consteval uint8_t cp437Byte(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
  switch (codePoint) {
    case U'─':
      return 0xC4;
    case U'│':
      return 0xB3;
    case U'┌':
      return 0xDA;
    case U'┐':
      return 0xBF;
    case U'└':
      return 0xC0;
    case U'┘':
      return 0xD9;
    case U'├':
      return 0xC3;
    case U'┤':
      return 0xB4;
    case U'┬':
      return 0xC2;
    case U'┴':
      return 0xC1;
    case U'┼':
      return 0xC5;
    case U'░':
      return 0xB0;
    case U'█':
      return 0xDB;
    default:
      throw "no code page 437 byte for this character";
  }
}

// A "$"-terminated text for DOS print string.
template <size_t N>
struct DosText {
  std::array<char, N + 1> bytes{};
  size_t length = 0;  // characters before the "$"

  consteval DosText(const char (&utf8)[N]) {  // NOLINT: implicit from a literal on purpose
    size_t i = 0;
    while (i + 1 < N) {
      const auto lead = static_cast<uint8_t>(utf8[i]);
      char32_t codePoint = 0;
      size_t continuation = 0;
      if (lead < 0x80) {
        codePoint = lead;
      } else if ((lead & 0xE0) == 0xC0) {
        codePoint = lead & 0x1F;
        continuation = 1;
      } else if ((lead & 0xF0) == 0xE0) {
        codePoint = lead & 0x0F;
        continuation = 2;
      } else {
        throw "not UTF-8";
      }
      for (size_t k = 1; k <= continuation; ++k)
        codePoint = (codePoint << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
      i += continuation + 1;
      if (codePoint == U'$') throw "a DOS text cannot hold its terminator";
      bytes[length++] = static_cast<char>(cp437Byte(codePoint));
    }
    bytes[length] = '$';
  }

  constexpr const char* dollarText() const { return bytes.data(); }
};

template <size_t N>
void printAt(uint8_t row, uint8_t column, const DosText<N>& text) {
  printAt(row, column, text.dollarText());
}
template <size_t N>
void printAt(Cell at, const DosText<N>& text) {
  printAt(at, text.dollarText());
}

}  // namespace kelvarin
