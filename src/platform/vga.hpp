#pragma once
// The VGA as the program uses it: colour text mode 3 (80 x 25 cells of
// character and attribute at physical 0xB8000, attribute bit 7 blinking) and
// graphics mode 12h (640 x 480 in four bit planes, plane n holding bit n of
// a pixel's colour), the registers the program programs, the input status
// with its vertical retrace, and the cursor and character drawing that the
// BIOS does. Front-ends read the same memory to draw it.
//
// Ports (port_numbers.hpp): the sequencer's and the graphics controller's
// index/data pairs, input status 1 (read).
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/device.hpp"
#include "platform/indexed_ports.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "platform/port_numbers.hpp"
#include "platform/vga_font.hpp"

namespace kelvarin::platform {

inline constexpr uint32_t TEXT_MEMORY = 0xB8000;
inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int TEXT_ROWS = 25;
inline constexpr int TEXT_CELLS = TEXT_ROWS * TEXT_COLUMNS;

inline constexpr uint8_t VIDEO_MODE_TEXT = 0x03;
inline constexpr uint8_t VIDEO_MODE_640X480X16 = 0x12;
inline constexpr int GRAPHICS_WIDTH = 640;
inline constexpr int GRAPHICS_HEIGHT = 480;
inline constexpr int GRAPHICS_TEXT_ROWS = GRAPHICS_HEIGHT / GLYPH_HEIGHT;  // 30
inline constexpr int PLANE_COUNT = 4;
inline constexpr int PLANE_BYTES = GRAPHICS_WIDTH * GRAPHICS_HEIGHT / 8;
// DOS console output in a graphics mode draws in this colour (light grey).
inline constexpr uint8_t CONSOLE_COLOUR = 0x07;

// Sequencer register 2 and graphics controller registers 4 and 5.
inline constexpr uint8_t SEQUENCER_MAP_MASK = 2;
inline constexpr uint8_t GRAPHICS_READ_MAP_SELECT = 4;
inline constexpr uint8_t GRAPHICS_MODE = 5;

struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
  friend constexpr bool operator==(CursorPosition, CursorPosition) = default;
};

struct CharacterAndAttribute {
  uint8_t character = 0;
  uint8_t attribute = 0;  // 0 in graphics mode, which has none
};

class Vga final : public TimedDevice {
 public:
  Vga(Memory& memory, PortBus& ports);
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;

  // As after power-on and the BIOS's start: text mode, its registers, the
  // cursor at the top left. The font stays, as it is the host's.
  void reset();

  uint8_t mode() const { return mode_; }
  bool graphicsMode() const { return mode_ == VIDEO_MODE_640X480X16; }
  // 3: text; 12h: 640 x 480 x 16. The screen is cleared either way and the
  // registers take the values the BIOS leaves after a mode set.
  void setMode(uint8_t mode);

  CursorPosition cursor() const { return cursor_; }
  void setCursor(CursorPosition p) { cursor_ = p; }
  int textRows() const { return graphicsMode() ? GRAPHICS_TEXT_ROWS : TEXT_ROWS; }

  // Text cells, row after row: character, attribute, character, ...
  std::span<uint8_t> textMemory() { return {memory_.at(TEXT_MEMORY), TEXT_CELLS * 2}; }
  std::span<const uint8_t> textMemory() const { return {memory_.at(TEXT_MEMORY), TEXT_CELLS * 2}; }
  uint8_t character(int row, int column) const {
    return memory_.read8(TEXT_MEMORY + 2 * static_cast<uint32_t>(row * TEXT_COLUMNS + column));
  }
  uint8_t attribute(int row, int column) const {
    return memory_.read8(TEXT_MEMORY + 2 * static_cast<uint32_t>(row * TEXT_COLUMNS + column) + 1);
  }
  bool blinkEnabled() const { return blinkEnabled_; }

  // The glyphs of graphics-mode characters (and of the window's text mode).
  void setFont(const GlyphTable& glyphs) { font_ = glyphs; }
  const GlyphTable& font() const { return font_; }

  // Teletype output as the BIOS does it: the character goes to the cursor
  // cell and the cursor moves on; CR, LF, BS and BEL act; a line feed on the
  // last row scrolls the screen up. In text mode the cell keeps its
  // attribute; in graphics mode the glyph is drawn in `colour` on black in
  // all four planes. The one-argument form is the DOS console's.
  void teletype(uint8_t ch, uint8_t colour);
  void teletype(uint8_t ch) { teletype(ch, CONSOLE_COLOUR); }
  // The character and attribute (in graphics mode: colour) `count` times
  // from the cursor on; the cursor does not move.
  void writeCharacterAndAttribute(uint8_t ch, uint8_t attribute, uint16_t count);
  // The character at the cursor. In graphics mode the cell's pixels (set
  // where the colour is not 0) are matched against the font from code 0 up,
  // as the BIOS does; a cell that matches no glyph reads as 0.
  CharacterAndAttribute readCharacter() const;
  uint8_t graphicsCharacterAt(int row, int column) const;

  // BIOS write pixel: only the planes enabled in the map mask change,
  // (old AND NOT mask) OR (colour AND mask). Outside the screen: nothing.
  void writePixel(int x, int y, uint8_t colour);
  // BIOS read pixel: the colour from all four planes (0 outside the screen).
  uint8_t pixel(int x, int y) const;
  std::span<const uint8_t, PLANE_BYTES> plane(int n) const {
    return std::span<const uint8_t, PLANE_BYTES>(planes_[static_cast<size_t>(n & 3)]);
  }

  uint8_t graphicsRegister(uint8_t index) const { return graphics_[index % graphics_.SIZE]; }
  // Side-effect free: the status at the time the VGA was last brought to.
  uint8_t inputStatus() const;
  // With the real clock, lets real time pass until the machine time given.
  // A read of input status that finds the vertical retrace more than a
  // millisecond away then waits until just before it, so a program polling
  // for the retrace does not keep a host core busy; the read still reports
  // the status at its start, and the poll sees the retrace begin as ever.
  using IdleWait = std::function<void(uint64_t untilMachineTime)>;
  void setIdleWait(IdleWait wait) { idleWait_ = std::move(wait); }

  // Changes whenever the screen may look different (for redraws).
  uint64_t generation() const { return generation_; }
  void touch() { ++generation_; }

  void advanceTo(uint64_t now) override { now_ = now; }

 private:
  void resetRegisters();
  // The read's side effect: with the real clock, the wait for the retrace.
  void idleUntilRetrace();
  void lineFeed();
  void scrollUp();
  void scrollGraphicsUp();
  void drawGlyph(int row, int column, uint8_t ch, uint8_t colour);
  void clearPlanes();

  Memory& memory_;
  uint8_t mode_ = VIDEO_MODE_TEXT;
  CursorPosition cursor_{};
  bool blinkEnabled_ = true;
  GlyphTable font_ = fallbackGlyphs();
  // On the heap: 150 KiB would be a lot for a machine that lives on a stack.
  std::vector<std::array<uint8_t, PLANE_BYTES>> planes_;
  RegisterFile<5> sequencer_;
  RegisterFile<9> graphics_;
  IndexedPorts<RegisterFile<5>> sequencerIndex_{sequencer_};
  IndexedPorts<RegisterFile<9>> graphicsIndex_{graphics_};
  uint64_t now_ = 0;
  IdleWait idleWait_;
  uint64_t generation_ = 0;
  static const std::array<PortEntry<Vga>, 1> STATUS_MAP;  // at port 0
  PortMapping sequencerPorts_;
  PortMapping graphicsPorts_;
  PortMapping statusPort_;
};

}  // namespace kelvarin::platform
