#include "platform/vga.hpp"

#include <algorithm>
#include <cstring>

#include "platform/vga_timing.hpp"

namespace kelvarin::platform {

namespace {
constexpr uint32_t TEXT_PAGE_BYTES = 0x8000;  // the colour text window B800:0000..7FFF
// A host sleep can overshoot by a good part of a millisecond; the retrace
// pulse lasts 64 us, so the wait ends well before it.
constexpr uint64_t IDLE_MARGIN_UNITS = TIMER_HZ / 1000;

// Register contents that the BIOS mode set leaves (IBM VGA parameter table).
constexpr std::array<uint8_t, 5> TEXT_SEQUENCER{0x03, 0x00, 0x03, 0x00, 0x02};
constexpr std::array<uint8_t, 9> TEXT_GRAPHICS{0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x10, 0x0E, 0x00, 0xFF};
constexpr std::array<uint8_t, 5> PLANAR_SEQUENCER{0x03, 0x01, 0x0F, 0x00, 0x06};
constexpr std::array<uint8_t, 9> PLANAR_GRAPHICS{0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x05, 0x0F, 0xFF};
}  // namespace

const std::array<PortEntry<Vga>, 1> Vga::STATUS_MAP{{
    {VGA_INPUT_STATUS_PORT, &Vga::inputStatus, &Vga::idleUntilRetrace, nullptr},
}};

Vga::Vga(Memory& memory, PortBus& ports)
    : memory_(memory),
      planes_(PLANE_COUNT),
      sequencerPorts_(sequencerIndex_.install(ports, VGA_SEQUENCER_PORT)),
      graphicsPorts_(graphicsIndex_.install(ports, VGA_GRAPHICS_PORT)),
      statusPort_(ports.install(0, *this, STATUS_MAP)) {
  reset();
}

void Vga::reset() {
  blinkEnabled_ = true;
  setMode(VIDEO_MODE_TEXT);
}

uint8_t Vga::inputStatus() const {
  return inputStatusAt(now_);
}

void Vga::idleUntilRetrace() {
  if (idleWait_ && !(inputStatus() & STATUS_VERTICAL_RETRACE)) {
    const uint64_t retrace = nextRetraceStart(now_);
    if (retrace - now_ > IDLE_MARGIN_UNITS) idleWait_(retrace - IDLE_MARGIN_UNITS);
  }
}

void Vga::resetRegisters() {
  const bool planar = graphicsMode();
  sequencer_.load(planar ? PLANAR_SEQUENCER : TEXT_SEQUENCER);
  graphics_.load(planar ? PLANAR_GRAPHICS : TEXT_GRAPHICS);
  sequencerIndex_.reset();
  graphicsIndex_.reset();
}

void Vga::setMode(uint8_t mode) {
  mode_ = mode;
  // The whole 32 KiB window is blanked, not just the 4,000 visible bytes, because text output can
  // reach the cells behind the page.
  uint8_t* text = memory_.at(TEXT_MEMORY);
  for (uint32_t i = 0; i < TEXT_PAGE_BYTES; i += 2) {
    text[i] = ' ';
    text[i + 1] = 0x07;
  }
  clearPlanes();
  resetRegisters();
  cursor_ = {};
  touch();
}

// The fill attribute is read before the rows move, because the move changes the cell under the
// cursor. The row is clamped since a cursor set below the last row scrolls too.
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

void Vga::lineFeed() {
  if (cursor_.row + 1 >= textRows()) {
    if (graphicsMode())
      scrollGraphicsUp();
    else
      scrollUp();
  } else {
    ++cursor_.row;
  }
}

void Vga::teletype(uint8_t ch, uint8_t colour) {
  switch (ch) {
    case 0x0D:
      cursor_.column = 0;
      break;
    case 0x0A:
      lineFeed();
      break;
    case 0x08:
      if (cursor_.column > 0) --cursor_.column;
      break;
    case 0x07:
      break;  // the bell: no sound device behind it
    default: {
      if (graphicsMode()) {
        drawGlyph(cursor_.row, cursor_.column, ch, colour);
      } else {
        // A cursor parked below the last row writes into the memory behind
        // the visible page, where a real VGA would put it too.
        const uint32_t cell = static_cast<uint32_t>(cursor_.row) * TEXT_COLUMNS + cursor_.column;
        // Row 25, column 0 is cell 2,000 at offset 4,000, the first byte past the visible page. A
        // row can be as high as 255, so the check keeps the write inside the window.
        if (cell * 2 < TEXT_PAGE_BYTES) memory_.write8(TEXT_MEMORY + 2 * cell, ch);
      }
      if (++cursor_.column >= TEXT_COLUMNS) {
        // The column is cleared before the line feed, so a text scroll caused by wrapping takes
        // its fill attribute from column 0.
        cursor_.column = 0;
        lineFeed();
      }
    }
  }
  touch();
}

void Vga::writeCharacterAndAttribute(uint8_t ch, uint8_t attribute, uint16_t count) {
  uint32_t cell = static_cast<uint32_t>(cursor_.row) * TEXT_COLUMNS + cursor_.column;
  if (graphicsMode()) {
    // A run goes on into the next row but stops at the end of the screen: from row 29, column 78,
    // a count of 5 draws two glyphs.
    const uint32_t cells = GRAPHICS_TEXT_ROWS * TEXT_COLUMNS;
    for (uint16_t i = 0; i < count && cell < cells; ++i, ++cell)
      drawGlyph(static_cast<int>(cell / TEXT_COLUMNS), static_cast<int>(cell % TEXT_COLUMNS), ch,
                attribute);
  } else {
    for (uint16_t i = 0; i < count && cell * 2 < TEXT_PAGE_BYTES; ++i, ++cell) {
      memory_.write8(TEXT_MEMORY + 2 * cell, ch);
      memory_.write8(TEXT_MEMORY + 2 * cell + 1, attribute);
    }
  }
  touch();
}

CharacterAndAttribute Vga::readCharacter() const {
  if (graphicsMode()) return {graphicsCharacterAt(cursor_.row, cursor_.column), 0};
  const uint32_t cell = static_cast<uint32_t>(cursor_.row) * TEXT_COLUMNS + cursor_.column;
  if (cell * 2 >= TEXT_PAGE_BYTES) return {};
  return {memory_.read8(TEXT_MEMORY + 2 * cell), memory_.read8(TEXT_MEMORY + 2 * cell + 1)};
}

}  // namespace kelvarin::platform
