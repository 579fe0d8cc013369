#include "platform/vga.hpp"

#include <algorithm>
#include <cstring>

namespace kelvarin::platform {

namespace {
constexpr uint32_t TEXT_PAGE_BYTES = 0x8000;  // the colour text window B800:0000..7FFF
}

void Vga::setMode(uint8_t mode) {
  mode_ = mode;
  uint8_t* text = memory_.at(TEXT_MEMORY);
  for (uint32_t i = 0; i < TEXT_PAGE_BYTES; i += 2) {
    text[i] = ' ';
    text[i + 1] = 0x07;
  }
  cursor_ = {};
  touch();
}

void Vga::scrollUp() {
  uint8_t* text = memory_.at(TEXT_MEMORY);
  const auto rowBytes = static_cast<size_t>(TEXT_COLUMNS * 2);
  // The new bottom row takes the attribute found at the cursor, as the BIOS does.
  const uint8_t fill =
      attribute(std::min<int>(cursor_.row, TEXT_ROWS - 1), cursor_.column % TEXT_COLUMNS);
  std::memmove(text, text + rowBytes, rowBytes * (TEXT_ROWS - 1));
  uint8_t* last = text + rowBytes * (TEXT_ROWS - 1);
  for (size_t i = 0; i < rowBytes; i += 2) {
    last[i] = ' ';
    last[i + 1] = fill;
  }
}

void Vga::teletype(uint8_t ch) {
  switch (ch) {
    case 0x0D:
      cursor_.column = 0;
      break;
    case 0x0A:
      if (cursor_.row + 1 >= TEXT_ROWS)
        scrollUp();
      else
        ++cursor_.row;
      break;
    case 0x08:
      if (cursor_.column > 0) --cursor_.column;
      break;
    case 0x07:
      break;  // the bell: no sound device behind it
    default: {
      // A cursor parked below the last row writes into the memory behind the
      // visible page, where a real VGA would put it too.
      const uint32_t cell = static_cast<uint32_t>(cursor_.row) * TEXT_COLUMNS + cursor_.column;
      if (cell * 2 < TEXT_PAGE_BYTES) memory_.write8(TEXT_MEMORY + 2 * cell, ch);
      if (++cursor_.column >= TEXT_COLUMNS) {
        cursor_.column = 0;
        if (cursor_.row + 1 >= TEXT_ROWS)
          scrollUp();
        else
          ++cursor_.row;
      }
    }
  }
  touch();
}

void Vga::writeCharacterAndAttribute(uint8_t ch, uint8_t attribute, uint16_t count) {
  uint32_t cell = static_cast<uint32_t>(cursor_.row) * TEXT_COLUMNS + cursor_.column;
  for (uint16_t i = 0; i < count && cell * 2 < TEXT_PAGE_BYTES; ++i, ++cell) {
    memory_.write8(TEXT_MEMORY + 2 * cell, ch);
    memory_.write8(TEXT_MEMORY + 2 * cell + 1, attribute);
  }
  touch();
}

}  // namespace kelvarin::platform
