#pragma once
// The VGA as the program uses it: colour text mode 3 (80 x 25 cells of
// character and attribute at physical 0xB8000, attribute bit 7 blinking) and
// the cursor that the BIOS keeps. Front-ends read the same memory to draw it.
#include <cstdint>
#include <span>

#include "platform/memory.hpp"

namespace kelvarin::platform {

inline constexpr uint32_t TEXT_MEMORY = 0xB8000;
inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int TEXT_ROWS = 25;

struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
  friend constexpr bool operator==(CursorPosition, CursorPosition) = default;
};

class Vga {
 public:
  explicit Vga(Memory& memory) : memory_(memory) {}

  uint8_t mode() const { return mode_; }
  void setMode(uint8_t mode);  // 3: text; the screen is cleared either way

  CursorPosition cursor() const { return cursor_; }
  void setCursor(CursorPosition p) { cursor_ = p; }

  // Text cells, row after row: character, attribute, character, ...
  std::span<uint8_t> textMemory() {
    return {memory_.at(TEXT_MEMORY), TEXT_ROWS * TEXT_COLUMNS * 2};
  }
  std::span<const uint8_t> textMemory() const {
    return {memory_.at(TEXT_MEMORY), TEXT_ROWS * TEXT_COLUMNS * 2};
  }
  uint8_t character(int row, int column) const {
    return memory_.read8(TEXT_MEMORY + 2 * static_cast<uint32_t>(row * TEXT_COLUMNS + column));
  }
  uint8_t attribute(int row, int column) const {
    return memory_.read8(TEXT_MEMORY + 2 * static_cast<uint32_t>(row * TEXT_COLUMNS + column) + 1);
  }
  bool blinkEnabled() const { return blinkEnabled_; }

  // Teletype output as the BIOS does it in text mode: the character goes to
  // the cursor cell without touching its attribute; CR, LF, BS and BEL act;
  // a line feed on the last row scrolls the screen up.
  void teletype(uint8_t ch);
  // The character and attribute `count` times from the cursor on; the cursor
  // does not move.
  void writeCharacterAndAttribute(uint8_t ch, uint8_t attribute, uint16_t count);

  // Changes whenever the screen may look different (for redraws).
  uint64_t generation() const { return generation_; }
  void touch() { ++generation_; }

 private:
  void scrollUp();

  Memory& memory_;
  uint8_t mode_ = 3;
  CursorPosition cursor_{};
  bool blinkEnabled_ = true;
  uint64_t generation_ = 0;
};

}  // namespace kelvarin::platform
